#pragma once

#include <atomic>
#include <exception>

#include "http/PellamInterface.h"
#include "src/Base/GlobalCtrl/CtrlCoreBase.h"
#include "src/Base/GlobalCtrl/LazyObject.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/NeverDestroyed.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Pellam {

class CH2ClientMgr;
class CHttpClientMgr;
class CHttpListenMgr;
class CHttpServerMgr;

// The HTTP library's one controller. It holds a reference to the core, and owns the handle tables from their first use
// to the last Fini.
class CUtilsGlobalCtrl : public Ostrel::CCtrlCoreBase {
public:
    CUtilsGlobalCtrl();

    BOOL InitAllResource() override;
    void ReleaseAllResource() override;
    DWORD GetVersion() override { return 0; }

    // Null, with error 41, when the table cannot be made. They never wait for the last Fini.
    CHttpClientMgr* GetHttpClientMgr();
    CHttpServerMgr* GetHttpServerMgr();
    CHttpListenMgr* GetHttpListenMgr();
    CH2ClientMgr* GetH2ClientMgr();

    void SetThreadPoolSizes(const NET_PELLAM_THREAD_POOL_CFG& config);
    DWORD GetServerPoolSize() const { return m_dwServerPoolSize; }
    DWORD GetH2PoolSize() const { return m_dwH2PoolSize; }

private:
    static constexpr DWORD kDefaultPoolSize = 128;

    Ostrel::CLazyObject<CHttpClientMgr> m_clientMgr{*this};
    Ostrel::CLazyObject<CHttpServerMgr> m_serverMgr{*this};
    Ostrel::CLazyObject<CHttpListenMgr> m_listenMgr{*this};
    Ostrel::CLazyObject<CH2ClientMgr> m_h2ClientMgr{*this};
    std::atomic<DWORD> m_dwServerPoolSize{kDefaultPoolSize};
    std::atomic<DWORD> m_dwH2PoolSize{kDefaultPoolSize};
};

// The one instance. Inline, as every flat function of the library asks for it.
inline CUtilsGlobalCtrl* GetUtilsGlobalCtrl()
{
    static Ostrel::CNeverDestroyed<CUtilsGlobalCtrl> s_ctrl;
    return s_ctrl.Get();
}

// The frame of a flat function. Gives `failed` with error 3 unless the library is initialised, and with 41 in place of
// an exception.
template <typename Result, typename Body>
Result CallIfInitialised(const char* pFunction, Result failed, Body body)
{
    if (!GetUtilsGlobalCtrl()->IsInit()) {
        return failed;
    }
    try {
        return body();
    } catch (const std::exception&) {
        Ostrel::Fail(Ostrel::kErrResource, "%s, exception!!", pFunction);
        return failed;
    }
}

// CallIfInitialised with one of the library's managers. Without the manager the caller's own line is logged and the
// call fails.
template <typename Mgr, typename Result, typename Body>
Result WithMgr(Mgr* (CUtilsGlobalCtrl::*getMgr)(), const char* pFunction, const char* pNoManager, Result failed,
               Body body)
{
    return CallIfInitialised(pFunction, failed, [&]() -> Result {
        if (Mgr* pMgr = (GetUtilsGlobalCtrl()->*getMgr)()) {
            return body(*pMgr);
        }
        Ostrel::LogError("%s", pNoManager);
        return failed;
    });
}

template <typename Result, typename Body>
Result WithServerMgr(const char* pFunction, const char* pNoManager, Result failed, Body body)
{
    return WithMgr(&CUtilsGlobalCtrl::GetHttpServerMgr, pFunction, pNoManager, failed, body);
}

// What a flat function does as it succeeds: it clears the last error.
inline BOOL Succeed()
{
    Ostrel::CoreBase_SetLastError(Ostrel::kErrNone);
    return TRUE;
}

}  // namespace Pellam
