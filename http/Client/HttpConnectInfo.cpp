/*
 * Turns a client's connection settings into what the link layer takes, and compares two such
 * settings. Resolve has to run before MakeLinkCond, which hands on the address for connecting and
 * the server name for TLS alone. SharesConnectionWith tells whether a connection made with one
 * record can serve the other.
 */
#include "http/Client/HttpConnectInfo.h"

#include <tuple>

#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "ssl/SSLTransTypes.h"

using namespace Ostrel;

namespace Pellam {

void HTTP_CONNECT_INFO::Resolve()
{
    char szAddress[kMaxAddressLen + 1];
    CopyText(szAddress, serverName);
    CoreBase_DomainParse(szAddress, szAddress, sizeof(szAddress));
    address = szAddress;
}

bool HTTP_CONNECT_INFO::SharesConnectionWith(const HTTP_CONNECT_INFO& other) const
{
    const auto server = [](const HTTP_CONNECT_INFO& info) {
        return std::tie(info.serverName, info.wPort, info.bHttps);
    };
    const auto proofs = [](const HTTP_CONNECT_INFO& info) {
        return std::tie(info.byVerifyMode, info.certificateFile, info.privateKeyFile, info.caFile);
    };
    // Certificate settings count for https alone: two http records with different CA files still
    // share. Testing this side's bHttps is enough, because the servers are compared first and that
    // includes the flag.
    return server(*this) == server(other) && (!bHttps || proofs(*this) == proofs(other));
}

LINK_CREATE_COND HTTP_CONNECT_INFO::MakeLinkCond() const
{
    LINK_CREATE_COND cond = {};
    cond.pServerIP = address.c_str();
    cond.wServerPort = wPort;
    cond.enumLinkType = bHttps ? ENUM_LINK_SSL : ENUM_LINK_TCP;
    cond.dwConnectTimeout = dwConnectTimeOut;
    cond.dwRecvTimeout = dwRecvTimeOut;
    cond.dwSendTimeout = dwSendTimeOut;
    if (!bHttps) {
        return cond;
    }

    LINK_EXT_PARAM& tls = cond.struExtParam;
    tls.dwSSLVersion = kSSLVersionTLS12;
    CopyText(tls.szServerName, serverName);
    if (!alpn.empty()) {
        tls.pAlpnProto = reinterpret_cast<const BYTE*>(alpn.data());
        tls.dwAlpnProtoLen = static_cast<DWORD>(alpn.size());
    }
    // In mode 0 the file pointers stay null from the zeroed record.
    if (byVerifyMode != 0) {
        tls.byVerifyMode = byVerifyMode;
        tls.pUserCertificateFile = certificateFile.c_str();
        tls.pUserPrivateKeyFile = privateKeyFile.c_str();
        tls.pCACertificateFile = caFile.c_str();
    }
    return cond;
}

}  // namespace Pellam
