#include "src/Base/Transmit/LinkTCPSocks5Server.h"

#include <cstring>

#include "src/Base/Transmit/Socks5Stream.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/ByteWriter.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {

namespace {

constexpr DWORD kProxyCommand = 0xFFFFFFFE;

}  // namespace

BOOL CLinkTCPSocks5Server::Start(const LINK_CONNECT_COND* pConnectCond)
{
    if (pConnectCond->dwServerMode != ENUM_SERVER_TCP) {
        return Fail(kErrParameter);
    }
    m_dwCommand = kProxyCommand;
    m_dwRecvTimeout = pConnectCond->dwRecvTimeout;
    m_dwConncetTimeout = pConnectCond->dwConnectTimeout;
    m_dwSendTimeout = pConnectCond->dwSendTimeout;
    m_socket.Attach(pConnectCond->socket);
    if (!GetServerIPBySocket(pConnectCond) || !OpenLink()) {
        m_socket.Release();
        return FALSE;
    }
    return TRUE;
}

BOOL CLinkTCPSocks5Server::OpenLink()
{
    ZRT_LingerOn(m_socket.Get(), 0);
    return DoConnect();
}

BOOL CLinkTCPSocks5Server::DoConnect()
{
    return SelectMethod() && GrantRequest();
}

BOOL CLinkTCPSocks5Server::SelectMethod()
{
    CSocks5Stream stream(*this);
    const std::string head = stream.Receive(2).value_or("");
    CByteReader in(head);
    in.Skip(1);  // the version is examined in the request only
    const BYTE byCount = in.U8();
    if (byCount == 0) {
        return FALSE;
    }
    const std::string offered = stream.Receive(byCount).value_or("");
    for (const BYTE byMethod : {kSocksMethodPrivate, kSocksMethodNone}) {
        if (offered.find(static_cast<char>(byMethod)) != offered.npos) {
            return stream.Send(CByteWriter().U8(kSocksVersion).U8(byMethod).View());
        }
    }
    return FALSE;
}

BOOL CLinkTCPSocks5Server::GrantRequest()
{
    CSocks5Stream stream(*this);
    const auto request = stream.ReceiveAddress(kSocksConnect, kHostSize - 1);
    if (!request) {
        return FALSE;
    }
    if (request->byType == kSocksAddressIPv4) {
        CByteReader(request->host).CopyTo(&m_dwRequestIPv4, sizeof(m_dwRequestIPv4));
    } else {
        CopyText(m_szRequestHost, request->host);
    }
    m_wRequestPort = ZRT_Htons(request->wPort);
    return stream.Send(
        CByteWriter().U8(kSocksVersion).U8(kSocksSucceeded).U8(0).U8(kSocksAddressIPv4).U32BE(0).U16BE(0).View());
}

BOOL CLinkTCPSocks5Server::GetRequestAddr(BYTE* pHost, WORD* pwPort)
{
    std::memcpy(pHost, m_szRequestHost, kHostSize);
    *pwPort = m_wRequestPort;
    return TRUE;
}

}  // namespace Ostrel
