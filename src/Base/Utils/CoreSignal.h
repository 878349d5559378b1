#pragma once

#include <memory>

#include "quarn/types.h"

namespace Ostrel {

class CCoreSignalPrivate;

// A counting semaphore. Any thread may Post and Wait; Create and Destroy must not run beside them. Its private part is
// pooled: a signal made while the core runs has to be destroyed before the last Fini, so keep it out of static objects.
class QUARN_API CCoreSignal {
public:
    CCoreSignal();
    CCoreSignal(const CCoreSignal&) = delete;
    CCoreSignal& operator=(const CCoreSignal&) = delete;
    virtual ~CCoreSignal();

    // Makes the semaphore, with a count of 0, in place of any earlier one.
    BOOL Create();
    BOOL Destroy();

    BOOL Post();

    // Whether a count was taken in time. 0xFFFFFFFF waits without limit.
    BOOL Wait(DWORD dwMilliseconds);

private:
    std::unique_ptr<CCoreSignalPrivate> m_pPrivate;
};

}  // namespace Ostrel
