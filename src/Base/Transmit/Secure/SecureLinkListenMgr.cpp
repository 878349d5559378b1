#include "src/Base/Transmit/Secure/SecureLinkListenMgr.h"

#include <exception>

#include "src/Base/Utils/Logging.h"

namespace Ostrel {

CMemberBase* CSecureLinkListenMgr::NewMemoryObject(void*)
{
    try {
        return new CSecureLinkListenSession;
    } catch (const std::exception&) {
        Fail(kErrResource, "CSecureLinkListenMgr::NewMemoryObject, new CSecureLinkListenSession exception!!");
        return nullptr;
    }
}

int CSecureLinkListenMgr::Create(SECURE_LISTEN_PARAM* pParam)
{
    return pParam ? AllocIndex2(pParam, pParam) : FailHandle(kErrParameter);
}

BOOL CSecureLinkListenMgr::Destroy(int iSecureListenHandle)
{
    const BOOL bRet = FreeIndex(iSecureListenHandle, TRUE);
    LogInfo("CSecureLinkListenMgr::Destroy Finish, iSecureListenHandle[%d], bRet[%d]", iSecureListenHandle, bRet);
    return bRet;
}

}  // namespace Ostrel
