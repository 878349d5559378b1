#pragma once

#include <string>
#include <string_view>

#include "ssl/OpenSSLAPI.h"
#include "tests/support/Socket.h"

namespace Testing {

// OpenSSL's DTLS 1.2 client over memory, so that a test decides which records share a datagram. OpenSSL must be loaded.
class DtlsClient {
public:
    explicit DtlsClient(uint16_t serverPort, Socket from = Socket::Udp(), const char* ciphers = "DEFAULT")
        : socket(std::move(from)), m_serverPort(serverPort)
    {
        constexpr uint64_t kNoQueryMtu = 0x1000;
        constexpr int kSetMtu = 17;
        m_api.SSLTrans_set_bio(m_ssl.get(), m_in, m_out);
        m_api.SetOptions(m_ssl.get(), kNoQueryMtu);
        m_api.SSLTrans_ctrl(m_ssl.get(), kSetMtu, 1400, nullptr, 0);
        m_api.SSLTrans_set_cipher_list(m_ssl.get(), ciphers, 0);
    }

    bool Connect()
    {
        return Pump([this] { return m_api.SSLTrans_connect(m_ssl.get(), -1); }) > 0;
    }

    // Takes a datagram in, and gives the handshake's next flight without sending it.
    std::string Step(std::string_view received = {})
    {
        Feed(received);
        m_api.SSLTrans_connect(m_ssl.get(), -1);
        return TakeOutput();
    }

    // One record, not yet sent.
    std::string Seal(std::string_view bytes)
    {
        m_api.SSLTrans_write(m_ssl.get(), bytes.data(), static_cast<int>(bytes.size()), -1);
        return TakeOutput();
    }

    bool SendRaw(std::string_view datagram) const { return socket.SendTo(datagram, m_serverPort); }

    // One record; empty at the end of the connection.
    std::string Receive()
    {
        std::string bytes(20000, '\0');
        const int size = Pump([&] { return m_api.SSLTrans_read(m_ssl.get(), bytes.data(), 20000, -1); });
        return bytes.substr(0, std::max(size, 0));
    }

    std::string Ask(std::string_view bytes) { return SendRaw(Seal(bytes)) ? Receive() : ""; }

    // Returns whether the server answered the close notification with its own.
    bool Close()
    {
        m_api.SSLTrans_shutdown(m_ssl.get(), -1);
        return Receive().empty() && m_error == Ostrel::kSSLErrorZeroReturn;
    }

    Socket socket;

private:
    template <typename Call>
    int Pump(Call call)
    {
        int result = -1;
        const bool ended = WaitUntil([&] {
            for (;;) {
                m_api.ClearErrors();
                result = call();
                m_error = m_api.SSLTrans_get_error(m_ssl.get(), result, -1);
                if (const std::string output = TakeOutput(); !output.empty()) {
                    SendRaw(output);
                }
                if (m_error != Ostrel::kSSLErrorWantRead) {
                    return true;
                }
                const auto datagram = socket.ReceiveFrom(Duration(100));
                if (!datagram) {
                    return false;
                }
                Feed(datagram->bytes);
            }
        });
        return ended ? result : -1;
    }

    void Feed(std::string_view bytes)
    {
        m_api.SSLTrans_bio_write(m_in, bytes.data(), static_cast<int>(bytes.size()), -1);
    }

    std::string TakeOutput()
    {
        std::string bytes(32768, '\0');
        return bytes.substr(0, std::max(m_api.SSLTrans_bio_read(m_out, bytes.data(), 32768, -1), 0));
    }

    const uint16_t m_serverPort;
    const Ostrel::COpenSSLAPI& m_api = Ostrel::OpenSSL();
    const Ostrel::OpenSSLPtr<Ostrel::SSL_CTX> m_context =
        Ostrel::Own(m_api.SSLTrans_CTX_new(m_api.m_fnDTLSv12ClientMethod(), nullptr), m_api.m_fnCTXFree);
    const Ostrel::OpenSSLPtr<Ostrel::SSL> m_ssl =
        Ostrel::Own(m_api.SSLTrans_new(m_context.get(), nullptr), m_api.m_fnSSLFree);
    Ostrel::BIO* const m_in = m_api.SSLTrans_bio_new(m_api.SSLTrans_bio_mem(nullptr), nullptr);
    Ostrel::BIO* const m_out = m_api.SSLTrans_bio_new(m_api.SSLTrans_bio_mem(nullptr), nullptr);
    int m_error = 0;
};

}  // namespace Testing
