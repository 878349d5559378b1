#include "src/Base/Transmit/Secure/SecureLinkListenSession.h"

#include <exception>
#include <mutex>
#include <new>

#include "runtime/Clock.h"
#include "runtime/Socket.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/KRUDP/KRUDPInterface.h"
#include "src/Base/Transmit/Secure/SecureServerLinkMgr.h"
#include "src/Base/Transmit/Secure/SecureWire.h"
#include "src/Base/Transmit/Secure/SlotGuard.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {
namespace {

// Not null once a listener has had a peer.
CSecureServerLinkMgr* Sessions()
{
    return GetCoreGlobalCtrl()->GetSecureLinkMgr();
}

constexpr bool IsSecureHandle(int iHandle)
{
    return iHandle >= 0 && iHandle < kSecureMaxHandles;
}

SECURE_PEER_MSG MakePeerMsg(const KRUDP_RECV_DATA& data)
{
    SECURE_PEER_MSG msg{};
    msg.dwMsgType = data.dwMsgType;
    msg.iAcceptHandle = data.iKRUDPHandle;
    CopyText(msg.struAddr.szIP, FieldText(data.szIP));
    msg.struAddr.wPort = data.wPort;
    msg.pData = data.pData;
    msg.dwDataLen = data.dwDataLen;
    if (StartsWith(msg.Data(), kSecureCommandMagic)) {
        msg.dwSequence = ReadSecureCommandHead(msg.Data()).value_or(SECURE_CMD_HEAD{}).dwSequence;
    }
    return msg;
}

}  // namespace

CSecureLinkListenSession::~CSecureLinkListenSession()
{
    CleanParam();
}

BOOL CSecureLinkListenSession::Start(void* pParams)
{
    if (!pParams) {
        return Fail(kErrParameter, "[%d]CSecureLinkListenSession::Start, NULL == pParams", GetIndex());
    }
    m_struParam = *static_cast<const SECURE_LISTEN_PARAM*>(pParams);

    KRUDP_LINK_NEW cond{};
    cond.iAf = m_struParam.iAddressType == kSecureAddressIPv6 ? ZRT_AF_INET6 : ZRT_AF_INET;
    cond.enumType = ENUM_KRUDP_TYPE_SESSION;
    cond.enumMode = ENUM_KRUDP_MODE_SERVER;
    m_iKRUDPListenHandle = COM_KRUDP_Create(&cond);
    if (m_iKRUDPListenHandle == SDK_INVALID_ID) {
        return Fail(kErrResource, "[%d]CSecureLinkListenSession::Start, COM_KRUDP_Create Failed", GetIndex());
    }
    m_arrayLinkInfo.reset(new (std::nothrow) CSecurePeerTable);
    if (!m_arrayLinkInfo) {
        return Fail(kErrResource, "[%d]CSecureLinkListenSession::Start, New m_arrayLinkInfo Failed", GetIndex());
    }
    if (!m_csLock.IsValid()) {
        LogError("[%d]CSecureLinkListenSession::Start, ZRT_MutexCreate Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    if (!COM_KRUDP_Listen(m_iKRUDPListenHandle, this, KRUDPRecvDataCallback)) {
        LogError("[%d]CSecureLinkListenSession::Start, COM_KRUDP_Listen Failed, m_iKRUDPListenHandle[%d]", GetIndex(),
                 m_iKRUDPListenHandle);
        return FALSE;
    }
    return TRUE;
}

BOOL CSecureLinkListenSession::Stop()
{
    LogDebug("[%d]CSecureLinkListenSession::Stop", GetIndex());
    return CleanParam();
}

// Needs no lock: the host's calls have left, and taking the callback away waits for the endpoint's.
BOOL CSecureLinkListenSession::CleanParam()
{
    if (m_iKRUDPListenHandle == SDK_INVALID_ID) {
        return TRUE;
    }
    const BOOL bEndpointAlive = COM_KRUDP_SetRecvFun(m_iKRUDPListenHandle, nullptr, this);
    if (!bEndpointAlive) {
        LogError("[%d]CSecureLinkListenSession::CleanParam, COM_KRUDP_SetRecvFun Failed, m_iKRUDPListenHandle[%d]",
                 GetIndex(), m_iKRUDPListenHandle);
    }
    while (m_arrayLinkInfo && m_arrayLinkInfo->First() != SDK_INVALID_ID) {
        const int iSecureHandle = m_arrayLinkInfo->First();
        m_arrayLinkInfo->Remove(iSecureHandle);
        Sessions()->Destroy(iSecureHandle);
    }
    if (bEndpointAlive) {
        COM_KRUDP_Close(m_iKRUDPListenHandle);
    }
    m_iKRUDPListenHandle = SDK_INVALID_ID;
    return bEndpointAlive;
}

BOOL CSecureLinkListenSession::SetDataCB(fnServRecvDataCB fnDataCB, void* pUserData)
{
    const std::lock_guard lock(m_csLock);
    m_fnDataCB = fnDataCB;
    m_pUserData = pUserData;
    return TRUE;
}

BOOL CSecureLinkListenSession::CloseRemoteLink(int iSecureHandle)
{
    LogDebug("[%d]CSecureLinkListenSession::CloseRemoteLink, iSecureHandle[%d]", GetIndex(), iSecureHandle);
    const bool bInRange = IsSecureHandle(iSecureHandle);
    if (!bInRange || !DelHandle(iSecureHandle) || !Sessions()->Destroy(iSecureHandle)) {
        return Fail(bInRange ? kErrWrongState : kErrParameter,
                    "[%d]CSecureLinkListenSession::CloseRemoteLink Destroy Failed, iSecureHandle[%d]", GetIndex(),
                    iSecureHandle);
    }
    return TRUE;
}

BOOL CSecureLinkListenSession::Bind(const KRUDP_SOCK_ADDR* pstSockAddr)
{
    return COM_KRUDP_Bind(m_iKRUDPListenHandle, pstSockAddr);
}

BOOL CSecureLinkListenSession::SetReuseAddr(BOOL bYesNo)
{
    return COM_KRUDP_SetReuseAddr(m_iKRUDPListenHandle, bYesNo);
}

BOOL CSecureLinkListenSession::SetSockBuffSize(int iSendBufferSize, int iRecvBufferSize)
{
    return COM_KRUDP_SetSockBuffSize(m_iKRUDPListenHandle, iSendBufferSize, iRecvBufferSize);
}

BOOL CSecureLinkListenSession::GetSockBuffSize(int* piSendBufferSize, int* piRecvBufferSize)
{
    return COM_KRUDP_GetSockBuffSize(m_iKRUDPListenHandle, piSendBufferSize, piRecvBufferSize);
}

BOOL CSecureLinkListenSession::ShutDown(int iHow)
{
    return COM_KRUDP_ShutDown(m_iKRUDPListenHandle, iHow);
}

int CSecureLinkListenSession::SendData(const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr,
                                       DWORD nTimeOut)
{
    return COM_KRUDP_SendTo(m_iKRUDPListenHandle, pBuf, iBufLen, pstSockAddr, nTimeOut);
}

int CSecureLinkListenSession::KRUDPRecvDataCallback(void* pUserdata, KRUDP_RECV_DATA* pStruData)
{
    if (!pUserdata || !pStruData) {
        LogError("CSecureLinkListenSession::KRUDPRecvDataCallback, Invalid Param, pUserdata[0x%X], pStruData[0x%X]",
                 LogPtr(pUserdata), LogPtr(pStruData));
        return FALSE;
    }
    try {
        return static_cast<CSecureLinkListenSession*>(pUserdata)->Dispatch(*pStruData);
    } catch (const std::exception&) {
        // It costs this message, not the endpoint's thread.
        Utils_Assert();
        return FALSE;
    }
}

BOOL CSecureLinkListenSession::Dispatch(const KRUDP_RECV_DATA& data)
{
    SECURE_PEER_MSG msg = MakePeerMsg(data);
    if (data.enumDataType == ENUM_KRUDP_DATA_RELIABLE) {
        ProcSecureData(msg);
    } else if (data.enumDataType != ENUM_KRUDP_DATA_PLAIN) {
        LogError(
            "CSecureLinkListenSession::KRUDPRecvDataCallback, Invalid enumDataType[%d], dwDataLen[%d], Addr[%s:%d]",
            data.enumDataType, msg.dwDataLen, msg.struAddr.szIP, msg.struAddr.wPort);
        return FALSE;
    } else if (HasSecureMagic(msg.Data())) {
        msg.bWithoutKRUDP = TRUE;
        msg.iAcceptHandle = m_iKRUDPListenHandle;
        ProcSecureData(msg);
    } else {
        DataCallBack(msg);
    }
    return TRUE;
}

void CSecureLinkListenSession::DataCallBack(const SECURE_PEER_MSG& msg)
{
    std::unique_lock lock(m_csLock);
    const fnServRecvDataCB fnDataCB = m_fnDataCB;
    void* const pUserData = m_pUserData;
    lock.unlock();
    if (!fnDataCB) {
        LogError("CSecureLinkListenSession::DataCallBack, m_fnDataCB == NULL");
        Utils_Assert();
        return;
    }
    SECURE_RECV_DATA record = msg.MakeHostRecord();
    fnDataCB(SDK_INVALID_ID, &record, pUserData);
}

BOOL CSecureLinkListenSession::ProcSecureData(const SECURE_PEER_MSG& msg)
{
    if (msg.dwMsgType == ENUM_R_LINK_STATUS_STOP) {
        ProcLinkStop(msg);
        return TRUE;
    }
    // A new reliable peer sweeps too: the room that it needs may be taken by peers that are long gone.
    if (msg.bWithoutKRUDP || msg.dwMsgType == ENUM_R_LINK_STATUS_NEW) {
        ClearTimeOutLinkSession();
    }

    std::unique_lock lock(m_csLock);
    // What a closed peer still had on its way would reach a new session, which has no key to read it with.
    if (m_arrayLinkInfo->IsLinkClosed(msg.iAcceptHandle)) {
        return FALSE;
    }
    int iSecureHandle = msg.bWithoutKRUDP ? FindHandleWithAddr(msg.struAddr) : FindHandle(msg.iAcceptHandle);
    if (iSecureHandle == SDK_INVALID_ID && (iSecureHandle = CreateSession(msg)) == SDK_INVALID_ID) {
        return FALSE;
    }
    // Keeps the handle from going to another peer, should the host close this one meanwhile.
    CSlotGuard<CMemberBase> pin(Sessions(), iSecureHandle);
    UpdateTime(iSecureHandle, false);
    lock.unlock();

    const ENUM_PROCDATA_STATUS enumStatus = Sessions()->InputData(iSecureHandle, &msg);
    switch (enumStatus) {
    case ENUM_PROCDATA_SUCC:
        return TRUE;
    case ENUM_PROCDATA_KEEP_LINK:
        UpdateTime(iSecureHandle, true);
        return TRUE;
    case ENUM_PROCDATA_DESTROY_SESSION:
        LogDebug(
            "[%d]CSecureLinkListenSession::ProcSecureData, InputData return ENUM_PROCDATA_DESTROY_SESSION, iSecureHandle[%d], Addr[%s:%d], dwSequence[0x%X],iAcceptHandle[%d]",
            GetIndex(), iSecureHandle, msg.struAddr.szIP, msg.struAddr.wPort, msg.dwSequence, msg.iAcceptHandle);
        if (DelHandle(iSecureHandle)) {
            pin.Release();
            Sessions()->Destroy(iSecureHandle);
        }
        return FALSE;
    default:
        LogError(
            "[%d]CSecureLinkListenSession::ProcSecureData, Invalid enumStatus[%d], iSecureHandle[%d], Addr[%s:%d], dwSequence[0x%X]",
            GetIndex(), enumStatus, iSecureHandle, msg.struAddr.szIP, msg.struAddr.wPort, msg.dwSequence);
        return FALSE;
    }
}

void CSecureLinkListenSession::ProcLinkStop(const SECURE_PEER_MSG& msg)
{
    std::unique_lock lock(m_csLock);
    const int iSecureHandle = FindHandle(msg.iAcceptHandle);
    m_arrayLinkInfo->Remove(iSecureHandle);
    m_arrayLinkInfo->ForgetLink(msg.iAcceptHandle);
    lock.unlock();
    if (iSecureHandle == SDK_INVALID_ID) {
        return;
    }
    LogDebug(
        "[%d]CSecureLinkListenSession::ProcSecureData, Link Close, Destroy, iSecureHandle[%d], iAcceptHandle[%d], Addr[%s:%d], dwSequence[0x%X]",
        GetIndex(), iSecureHandle, msg.iAcceptHandle, msg.struAddr.szIP, msg.struAddr.wPort, msg.dwSequence);
    Sessions()->Destroy(iSecureHandle);
}

void CSecureLinkListenSession::ClearTimeOutLinkSession()
{
    // The tick is read under the mutex, so that no peer's activity lies after it.
    const auto takeNext = [this](int iFrom) {
        const std::lock_guard lock(m_csLock);
        return m_arrayLinkInfo->TakeExpired(iFrom, ZRT_GetTimeTick());
    };
    for (auto peer = takeNext(0); peer; peer = takeNext(peer->iSecureHandle)) {
        LogDebug(
            "[%d]CSecureLinkListenSession::ClearTimeOutLinkSession, dwLastProcessTime[%d], Destroy, iSecureHandle[%d]",
            GetIndex(), peer->dwLastProcessTime, peer->iSecureHandle);
        Sessions()->Destroy(peer->iSecureHandle);
    }
}

void CSecureLinkListenSession::UpdateTime(int iSecureHandle, bool bKeep)
{
    const std::lock_guard lock(m_csLock);
    m_arrayLinkInfo->NoteActivity(iSecureHandle, bKeep, ZRT_GetTimeTick());
}

bool CSecureLinkListenSession::DelHandle(int iSecureHandle)
{
    if (!IsSecureHandle(iSecureHandle)) {
        LogError("[%d]CSecureLinkListenSession::DelHandle, Invalid iSecureHandle[%d]", GetIndex(), iSecureHandle);
        Utils_Assert();
        return false;
    }
    const std::lock_guard lock(m_csLock);
    return m_arrayLinkInfo->Remove(iSecureHandle);
}

int CSecureLinkListenSession::FindHandle(int iKRUDPHandle) const
{
    const int iSecureHandle = m_arrayLinkInfo->FindByLink(iKRUDPHandle);
    if (iSecureHandle == SDK_INVALID_ID) {
        LogError("[%d]CSecureLinkListenSession::FindHandle, Failed, iKRUDPHandle[%d]", GetIndex(), iKRUDPHandle);
    }
    return iSecureHandle;
}

int CSecureLinkListenSession::FindHandleWithAddr(const KRUDP_SOCK_ADDR& addr) const
{
    const int iSecureHandle = m_arrayLinkInfo->FindByAddress(addr);
    if (iSecureHandle == SDK_INVALID_ID) {
        LogError("[%d]CSecureLinkListenSession::FindHandleWithAddr, Failed, Addr[%s:%d]", GetIndex(), addr.szIP,
                 addr.wPort);
    }
    return iSecureHandle;
}

int CSecureLinkListenSession::CreateSession(const SECURE_PEER_MSG& msg)
{
    SECURE_SESSION_PARAM param{msg.struAddr, msg.bWithoutKRUDP, m_fnDataCB,
                               m_pUserData,  msg.iAcceptHandle, m_iKRUDPListenHandle};
    CSecureServerLinkMgr* const pSessions = Sessions();
    int iSecureHandle = pSessions ? pSessions->Create(&param) : SDK_INVALID_ID;
    if (iSecureHandle != SDK_INVALID_ID && !AddHandle({iSecureHandle, msg.iAcceptHandle, msg.struAddr,
                                                       msg.bWithoutKRUDP != 0, false, ZRT_GetTimeTick()})) {
        pSessions->FreeIndex(iSecureHandle, FALSE);  // without Stop, so that the peer's link lives to try again
        iSecureHandle = SDK_INVALID_ID;
    }
    if (iSecureHandle == SDK_INVALID_ID) {
        LogError(
            "[%d]CSecureLinkListenSession::ProcSecureData, Create Failed, iSecureHandle[%d], iAcceptHandle[%d], Addr[%s:%d], dwContentLen[%d], dwSequence[0x%X]",
            GetIndex(), iSecureHandle, msg.iAcceptHandle, msg.struAddr.szIP, msg.struAddr.wPort, msg.dwDataLen,
            msg.dwSequence);
        return SDK_INVALID_ID;
    }
    LogDebug(
        "[%d]CSecureLinkListenSession::ProcSecureData, Create CSecureServerLinkSession SUCC, iSecureHandle[%d], Addr[%s:%d], WithoutKRUDP[%d], iKRUDPHandle[%d], dwSequence[0x%X]",
        GetIndex(), iSecureHandle, msg.struAddr.szIP, msg.struAddr.wPort, msg.bWithoutKRUDP, msg.iAcceptHandle,
        msg.dwSequence);
    return iSecureHandle;
}

bool CSecureLinkListenSession::AddHandle(const SECURE_LINK_INFO& info)
{
    if (!IsSecureHandle(info.iSecureHandle)) {
        LogError("[%d]CSecureLinkListenSession::AddHandle, Invalid iSecureHandle[%d]", GetIndex(), info.iSecureHandle);
        Utils_Assert();
        return false;
    }
    return m_arrayLinkInfo->Add(info);
}

}  // namespace Ostrel
