#include "src/Base/Transmit/LinkTCPSocks5.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/Socks5Stream.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/ByteWriter.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

namespace {

constexpr int kProxyFamily = ZRT_AF_INET;
constexpr BYTE kMethodRequest[] = {kSocksVersion, 1, kSocksMethodPrivate};
constexpr DWORD kLongestConnectRequest = 22;

// The proxy replies only once it has reached the server.
constexpr uint64_t kReplyTimeoutFactor = 10;

}  // namespace

CLinkTCPSocks5::CLinkTCPSocks5(BYTE byProxyId)
{
    GetCoreGlobalCtrl()->GetProxyByID(byProxyId, &m_struProxy);
}

BOOL CLinkTCPSocks5::OpenLink()
{
    m_iAf = kProxyFamily;

    // The handshake needs its answers, which the receives of an asynchronous link do not wait for.
    m_bAsyncLink = false;
    return CLinkTCP::OpenLink();
}

BOOL CLinkTCPSocks5::DoConnect()
{
    if (!ConnectToProxy() || !NegotiateMethod() || !RequestConnection()) {
        return FALSE;
    }
    m_bAsyncLink = m_struExtParam.byAsync == 1;
    return !m_bAsyncLink || BindAsyncLink();
}

BOOL CLinkTCPSocks5::ConnectToProxy()
{
    CCoreGlobalCtrlBase& core = *GetCoreGlobalCtrl();
    const std::string proxyIP(FieldText(m_struProxy.szIP));
    ZRT_ADDR_T proxy = {};
    if (Utils_MakeAddr(kProxyFamily, proxyIP.c_str(), m_struProxy.wPort, &proxy) != 0) {
        return Fail(kErrParameter);
    }
    if (m_dwConncetTimeout == 0) {
        core.GetConnectTimeout(&m_dwConncetTimeout);
    }
    const ZRT_SOCKET socket = m_socket.Get();
    if (ZRT_ConnectWithTimeOut(socket, &proxy, m_dwConncetTimeout) != 0) {
        return Fail(kErrConnect, "Private connect %s:%d sock=%d this=%#x cmd=%#x sys_err=%d", m_szServerIP,
                    m_wServerPort, socket, LogPtr(this), m_dwCommand, ZRT_GetSystemLastError());
    }
    ZRT_ADDR_T local = {};
    if (ZRT_GetAddrBySockFd(socket, &local, nullptr) == 0 && !core.IsUseLocalIP()) {
        m_localAddr = local;
    }
    if (m_dwCommand != kQuietCommand) {
        LogInfo("Private connect %s:%d sock=%d this=%#x cmd=%#x port=%d", m_szServerIP, m_wServerPort, socket,
                LogPtr(this), m_dwCommand, ZRT_GetAddrPort(&local));
    }
    return TRUE;
}

BOOL CLinkTCPSocks5::NegotiateMethod()
{
    CSocks5Stream stream(*this);
    BYTE request[sizeof(kMethodRequest)];
    GetMethodRequest(request);
    const auto reply = stream.Send(AsBytes(request, sizeof(request))) ? stream.Receive(2) : std::nullopt;
    if (!reply) {
        return FALSE;
    }
    CByteReader in(*reply);
    const BYTE byVersion = in.U8();
    const BYTE byMethod = in.U8();
    return byVersion == kSocksVersion && (byMethod == kSocksMethodNone || byMethod == kSocksMethodPrivate);
}

BOOL CLinkTCPSocks5::RequestConnection()
{
    CSocks5Stream stream(*this);
    BYTE request[kLongestConnectRequest];
    DWORD dwLen = 0;
    if (!GetConnectRequest(request, sizeof(request), &dwLen) || !stream.Send(AsBytes(request, dwLen))) {
        return FALSE;
    }
    const auto dwTimeout = static_cast<DWORD>(std::min<uint64_t>(kReplyTimeoutFactor * RecvTimeout(0), ZRT_INFINITE));
    return stream.ReceiveAddress(kSocksSucceeded, UCHAR_MAX, dwTimeout).has_value();
}

void CLinkTCPSocks5::GetMethodRequest(BYTE* pBuf)
{
    std::memcpy(pBuf, kMethodRequest, sizeof(kMethodRequest));
}

BOOL CLinkTCPSocks5::GetConnectRequest(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwLen)
{
    if (dwBufLen < kLongestConnectRequest) {
        return FALSE;
    }
    if (!MakeRemoteAddr()) {
        return Fail(kErrParameter);
    }
    CByteWriter request;
    request.U8(kSocksVersion).U8(kSocksConnect).U8(0);
    if (m_remoteAddr.wFamily == ZRT_AF_INET6) {
        request.U8(kSocksAddressIPv6).Bytes(m_remoteAddr.byIPv6, sizeof(m_remoteAddr.byIPv6));
    } else {
        request.U8(kSocksAddressIPv4).U32BE(ZRT_Ntohl(m_remoteAddr.dwIPv4));
    }
    request.U16BE(m_wServerPort);
    std::memcpy(pBuf, request.Data(), request.Size());
    *pdwLen = static_cast<DWORD>(request.Size());
    return TRUE;
}

}  // namespace Ostrel
