#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Socket.h"
#include "tests/support/Wait.h"

// A scripted HTTP/1.1 server. It uses nothing of the library, so any suite may include it.
namespace Testing {

struct BackEndRequest {
    int connection = -1;  // counted from 0, in the order of their accepts
    std::string head;     // with its blank line
    std::string body;     // shorter than announced when the client gave up

    std::string Line() const { return head.substr(0, head.find("\r\n")); }
    std::string Method() const { return head.substr(0, head.find(' ')); }
    std::string Target() const { return Between(head, " ", " HTTP/1.1\r\n"); }
    std::string Header(const std::string& name) const { return Between(head, "\r\n" + name + ": ", "\r\n"); }
    bool Has(const std::string& name) const { return head.find("\r\n" + name + ":") != std::string::npos; }

    static std::string Between(const std::string& text, const std::string& start, const std::string& end)
    {
        const size_t at = text.find(start);
        const size_t from = at + start.size();
        return at == std::string::npos ? "" : text.substr(from, text.find(end, from) - from);
    }
};

// What the back-end does about a request. No bytes and no close make it hang.
struct BackEndReply {
    BackEndReply(std::string text = {}, bool thenClose = false) : bytes(std::move(text)), close(thenClose) {}
    BackEndReply(const char* text, bool thenClose = false) : bytes(text), close(thenClose) {}

    std::string bytes;
    bool close;
};

// Each of the header lines ends in CR LF.
inline std::string HttpReply(int status, const std::string& body = {}, const std::string& headers = {})
{
    return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Serves each connection on a thread of its own, so the script may run on several at once.
class HttpBackEnd {
public:
    using Script = std::function<BackEndReply(const BackEndRequest&)>;

    explicit HttpBackEnd(Script script = Always(HttpReply(200)), const std::string& address = kLoopback)
        : m_address(address), m_script(std::move(script)), m_listener(Socket::Listen(0, address))
    {
        m_acceptor = std::thread([this] { AcceptAll(); });
    }
    HttpBackEnd(const HttpBackEnd&) = delete;
    HttpBackEnd& operator=(const HttpBackEnd&) = delete;
    ~HttpBackEnd()
    {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& thread : m_servers) {
            thread.join();
        }
    }

    static Script Always(BackEndReply reply)
    {
        return [reply](const BackEndRequest&) { return reply; };
    }

    // For the requests from now on.
    void SetScript(Script script)
    {
        const std::lock_guard lock(m_mutex);
        m_script = std::move(script);
    }
    void Answer(BackEndReply reply) { SetScript(Always(std::move(reply))); }

    bool IsListening() const { return static_cast<bool>(m_listener); }
    uint16_t Port() const { return m_listener.Port(); }
    std::string HostPart() const
    {
        return (m_address == kLoopback6 ? "[" + m_address + "]" : m_address) + ":" + std::to_string(Port());
    }
    std::string Url(const std::string& target = "/") const { return "http://" + HostPart() + target; }

    // A request is here before its reply is sent. Its connection is -1 when none came.
    BackEndRequest Next(Duration limit = kPatience) { return m_requests.Pop(limit).value_or(BackEndRequest{}); }
    size_t Waiting() const { return m_requests.Size(); }
    int Connections() const { return m_connections; }

private:
    static constexpr Duration kPoll{20};

    void AcceptAll()
    {
        while (!m_stop && m_listener) {
            if (Socket socket = m_listener.Accept(kPoll)) {
                m_servers.emplace_back(
                    [this, socket = std::move(socket), number = m_connections++] { Serve(socket, number); });
            }
        }
    }

    bool ReadMore(const Socket& socket, std::string& bytes) const
    {
        while (!socket.Readable(kPoll)) {
            if (m_stop) {
                return false;
            }
        }
        const std::string more = socket.ReceiveSome();
        bytes += more;
        return !more.empty();
    }

    void Serve(const Socket& socket, int number)
    {
        for (std::string held;;) {
            while (held.find("\r\n\r\n") == std::string::npos) {
                if (!ReadMore(socket, held)) {
                    return;
                }
            }
            BackEndRequest request = {number, held.substr(0, held.find("\r\n\r\n") + 4), {}};
            const size_t end = request.head.size() + std::stoull("0" + request.Header("Content-Length"));
            while (held.size() < end && ReadMore(socket, held)) {
            }
            const bool complete = held.size() >= end;
            request.body = held.substr(request.head.size(), end - request.head.size());
            held.erase(0, end);
            m_requests.Push(request);
            if (!complete) {
                return;
            }

            const BackEndReply reply = CurrentScript()(request);
            if (!socket.Send(reply.bytes) || reply.close) {
                return;
            }
        }
    }

    Script CurrentScript()
    {
        const std::lock_guard lock(m_mutex);
        return m_script;
    }

    const std::string m_address;
    std::mutex m_mutex;  // guards m_script
    Script m_script;
    const Socket m_listener;
    Mailbox<BackEndRequest> m_requests;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_servers;  // the acceptor's, until it is joined
    std::thread m_acceptor;
};

}  // namespace Testing
