#include "src/Base/Transmit/KRUDP/ServerLinkKRUDPStream.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "src/Base/Transmit/KRUDP/KRUDPInterface.h"
#include "src/Base/Transmit/KRUDP/RWGuard.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {
namespace {

constexpr int kSendBufferSize = 0x40000;
constexpr int kRecvBufferSize = 0x100000;

// Stands in the stream table while the owner's callback is choosing the stream handle.
constexpr int kStreamPending = INT_MIN;

}  // namespace

CServerLinkKRUDPStream::CServerLinkKRUDPStream()
{
    std::fill(m_aStreamHandle.begin(), m_aStreamHandle.end(), SDK_INVALID_ID);
}

CServerLinkKRUDPStream::~CServerLinkKRUDPStream()
{
    try {
        CServerLinkKRUDPStream::CloseLink();
    } catch (const std::exception&) {
        LogError("CServerLinkKRUDPStream::~CServerLinkKRUDPStream, Exception!!!");
    }
}

BOOL CServerLinkKRUDPStream::CreateKRUDPLink()
{
    KRUDP_LINK_NEW cond{};
    cond.iAf = m_iAf;
    cond.enumType = ENUM_KRUDP_TYPE_LINK;
    cond.enumMode = ENUM_KRUDP_MODE_SERVER;
    m_iHandle = Interim_KRUDP_Create(&cond);
    if (m_iHandle == SDK_INVALID_ID) {
        LogError("[%d]CServerLinkKRUDPStream::CreateKRUDPLink, Interim_KRUDP_Create Failed", GetIndex());
        return FALSE;
    }
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDPStream::CreateKRUDPLink, SUCC, m_iHandle[%d]", GetIndex(),
              m_iHandle.load());
    return TRUE;
}

BOOL CServerLinkKRUDPStream::OpenLink()
{
    if (!CreateKRUDPLink()) {
        LogError("[%d]CServerLinkKRUDPStream::OpenLink, CreateKRUDPLink Failed", GetIndex());
        return FALSE;
    }
    ZRT_ADDR_T addr{};
    if (!GetLocalAddress(&addr)) {
        LogError("[%d]CServerLinkKRUDPStream::OpenLink, GetLocalAddress Failed", GetIndex());
        CloseLink();
        return FALSE;
    }
    KRUDP_SOCK_ADDR local{};
    ZRT_GetAddrStringEx(&addr, local.szIP, sizeof(local.szIP));
    local.wPort = ZRT_GetAddrPort(&addr);
    if (!Interim_KRUDP_Bind(m_iHandle, &local)) {
        LogError("[%d]CServerLinkKRUDPStream::OpenLink, Interim_KRUDP_Bind Failed, Addr[%s:%d]", GetIndex(), local.szIP,
                 local.wPort);
        CloseLink();
        return FALSE;
    }
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDPStream::OpenLink, SUCC, Addr[%s:%d], m_iHandle[%d]", GetIndex(),
              local.szIP, local.wPort, m_iHandle.load());
    return TRUE;
}

BOOL CServerLinkKRUDPStream::EnlargeBufferSize(DWORD, DWORD)
{
    const int iHandle = m_iHandle;
    if (iHandle == SDK_INVALID_ID) {
        return Fail(kErrWrongState, "[%d]CServerLinkKRUDPStream::EnlargeBufferSize, Invalid m_iHandle[%d]", GetIndex(),
                    iHandle);
    }
    const BOOL bRet = COM_KRUDP_SetSockBuffSize(iHandle, kSendBufferSize, kRecvBufferSize);
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDPStream::EnlargeBufferSize, m_iHandle[%d], bRet[%d]", GetIndex(),
              iHandle, bRet);
    return bRet;
}

BOOL CServerLinkKRUDPStream::StartSever()
{
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDPStream::StartSever, m_iHandle[%d]", GetIndex(), m_iHandle.load());
    return Interim_KRUDP_Listen(m_iHandle, this, RecvKRUDPDataCB);
}

void CServerLinkKRUDPStream::CloseLink()
{
    const int iHandle = m_iHandle.exchange(SDK_INVALID_ID);
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDPStream::CloseLink, m_iHandle[%d]", GetIndex(), iHandle);
    if (iHandle != SDK_INVALID_ID) {
        Interim_KRUDP_Close(iHandle);
    }
}

int CServerLinkKRUDPStream::SendData(const SERVER_LINK_SEND* pSend)
{
    const int iHandle = m_iHandle;
    if (iHandle == SDK_INVALID_ID) {
        LogError("[%d]CServerLinkKRUDPStream::SendData, Invalid m_iHandle[%d]", GetIndex(), iHandle);
        Utils_Assert();
        return -1;
    }
    if (!pSend) {
        return FailHandle(kErrParameter);
    }
    KRUDP_SOCK_ADDR peer{};
    CopyText(peer.szIP, pSend->pPeerIP ? pSend->pPeerIP : "");
    peer.wPort = pSend->wPeerPort;

    // The guard keeps the handle from passing to another object between the check and the send.
    const int iAcceptHandle = pSend->iSessionHandle;
    const CRWGuard child(iAcceptHandle);
    int iSent = -1;
    if (child.ChildOf(iHandle)) {
        iSent = COM_KRUDP_SendTo(iAcceptHandle, pSend->pData, static_cast<int>(pSend->dwDataLen), &peer, 0);
    } else if (child.IsLocked()) {
        KRUDP_SetLastError(kErrParameter);
    }
    if (iSent < 0) {
        LogError("[%d]CServerLinkKRUDPStream::SendData, COM_KRUDP_SendTo Failed, iAcceptHandle[%d], Addr[%s:%d]",
                 GetIndex(), iAcceptHandle, peer.szIP, peer.wPort);
    }
    return iSent;
}

BOOL CServerLinkKRUDPStream::CloseAcceptHandle(int iAcceptHandle)
{
    const CRWGuard child(iAcceptHandle);
    if (!IsKRUDPHandle(iAcceptHandle) || (child.IsLocked() && !child.ChildOf(m_iHandle))) {
        LogError("[%d]CServerLinkKRUDPStream::CloseAcceptHandle, Invalid iAcceptHandle[%d]", GetIndex(), iAcceptHandle);
        return -1;
    }
    LogTagged(kLogTagLink, "[%d]CServerLinkKRUDPStream::CloseAcceptHandle, iAcceptHandle[%d]", GetIndex(),
              iAcceptHandle);
    if (child.IsLocked()) {
        Interim_KRUDP_Close(iAcceptHandle);
        m_aStreamHandle[iAcceptHandle] = SDK_INVALID_ID;
    }
    return 0;
}

int CServerLinkKRUDPStream::RecvKRUDPDataCB(void* pUserData, KRUDP_RECV_DATA* pRecvData)
{
    if (!pUserData) {
        LogError("CServerLinkKRUDPStream::RecvKRUDPDataCB, pServerLink == NULL");
        Utils_Assert();
        return FALSE;
    }
    return static_cast<CServerLinkKRUDPStream*>(pUserData)->ProcessRecvedData(*pRecvData);
}

BOOL CServerLinkKRUDPStream::ProcessRecvedData(const KRUDP_RECV_DATA& data)
{
    SERVER_LINK_MSG msg{};
    msg.iStreamHandle = SDK_INVALID_ID;
    msg.iAcceptHandle = data.iKRUDPHandle;
    CopyText(msg.szPeerIP, FieldText(data.szIP));
    msg.wPeerPort = data.wPort;
    msg.pData = data.pData;
    msg.dwDataLen = data.dwDataLen;

    if (data.enumDataType == ENUM_KRUDP_DATA_PLAIN) {
        msg.dwDataKind = ENUM_DATA_KIND_DATAGRAM;
        PushDataToCallBack(&msg);
        return TRUE;
    }
    if (data.enumDataType != ENUM_KRUDP_DATA_RELIABLE) {
        LogError("[%d]CServerLinkKRUDPStream::ProcessRecvedData, Invalid enumDataType[%d]", GetIndex(),
                 data.enumDataType);
        Utils_Assert();
        return FALSE;
    }
    msg.dwDataKind = ENUM_DATA_KIND_RELIABLE;
    switch (data.dwMsgType) {
    case ENUM_R_LINK_STATUS_NEW:
        return ReportNewClient(msg);
    case ENUM_R_LINK_STATUS_DATA:
        return ReportData(msg);
    case ENUM_R_LINK_STATUS_STOP:
        return ReportStop(msg);
    default:
        LogError("[%d]CServerLinkKRUDPStream::ProcessRecvedData, Invalid dwMsgType[%d]", GetIndex(), data.dwMsgType);
        Utils_Assert();
        return FALSE;
    }
}

BOOL CServerLinkKRUDPStream::ReportNewClient(SERVER_LINK_MSG& msg)
{
    const int iAcceptHandle = msg.iAcceptHandle;
    std::atomic<int>* const pEntry = IsKRUDPHandle(iAcceptHandle) ? &m_aStreamHandle[iAcceptHandle] : nullptr;
    if (pEntry) {
        *pEntry = kStreamPending;  // whatever is there was an earlier client's
    }
    msg.dwMsgType = ENUM_LINK_MSG_NEW;
    const BOOL bTaken = PushDataToCallBack(&msg);

    // If the owner has closed the client meanwhile the entry stays free: no STOP would come to take it out.
    if (int iPending = kStreamPending; pEntry) {
        pEntry->compare_exchange_strong(iPending, bTaken ? msg.iStreamHandle : SDK_INVALID_ID);
    }
    if (!bTaken) {
        LogError(
            "[%d]CServerLinkKRUDPStream::ProcessRecvedData, PushDataToCallBack Failed, iStreamHandle[%d], iAcceptHandle[%d]",
            GetIndex(), msg.iStreamHandle, iAcceptHandle);
        return FALSE;
    }
    if (msg.iStreamHandle == SDK_INVALID_ID || !pEntry) {
        LogError("[%d]CServerLinkKRUDPStream::ProcessRecvedData, Invalid Param, iStreamHandle[%d], iAcceptHandle[%d]",
                 GetIndex(), msg.iStreamHandle, iAcceptHandle);
        Utils_Assert();
        return FALSE;
    }
    return TRUE;
}

BOOL CServerLinkKRUDPStream::ReportData(SERVER_LINK_MSG& msg)
{
    if (IsKRUDPHandle(msg.iAcceptHandle)) {
        msg.iStreamHandle = m_aStreamHandle[msg.iAcceptHandle];
    }
    if (msg.iStreamHandle == SDK_INVALID_ID) {
        LogError(
            "[%d]CServerLinkKRUDPStream::ProcessRecvedData, ENUM_R_LINK_STATUS_DATA, Invalid Param, iAcceptHandle[%d]",
            GetIndex(), msg.iAcceptHandle);
        Utils_Assert();
        return FALSE;
    }
    msg.dwMsgType = ENUM_LINK_MSG_DATA;
    return PushDataToCallBack(&msg);
}

BOOL CServerLinkKRUDPStream::ReportStop(SERVER_LINK_MSG& msg)
{
    // The entry goes with the STOP. Otherwise a later client with this accept handle, leaving before its first data,
    // would be reported under the old stream handle.
    if (IsKRUDPHandle(msg.iAcceptHandle)) {
        msg.iStreamHandle = m_aStreamHandle[msg.iAcceptHandle].exchange(SDK_INVALID_ID);
    }
    if (msg.iStreamHandle == SDK_INVALID_ID) {
        LogError(
            "[%d]CServerLinkKRUDPStream::ProcessRecvedData, ENUM_R_LINK_STATUS_STOP, Invalid Param, iAcceptHandle[%d]",
            GetIndex(), msg.iAcceptHandle);
        return FALSE;
    }
    msg.dwMsgType = ENUM_LINK_MSG_CLOSED;
    return PushDataToCallBack(&msg);
}

}  // namespace Ostrel
