#include "http/UtilsGlobalCtrl.h"

#include <cstdio>

#include "http/Server/HttpListenMgr.h"
#include "http/Server/HttpServerMgr.h"
#include "src/Base/Utils/NeverDestroyed.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {
namespace {

template <typename Manager>
Manager* OrResourceError(Manager* pManager)
{
    if (!pManager) {
        Fail(kErrResource);
    }
    return pManager;
}

}  // namespace

CUtilsGlobalCtrl* GetUtilsGlobalCtrl()
{
    static CNeverDestroyed<CUtilsGlobalCtrl> s_ctrl;
    return s_ctrl.Get();
}

// There is no log before the core runs, so these lines go to standard output.
CUtilsGlobalCtrl::CUtilsGlobalCtrl()
{
    std::printf("[0x%X]CUtilsGlobalCtrl::CUtilsGlobalCtrl, in ...\n", LogPtr(this));
}

BOOL CUtilsGlobalCtrl::InitAllResource()
{
    std::printf("[0x%X]CUtilsGlobalCtrl::InitAllResource in ...\n", LogPtr(this));
    if (!CoreBase_Init()) {
        std::printf("[0x%X]CUtilsGlobalCtrl::InitAllResource, CoreBase_Init Failed\n", LogPtr(this));
        return FALSE;
    }
    std::printf("CUtilsGlobalCtrl::InitAllResource SUCC\n");
    return TRUE;
}

// A listener destroys its connections as it goes, so their table has to outlive it.
void CUtilsGlobalCtrl::ReleaseAllResource()
{
    m_listenMgr.Release();
    m_serverMgr.Release();
    CoreBase_Fini();
}

CHttpServerMgr* CUtilsGlobalCtrl::GetHttpServerMgr()
{
    return OrResourceError(m_serverMgr.GetManager("CUtilsGlobalCtrl::GetHttpServerMgr, new CHttpServerMgr exception!!",
                                                  GetServerPoolSize()));
}

CHttpListenMgr* CUtilsGlobalCtrl::GetHttpListenMgr()
{
    return OrResourceError(
        m_listenMgr.GetManager("CUtilsGlobalCtrl::GetHttpListenMgr, new CHttpListenMgr exception!!"));
}

void CUtilsGlobalCtrl::SetThreadPoolSizes(const NET_PELLAM_THREAD_POOL_CFG& config)
{
    const auto take = [](std::atomic<DWORD>& dwStored, DWORD dwSize) {
        if (dwSize > 0 && dwSize < kDefaultPoolSize) {
            dwStored = dwSize;
        }
    };
    take(m_dwServerPoolSize, config.dwServerPoolSize);
    take(m_dwH2PoolSize, config.dwH2PoolSize);
}

}  // namespace Pellam
