// A link in the client's role.
#include <algorithm>

#include "src/Base/Transmit/KRUDP/KRUDPLink.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {
namespace {

constexpr int32_t kHeartbeatAfter = 20000;
constexpr int32_t kSilenceLimit = 40000;

}  // namespace

BOOL CKRUDPLink::ConnectRemote(const KRUDP_SOCK_ADDR* pstSockAddr, DWORD nTimeOut)
{
    if (!m_poKRClientStream || !pstSockAddr) {
        LogError("[%d]CKRUDPLink::ConnectRemote, Invalid Param, m_poKRClientStream[0x%X], pstSockAddr[0x%X]",
                 GetIndex(), LogPtr(m_poKRClientStream.get()), LogPtr(pstSockAddr));
        return FALSE;
    }
    m_silence.Restart();
    if (m_bBroken) {
        m_bStop = true;
        m_hRecvThread.Join();
    }
    m_bBroken = m_bClosing = m_bFinRetReceived = m_bStopReported = false;
    m_dwRecognizeCode = NewRecognizeCode();

    const CPeerAddress server(*pstSockAddr);
    SetRemoteIP(server);
    if (m_poKRClientStream->Start(server.Addr()) != 0) {
        LogError("[%d]CKRUDPLink::ConnectRemote, m_poKRClientStream Start Failed, Addr[%s:%d]", GetIndex(), server.Ip(),
                 server.Port());
        return FALSE;
    }
    if (!StartRecvThread()) {
        LogError("[%d]CKRUDPLink::ConnectRemote, ZRT_Thread_Create Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
        m_poKRClientStream->Stop();
        return FALSE;
    }
    const int iKRUDPHandle = m_iKRUDPHandle;
    if (m_poKRClientStream->ConnectRemote(iKRUDPHandle, m_dwRecognizeCode, nTimeOut, *this) != 0) {
        LogError(
            "[%d]CKRUDPLink::ConnectRemote, m_poKRClientStream ConnectRemote Failed, m_iKRUDPHandle[%d], Addr[%s:%d]",
            GetIndex(), iKRUDPHandle, server.Ip(), server.Port());
        m_poKRClientStream->Stop();
        return FALSE;
    }
    m_dwRemoteLink = m_poKRClientStream->GetRemoteLink();  // the receive thread may not have stored it yet
    LogTagged(kLogTagReliableUdp, "[%d]CKRUDPLink::ConnectRemote, SUCC, m_iKRUDPHandle[%d], Addr[%s:%d]", GetIndex(),
              iKRUDPHandle, server.Ip(), server.Port());
    return TRUE;
}

void CKRUDPLink::ClientDispatch(const KRUDP_LINK_HEAD& head, std::string_view packet, const CPeerAddress& source)
{
    if (head.byCommand == kLinkSynRet) {
        ParseSynRet(packet);
    } else if (head.byCommand == kLinkUpperData) {
        ParseUpperData(packet);
    } else if (head.byCommand == kLinkFin && head.wLinkId == m_iKRUDPHandle && source == Peer()) {
        DoFin(packet);
    }
}

void CKRUDPLink::ParseAck(std::string_view packet)
{
    if (!IsClient()) {
        LogError("[%d]CKRUDPLink::ParseAck, Invalid m_enumMode[%d]", GetIndex(), m_enumMode);
    } else if (!m_poKRClientStream) {
        LogError("[%d]CKRUDPLink::ParseAck, NULL == m_poKRClientStream", GetIndex());
    } else if (m_poKRClientStream->ParseAck(packet) != 0) {
        LogError("[%d]CKRUDPLink::ParseAck, m_poKRClientStream ParseAck Failed, dwDataLen[%d]", GetIndex(),
                 Length(packet));
    }
}

void CKRUDPLink::ParseSynRet(std::string_view packet)
{
    const auto code = ParseLinkCode(packet);
    if (code != m_dwRecognizeCode.load()) {
        LogError("[%d]CKRUDPLink::ParseSynRet, dwRecognizeCode[%d] != m_dwRecognizeCode[%d]", GetIndex(),
                 code.value_or(0), m_dwRecognizeCode.load());
        return;
    }
    if (m_poKRClientStream->ParseSynRet(packet) == 0) {
        m_dwRemoteLink = m_poKRClientStream->GetRemoteLink();
    }
}

void CKRUDPLink::ParseUpperData(std::string_view packet)
{
    if (packet.size() <= kLinkUpperHeadLength || packet.size() > kLinkUpperHeadLength + kLinkMaxUpperData) {
        LogError("[%d]CKRUDPLink::ParseUpperData, Invalid Param, dwDataLen[%d]", GetIndex(), Length(packet));
        return;
    }
    const auto code = ParseLinkCode(packet);
    if (code != m_dwRecognizeCode.load()) {
        LogError("[%d]CKRUDPLink::ParseUpperData, dwRecognizeCode[%u] != m_dwRecognizeCode[%u]", GetIndex(),
                 code.value_or(0), m_dwRecognizeCode.load());
        return;
    }
    const std::lock_guard lock(m_stateLock);
    if (m_upperData.View().empty()) {
        m_upperData.Bytes(packet.substr(kLinkUpperHeadLength));
        m_SemSignal.Post();
    }
}

int CKRUDPLink::RecvFrom(BYTE* pBuf, int iBufCount, ZRT_ADDR_T* pAddr, DWORD nTimeOut)
{
    if (!IsClient()) {
        LogError("[%d]CKRUDPLink::RecvFrom, invalid m_enumMode[%d]", GetIndex(), m_enumMode);
        return -1;
    }
    if (pAddr) {
        *pAddr = Peer().Addr();
    }
    if (const int iLength = RecvFromUpperData(pBuf, iBufCount); iLength > 0) {
        return iLength;
    }
    WaitUnlessClosing(nTimeOut, [this](DWORD dwSlice) { return m_SemSignal.Wait(dwSlice); });
    return RecvFromUpperData(pBuf, iBufCount);
}

int CKRUDPLink::RecvFromUpperData(BYTE* pBuf, int iBufCount)
{
    const std::lock_guard lock(m_stateLock);
    const std::string_view held = m_upperData.View();
    if (held.empty()) {
        return 0;
    }
    const bool bFits = pBuf && iBufCount >= Length(held);
    if (bFits) {
        std::copy(held.begin(), held.end(), pBuf);
    } else {
        LogError("[%d]CKRUDPLink::RecvFromUpperData, iBufCount[%d] < m_dwUpperDataLength[%d]", GetIndex(), iBufCount,
                 Length(held));
    }
    m_upperData.Clear();
    m_SemSignal.Wait(0);  // a post left over would cut the next wait short
    return bFits ? Length(held) : 0;
}

void CKRUDPLink::ClientDoKeepAlive()
{
    const DWORD dwNow = ZRT_GetTimeTick();
    const int32_t iSilence = m_silence.Check(dwNow);
    if (m_bClosing || iSilence <= kHeartbeatAfter) {
        return;
    }
    if (iSilence <= kSilenceLimit) {
        SendToPeer(PackLinkHeartbeat(kLinkHeartbeat, RemoteLink(), m_dwRecognizeCode).View(),
                   "[%d]CKRUDPLink::SendHeart, ZRT_SendTo Failed, m_Socket[%d], Addr[%s:%d], syserror[%d]");
        return;
    }
    LogDebug("[%d]CKRUDPLink::CheckDoKeepLive, dwNewTimeTick[%d], m_dwKeepLiveTick[%d]", GetIndex(), dwNow,
             m_silence.Since());
    m_bClosing = true;
    m_bBroken = true;
    StopStreams();  // failing sends are how a client's owner learns of it
    ReportStop();
}

int CKRUDPLink::ClientSendFin()
{
    StopStreams();  // the server takes no data after a FIN
    const LinkControlPacket fin = PackLinkFin(kLinkFin, RemoteLink(), m_dwRecognizeCode);
    for (int i = 0; i < kKRUDPFinTries; ++i) {
        if (!SendToPeer(fin.View(),
                        "[%d]CKRUDPLink::SendFin, 2 ZRT_SendTo Failed, m_Socket[%d], Addr[%s:%d], syserror[%d]")) {
            return -1;
        }
        ZRT_Sleep(kKRUDPFinPause);
        if (m_bFinRetReceived) {
            break;
        }
    }
    return 0;
}

}  // namespace Ostrel
