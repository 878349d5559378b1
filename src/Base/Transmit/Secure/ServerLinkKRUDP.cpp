/*
 * Runs a server link on top of the Interim_Secure endpoint functions instead of a socket of its
 * own. OpenLink creates the listener, checks the local address and binds; from then on
 * RecvDataCallBack turns what arrives into a SERVER_LINK_MSG, passes it to the link's callback and
 * hands the answer back to the endpoint. SendData goes the other way, with the peer's address and
 * session taken from the caller's record. The methods share the atomic m_lHandle, which CloseLink
 * empties before it shuts the listener down. The inherited m_socket stays unused, so the base
 * class's closing of it does nothing for this kind.
 */
#include "src/Base/Transmit/Secure/ServerLinkKRUDP.h"

#include <algorithm>

#include "runtime/Thread.h"
#include "src/Base/Transmit/Secure/SecureInterface.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseLog.h"

namespace Ostrel {
namespace {

constexpr DWORD kShutDownPause = 5;

// A null pIP gives an empty address text. Otherwise the read of pIP is bounded by the size of
// szIP.
KRUDP_SOCK_ADDR MakeSockAddr(const char* pIP, WORD wPort)
{
    KRUDP_SOCK_ADDR addr{};
    CopyText(addr.szIP, pIP ? FieldText(pIP, sizeof(addr.szIP)) : "");
    addr.wPort = wPort;
    return addr;
}

}  // namespace

CServerLinkKRUDP::CServerLinkKRUDP() : m_struCreateParam{CoreBase_NewArray, CoreBase_DelArray, CoreBase_WriteLogEx, {}}
{}

BOOL CServerLinkKRUDP::Stop()
{
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDP::Stop", GetIndex());
    CloseLink();
    return TRUE;
}

BOOL CServerLinkKRUDP::CloseAcceptHandle(int iAcceptHandle)
{
    // One copy of the atomic serves the log and the call, so both speak of the same handle even if
    // CloseLink runs meanwhile.
    const int lHandle = m_lHandle;
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDP::CloseAcceptHandle, m_lHandle[%d], iAcceptHandle[%d]", GetIndex(),
              lHandle, iAcceptHandle);
    Interim_SecureServCloseRemote(lHandle, iAcceptHandle);
    return 0;
}

int CServerLinkKRUDP::SendData(const SERVER_LINK_SEND* pSend)
{
    const int lHandle = m_lHandle;
    if (lHandle == SDK_INVALID_ID) {
        LogError("[%d]CServerLinkKRUDP::SendData, Invalid m_lHandle[%d]", GetIndex(), lHandle);
        return -1;
    }
    const KRUDP_SOCK_ADDR addr = MakeSockAddr(pSend->pPeerIP, pSend->wPeerPort);
    SECURE_SEND_DATA send{};
    // Points at the local above, so addr has to stay alive until the send has returned.
    send.pstSockAddr = &addr;
    send.iSessionID = pSend->iSessionHandle;
    send.nTimeOut = pSend->dwTimeOut;
    send.dwCommand = pSend->dwCommand;
    send.dwSequence = pSend->dwSequence;
    send.dwHeadWord = pSend->dwHeadWord;
    std::copy_n(pSend->byFlags, sizeof(send.byFlags), send.byFlags);
    send.bNaked = pSend->byNaked;
    send.pData = pSend->pData;
    send.dwDataLen = pSend->dwDataLen;

    const int iSent = Interim_SecureServSendTo(lHandle, &send);
    if (iSent < 0) {
        LogDebug(
            "[%d]CServerLinkKRUDP::SendData, Interim_SecureServSendTo Failed, m_lHandle[%d], dwCommand[%d], dwSequence[0x%X], error[%d], Addr[%s:%d]",
            GetIndex(), lHandle, send.dwCommand, send.dwSequence, CoreBase_GetLastError(), addr.szIP, addr.wPort);
    }
    return iSent;
}

int CServerLinkKRUDP::SetInfo(int iAcceptHandle, DWORD dwCommand, void* pBuf, DWORD dwLen)
{
    if (m_lHandle == SDK_INVALID_ID) {
        LogError("[%d]CServerLinkKRUDP::SetInfo, Invalid m_lHandle[%d], iSecureLinkHandle[%d]", GetIndex(),
                 SDK_INVALID_ID, iAcceptHandle);
        return -1;
    }
    return Interim_SecureSetInfo(iAcceptHandle, dwCommand, static_cast<const BYTE*>(pBuf), dwLen);
}

BOOL CServerLinkKRUDP::OpenLink()
{
    if (!CreateSocket()) {
        LogError("[%d]CServerLinkKRUDP::OpenLink, CreateSocket Failed", GetIndex());
        return FALSE;
    }
    // Cleaning up may set another last error. The one that made OpenLink fail is therefore read
    // first and set again after CloseLink.
    const auto closeAndFail = [this] {
        const DWORD dwError = CoreBase_GetLastError();
        CloseLink();
        return Fail(dwError);
    };
    // The converted address itself is not used, since the bind takes text. The call is still
    // needed before MakeSockAddr: it refuses an address that does not parse and replaces an empty
    // m_szIP with 0.0.0.0.
    ZRT_ADDR_T checked{};
    if (!GetLocalAddress(&checked)) {
        LogError("[%d]CServerLinkKRUDP::OpenLink, GetLocalAddress Failed", GetIndex());
        return closeAndFail();
    }
    const KRUDP_SOCK_ADDR local = MakeSockAddr(m_szIP, m_wPort);
    if (!Interim_SecureBind(m_lHandle, &local)) {
        LogError("[%d]CServerLinkKRUDP::OpenLink, Interim_SecureBind Failed, error[%d], Addr[%s:%d]", GetIndex(),
                 CoreBase_GetLastError(), m_szIP, m_wPort);
        return closeAndFail();
    }
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDP::OpenLink, SUCC", GetIndex());
    return TRUE;
}

void CServerLinkKRUDP::CloseLink()
{
    // The exchange lets just one caller take the handle, so closing twice is harmless. SendData
    // and SetInfo calls that start after it find SDK_INVALID_ID and return -1.
    const int lHandle = m_lHandle.exchange(SDK_INVALID_ID);
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDP::CloseLink, m_lHandle[%d]", GetIndex(), lHandle);
    if (lHandle == SDK_INVALID_ID) {
        return;
    }
    Interim_SecureShutDown(lHandle, ZRT_SHUT_RDWR);
    ZRT_Sleep(kShutDownPause);
    Interim_SecureClose(lHandle);
}

BOOL CServerLinkKRUDP::CreateSocket()
{
    const int lHandle = Interim_SecureCreate(&m_struCreateParam, m_iAf == ZRT_AF_INET6 ? kSecureAddressIPv6 : 0, 0);
    if (lHandle == SDK_INVALID_ID) {
        return Fail(kErrCreateSocket, "[%d]CServerLinkKRUDP::CreateSocket, Interim_SecureCreate Failed, Addr[%s:%d]",
                    GetIndex(), m_szIP, m_wPort);
    }
    // Stored before the receive function is registered, so that a callback which answers at once
    // through SendData finds a valid handle.
    m_lHandle = lHandle;
    Interim_SecureServSetRecvFun(lHandle, RecvDataCallBack, this);
    Interim_SecureSetReuseAddr(lHandle, TRUE);
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDP::CreateSocket, SUCC, m_lHandle[%d], Addr[%s:%d]", GetIndex(), lHandle,
              m_szIP, m_wPort);
    return TRUE;
}

BOOL CServerLinkKRUDP::EnlargeBufferSize(DWORD dwSendMult, DWORD dwRecvMult)
{
    const int lHandle = m_lHandle;
    if (lHandle == SDK_INVALID_ID) {
        return Fail(kErrWrongState, "[%d]CServerLinkKRUDP::EnlargeBufferSize, Invalid m_lHandle[%d]", GetIndex(),
                    lHandle);
    }
    int nSendSize = 0;
    int nRecvSize = 0;
    Interim_SecureGetSockBuffSize(lHandle, &nSendSize, &nRecvSize);
    // The endpoint sets both sizes at once, so one that is kept is set to what it is.
    nSendSize = static_cast<int>(WantedBufferSize(std::max<DWORD>(dwSendMult, 1), nSendSize));
    nRecvSize = static_cast<int>(WantedBufferSize(std::max<DWORD>(dwRecvMult, 1), nRecvSize));
    if (!Interim_SecureSetSockBuffSize(lHandle, nSendSize, nRecvSize)) {
        LogError(
            "[%d]CServerLinkKRUDP::EnlargeBufferSize, Interim_SecureSetSockBuffSize Failed, m_lHandle[%d], nSendSize[%d], nRecvSize[%d]",
            GetIndex(), lHandle, nSendSize, nRecvSize);
        return FALSE;
    }
    return TRUE;
}

void CServerLinkKRUDP::RecvDataCallBack(int iSecureSessionHandle, SECURE_RECV_DATA* pSecureData, void* pUserData)
{
    if (!pSecureData || !pUserData) {
        LogError("CServerLinkKRUDP::RecvDataCallBack, Invalid Param, pSecureData[0x%X], pUserData[0x%X]",
                 LogPtr(pSecureData), LogPtr(pUserData));
        return;
    }
    // Zeroed, so bDestroy and bKeep stay 0 when no callback is set or the callback leaves them
    // alone.
    SERVER_LINK_MSG msg{};
    msg.dwMsgType = ENUM_LINK_MSG_NEW;
    msg.dwDataKind = ENUM_DATA_KIND_DATAGRAM;
    msg.iStreamHandle = SDK_INVALID_ID;
    msg.iAcceptHandle = iSecureSessionHandle;
    CopyText(msg.szPeerIP, FieldText(pSecureData->szIP));
    msg.wPeerPort = pSecureData->wPort;
    msg.pData = pSecureData->pData;
    msg.dwDataLen = pSecureData->dwDataLen;
    std::copy_n(pSecureData->byDeviceToken, sizeof(msg.byHead), msg.byHead);

    // Runs the callback on the endpoint's thread and returns after it. The two answers below can
    // be copied only then, and the endpoint sees them through pSecureData.
    static_cast<CServerLinkKRUDP*>(pUserData)->PushDataToCallBack(&msg);
    pSecureData->dwDestroy = static_cast<DWORD>(msg.bDestroy);
    pSecureData->dwKeepLink = static_cast<DWORD>(msg.bKeep);
}

}  // namespace Ostrel
