#include "src/Base/Transmit/Secure/SecureInterface.h"

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/KRUDP/PeerAddress.h"
#include "src/Base/Transmit/Secure/SecureLinkListenMgr.h"
#include "src/Base/Transmit/Secure/SecureServerLinkMgr.h"
#include "src/Base/Transmit/Secure/SlotGuard.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {
namespace {

CSlotGuard<CSecureLinkListenSession> LockListener(int iSecureHandle)
{
    return {GetCoreGlobalCtrl()->GetSecureLinkServerMgr(), iSecureHandle};
}

CSlotGuard<CSecureServerLinkSession> LockSession(int iSecureSessionHandle)
{
    return {GetCoreGlobalCtrl()->GetSecureLinkMgr(), iSecureSessionHandle};
}

int SendToSession(int iSecureHandle, const SECURE_SEND_DATA& send)
{
    const auto session = LockSession(send.iSessionID);
    if (!session.IsLocked()) {
        LogError("[%d]Interim_SecureServSendTo, Use KRUDP, ReadLockMember Failed, iSessionID[%d]", iSecureHandle,
                 send.iSessionID);
        return -1;
    }
    if (!session) {
        LogError("[%d]Interim_SecureServSendTo, Use KRUDP, iSessionID[%d], pServerLink == NULL, dwSequence[0x%X]",
                 iSecureHandle, send.iSessionID, send.dwSequence);
        return -1;
    }
    const int iOutLen = session->SendData(&send);
    if (iOutLen == -1 && send.pstSockAddr) {
        const CPeerAddress to(*send.pstSockAddr);
        LogError("[%d]Interim_SecureServSendTo, Use KRUDP, SendData Failed, iSessionID[%d], Addr[%s:%d]", iSecureHandle,
                 send.iSessionID, to.Ip(), to.Port());
    } else if (iOutLen == -1) {
        LogError("[%d]Interim_SecureServSendTo, Use KRUDP, SendData Failed, iSessionID[%d], pstSockAddr is NULL",
                 iSecureHandle, send.iSessionID);
    }
    return iOutLen;
}

int SendDatagram(int iSecureHandle, const SECURE_SEND_DATA& send)
{
    const auto listener = LockListener(iSecureHandle);
    if (!listener) {
        LogError(listener.IsLocked() ? "[%d]Interim_SecureServSendTo, No Use KRUDP, pServerLink == NULL"
                                     : "[%d]Interim_SecureServSendTo, No Use KRUDP, ReadLockMember Failed",
                 iSecureHandle);
        return -1;
    }
    const int iOutLen =
        listener->SendData(send.pData, static_cast<int>(send.dwDataLen), send.pstSockAddr, send.nTimeOut);
    if (iOutLen == -1 && send.pstSockAddr) {
        const CPeerAddress to(*send.pstSockAddr);
        LogError("[%d]Interim_SecureServSendTo, No Use KRUDP, iOutLen = -1, SendData Failed, Addr[%s:%d]",
                 iSecureHandle, to.Ip(), to.Port());
    } else if (iOutLen == -1) {
        LogError("[%d]Interim_SecureServSendTo, No Use KRUDP, iOutLen = -1, SendData Failed", iSecureHandle);
    }
    return iOutLen;
}

}  // namespace

int Interim_SecureCreate(const SECURE_CREATE_PARAM* pParam, int iAddressType, int iTransportMode)
{
    if (!pParam || iAddressType > 1 || iTransportMode > 1) {
        return FailHandle(kErrParameter, "Interim_SecureCreate, Invalid Param, iAddressType[%d], iTransportMode[%d]",
                          iAddressType, iTransportMode);
    }
    if (iTransportMode != 0) {
        return SDK_INVALID_ID;
    }
    SECURE_LISTEN_PARAM param{*pParam, iAddressType, iTransportMode};
    CSecureLinkListenMgr* const pListeners = GetCoreGlobalCtrl()->GetSecureLinkServerMgr();
    const int iSecureHandle = pListeners ? pListeners->Create(&param) : FailHandle(kErrResource);
    LogTagged(kLogTagLink, "Interim_SecureCreate, iSecureHandle[%d], iAddressType[%d], iTransportMode[%d]",
              iSecureHandle, iAddressType, iTransportMode);
    return iSecureHandle;
}

BOOL Interim_SecureClose(int iSecureHandle)
{
    CSecureLinkListenMgr* const pListeners = GetCoreGlobalCtrl()->GetSecureLinkServerMgr();
    return pListeners ? pListeners->Destroy(iSecureHandle) : Fail(kErrResource);
}

BOOL Interim_SecureBind(int iSecureHandle, const KRUDP_SOCK_ADDR* pstSockAddr)
{
    const auto listener = LockListener(iSecureHandle);
    if (!listener) {
        LogError(listener.IsLocked() ? "[%d]Interim_SecureBind, GetMember Failed"
                                     : "[%d]Interim_SecureBind, ReadLockMember Failed",
                 iSecureHandle);
        return FALSE;
    }
    if (!listener->Bind(pstSockAddr)) {
        LogError("[%d]Interim_SecureBind, Bind Failed", iSecureHandle);
        return FALSE;
    }
    const CPeerAddress local(*pstSockAddr);
    LogDebug("[%d]Interim_SecureBind, Bind SUCC, Addr[%s:%d]", iSecureHandle, local.Ip(), local.Port());
    return TRUE;
}

BOOL Interim_SecureServSetRecvFun(int iSecureHandle, fnServRecvDataCB fnDataCB, void* pUserData)
{
    const auto listener = LockListener(iSecureHandle);
    if (!listener) {
        LogError(
            listener.IsLocked()
                ? "[%d]Interim_SecureServSetRecvFun, GetMember Failed, fnServRecvDataCB[0x%X], pUserData[0x%X]"
                : "[%d]Interim_SecureServSetRecvFun, ReadLockMember Failed, fnServRecvDataCB[0x%X], pUserData[0x%X]",
            iSecureHandle, LogPtr(fnDataCB), LogPtr(pUserData));
        return FALSE;
    }
    listener->SetDataCB(fnDataCB, pUserData);
    LogDebug("[%d]Interim_SecureServSetRecvFun, SetDataCB SUCC, fnServRecvDataCB[0x%X], pUserData[0x%X]", iSecureHandle,
             LogPtr(fnDataCB), LogPtr(pUserData));
    return TRUE;
}

int Interim_SecureServSendTo(int iSecureHandle, const SECURE_SEND_DATA* pSecureSendData)
{
    if (!pSecureSendData) {
        LogError("[%d]Interim_SecureServSendTo, pSecureSendData == NULL", iSecureHandle);
        return -1;
    }
    return pSecureSendData->iSessionID == SDK_INVALID_ID ? SendDatagram(iSecureHandle, *pSecureSendData)
                                                         : SendToSession(iSecureHandle, *pSecureSendData);
}

BOOL Interim_SecureServCloseRemote(int iSecureHandle, int iSecureSessionHandle)
{
    const auto listener = LockListener(iSecureHandle);
    if (!listener) {
        LogError(listener.IsLocked() ? "[%d]Interim_SecureServCloseRemote, GetMember Failed, iSecureHandle[%d]"
                                     : "[%d]Interim_SecureServCloseRemote, ReadLockMember Failed, iSecureHandle[%d]",
                 iSecureHandle, iSecureSessionHandle);
        return FALSE;
    }
    if (!listener->CloseRemoteLink(iSecureSessionHandle)) {
        LogError("[%d]Interim_SecureServCloseRemote, CloseRemoteLink Failed, iSecureHandle[%d]", iSecureHandle,
                 iSecureSessionHandle);
        return FALSE;
    }
    LogDebug("[%d]Interim_SecureServCloseRemote, CloseRemoteLink SUCC, iSecureHandle[%d]", iSecureHandle,
             iSecureSessionHandle);
    return TRUE;
}

int Interim_SecureSetInfo(int iSecureSessionHandle, DWORD dwCommand, const BYTE* pBuf, DWORD iBufLen)
{
    const auto session = LockSession(iSecureSessionHandle);
    if (!session) {
        LogError(session.IsLocked() ? "[%d]Interim_SecureSetInfo, GetMember Failed, dwCommand[%d], iBufLen[%d]"
                                    : "[%d]Interim_SecureSetInfo, ReadLockMember Failed, dwCommand[%d], iBufLen[%d]",
                 iSecureSessionHandle, dwCommand, iBufLen);
        return -1;
    }
    const int iRet = session->SetInfo(dwCommand, pBuf, iBufLen);
    LogTagged(kLogTagSecureLink, "[%d]Interim_SecureSetInfo, SetInfo, iRet[%d], dwCommand[%d], iBufLen[%d]",
              iSecureSessionHandle, iRet, dwCommand, iBufLen);
    return iRet;
}

BOOL Interim_SecureSetReuseAddr(int iSecureHandle, BOOL bYesNo)
{
    const auto listener = LockListener(iSecureHandle);
    if (!listener) {
        LogError(listener.IsLocked() ? "[%d]Interim_SecureSetReuseAddr, GetMember Failed, bYesNo[%d]"
                                     : "[%d]Interim_SecureSetReuseAddr, ReadLockMember Failed, bYesNo[%d]",
                 iSecureHandle, bYesNo);
        return FALSE;
    }
    if (!listener->SetReuseAddr(bYesNo)) {
        LogError("[%d]Interim_SecureSetReuseAddr, SetReuseAddr Failed, bYesNo[%d]", iSecureHandle, bYesNo);
        return FALSE;
    }
    return TRUE;
}

BOOL Interim_SecureSetSockBuffSize(int iSecureHandle, int iSendBufferSize, int iRecvBufferSize)
{
    const auto listener = LockListener(iSecureHandle);
    if (!listener) {
        LogError(
            listener.IsLocked()
                ? "[%d]Interim_SecureSetSockBuffSize, GetMember Failed, iSendBufferSize[%d], iRecvBufferSize[%d]"
                : "[%d]Interim_SecureSetSockBuffSize, ReadLockMember Failed, iSendBufferSize[%d], iRecvBufferSize[%d]",
            iSecureHandle, iSendBufferSize, iRecvBufferSize);
        return FALSE;
    }
    if (!listener->SetSockBuffSize(iSendBufferSize, iRecvBufferSize)) {
        LogError("[%d]Interim_SecureSetSockBuffSize, SetSockBuffSize Failed, iSendBufferSize[%d], iRecvBufferSize[%d]",
                 iSecureHandle, iSendBufferSize, iRecvBufferSize);
        return FALSE;
    }
    LogDebug("[%d]Interim_SecureSetSockBuffSize, SetSockBuffSize SUCC, iSendBufferSize[%d], iRecvBufferSize[%d]",
             iSecureHandle, iSendBufferSize, iRecvBufferSize);
    return TRUE;
}

BOOL Interim_SecureGetSockBuffSize(int iSecureHandle, int* piSend, int* piRecv)
{
    const auto listener = LockListener(iSecureHandle);
    if (!listener) {
        LogError(listener.IsLocked() ? "[%d]Interim_SecureGetSockBuffSize, GetMember Failed"
                                     : "[%d]Interim_SecureGetSockBuffSize, ReadLockMember Failed",
                 iSecureHandle);
        return FALSE;
    }
    if (!listener->GetSockBuffSize(piSend, piRecv)) {
        LogError("[%d]Interim_SecureGetSockBuffSize, GetSockBuffSize Failed", iSecureHandle);
        return FALSE;
    }
    return TRUE;
}

BOOL Interim_SecureShutDown(int iSecureHandle, int iHow)
{
    const auto listener = LockListener(iSecureHandle);
    if (!listener) {
        LogError(listener.IsLocked() ? "[%d]Interim_SecureShutDown, GetMember Failed, iHow[%d]"
                                     : "[%d]Interim_SecureShutDown, ReadLockMember Failed, iHow[%d]",
                 iSecureHandle, iHow);
        return FALSE;
    }
    if (!listener->ShutDown(iHow)) {
        LogError("[%d]Interim_SecureShutDown, ShutDown Failed, iHow[%d]", iSecureHandle, iHow);
        return FALSE;
    }
    LogDebug("[%d]Interim_SecureShutDown, ShutDown SUCC, iHow[%d]", iSecureHandle, iHow);
    return TRUE;
}

}  // namespace Ostrel
