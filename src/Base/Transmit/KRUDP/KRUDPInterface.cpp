#include "src/Base/Transmit/KRUDP/KRUDPInterface.h"

#include <optional>

#include "src/Base/Transmit/KRUDP/KRUdpCommand.h"
#include "src/Base/Transmit/KRUDP/PeerAddress.h"
#include "src/Base/Transmit/KRUDP/RWGuard.h"
#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {
namespace {

// Sends FIN and returns the father's handle, which is -1 for an object without one. Nothing when there is no object.
std::optional<int> SendFinAndTellFather(int iKRUDPHandle)
{
    const CRWGuard guard(iKRUDPHandle);
    CKRUdpBase* pObject = guard.As();
    if (!pObject) {
        return std::nullopt;
    }
    pObject->SendFin();
    const int iFatherLink = pObject->GetFatherLink();
    if (iFatherLink != SDK_INVALID_ID) {
        const CRWGuard father(iFatherLink);
        if (CKRUdpBase* pFather = father.As()) {
            pFather->DeleteAcceptHandle(iKRUDPHandle);
        }
    }
    return iFatherLink;
}

}  // namespace

int Interim_KRUDP_Create(const KRUDP_LINK_NEW* pCond)
{
    if (!pCond) {
        return FailHandle(kErrParameter, "Interim_KRUDP_Create, NULL == pCond");
    }
    if (pCond->enumMode != ENUM_KRUDP_MODE_SERVER && pCond->enumMode != ENUM_KRUDP_MODE_CLIENT) {
        return FailHandle(kErrParameter, "Interim_KRUDP_Create, Invalid enumMode[%d]", pCond->enumMode);
    }
    if (pCond->enumType != ENUM_KRUDP_TYPE_SESSION && pCond->enumType != ENUM_KRUDP_TYPE_LINK) {
        return FailHandle(kErrParameter, "Interim_KRUDP_Create, Invalid enumType[%d]", pCond->enumType);
    }
    KRUDP_LINK_NEW cond = *pCond;
    cond.bFatherLink = TRUE;
    CKRUDPLinkMgr* pMgr = GetKRUDPLinkMgr();
    const int iKRUDPHandle = pMgr ? pMgr->Create(&cond) : SDK_INVALID_ID;
    if (iKRUDPHandle == SDK_INVALID_ID) {
        return FailHandle(kErrResource, "Interim_KRUDP_Create, Create Failed, iAf[%d], enumType[%d]", cond.iAf,
                          cond.enumType);
    }
    LogDebug("Interim_KRUDP_Create, SUCC, iKRUDPHandle[%d], iAf[%d], enumType[%d]", iKRUDPHandle, cond.iAf,
             cond.enumType);
    return iKRUDPHandle;
}

BOOL Interim_KRUDP_Bind(int iKRUDPHandle, const KRUDP_SOCK_ADDR* pstSockAddr)
{
    if (!IsKRUDPHandle(iKRUDPHandle)) {
        return Fail(kErrParameter, "[%d]Interim_KRUDP_Bind, Invalid iKRUDPHandle", iKRUDPHandle);
    }
    if (!pstSockAddr) {
        return Fail(kErrParameter, "[%d]Interim_KRUDP_Bind, NULL == pstSockAddr", iKRUDPHandle);
    }
    const CPeerAddress local(*pstSockAddr);
    const CRWGuard guard(iKRUDPHandle);
    CKRUdpBase* pObject = guard.As();
    if (!pObject || !pObject->Bind(pstSockAddr)) {
        return Fail(kErrBind, "[%d]Interim_KRUDP_Bind, Failed, Addr[%s:%d]", iKRUDPHandle, local.Ip(), local.Port());
    }
    LogTagged(kLogTagReliableUdp, "[%d]Interim_KRUDP_Bind, SUCC, Addr[%s:%d]", iKRUDPHandle, local.Ip(), local.Port());
    return TRUE;
}

BOOL Interim_KRUDP_Listen(int iKRUDPHandle, void* pUserData, KRUDP_RECV_CB fnRecvCB)
{
    if (!IsKRUDPHandle(iKRUDPHandle)) {
        return Fail(kErrParameter, "[%d]Interim_KRUDP_Listen, Invalid iKRUDPHandle", iKRUDPHandle);
    }
    const CRWGuard guard(iKRUDPHandle);
    if (!guard.IsLocked()) {
        return Fail(kErrListen, "[%d]Interim_KRUDP_Listen, Lock Failed", iKRUDPHandle);
    }
    CKRUdpBase* pObject = guard.As();
    if (!pObject) {
        return Fail(kErrListen, "[%d]Interim_KRUDP_Listen, GetMember Failed", iKRUDPHandle);
    }
    if (!pObject->Listen(pUserData, fnRecvCB)) {
        return Fail(kErrListen, "[%d]Interim_KRUDP_Listen, Listen Failed", iKRUDPHandle);
    }
    LogTagged(kLogTagReliableUdp, "[%d]Interim_KRUDP_Listen, Listen SUCC", iKRUDPHandle);
    return TRUE;
}

BOOL Interim_KRUDP_Close(int iKRUDPHandle)
{
    if (!IsKRUDPHandle(iKRUDPHandle)) {
        return Fail(kErrParameter, "[%d]Interim_KRUDP_Close, Invalid iKRUDPHandle", iKRUDPHandle);
    }
    const std::optional<int> father = SendFinAndTellFather(iKRUDPHandle);
    if (father && *father != SDK_INVALID_ID) {
        LogTagged(kLogTagReliableUdp, "[%d]Interim_KRUDP_Close SUCC, With iFatherLink[%d]", iKRUDPHandle, *father);
        return TRUE;
    }
    if (!father || !GetKRUDPLinkMgr()->Destroy(iKRUDPHandle)) {
        LogError("[%d]Interim_KRUDP_Close Failed", iKRUDPHandle);
        return FALSE;
    }
    LogTagged(kLogTagReliableUdp, "[%d]Interim_KRUDP_Close SUCC", iKRUDPHandle);
    return TRUE;
}

int COM_KRUDP_Create(const KRUDP_LINK_NEW* pCond)
{
    return Interim_KRUDP_Create(pCond);
}

BOOL COM_KRUDP_Bind(int iKRUDPHandle, const KRUDP_SOCK_ADDR* pstSockAddr)
{
    return Interim_KRUDP_Bind(iKRUDPHandle, pstSockAddr);
}

BOOL COM_KRUDP_Listen(int iKRUDPHandle, void* pUserData, KRUDP_RECV_CB fnRecvCB)
{
    return Interim_KRUDP_Listen(iKRUDPHandle, pUserData, fnRecvCB);
}

BOOL COM_KRUDP_Close(int iKRUDPHandle)
{
    return Interim_KRUDP_Close(iKRUDPHandle);
}

int COM_KRUDP_SendTo(int iKRUDPHandle, const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr,
                     DWORD nTimeOut)
{
    if (!IsKRUDPHandle(iKRUDPHandle)) {
        return FailHandle(kErrParameter, "[%d]COM_KRUDP_SendTo, Invalid iKRUDPHandle", iKRUDPHandle);
    }
    const CRWGuard guard(iKRUDPHandle);
    if (!guard.IsLocked()) {
        LogError("[%d]COM_KRUDP_SendTo, Lock Failed", iKRUDPHandle);
        return -1;
    }
    CKRUdpBase* pObject = guard.As();
    if (!pObject) {
        LogError("[%d]COM_KRUDP_SendTo, GetMember Failed", iKRUDPHandle);
        return -1;
    }
    const int iSent = pObject->SendTo(pBuf, iBufLen, pstSockAddr, nTimeOut);
    if (iSent >= 0) {
        return iSent;
    }
    if (pstSockAddr) {
        const CPeerAddress peer(*pstSockAddr);
        LogError("[%d]COM_KRUDP_SendTo, SendTo Failed, iBufLen[%d], Addr[%s:%d]", iKRUDPHandle, iBufLen, peer.Ip(),
                 peer.Port());
    } else {
        LogError("[%d]COM_KRUDP_SendTo, SendTo Failed, iBufLen[%d]", iKRUDPHandle, iBufLen);
    }
    KRUDP_SetLastError(kErrSend);
    return iSent;
}

BOOL COM_KRUDP_ShutDown(int iKRUDPHandle, int iHow)
{
    if (iHow > ZRT_SHUT_RDWR) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_ShutDown, Invalid iHow[%d]", iKRUDPHandle, iHow);
    }
    if (!IsKRUDPHandle(iKRUDPHandle)) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_ShutDown, Invalid iKRUDPHandle", iKRUDPHandle);
    }
    const CRWGuard guard(iKRUDPHandle);
    if (!guard.IsLocked()) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_ShutDown, Lock Failed, syserror[%d]", iKRUDPHandle,
                    ZRT_GetSystemLastError());
    }
    CKRUdpBase* pObject = guard.As();
    if (!pObject) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_ShutDown, GetMember Failed", iKRUDPHandle);
    }
    pObject->SendFin();
    const int iShutDownType = iHow < 0 ? ZRT_SHUT_RDWR : iHow;
    if (const int iRet = pObject->ShutDown(iShutDownType); iRet != 0) {
        LogError("[%d]COM_KRUDP_ShutDown, ShutDown Failed, iRet[%d], iShutDownType[%d]", iKRUDPHandle, iRet,
                 iShutDownType);
        return FALSE;
    }
    LogTagged(kLogTagReliableUdp, "[%d]COM_KRUDP_ShutDown, ShutDown SUCC, iShutDownType[%d]", iKRUDPHandle,
              iShutDownType);
    return TRUE;
}

BOOL COM_KRUDP_SetSockBuffSize(int iKRUDPHandle, int iSndBuffSize, int iRcvBuffSize)
{
    if (!IsKRUDPHandle(iKRUDPHandle)) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_SetSockBuffSize, Invalid iKRUDPHandle", iKRUDPHandle);
    }
    const CRWGuard guard(iKRUDPHandle);
    CKRUdpBase* pObject = guard.As();
    if (!pObject) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_SetSockBuffSize, Failed, iSndBuffSize[%d], iRcvBuffSize[%d]",
                    iKRUDPHandle, iSndBuffSize, iRcvBuffSize);
    }
    if (!pObject->SetSockBuffSize(iSndBuffSize, iRcvBuffSize)) {
        LogError("[%d]COM_KRUDP_SetSockBuffSize, SetSockBuffSize Failed, iSndBuffSize[%d], iRcvBuffSize[%d]",
                 iKRUDPHandle, iSndBuffSize, iRcvBuffSize);
        return FALSE;
    }
    LogTagged(kLogTagReliableUdp,
              "[%d]COM_KRUDP_SetSockBuffSize, SetSockBuffSize SUCC, iSndBuffSize[%d], iRcvBuffSize[%d]", iKRUDPHandle,
              iSndBuffSize, iRcvBuffSize);
    return TRUE;
}

BOOL COM_KRUDP_GetSockBuffSize(int iKRUDPHandle, int* piSndBuffSize, int* piRcvBuffSize)
{
    if (!IsKRUDPHandle(iKRUDPHandle)) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_GetSockBuffSize, Invalid iKRUDPHandle", iKRUDPHandle);
    }
    const CRWGuard guard(iKRUDPHandle);
    CKRUdpCommand* pEndpoint = guard.As<CKRUdpCommand>();
    if (!pEndpoint || !pEndpoint->GetSockBuffSize(piSndBuffSize, piRcvBuffSize)) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_GetSockBuffSize Failed", iKRUDPHandle);
    }
    return TRUE;
}

BOOL COM_KRUDP_SetRecvFun(int iKRUDPHandle, KRUDP_RECV_CB fnRecvCB, void* pUserData)
{
    if (!IsKRUDPHandle(iKRUDPHandle)) {
        return FALSE;
    }
    const CRWGuard guard(iKRUDPHandle);
    CKRUdpCommand* pEndpoint = guard.As<CKRUdpCommand>();
    if (!pEndpoint) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_SetRecvFun Failed", iKRUDPHandle);
    }
    pEndpoint->SetRecvFun(fnRecvCB, pUserData);
    LogDebug("[%d]COM_KRUDP_SetRecvFun SUCC", iKRUDPHandle);
    return TRUE;
}

BOOL COM_KRUDP_SetReuseAddr(int iKRUDPHandle, BOOL bYesNo)
{
    if (!IsKRUDPHandle(iKRUDPHandle)) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_SetReuseAddr, Invalid iKRUDPHandle", iKRUDPHandle);
    }
    const CRWGuard guard(iKRUDPHandle);
    CKRUdpCommand* pEndpoint = guard.As<CKRUdpCommand>();
    if (!pEndpoint) {
        return Fail(kErrParameter, "[%d]COM_KRUDP_SetReuseAddr Failed", iKRUDPHandle);
    }
    pEndpoint->SetReuseAddr(bYesNo);
    return TRUE;
}

void KRUDP_SetLastError(DWORD dwError)
{
    CoreBase_SetLastError(dwError);
}

}  // namespace Ostrel
