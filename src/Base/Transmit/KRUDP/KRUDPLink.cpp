// What the three roles of a link share.
#include "src/Base/Transmit/KRUDP/KRUDPLink.h"

#include <new>

#include "src/Base/Transmit/Datagram.h"
#include "src/Base/Transmit/KRUDP/RWGuard.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {

CKRUDPLink::CKRUDPLink()
{
    m_aLinkHandle.fill(SDK_INVALID_ID);
}

BOOL CKRUDPLink::Start(void* pParam)
{
    if (!m_csLock.IsValid()) {
        LogError("[%d]CKRUDPLink::Start, ZRT_MutexCreate m_csLock Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    if (!m_SemSignal.Create()) {
        LogError("[%d]CKRUDPLink::Start, ZRT_SemCreate m_SemSignal Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    const auto* pCond = static_cast<const KRUDP_LINK_NEW*>(pParam);
    if (!pCond) {
        LogError("[%d]CKRUDPLink::Start, pParams is NULL", GetIndex());
        return FALSE;
    }
    m_enumMode = pCond->enumMode;
    if (m_enumMode != ENUM_KRUDP_MODE_SERVER && m_enumMode != ENUM_KRUDP_MODE_CLIENT) {
        LogError("[%d]CKRUDPLink::Start, Invalid m_enumMode[%d]", GetIndex(), m_enumMode);
        return FALSE;
    }
    if (!(pCond->bFatherLink ? FartherStart(pCond->iAf) : NewKRStream())) {
        return FALSE;
    }
    m_iKRUDPHandle = GetIndex();
    LogTagged(kLogTagReliableUdp, "[%d]CKRUDPLink::Start, SUCC, m_iKRUDPHandle[%d], bFatherLink[%d]", GetIndex(),
              GetIndex(), pCond->bFatherLink);
    return TRUE;
}

BOOL CKRUDPLink::FartherStart(int iAf)
{
    m_ownSocket.Reset(ZRT_CreateSocket(iAf, ZRT_SOCK_DGRAM, ZRT_IPPROTO_UDP));
    m_Socket = m_ownSocket.Get();
    if (!m_ownSocket) {
        LogError("[%d]CKRUDPLink::FartherStart, ZRT_CreateSocket Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    ZRT_SetUdpConnReset(m_Socket, FALSE);  // or each departed client would cost the father a pause
    if (ZRT_SetNonBlock(m_Socket, TRUE) != 0) {
        LogError("[%d]CKRUDPLink::FartherStart, ZRT_SetNonBlock Failed, m_Socket[%d], syserror[%d]", GetIndex(),
                 m_Socket, ZRT_GetSystemLastError());
        return FALSE;
    }
    if (IsClient()) {
        m_poKRClientStream.reset(new (std::nothrow) CKRClientStream(m_Socket));
        if (!m_poKRClientStream) {
            LogError("[%d]CKRUDPLink::FartherStart, new CKRClientStream Failed, size[%d]", GetIndex(),
                     static_cast<int>(sizeof(CKRClientStream)));
            return FALSE;
        }
    } else if (!NewKRStream()) {
        LogError("[%d]CKRUDPLink::FartherStart, new CKRUDPStream Failed, size[%d]", GetIndex(),
                 static_cast<int>(sizeof(CKRUDPStream)));
        return FALSE;
    }
    return TRUE;
}

BOOL CKRUDPLink::NewKRStream()
{
    m_enumMode = ENUM_KRUDP_MODE_SERVER;
    m_poKRStream.reset(new (std::nothrow) CKRUDPStream);
    return m_poKRStream != nullptr;
}

BOOL CKRUDPLink::Stop()
{
    ReleaseLink();
    m_ownSocket.Reset();
    m_Socket = ZRT_INVALID_SOCKET;
    LogTagged(kLogTagReliableUdp, "[%d]CKRUDPLink::Stop, SUCC", GetIndex());
    return TRUE;
}

void CKRUDPLink::ReleaseLink()
{
    m_bStop = true;
    if (m_dwFatherLink != SDK_INVALID_ID) {
        const CRWGuard father(m_dwFatherLink);
        if (CKRUDPLink* pFather = father.As<CKRUDPLink>()) {
            pFather->DeleteHandle(GetIndex());
        }
    }
    m_hRecvThread.Join();
    DestroyChildren();
    m_poKRStream.reset();
    m_poKRClientStream.reset();
}

BOOL CKRUDPLink::Bind(const KRUDP_SOCK_ADDR* pstSockAddr)
{
    if (!pstSockAddr) {
        LogError("[%d]CKRUDPLink::Bind, NULL == pstSockAddr", GetIndex());
        return FALSE;
    }
    if (ZRT_Bind(m_Socket, &CPeerAddress(*pstSockAddr).Addr()) != 0) {
        LogError("[%d]CKRUDPLink::Bind, ZRT_Bind Failed, m_Socket[%d], syserror[%d]", GetIndex(), m_Socket,
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    return TRUE;
}

BOOL CKRUDPLink::SetSockBuffSize(int iSndBuffSize, int iRcvBuffSize)
{
    if (ZRT_SetBuffSize(m_Socket, iSndBuffSize, iRcvBuffSize) != 0) {
        LogError(
            "[%d]CKRUDPLink::SetSockBuffSize, ZRT_SetBuffSize Failed, m_Socket[%d], syserror[%d], iSndBuffSize[%d], iRcvBuffSize[%d]",
            GetIndex(), m_Socket, ZRT_GetSystemLastError(), iSndBuffSize, iRcvBuffSize);
        return FALSE;
    }
    return TRUE;
}

int CKRUDPLink::SetAcceptIndex(int iIndex)
{
    m_iKRUDPHandle = iIndex;
    const CPeerAddress peer = Peer();
    LogTagged(kLogTagReliableUdp, "[%d]CKRUDPLink::SetAcceptIndex, m_iKRUDPHandle[%d], Addr[%s:%d]", GetIndex(), iIndex,
              peer.Ip(), peer.Port());
    return iIndex;
}

CPeerAddress CKRUDPLink::Peer() const
{
    const std::lock_guard lock(m_stateLock);
    return m_peer;
}

void CKRUDPLink::SetRemoteIP(const CPeerAddress& address)
{
    LogTagged(kLogTagReliableUdp, "[%d]CKRUDPLink::SetRemoteIP, Addr[%s:%d]", GetIndex(), address.Ip(), address.Port());
    const std::lock_guard lock(m_stateLock);
    m_peer = address;
}

// Receiving

BOOL CKRUDPLink::Listen(void* pUserData, KRUDP_RECV_CB fnRecvCB)
{
    const CGuard lock(m_csLock);
    // A child is served by its father's thread.
    if (m_hRecvThread.Joinable() || m_dwFatherLink != SDK_INVALID_ID) {
        return Fail(kErrResource, "[%d]CKRUDPLink::Listen, Invalid m_hRecvThread[%d]", GetIndex(),
                    m_hRecvThread.Joinable());
    }
    if (!fnRecvCB) {
        return Fail(kErrParameter, "[%d]CKRUDPLink::Listen, NULL == fnRecvCB", GetIndex());
    }
    if (!m_poKRStream) {
        return Fail(kErrResource, "[%d]CKRUDPLink::Listen, NULL == m_poKRStream", GetIndex());
    }
    m_fnRecvCB = fnRecvCB;
    m_pUserData = pUserData;
    if (!StartRecvThread()) {
        m_fnRecvCB = nullptr;
        m_pUserData = nullptr;
        return Fail(kErrResource, "[%d]CKRUDPLink::Listen, ZRT_Thread_Create Failed, syserror[%d]", GetIndex(),
                    ZRT_GetSystemLastError());
    }
    return TRUE;
}

bool CKRUDPLink::StartRecvThread()
{
    const CGuard lock(m_csLock);
    m_bStop = false;
    return m_hRecvThread.Joinable() || m_hRecvThread.Start([this] { RecvThread(); });
}

void CKRUDPLink::RecvThread()
{
    char buffer[kKRUDPMaxDatagram];
    DWORD dwLastCheck = ZRT_GetTimeTick();
    while (!m_bStop) {
        if (const DWORD dwNow = ZRT_GetTimeTick(); dwNow - dwLastCheck > kKRUDPCheckPeriod) {
            dwLastCheck = dwNow;
            IsClient() ? ClientDoKeepAlive() : CheckDoKeepLive();
        }
        ZRT_ADDR_T from{};
        const int iSize = RecvData(buffer, &from);
        if (iSize > 0) {
            m_silence.Restart();
            Dispatch(AsBytes(buffer, iSize), CPeerAddress(from));
        } else if (m_bBroken) {
            return;
        } else if (iSize < 0) {
            ZRT_Sleep(kKRUDPRecvWait);
        }
    }
}

// The datagram's length, 0 when there is none, or -1.
int CKRUDPLink::RecvData(char* pBuffer, ZRT_ADDR_T* pFrom)
{
    const int iSelectLen = ZRT_WaitReadable(m_Socket, kKRUDPRecvWait);
    if (iSelectLen < 0) {
        LogError("[%d]CKRUDPLink::SocketPoll, ZRT_Select Failed, iSelectLen[%d], m_Socket[%d], syserror[%d]",
                 GetIndex(), iSelectLen, m_Socket, ZRT_GetSystemLastError());
    }
    if (iSelectLen <= 0) {
        return iSelectLen;
    }
    const int iSize = ZRT_RecvFrom(m_Socket, pBuffer, kKRUDPMaxDatagram, pFrom);
    if (iSize >= 0) {
        return iSize;
    }
    const DWORD dwError = ZRT_GetSystemLastError();
    if (dwError == ZRT_EWOULDBLOCK || dwError == ZRT_ECONNRESET) {
        ZRT_Sleep(kKRUDPRecvWait);
        return 0;
    }
    LogError("[%d]CKRUDPLink::RecvData, ZRT_RecvFrom iSize[%d], m_Socket[%d], syserror[%d]", GetIndex(), iSize,
             m_Socket, dwError);
    // No pause after an oversize datagram: anybody can send those.
    return dwError == ZRT_EMSGSIZE ? 0 : iSize;
}

void CKRUDPLink::Dispatch(std::string_view packet, const CPeerAddress& source)
{
    if (!IsLinkPacket(packet)) {
        if (m_fnRecvCB) {
            KRUDP_RECV_DATA record = source.MakeRecord(ENUM_R_LINK_STATUS_NEW, ENUM_KRUDP_DATA_PLAIN, 0, packet);
            m_fnRecvCB(m_pUserData, &record);
        }
        return;
    }
    const auto head = ParseLinkHead(packet);
    if (!head) {
        return;
    }
    if (head->byCommand == kLinkAck) {
        ParseAck(packet);
    } else if (head->byCommand == kLinkFinRet) {
        ParseFinRet(packet);
    } else if (IsClient()) {
        ClientDispatch(*head, packet, source);
    } else {
        FatherDispatch(*head, packet, source);
    }
}

int CKRUDPLink::RecvDataCallback(std::string_view data, DWORD dwMsgType, void* pParam)
{
    if (!pParam) {
        LogError("CKRUDPLink::RecvDataCallback, NULL == pParam");
        return FALSE;
    }
    static_cast<CKRUDPLink*>(pParam)->CallBackUpper(data, dwMsgType);
    return TRUE;
}

void CKRUDPLink::CallBackUpper(std::string_view data, DWORD dwMsgType)
{
    if (m_fnRecvCB) {
        KRUDP_RECV_DATA record = Peer().MakeRecord(dwMsgType, ENUM_KRUDP_DATA_RELIABLE, m_iKRUDPHandle, data);
        m_fnRecvCB(m_pUserData, &record);
    }
}

// Sending

int CKRUDPLink::SendTo(const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR*, DWORD)
{
    if (!IsClient()) {
        const int iSize = SendUpperData(pBuf, iBufLen);
        if (iSize < 1) {
            LogError("[%d]CKRUDPLink::SendTo, SendUpperData Failed, iBufLen[%d], iSize[%d]", GetIndex(), iBufLen,
                     iSize);
        }
        return iSize;
    }
    if (!m_poKRClientStream) {
        LogError("[%d]CKRUDPLink::SendTo, NULL == m_poKRClientStream", GetIndex());
        return -1;
    }
    const int iSize = m_poKRClientStream->SendVideoData(pBuf, iBufLen);
    if (iSize < 1) {
        LogError("[%d]CKRUDPLink::SendTo, SendVideoData Failed, iBufLen[%d], iSize[%d]", GetIndex(), iBufLen, iSize);
        return iSize;
    }
    return iBufLen;
}

int CKRUDPLink::SendUpperData(const BYTE* pBuf, int iBufLen)
{
    if (!pBuf || static_cast<size_t>(iBufLen) > kLinkMaxUpperData) {
        return -1;
    }
    const LinkUpperPacket packet = PackLinkUpperData(RemoteLink(), m_dwRecognizeCode, AsBytes(pBuf, iBufLen));
    return SendToPeer(packet.View(),
                      "[%d]CKRUDPLink::SendUpperData, ZRT_SendTo Failed, m_Socket[%d], Addr[%s:%d], syserror[%d]")
               ? iBufLen
               : -1;
}

bool CKRUDPLink::SendToPeer(std::string_view packet, const char* pFailureLine)
{
    const CPeerAddress peer = Peer();
    if (SendDatagram(m_Socket, packet.data(), Length(packet), peer.Addr()) != Length(packet)) {
        return Fail(kErrSend, pFailureLine, GetIndex(), m_Socket, peer.Ip(), peer.Port(), ZRT_GetSystemLastError());
    }
    return true;
}

// Closing

int CKRUDPLink::SendFin()
{
    if (IsClient()) {
        return ClientSendFin();
    }
    return m_dwFatherLink != SDK_INVALID_ID ? ChildSendFin() : FatherSendFin();
}

void CKRUDPLink::DoFin(std::string_view packet)
{
    const auto code = ParseLinkCode(packet);
    if (code != m_dwRecognizeCode.load()) {
        LogError("[%d]CKRUDPLink::DoFin, dwRecognizeCode[%u] != m_dwRecognizeCode[%u]", GetIndex(), code.value_or(0),
                 m_dwRecognizeCode.load());
        return;
    }
    StopStreams();
    SendToPeer(PackLinkFin(kLinkFinRet, RemoteLink(), *code).View(),
               "[%d]CKRUDPLink::SendFinRet, ZRT_SendTo Failed, m_Socket[%d], Addr[%s:%d], syserror[%d]");
    ReportStop();
}

void CKRUDPLink::ParseFinRet(std::string_view packet)
{
    const auto code = ParseLinkCode(packet);
    if (code != m_dwRecognizeCode.load()) {
        LogError("[%d]CKRUDPLink::ParseFinRet, dwRecognizeCode[%u] != m_dwRecognizeCode[%u]", GetIndex(),
                 code.value_or(0), m_dwRecognizeCode.load());
        return;
    }
    m_bFinRetReceived = true;
}

void CKRUDPLink::StopStreams()
{
    if (m_poKRStream) {
        m_poKRStream->Stop();
    }
    if (m_poKRClientStream) {
        m_poKRClientStream->StopResend();
    }
}

void CKRUDPLink::ReportStop()
{
    if (!m_bStopReported.exchange(true)) {
        char zeros[16] = {};
        CallBackUpper(AsBytes(zeros, sizeof(zeros)), ENUM_R_LINK_STATUS_STOP);
    }
}

}  // namespace Ostrel
