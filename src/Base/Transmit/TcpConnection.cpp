#include "src/Base/Transmit/TcpConnection.h"

#include <cstring>
#include <utility>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/LinkBase.h"
#include "src/Base/Transmit/ServerLinkTCP.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {

namespace {

constexpr std::string_view kHeadMagic = "ZQVT";
constexpr DWORD kHeadSize = 52;
constexpr size_t kHeadLenOffset = 12;
constexpr size_t kHeadTokenOffset = 32;

thread_local CTcpConnection* t_pConnection = nullptr;

}  // namespace

CTcpConnection* CTcpConnection::OnThisThread()
{
    return t_pConnection;
}

CSharedSocket* CTcpConnection::OfferedOnThisThread(ZRT_SOCKET socket)
{
    return t_pConnection && t_pConnection->m_socket.Get() == socket ? &t_pConnection->m_socket : nullptr;
}

CTcpConnection::CTcpConnection(const INTER_LINK_MSG& record)
    : m_pServer(record.pServer), m_iLinkHandle(record.pServer->GetIndex()), m_iLinkIndex(record.iLinkIndex)
{
    m_socket.Attach(record.socket);
    t_pConnection = this;
}

CTcpConnection::~CTcpConnection()
{
    t_pConnection = nullptr;
    LeaveIfOf(m_pServer);
}

void CTcpConnection::LeaveIfOf(const CServerLinkTCP* pServer)
{
    if (m_pServer && m_pServer == pServer) {
        std::exchange(m_pServer, nullptr)->EndWork(this, m_iLinkIndex);
    }
}

void CTcpConnection::Run()
{
    const ZRT_SOCKET socket = m_socket.Get();
    const bool bAcceptOnly = m_pServer->IsAcceptOnly();
    if (!m_pServer->BeginWork(this) || !Report(ENUM_LINK_MSG_NEW, kErrNone, 0, 0)) {
        LogDebug("[%d]CServerLinkTCP::TCPLinkProc, PushDataToCallBack Failed, ZRT_CloseSocket[%d]", m_iLinkHandle,
                 socket);
        if (m_pServer) {
            m_pServer->DelAcceptIndex(m_iLinkIndex);
        }
        return ShutDownAndClose(socket);
    }
    if (bAcceptOnly) {
        return;
    }

    ZRT_LingerOn(socket, 0);
    ReadToEnd();
    LogTagged(kLogTagConnection, "[%d]CServerLinkTCP::TCPLinkProc, Stop Real Recv, ZRT_CloseSocket[%d]", m_iLinkHandle,
              socket);

    // The user's threads send on the socket's number until they have heard this.
    Report(ENUM_LINK_MSG_CLOSED, m_dwLastFailure, 0, 0);
    ZRT_CloseSocket(socket);
    GetCoreGlobalCtrl()->SetLastError(m_dwLastFailure);
}

void CTcpConnection::ReadToEnd()
{
    bool bCheckHead = m_pServer && m_pServer->m_bCheckHead;
    DWORD dwHeld = 0;  // the start of what may be a command head, at the front of the buffer
    while (m_pServer && m_pServer->KeepsReading(m_iLinkIndex)) {
        DWORD dwLen = 0;
        const DWORD dwRet = CLinkBase::DoRealRecvEx(m_socket, m_buffer + dwHeld, sizeof(m_buffer) - dwHeld, &dwLen,
                                                    GetCoreGlobalCtrl()->GetRecvTimeout(), nullptr, TRUE);
        if (dwRet != kErrNone && !m_socket.IsOpen()) {
            return;
        }
        if (dwRet != kErrNone) {
            if (!ReportFailure(dwRet, dwHeld)) {
                return;
            }
            continue;
        }

        dwLen += std::exchange(dwHeld, 0);
        DWORD dwShift = 0;
        const Head head = bCheckHead ? CheckHeadData(dwLen, dwShift) : Head::kDeliver;
        if (head == Head::kBad) {
            return;
        }
        if (head == Head::kIncomplete) {
            dwHeld = dwLen;
            continue;
        }
        bCheckHead = false;
        Report(ENUM_LINK_MSG_DATA, kErrNone, dwShift, dwLen - dwShift);
    }
}

bool CTcpConnection::ReportFailure(DWORD dwStatus, DWORD dwHeld)
{
    m_dwLastFailure = dwStatus;
    const bool bGoesOn = dwStatus == kErrRecvTimeout;

    // A stream that ends before the magic is complete had no head.
    if (!bGoesOn && dwHeld > 0 && dwHeld < kHeadMagic.size()) {
        Report(ENUM_LINK_MSG_DATA, kErrNone, 0, dwHeld);
    }
    Report(ENUM_LINK_MSG_DATA, dwStatus, 0, 0);
    if (dwStatus == kErrRecv) {
        LogError("[%d]CServerLinkTCP::TCPLinkProc DoRealRecvEx Failed, NET_VELK_NETWORK_RECV_ERROR", m_iLinkHandle);
    }
    return bGoesOn;
}

CTcpConnection::Head CTcpConnection::CheckHeadData(DWORD dwLen, DWORD& dwShift)
{
    const std::string_view received = AsBytes(m_buffer, dwLen);
    if (!StartsWith(kHeadMagic, received.substr(0, kHeadMagic.size()))) {
        return Head::kDeliver;
    }
    if (dwLen < kHeadSize) {
        return Head::kIncomplete;
    }
    CByteReader in(received);
    in.Skip(kHeadLenOffset);
    const BYTE byCmdHeadLen = in.U8();
    if (byCmdHeadLen < kHeadSize) {
        LogError("[%d]CServerLinkTCP::TCPLinkProc, Invalid byCmdHeadLen[%d]", m_iLinkHandle, byCmdHeadLen);
        return Head::kBad;
    }
    in.Skip(kHeadTokenOffset - in.Position());
    in.CopyTo(m_byHead, sizeof(m_byHead));
    dwShift = kHeadSize;
    return Head::kDeliver;
}

BOOL CTcpConnection::Report(DWORD dwMsgType, DWORD dwStatus, DWORD dwOffset, DWORD dwLen)
{
    if (!m_pServer) {
        return FALSE;
    }
    SERVER_LINK_MSG msg = {};
    msg.dwMsgType = dwMsgType;
    msg.dwDataKind = ENUM_DATA_KIND_TCP;
    msg.iLinkHandle = m_iLinkHandle;
    msg.iStreamHandle = m_iStreamHandle;
    msg.iAcceptHandle = m_iLinkIndex;
    msg.pData = m_buffer + dwOffset;
    msg.dwDataLen = dwLen;
    msg.dwStatus = dwStatus;
    msg.socket = m_socket.Get();
    std::memcpy(msg.byHead, m_byHead, sizeof(msg.byHead));

    const BOOL bRet = m_pServer->PushDataToCallBack(&msg);
    if (dwMsgType == ENUM_LINK_MSG_NEW) {
        m_iStreamHandle = msg.iStreamHandle;
    }
    return bRet;
}

}  // namespace Ostrel
