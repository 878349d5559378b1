#pragma once

#include <memory>

#include "quarn/types.h"

namespace Ostrel {

class CMultiThreadControlPrivate;

// Lets a controlling thread hold one worker thread at the worker's check point. Both sides poll every 5 ms. Its private
// part is pooled: destroy it before the core's last Fini.
class QUARN_API CMultiThreadControl {
public:
    CMultiThreadControl();
    CMultiThreadControl(const CMultiThreadControl&) = delete;
    CMultiThreadControl& operator=(const CMultiThreadControl&) = delete;
    virtual ~CMultiThreadControl();

    BOOL IsValid() const;

    // Asks the worker, which need not exist yet, to hold at its next CheckPoint.
    void Suspend();

    // Withdraws the request, and returns once a held worker has left its hold.
    void Resume();

    // Frees a held worker and a waiting Resume. Nothing holds again until the next Suspend.
    void Disable();

    // For the worker, once in each turn of its loop.
    void CheckPoint();

private:
    std::unique_ptr<CMultiThreadControlPrivate> m_pPrivate;
};

}  // namespace Ostrel
