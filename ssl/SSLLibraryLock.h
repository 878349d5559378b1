#pragma once

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {

// Holds the core's re-entrant SSL library lock for a scope; false while the core is not running.
class CSSLLibraryLock {
public:
    CSSLLibraryLock() = default;
    CSSLLibraryLock(const CSSLLibraryLock&) = delete;
    CSSLLibraryLock& operator=(const CSSLLibraryLock&) = delete;
    ~CSSLLibraryLock()
    {
        if (m_bHeld && !m_pCore->SSLUnlock()) {
            LogError("CSSLLibraryLock, SSLUnlock Failed");
        }
    }

    explicit operator bool() const { return m_bHeld; }

private:
    CCoreGlobalCtrlBase* const m_pCore = GetCoreGlobalCtrl();
    const bool m_bHeld = m_pCore->SSLLock();
};

}  // namespace Ostrel
