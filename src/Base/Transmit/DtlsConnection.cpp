#include "src/Base/Transmit/DtlsConnection.h"

#include <utility>

#include "src/Base/Utils/Logging.h"

namespace Ostrel {

namespace {

constexpr uint64_t kSSLOptionNoQueryMtu = 0x1000;
constexpr int kSSLCtrlSetMtu = 17;

// Handshake datagrams must suit the way to the client, whereas the socket would report the loopback interface's size.
constexpr long kHandshakeDatagramSize = 1200;

}  // namespace

CDtlsConnection::CDtlsConnection(OpenSSLPtr<SSL> pSSL, OpenSSLPtr<BIO> pBio)
    : m_logID(LogPtr(pSSL.get())), m_pSSL(std::move(pSSL))
{
    const COpenSSLAPI& api = OpenSSL();
    BIO* const pBoth = pBio.release();
    api.SSLTrans_set_bio(m_pSSL.get(), pBoth, pBoth);
    api.SetOptions(m_pSSL.get(), kSSLOptionCookieExchange | kSSLOptionNoQueryMtu);
    api.SSLTrans_ctrl(m_pSSL.get(), kSSLCtrlSetMtu, kHandshakeDatagramSize, nullptr, 0);
}

template <typename Call>
CDtlsConnection::RESULT CDtlsConnection::Run(Call call)
{
    const std::lock_guard lock(m_mutex);
    if (!m_pSSL) {
        return {-1, kSSLErrorSyscall};
    }
    const COpenSSLAPI& api = OpenSSL();
    api.ClearErrors();
    ZRT_SetSystemLastError(0);
    RESULT result{call(api, m_pSSL.get()), kSSLErrorNone};
    if (!result.Done()) {
        // Windows fails the receive of a datagram that is too long for any record, which anybody can send.
        const bool bOversized = ZRT_GetSystemLastError() == ZRT_EMSGSIZE;
        result.iError =
            bOversized ? kSSLErrorWantRead : api.SSLTrans_get_error(m_pSSL.get(), result.iResult, kSSLErrorProtocol);
    }
    return result;
}

CDtlsConnection::RESULT CDtlsConnection::Listen()
{
    RESULT result = Run([](const COpenSSLAPI& api, SSL* pSSL) {
        ZRT_NATIVE_ADDR_T client = {};
        return api.IsLegacy() ? static_cast<int>(api.SSLTrans_ctrl(pSSL, kSSLCtrlDtlsListen, 0, &client, -1))
                              : api.SSLTrans_DTLSv1_listen(pSSL, &client, -1);
    });
    // 0 means "not yet", also when a datagram was dropped and has left an error behind.
    if (result.iResult == 0) {
        result.iError = kSSLErrorWantRead;
    }
    return result;
}

CDtlsConnection::RESULT CDtlsConnection::Accept()
{
    return Run([](const COpenSSLAPI& api, SSL* pSSL) { return api.SSLTrans_accept(pSSL, -1); });
}

CDtlsConnection::RESULT CDtlsConnection::Read(BYTE* pBuf, int iLen)
{
    return Run([=](const COpenSSLAPI& api, SSL* pSSL) { return api.SSLTrans_read(pSSL, pBuf, iLen, -1); });
}

CDtlsConnection::RESULT CDtlsConnection::Write(const BYTE* pData, int iLen)
{
    return Run([=](const COpenSSLAPI& api, SSL* pSSL) { return api.SSLTrans_write(pSSL, pData, iLen, -1); });
}

void CDtlsConnection::Close(bool bNotify)
{
    const std::lock_guard lock(m_mutex);
    if (m_pSSL && bNotify) {
        OpenSSL().SSLTrans_shutdown(m_pSSL.get(), -1);
    }
    m_pSSL.reset();
    OpenSSL().ClearErrors();
}

}  // namespace Ostrel
