#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <string_view>

#include "tests/links/LinkFixture.h"

namespace Testing {

constexpr std::string_view kAlpnH2 = "\x02h2";
constexpr std::string_view kAlpnHttp11 = "\x08http/1.1";
constexpr std::string_view kAlpnBoth = "\x02h2\x08http/1.1";

inline void SetAlpn(Ostrel::LINK_CREATE_COND& cond, std::string_view list)
{
    cond.struExtParam.pAlpnProto = BytesOf(list);
    cond.struExtParam.dwAlpnProtoLen = static_cast<DWORD>(list.size());
}

// The files of one side. They have to outlive the creation of its link.
struct Identity {
    explicit Identity(const std::string& name, const std::string& trusted = "ca")
        : certificate(CertificateFile(name)), key(KeyFile(name)), ca(CertificateFile(trusted))
    {}

    void ApplyTo(Ostrel::LINK_CREATE_COND& cond, BYTE verifyMode) const
    {
        cond.struExtParam.byVerifyMode = verifyMode;
        cond.struExtParam.pUserCertificateFile = certificate.c_str();
        cond.struExtParam.pUserPrivateKeyFile = key.c_str();
        cond.struExtParam.pCACertificateFile = ca.c_str();
    }

    std::string certificate, key, ca;
};

inline DWORD AlpnSelected(Ostrel::CLinkBase* pLink)
{
    DWORD selected = 99;
    Ostrel::Link_GetLinkParam(pLink, Ostrel::GET_LINK_PARAM_ALPN_SELECTED, nullptr, 0, &selected, sizeof(selected));
    return selected;
}

// An accept-only server link that prefers "h2" and gives each connection a TLS long link. That greets with a digit, its
// ALPN result, and then echoes.
class TlsEchoServer {
public:
    Identity identity{"server"};
    std::atomic<BYTE> verifyMode{0};
    std::atomic<bool> syncSend{false};

    Mailbox<DWORD> refusals;  // the last error of each failed creation
    Mailbox<DWORD> endings;   // each status other than data
    std::atomic<int> offered{0};

    uint16_t Port() const { return m_server.port; }
    void StopListening() { m_server.Destroy(); }

private:
    BOOL Accept(const Ostrel::SERVER_LINK_MSG& msg)
    {
        ++offered;
        Ostrel::LINK_CREATE_COND cond = AcceptedCond(msg.socket, Ostrel::ENUM_LINK_SSL);
        cond.dwRecvTimeout = kForever;
        cond.struExtParam.byLinkMode = Ostrel::LINK_MODE_SESSION;
        cond.struExtParam.bySyncSend = syncSend;
        identity.ApplyTo(cond, verifyMode);
        SetAlpn(cond, kAlpnH2);

        std::unique_lock lock(m_mutex);
        Session& session = m_sessions.emplace_back();
        lock.unlock();
        const auto echo = [this, &session](const Received& received) -> BOOL {
            if (received.status != 0) {
                endings.Push(received.status);
            }
            return received.status == 0 && Send(session.link, received.bytes);
        };
        if (!session.Prepare(cond, true, echo)) {
            refusals.Push(Ostrel::CoreBase_GetLastError());
            return FALSE;
        }
        Send(session.link, std::to_string(AlpnSelected(session.link.GetLink())));
        session.link.ResumeRecvThread(TRUE);
        return TRUE;
    }

    std::mutex m_mutex;
    std::list<Session> m_sessions;
    ServerLink m_server{[this](Ostrel::SERVER_LINK_MSG& msg) { return Accept(msg); }, ServerLink::AcceptOnly()};
};

}  // namespace Testing
