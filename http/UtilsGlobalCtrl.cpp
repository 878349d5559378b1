#include "http/UtilsGlobalCtrl.h"

#include "http/Client/H2ClientMgr.h"
#include "http/Client/HttpClientMgr.h"
#include "http/Server/HttpListenMgr.h"
#include "http/Server/HttpServerMgr.h"
#include "src/Base/Utils/Logging.h"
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

// There is no log before the core runs, so these lines go to standard output.
CUtilsGlobalCtrl::CUtilsGlobalCtrl()
{
    PrintLine("[0x%X]CUtilsGlobalCtrl::CUtilsGlobalCtrl, in ...", LogPtr(this));
}

BOOL CUtilsGlobalCtrl::InitAllResource()
{
    PrintLine("[0x%X]CUtilsGlobalCtrl::InitAllResource in ...", LogPtr(this));
    if (!CoreBase_Init()) {
        PrintLine("[0x%X]CUtilsGlobalCtrl::InitAllResource, CoreBase_Init Failed", LogPtr(this));
        return FALSE;
    }
    PrintLine("CUtilsGlobalCtrl::InitAllResource SUCC");
    return TRUE;
}

// A listener destroys its connections as it goes, and a client gives its HTTP/2 session back, so those tables go last.
void CUtilsGlobalCtrl::ReleaseAllResource()
{
    m_clientMgr.Release();
    m_listenMgr.Release();
    m_serverMgr.Release();
    m_h2ClientMgr.Release();
    CoreBase_Fini();
}

CHttpClientMgr* CUtilsGlobalCtrl::GetHttpClientMgr()
{
    return OrResourceError(
        m_clientMgr.GetManager("CUtilsGlobalCtrl::GetHttpClientMgr, new CHttpClientMgr exception!!"));
}

CH2ClientMgr* CUtilsGlobalCtrl::GetH2ClientMgr()
{
    return OrResourceError(m_h2ClientMgr.GetManager("CUtilsGlobalCtrl::GetH2ClientMgr, new CH2ClientMgr exception!!"));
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
