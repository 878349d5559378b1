#include "src/Module/SSListen/SSListenMgr.h"

#include <mutex>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberGuard.h"
#include "src/Base/Utils/Text.h"
#include "src/Module/Business/BusinessProc.h"
#include "src/Module/SSListen/SSListenHTTP.h"

using namespace Ostrel;

namespace NETQuarn {

CMemberBase* CSSListenMgr::NewMemoryObject(void* pCond)
{
    if (!pCond) {
        Fail(kErrResource, "CSSListenMgr::NewMemoryObject, pCond == NULL");
        return nullptr;
    }
    CMemberBase* pListen = new (kHeapPoolIndex) CSSListenHTTP(*this);
    if (!pListen) {
        Fail(kErrResource, "CSSListenMgr::NewMemoryObject, New CSSListenHTTP Failed");
    }
    return pListen;
}

int CSSListenMgr::Create(const NET_QUARN_SS_LISTEN_PARAM* pParam)
{
    if (!m_mutex.IsValid() || !pParam) {
        return FailHandle(kErrParameter, "CSSListenMgr::Create, Invalid Param, m_bResource[%d], pParam[0x%X]",
                          m_mutex.IsValid(), LogPtr(pParam));
    }
    NET_QUARN_SS_LISTEN_PARAM param = *pParam;

    const std::lock_guard lock(m_mutex);
    if (param.byHttps && !m_struHttpsParam.byHttps) {
        return FailHandle(kErrWrongState, "CSSListenMgr::Create, Invalid Param, byHttps1[%d], byHttps2[%d]",
                          param.byHttps, m_struHttpsParam.byHttps);
    }
    if (!CheckListenPort(param.struAddress)) {
        LogError("CSSListenMgr::Create, CheckListenPort Failed, Addr[%s:%d]",
                 std::string(FieldText(param.struAddress.szIP)).c_str(), param.struAddress.wPort);
        return SDK_INVALID_ID;
    }
    return AllocIndex2(&param, &param);
}

BOOL CSSListenMgr::CheckListenPort(const NET_QUARN_HOST_ADDR& address)
{
    for (int i = 0; i < kCapacity; ++i) {
        const CMemberGuard<CSSListenBase> listen(*this, i);
        if (listen && listen->IsListenPortUsed(address.szIP, address.wPort)) {
            return Fail(kErrParameter, "CSSListenMgr::CheckListenPort, IsListenPortUsed Failed, i[%d]", i);
        }
    }
    return TRUE;
}

CSSListenBase* CSSListenMgr::GetListen(int iListenHandle) const
{
    return iListenHandle >= 0 && iListenHandle < kCapacity ? m_serving[iListenHandle].load() : nullptr;
}

BOOL CSSListenMgr::SetHttpsParam(const NET_QUARN_SS_HTTPS_PARAM* pParam)
{
    if (!pParam) {
        return Fail(kErrParameter, "CSSListenMgr::SetHttpsParam, pParam == NULL");
    }
    const std::lock_guard lock(m_mutex);
    m_struHttpsParam = *pParam;
    return TRUE;
}

NET_QUARN_SS_HTTPS_PARAM CSSListenMgr::GetHttpsParam()
{
    const std::lock_guard lock(m_mutex);
    return m_struHttpsParam;
}

BOOL CSSListenMgr::GenerateStorageUri(NET_QUARN_SS_STORAGE_URI* pSSStorageUri)
{
    if (!pSSStorageUri || pSSStorageUri->szFileName[0] == '\0') {
        return Fail(kErrParameter, "CSSListenMgr::GenerateStorageUri, Invalid Param, pSSStorageUri[0x%X]",
                    LogPtr(pSSStorageUri));
    }
    return CBusinessProc(SDK_INVALID_ID, pSSStorageUri->dwStorageType)
        .GenerateUri(pSSStorageUri->szUri, sizeof pSSStorageUri->szUri, FieldText(pSSStorageUri->szFileName));
}

}  // namespace NETQuarn
