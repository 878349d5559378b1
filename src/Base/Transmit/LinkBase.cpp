#include "src/Base/Transmit/LinkBase.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "runtime/Clock.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/PortPool/PortMultiplexList.h"
#include "src/Base/PortPool/PortPool.h"
#include "src/Base/Transmit/TlsStream.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {

namespace {

constexpr DWORD kDefaultSendTimeout = 5000;
constexpr size_t kIPv4TextSize = 16;

// Up to this total, joining buffers costs less than sending them one by one.
constexpr int64_t kMaxJoinedSend = 32768;

// Gives 0 once the socket is readable, else the receive's result.
DWORD DoSelectWin(const CSharedSocket& owner, ZRT_SOCKET socket, DWORD dwStart, DWORD dwTimeout)
{
    for (DWORD dwUsed = ZRT_GetTimeTick() - dwStart;;) {
        const DWORD dwLeft = dwTimeout - std::min(dwUsed, dwTimeout);
        const int iRet = ZRT_WaitReadable(socket, std::min(dwLeft, CSharedSocket::kWaitSlice));
        if (iRet < 0) {
            LogError("DoSelectWin, ZRT_Select Failed, iRet[%d], socket[%d], syserror[%d]", iRet, socket,
                     ZRT_GetSystemLastError());
            return kErrRecv;
        }
        if (!owner.IsOpen()) {
            return kErrRecv;
        }
        if (iRet > 0) {
            return kErrNone;
        }
        dwUsed = ZRT_GetTimeTick() - dwStart;
        if (dwUsed >= dwTimeout) {
            return kErrRecvTimeout;
        }
    }
}

int DoRecvForRealRecv(ZRT_SOCKET socket, BYTE* pBuf, int iWanted, CLinkBase* pThis, CTlsStream* pTls)
{
    if (!pTls) {
        return pThis ? pThis->Recv(socket, reinterpret_cast<char*>(pBuf), iWanted) : ZRT_Recv(socket, pBuf, iWanted);
    }
    const int iRead = pTls->Read(socket, pBuf, iWanted);
    if (iRead < 0) {
        LogError("DoRecvForRealRecv, SSLTrans_read Failed, nBytesWanted[%d]", iWanted);
    }
    return iRead;
}

// 0 for a read that brought bytes or may be tried again.
DWORD GetRecvResult(int iRead, bool bSSL)
{
    if (iRead > 0) {
        return kErrNone;
    }
    if (ZRT_GetSystemLastError() == ZRT_EWOULDBLOCK && (iRead < 0 || bSSL)) {
        return kErrNone;
    }
    if (iRead < 0) {
        return kErrRecv;
    }
    ZRT_SetSystemLastError(0);
    return kErrSocketClosed;
}

}  // namespace

CLinkBase::CLinkBase(TransType enumTransType) : m_enumTransType(enumTransType) {}

CLinkBase::~CLinkBase() = default;

BOOL CLinkBase::Start(const LINK_CONNECT_COND* pConnectCond)
{
    const LINK_CONNECT_COND& cond = *pConnectCond;
    m_dwCommand = cond.dwCommand;
    m_dwRecvTimeout = cond.dwRecvTimeout;
    m_dwConncetTimeout = cond.dwConnectTimeout;
    m_dwSendTimeout = cond.dwSendTimeout;
    m_struExtParam = cond.struExtParam;
    m_bAsyncLink = m_struExtParam.byAsync == 1;

    if (cond.dwServerMode == ENUM_SERVER_TCP || cond.dwServerMode == ENUM_SERVER_WITH_PEER) {
        m_socket.Attach(cond.socket);
        if (!GetServerIPBySocket(pConnectCond)) {
            LogError("[0x%X]CLinkBase::Start, GetServerIPBySocket Failed, dwServerMode[%d]", LogPtr(this),
                     cond.dwServerMode);
            return FALSE;
        }
        LogTagged(kLogTagLink, "[0x%X]CLinkBase::Start, SUCC, dwServerMode[%d], m_LinkAsyncIO[0x%X]", LogPtr(this),
                  cond.dwServerMode, LogPtr(&m_LinkAsyncIO));
        return TRUE;
    }

    if (!SetServerIP(cond.pServerIP, cond.pMcastIP, cond.wServerPort, cond.wMcastPort)) {
        return Fail(kErrParameter, "[0x%X]CLinkBase::Start, SetServerIP Failed", LogPtr(this));
    }
    if (cond.pLocalIP) {
        CopyText(m_szLocalIP, cond.pLocalIP);
    }
    if (!OpenLink()) {
        LogError("[0x%X]CLinkBase::Start, OpenLink Failed", LogPtr(this));
        return FALSE;
    }
    LogTagged(kLogTagLink, "[0x%X]CLinkBase::Start, SUCC, m_LinkAsyncIO[0x%X]", LogPtr(this), LogPtr(&m_LinkAsyncIO));
    return TRUE;
}

BOOL CLinkBase::SetServerIP(const char* pIP, const char* pIP2, WORD wPort, WORD wPort2)
{
    if (!pIP) {
        LogTagged(kLogTagLink, "[0x%X]CLinkBase::SetServerIP, pIP == NULL", LogPtr(this));
        return Fail(kErrParameter);
    }
    const bool bIPv6 = Contains(pIP, ":");
    if (!bIPv6 && std::strlen(pIP) >= kIPv4TextSize) {
        return Fail(kErrParameter);
    }
    CopyText(m_szServerIP, pIP);
    if (pIP2) {
        CopyText(m_szMcastIP, pIP2);
    }
    m_wServerPort = wPort;
    m_wMcastPort = wPort2;
    m_iAf = bIPv6 ? ZRT_AF_INET6 : ZRT_AF_INET;
    return TRUE;
}

BOOL CLinkBase::GetServerIPBySocket(const LINK_CONNECT_COND* pConnectCond)
{
    if (pConnectCond->dwServerMode == ENUM_SERVER_WITH_PEER) {
        if (pConnectCond->pServerIP) {
            CopyText(m_szServerIP, pConnectCond->pServerIP);
            m_wServerPort = pConnectCond->wServerPort;
            return TRUE;
        }
        LogError("CLinkBase::GetServerIPBySocket pConnectCond->pServerIP == NULL");
    } else {
        ZRT_ADDR_T peer = {};
        if (ZRT_GetAddrBySockFd(m_socket.Get(), nullptr, &peer) == 0) {
            ZRT_GetAddrStringEx(&peer, m_szServerIP, sizeof(m_szServerIP));
            m_wServerPort = ZRT_GetAddrPort(&peer);
            ApplyNagleMode();
            return TRUE;
        }
        LogError("[0x%X]CLinkBase::GetServerIPBySocket, ZRT_GetAddrBySockFd Failed, m_socket[%d] syserror[%d]",
                 LogPtr(this), m_socket.Get(), ZRT_GetSystemLastError());
    }
    m_socket.Release();
    return FALSE;
}

void CLinkBase::ApplyNagleMode()
{
    if (m_enumTransType == kTransTcp) {
        DWORD dwNagleMode = 0;
        GetCoreGlobalCtrl()->GetNagleMode(&dwNagleMode);
        ZRT_SetNoDelay(m_socket.Get(), dwNagleMode == 0);
    }
}

BOOL CLinkBase::CreateSocket()
{
    const ZRT_SOCKET socket = m_enumTransType == kTransTcp ? ZRT_CreateSocket(m_iAf, ZRT_SOCK_STREAM, ZRT_IPPROTO_TCP)
                                                           : ZRT_CreateSocket(m_iAf, ZRT_SOCK_DGRAM, ZRT_IPPROTO_UDP);
    m_socket.Attach(socket);
    if (socket == ZRT_INVALID_SOCKET || ZRT_SetReuseAddr(socket, TRUE) != 0) {
        return Fail(
            kErrCreateSocket,
            "[0x%X]CLinkBase::CreateSocket, CreateSocket Failed, Addr[%s:%d], m_enumTransType[%d], syserror[%d]",
            LogPtr(this), m_szServerIP, m_wServerPort, m_enumTransType, ZRT_GetSystemLastError());
    }
    if (m_bAsyncLink && !BindAsyncLink()) {
        return FALSE;
    }
    ApplyNagleMode();
    LogDebug("[0x%X]CLinkBase::CreateSocket, SUCC, m_socket[%d], m_enumTransType[%d]", LogPtr(this), socket,
             m_enumTransType);
    return TRUE;
}

BOOL CLinkBase::BindAsyncLink()
{
    const ZRT_SOCKET socket = m_socket.Get();
    if (!m_LinkAsyncIO.Start(socket, TRUE)) {
        LogError(
            "[0x%X]CLinkBase::CreateSocket, asychronous m_LinkAsyncIO.Start Failed, Addr[%s:%d], m_socket[%d], m_enumTransType[%d], syserror[%d]",
            LogPtr(this), m_szServerIP, m_wServerPort, socket, m_enumTransType, ZRT_GetSystemLastError());
        return FALSE;
    }
    m_bBindSocket = true;
    return TRUE;
}

ZRT_ADDR_T CLinkBase::GetLocalSockAddr(WORD wPort) const
{
    return ConfiguredLocalAddr(m_iAf, wPort);
}

bool CLinkBase::MakeRemoteAddr()
{
    // Behind a proxy the server's family need not be the socket's.
    const int iFamily = Contains(m_szServerIP, ":") ? ZRT_AF_INET6 : ZRT_AF_INET;
    return Utils_MakeAddr(iFamily, m_szServerIP, m_wServerPort, &m_remoteAddr) == 0;
}

BOOL CLinkBase::ProcessLocalIPAndPort()
{
    if (m_iAf != ZRT_AF_INET && m_iAf != ZRT_AF_INET6) {
        LogError("[0x%X]CLinkBase::ProcessLocalIPAndPort, Invalid m_iAf[%d]", LogPtr(this), m_iAf);
        return FALSE;
    }
    CCoreGlobalCtrlBase& core = *GetCoreGlobalCtrl();
    const bool bMultiplex = core.IsPortMultiplex();
    if (bMultiplex) {
        if (!MakeRemoteAddr()) {
            return Fail(kErrParameter,
                        "[0x%X]CLinkBase::ProcessLocalIPAndPort, Utils_MakeAddr Failed, m_iAf[%d], Addr[%s:%d]",
                        LogPtr(this), m_iAf, m_szServerIP, m_wServerPort);
        }
        m_bMultiplexed = core.AddPortListAddr(m_enumTransType, PEER_KEY(m_remoteAddr), &m_wLocalPort);
        if (m_bMultiplexed) {
            return TRUE;
        }
    }
    if (!TakePoolPort()) {
        return FALSE;
    }
    if (!bMultiplex && core.IsUseLocalIP()) {
        m_localAddr = GetLocalSockAddr(m_wLocalPort);
    }
    if (bMultiplex && m_wLocalPort != 0 && !ListLocalPort(m_wLocalPort)) {
        LogError(
            "[0x%X]CLinkBase::ProcessLocalIPAndPort, InsertPortList Failed, m_iAf[%d], m_enumTransType[%d], m_wLocalPort[%d]",
            LogPtr(this), m_iAf, m_enumTransType, m_wLocalPort);
        return FALSE;
    }
    return TRUE;
}

BOOL CLinkBase::TakePoolPort()
{
    CCoreGlobalCtrlBase& core = *GetCoreGlobalCtrl();
    const bool bTcp = m_enumTransType == kTransTcp;
    if (!(bTcp ? core.IsTcpPortRange() : core.IsUdpPortRange())) {
        return TRUE;
    }
    const auto iAf = static_cast<WORD>(m_iAf);
    m_wLocalPort = bTcp ? core.GetTcpPort(iAf) : core.GetUdpPort(iAf);
    if (m_wLocalPort == 0) {
        return Fail(kErrNoFreePort,
                    bTcp ? "[0x%X]CLinkBase::ProcessLocalIPAndPort, GetTcpPort Failed, m_iAf[%d], Addr[%s:%d]"
                         : "[0x%X]CLinkBase::ProcessLocalIPAndPort, GetUdpPort Failed, m_iAf[%d], Addr[%s:%d]",
                    LogPtr(this), m_iAf, m_szServerIP, m_wServerPort);
    }
    return TRUE;
}

// Offers the link's port to later links with other peers.
BOOL CLinkBase::ListLocalPort(WORD wPort)
{
    m_wLocalPort = wPort;
    m_bMultiplexed = GetCoreGlobalCtrl()->InsertPortList(m_enumTransType, PEER_KEY(m_remoteAddr), wPort);
    return m_bMultiplexed;
}

// Goes by what the link took, for the settings may have changed since.
void CLinkBase::GiveBackLocalPort()
{
    CCoreGlobalCtrlBase& core = *GetCoreGlobalCtrl();
    BOOL bLastUser = m_wLocalPort != 0;
    if (m_bMultiplexed && !core.DeletePortList(m_enumTransType, m_wLocalPort, PEER_KEY(m_remoteAddr), &bLastUser)) {
        LogError(m_bBindSocket ? "[0x%X]CLinkBase::CloseLink, DeletePortList Failed, m_wLocalPort[%d]!"
                               : "[0x%X]CLinkBase::CloseLink, DeletePortList Failed, m_wLocalPort[%d]",
                 LogPtr(this), m_wLocalPort);
    } else if (bLastUser) {
        core.ReleasePort(m_enumTransType, m_wLocalPort);
    }
}

BOOL CLinkBase::BindSockToLocalAddr()
{
    CCoreGlobalCtrlBase& core = *GetCoreGlobalCtrl();
    if (m_wLocalPort == 0 && core.IsPortMultiplex() &&
        core.GetPortMultiTotalNum(m_enumTransType) >= CPortMultiplexList::kMaxPorts) {
        return Fail(kErrMultiplexListFull,
                    "[0x%X]CLinkBase::BindSockToLocalAddr, PortMultiTotalNum MAXLISTLEN m_enumTransType[%d]",
                    LogPtr(this), m_enumTransType);
    }
    // An asynchronous connect needs a bound socket; otherwise the connect itself chooses address and port.
    if (m_wLocalPort == 0 && !m_bAsyncLink) {
        return TRUE;
    }
    const ZRT_SOCKET socket = m_socket.Get();
    ZRT_ADDR_T address = {};
    if (m_wLocalPort != 0) {
        address = GetLocalSockAddr(m_wLocalPort);
    } else {
        Utils_MakeAddr(m_iAf, nullptr, 0, &address);
    }
    if (ZRT_Bind(socket, &address) != 0) {
        return Fail(kErrBind, "[0x%X]CLinkBase::BindSockToLocalAddr, ZRT_Bind Failed, m_socket[%d], syserror[%d]",
                    LogPtr(this), socket, ZRT_GetSystemLastError());
    }
    if (m_bAsyncLink) {
        if (ZRT_GetAddrBySockFd(socket, &address, nullptr) != 0) {
            LogError("[0x%X]CLinkBase::BindSockToLocalAddr, ZRT_GetAddrBySockFd Failed, m_socket[%d], syserror[%d]",
                     LogPtr(this), socket, ZRT_GetSystemLastError());
            return FALSE;
        }
        m_wAsyncLocalPort = ZRT_GetAddrPort(&address);
    }
    return TRUE;
}

BOOL CLinkBase::DoConnect()
{
    CCoreGlobalCtrlBase& core = *GetCoreGlobalCtrl();
    const ZRT_SOCKET socket = m_socket.Get();
    if (!BindSockToLocalAddr()) {
        LogError("[0x%X]CLinkBase::DoConnect, BindSockToLocalAddr Failed, m_socket[%d]", LogPtr(this), socket);
        return FALSE;
    }
    if (m_dwConncetTimeout == 0) {
        core.GetConnectTimeout(&m_dwConncetTimeout);
    }
    if (!MakeRemoteAddr()) {
        return Fail(kErrParameter, "[0x%X]CLinkBase::DoConnect, Utils_MakeAddr Failed, m_socket[%d]", LogPtr(this),
                    socket);
    }
    if (m_bAsyncLink && m_enumTransType == kTransTcp) {
        return HeartAsyncConnect();
    }

    if (ZRT_ConnectWithTimeOut(socket, &m_remoteAddr, m_dwConncetTimeout) != 0) {
        return Fail(
            kErrConnect,
            "[0x%X]CLinkBase::DoConnect, ZRT_ConnectWithTimeOut Failed, m_iAf[%d], Addr[%s:%d], m_socket[%d], m_dwCommand[%d], syserror[%d], m_dwConncetTimeout[%d]",
            LogPtr(this), m_iAf, m_szServerIP, m_wServerPort, socket, m_dwCommand, ZRT_GetSystemLastError(),
            m_dwConncetTimeout);
    }
    if (!core.IsUseLocalIP() && ZRT_GetAddrBySockFd(socket, &m_localAddr, nullptr) == 0) {
        if (m_wLocalPort == 0 && core.IsPortMultiplex()) {
            ListLocalPort(ZRT_GetAddrPort(&m_localAddr));
        }
        m_wAsyncLocalPort = m_wLocalPort;
    }
    if (m_dwCommand != 0 && m_dwCommand != kQuietCommand) {
        LogInfo("[0x%X]CLinkBase::DoConnect, SUCC, m_iAf[%d], Addr[%s:%d], m_socket[%d], m_dwCommand[%d]", LogPtr(this),
                m_iAf, m_szServerIP, m_wServerPort, socket, m_dwCommand);
    }
    return TRUE;
}

BOOL CLinkBase::HeartAsyncConnect()
{
    if (!m_LinkAsyncIO.ConnLinkAsync(&m_remoteAddr, static_cast<int>(GetUserID()))) {
        return Fail(
            kErrConnect,
            "[0x%X]CLinkBase::HeartAsyncConnect, ConnLinkAsync Failed, m_iAf[%d], Addr[%s:%d], m_socket[%d], m_dwCommand[%d]",
            LogPtr(this), m_iAf, m_szServerIP, m_wServerPort, m_socket.Get(), m_dwCommand);
    }
    if (m_wLocalPort == 0 && GetCoreGlobalCtrl()->IsPortMultiplex()) {
        ListLocalPort(m_wAsyncLocalPort);
    }
    return TRUE;
}

DWORD CLinkBase::RecvTimeout(DWORD dwTimeout) const
{
    if (dwTimeout != 0) {
        return dwTimeout;
    }
    return m_dwRecvTimeout != 0 ? m_dwRecvTimeout : GetCoreGlobalCtrl()->GetRecvTimeout();
}

int CLinkBase::SendTimeout(DWORD dwTimeout) const
{
    if (dwTimeout == 0) {
        dwTimeout = m_dwSendTimeout != 0 ? m_dwSendTimeout : kDefaultSendTimeout;
    }
    return dwTimeout > INT_MAX ? -1 : static_cast<int>(dwTimeout);
}

bool CLinkBase::IsAsyncSend() const
{
    return m_bBindSocket && !(m_struExtParam.byLinkMode == LINK_MODE_SESSION && m_struExtParam.bySyncSend == 1);
}

int CLinkBase::SplittingSend(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout)
{
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kSend);
    const int iSent = CoreBase_SplittingSendGatheredWithTimeout(use.Get(), pBufs, dwCount, SendTimeout(dwTimeout));
    if (iSent < 0) {
        Fail(kErrSend, "[0x%X]CLinkBase::SplittingSend, CoreBase_SplittingSendGatheredWithTimeout Failed, m_socket[%d]",
             LogPtr(this), use.Get());
    }
    if (iSent != ZRT_SendBufsLength(pBufs, dwCount)) {
        ResetWhenClosed();
    }
    return iSent;
}

void CLinkBase::ResetWhenClosed()
{
    const CSystemErrorKeeper keeper;
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kSend);
    if (use && ZRT_LingerOn(use.Get(), 0) != 0) {
        LogError("[0x%X]CLinkBase::ResetWhenClosed, ZRT_LingerOn Failed, m_socket[%d], syserror[%d]", LogPtr(this),
                 use.Get(), ZRT_GetSystemLastError());
    }
}

int CLinkBase::SendGathered(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout)
{
    if (m_bSplitsSends && !m_bAsyncLink && !IsAsyncSend()) {
        return SplittingSend(pBufs, dwCount, dwTimeout);
    }
    const int64_t i64Total = ZRT_SendBufsLength(pBufs, dwCount);
    if (i64Total < 0) {
        return FailHandle(kErrParameter);
    }
    if (dwCount > 1 && i64Total <= kMaxJoinedSend) {
        std::string joined;
        joined.reserve(static_cast<size_t>(i64Total));
        for (DWORD i = 0; i < dwCount; ++i) {
            joined.append(static_cast<const char*>(pBufs[i].pBuffer), pBufs[i].dwLength);
        }
        const ZRT_SEND_BUF_T one = {joined.data(), static_cast<uint32_t>(joined.size())};
        return SendEachInTurn(&one, 1, dwTimeout);
    }
    return SendEachInTurn(pBufs, dwCount, dwTimeout);
}

int CLinkBase::SendEachInTurn(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout)
{
    int iSent = 0;
    for (DWORD i = 0; i < dwCount; ++i) {
        if (pBufs[i].dwLength == 0) {
            continue;
        }
        const int iTaken = SendData(static_cast<const BYTE*>(pBufs[i].pBuffer), pBufs[i].dwLength, dwTimeout);
        if (iTaken < 0) {
            return -1;
        }
        iSent += iTaken;
        if (iTaken < static_cast<int>(pBufs[i].dwLength)) {
            break;
        }
    }
    return iSent;
}

DWORD CLinkBase::DoRealRecvEx(CSharedSocket& socket, BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout,
                              CLinkBase* pThis, BOOL bReturnOnData, CTlsStream* pTls)
{
    DWORD& dwCount = *pdwRecvLen;
    dwCount = 0;
    const DWORD dwStart = ZRT_GetTimeTick();
    const CSharedSocket::CUse use(socket, CSharedSocket::kReceive);
    if (!use) {
        return kErrRecv;
    }
    ZRT_SetNonBlock(use.Get(), TRUE);

    while (dwCount < dwBufLen) {
        if (!pTls || pTls->NeedsSocket()) {
            if (const DWORD dwResult = DoSelectWin(socket, use.Get(), dwStart, dwTimeout)) {
                return dwResult;
            }
        }
        const int iWanted = static_cast<int>(std::min<DWORD>(dwBufLen - dwCount, INT_MAX));
        const int iRead = DoRecvForRealRecv(use.Get(), pBuf + dwCount, iWanted, pThis, pTls);
        if (const DWORD dwResult = GetRecvResult(iRead, pTls != nullptr)) {
            // Waking a receiver makes the socket read as closed, but not by the peer.
            return socket.IsOpen() ? dwResult : kErrRecv;
        }
        dwCount += std::max(iRead, 0);
        if (dwCount == dwBufLen || (bReturnOnData && dwCount > 0)) {
            break;
        }
        const DWORD dwUsed = ZRT_GetTimeTick() - dwStart;
        if (dwUsed >= dwTimeout) {
            LogError(
                "DoRecvForRealRecv, Recv Timeout, pThis[0x%X], Socket[%d], dwUsedTime[%d], dwTimeOut[%d], bCloseSocket[%d]",
                LogPtr(pThis), use.Get(), dwUsed, dwTimeout, !socket.IsOpen());
            return kErrRecvTimeout;
        }
    }
    return kErrNone;
}

DWORD CLinkBase::ReceiveNow(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout, BOOL bReturnOnData,
                            CTlsStream* pTls)
{
    DWORD dwCount = 0;
    const DWORD dwRet =
        DoRealRecvEx(m_socket, pBuf, dwBufLen, &dwCount, RecvTimeout(dwTimeout), this, bReturnOnData, pTls);
    if (pdwRecvLen) {
        *pdwRecvLen = dwCount;
    }
    const CSystemErrorKeeper keeper;
    GetCoreGlobalCtrl()->SetLastError(dwRet);
    return dwRet;
}

BOOL CLinkBase::RecvData(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout, BOOL bReturnOnData)
{
    if (m_bAsyncLink) {
        if (!m_LinkAsyncIO.RecvCmdDataSync(pBuf, dwBufLen)) {
            return Fail(kErrRecv,
                        "[0x%X]CLinkBase::RecvData, RecvCmdDataSync Failed, UserID[%d], m_wAsyncLocalPort[%d]",
                        LogPtr(this), GetUserID(), m_wAsyncLocalPort);
        }
        return TRUE;
    }
    if (m_bBindSocket) {
        return Fail(kErrWrongState);
    }
    const DWORD dwRet = ReceiveNow(pBuf, dwBufLen, pdwRecvLen, dwTimeout, bReturnOnData, nullptr);
    if (dwRet != kErrNone && dwRet != kErrRecvTimeout) {
        LogError("[0x%X]CLinkBase::RecvData, DoRealRecvEx Failed, m_socket[%d], UserID[%d], dwRet[%d]", LogPtr(this),
                 m_socket.Get(), GetUserID(), dwRet);
        return FALSE;
    }
    return TRUE;
}

int CLinkBase::Recv(const ZRT_SOCKET& socket, char* pBuf, int iLen)
{
    return ZRT_Recv(socket, pBuf, iLen);
}

int CLinkBase::StartRecv(LINK_RECV_CALLBACK fnRecv, void* pUser, DWORD dwBufSize)
{
    BindMemoryBIO();
    if (!GetCoreGlobalCtrl()->IsAsyncIO()) {
        LogError("[0x%X]CLinkBase::StartRecv, Failed, IsProtocolUseAysn is False", LogPtr(this));
        return FALSE;
    }
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kQuery);
    if (!use || !m_LinkAsyncIO.Start(use.Get(), fnRecv, pUser, dwBufSize)) {
        LogError("[0x%X]CLinkBase::StartRecv, m_LinkAsyncIO.Start Failed, m_socket[%d]", LogPtr(this), use.Get());
        return FALSE;
    }
    m_bBindSocket = true;
    return TRUE;
}

BOOL CLinkBase::ResumeRecvThread()
{
    const unsigned self = LogPtr(this);
    if (!m_bBindSocket) {
        LogError("[0x%X]CLinkBase::ResumeRecvThread, Failed, m_bBindSocket is False", self);
        return FALSE;
    }
    const BOOL bRet = m_LinkAsyncIO.ResumeRecvThread();
    LogTagged(kLogTagLink, "[0x%X]CLinkBase::ResumeRecvThread, ResumeRecvThread bRet[%d]", self, bRet);
    return bRet;
}

BOOL CLinkBase::Stop()
{
    LogTagged(kLogTagLink, "[0x%X]CLinkBase::Stop, m_LinkAsyncIO[0x%X]", LogPtr(this), LogPtr(&m_LinkAsyncIO));
    CloseLink();
    return TRUE;
}

void CLinkBase::CloseLink()
{
    WaitCloseAck();
    if (m_LinkAsyncIO.IsBound()) {
        LogTagged(kLogTagLink, "[0x%X]CLinkBase::CloseLink, m_socket[%d]", LogPtr(this), m_socket.Get());
    }
    Cleanup();
}

void CLinkBase::Cleanup()
{
    const CSystemErrorKeeper keeper;
    const ZRT_SOCKET socket = m_socket.Detach();

    // Once bound, the socket is the binding's to close.
    if (m_bBindSocket) {
        m_LinkAsyncIO.SetShutDown(m_struExtParam.byShutDown);
        if (m_LinkAsyncIO.IsBound() && m_LinkAsyncIO.Stop()) {
            LogTagged(kLogTagLink, "[0x%X]CLinkBase::Cleanup, m_LinkAsyncIO.Stop, m_socket[%d]", LogPtr(this), socket);
        } else {
            m_LinkAsyncIO.WaitForCallback();
        }
    } else if (socket != ZRT_INVALID_SOCKET) {
        LogDebug("[0x%X]CLinkBase::Cleanup, ZRT_CloseSocket, m_socket[%d]", LogPtr(this), socket);
        if (m_struExtParam.byShutDown == 1) {
            LogTagged(kLogTagLink, "[0x%X]CLinkBase::Cleanup, ZRT_ShutDown, m_socket[%d]", LogPtr(this), socket);
            ShutDownAndClose(socket);
        } else {
            ZRT_CloseSocket(socket);
        }
    }
    if (socket != ZRT_INVALID_SOCKET) {
        GiveBackLocalPort();
    }
}

BOOL CLinkBase::SetLinkForceClose()
{
    LogTagged(kLogTagLink, "[0x%X]CLinkBase::SetLinkForceClose", LogPtr(this));
    m_bForceClose = true;
    return TRUE;
}

BOOL CLinkBase::ShutDownSending()
{
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kSend);
    return use && ZRT_ShutDown(use.Get(), ZRT_SHUT_WR) == 0;
}

void CLinkBase::RestSocketByNoClose()
{
    LogTagged(kLogTagLink, "[0x%X]CLinkBase::RestSocketByNoClose", LogPtr(this));
    m_socket.Release();
    m_LinkAsyncIO.ForgetSocket();
}

BOOL CLinkBase::SetBuffSize(DWORD dwSndMult, DWORD dwRcvMult)
{
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kQuery);
    if (!use) {
        return Fail(kErrWrongState, "[0x%X]CLinkBase::CloseLink, SetBuffSize Failed, Invalid m_socket[%d]",
                    LogPtr(this), use.Get());
    }
    if (!ResizeSocketBuffers(use.Get(), dwSndMult, dwRcvMult)) {
        LogError(
            "[0x%X]CLinkBase::CloseLink, ZRT_SetBuffSize Failed, m_socket[%d], nSendSize[%d], nRecvSize[%d], syserror[%d]",
            LogPtr(this), use.Get(), dwSndMult, dwRcvMult, ZRT_GetSystemLastError());
        return FALSE;
    }
    return TRUE;
}

BOOL CLinkBase::GetLinkParam(DWORD dwParam, void*, DWORD, void* lpOut, DWORD dwOutLen)
{
    if (dwParam != GET_LINK_PARAM_LOCAL_PORT) {
        return FALSE;
    }
    if (!lpOut || dwOutLen < sizeof(m_wAsyncLocalPort)) {
        return Fail(kErrParameter);
    }
    std::memcpy(lpOut, &m_wAsyncLocalPort, sizeof(m_wAsyncLocalPort));
    return TRUE;
}

BOOL CLinkBase::GetIPAddrInfo(LINK_IP_ADDR_INFO* pInfo) const
{
    if (!GetMacAddr(pInfo ? pInfo->byMacAddr : nullptr)) {
        return FALSE;
    }
    pInfo->byIsIPv6 = m_iAf == ZRT_AF_INET6;
    return pInfo->byIsIPv6 ? GetIPv6Addr(pInfo->byIPv6) : GetIPv4Addr(&pInfo->dwIPv4);
}

BOOL CLinkBase::GetIPv4Addr(DWORD* pdwAddr) const
{
    if (GetCoreGlobalCtrl()->IsUseLocalIP()) {
        GetCoreGlobalCtrl()->GetLocalIPv4(pdwAddr);
    } else {
        *pdwAddr = ZRT_Ntohl(m_localAddr.dwIPv4);
    }
    return TRUE;
}

BOOL CLinkBase::GetIPv6Addr(BYTE byAddr[16]) const
{
    if (GetCoreGlobalCtrl()->IsUseLocalIP()) {
        GetCoreGlobalCtrl()->GetLocalIPv6(byAddr);
    } else {
        std::memcpy(byAddr, m_localAddr.byIPv6, sizeof(m_localAddr.byIPv6));
    }
    return TRUE;
}

BOOL CLinkBase::GetMacAddr(BYTE byMacAddr[6]) const
{
    if (!byMacAddr) {
        LogError("[0x%X]CLinkBase::GetMacAddr, NULL == pMACAddr", LogPtr(this));
        return FALSE;
    }
    return GetCoreGlobalCtrl()->GetLocalMac(byMacAddr, m_localAddr.byIPv6, ZRT_Ntohl(m_localAddr.dwIPv4),
                                            m_iAf == ZRT_AF_INET6);
}

BOOL CLinkBase::GetLocalAddr(char* szIP, WORD* pwPort, DWORD dwLen)
{
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kQuery);
    ZRT_ADDR_T address = {};
    if (!szIP || dwLen < kAddressTextSize || !use || ZRT_GetAddrBySockFd(use.Get(), &address, nullptr) != 0) {
        return FALSE;
    }
    if (pwPort) {
        *pwPort = ZRT_GetAddrPort(&address);
    }
    return ZRT_GetAddrStringEx(&address, szIP, dwLen) != nullptr;
}

BOOL CLinkBase::GetServerIP(char* szIP, WORD* pwPort, DWORD dwLen) const
{
    if (!szIP || dwLen < kAddressTextSize) {
        return FALSE;
    }
    if (pwPort) {
        *pwPort = m_wServerPort;
    }
    std::memcpy(szIP, m_szServerIP, kAddressTextSize);
    return TRUE;
}

}  // namespace Ostrel
