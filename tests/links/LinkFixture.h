#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "src/Base/Transmit/LinkBase.h"
#include "src/Base/Transmit/LinkInterface.h"
#include "src/Base/Transmit/LongLinkPrivate.h"
#include "src/Base/Transmit/ServerLinkInterface.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/Socket.h"
#include "tests/support/Wait.h"

namespace Testing {

// Long enough that a call which returns within the test's life did not wait it out.
constexpr DWORD kForever = 600000;

// Wine shows most resets as an orderly close.
inline bool ResetsAreVisible()
{
    return !OnWindows();
}

struct LinkDeleter {
    void operator()(Ostrel::CLinkBase* pLink) const { Ostrel::CoreBase_DestroyLink(pLink); }
};
using LinkPtr = std::unique_ptr<Ostrel::CLinkBase, LinkDeleter>;

inline Ostrel::LINK_CREATE_COND ClientCond(uint16_t port, DWORD type = Ostrel::ENUM_LINK_TCP,
                                           const char* address = kLoopback)
{
    Ostrel::LINK_CREATE_COND cond = {};
    cond.pServerIP = address;
    cond.wServerPort = port;
    cond.enumLinkType = type;
    cond.dwConnectTimeout = cond.dwRecvTimeout = cond.dwSendTimeout = static_cast<DWORD>(kPatience.count());
    return cond;
}

inline Ostrel::LINK_CREATE_COND AcceptedCond(intptr_t socket, DWORD type = Ostrel::ENUM_LINK_TCP)
{
    Ostrel::LINK_CREATE_COND cond = ClientCond(0, type, nullptr);
    cond.dwServerMode = Ostrel::ENUM_SERVER_TCP;
    cond.socket = static_cast<ZRT_SOCKET>(socket);
    return cond;
}

inline LinkPtr CreateLink(const Ostrel::LINK_CREATE_COND& cond)
{
    return LinkPtr(Ostrel::CoreBase_CreateLinkEx(&cond, TRUE, nullptr));
}

inline const BYTE* BytesOf(std::string_view bytes)
{
    return reinterpret_cast<const BYTE*>(bytes.data());
}

inline bool Send(const LinkPtr& link, std::string_view bytes)
{
    const int size = static_cast<int>(bytes.size());
    return Ostrel::CoreBase_SendDataByLink(link.get(), BytesOf(bytes), size, 0) == size;
}

inline bool Send(Ostrel::CLongLinkPrivate& link, std::string_view bytes)
{
    const Ostrel::LINK_SEND_BUF send = {BytesOf(bytes), 0, static_cast<int>(bytes.size())};
    return link.SendData(&send, 0) == send.iLen;
}

// What a receive or a callback brought.
struct Received {
    std::string bytes;
    DWORD status = 0;

    bool operator==(const Received& other) const { return bytes == other.bytes && status == other.status; }
    friend std::ostream& operator<<(std::ostream& out, const Received& received)
    {
        return out << "status " << received.status << " with "
                   << ::testing::PrintToString(received.bytes.substr(0, 80));
    }
};

// Also checks that the call fails exactly when its status is neither 0 nor a time-out.
inline Received Receive(const LinkPtr& link, size_t size, DWORD timeout = 0, BOOL returnOnData = FALSE)
{
    std::string bytes(size, '\0');
    DWORD count = 0;
    const Ostrel::LINK_RECV_PARAM param = {returnOnData, 0, timeout, {}};
    const BOOL ok = Ostrel::CoreBase_RecvDataByLinkWithTimeout(link.get(), reinterpret_cast<BYTE*>(bytes.data()),
                                                               static_cast<DWORD>(size), &count, &param);
    const DWORD status = Ostrel::CoreBase_GetLastError();
    EXPECT_EQ(ok != FALSE, status == 0 || status == 10) << status;
    return {bytes.substr(0, count), status};
}

// A long link whose deliveries go to a function.
class Session {
public:
    using Handler = std::function<BOOL(const Received&)>;

    ~Session() { link.Stop(); }

    bool Prepare(const Ostrel::LINK_CREATE_COND& cond, bool async, Handler handler)
    {
        m_handler = std::move(handler);
        return link.CreateGeneralLink(&cond, async) && link.StartRecvThread(Deliver, this, 32768);
    }

    bool Start(const Ostrel::LINK_CREATE_COND& cond, bool async, Handler handler)
    {
        return Prepare(cond, async, std::move(handler)) && link.ResumeRecvThread(TRUE);
    }

    Ostrel::CLongLinkPrivate link;

private:
    static BOOL Deliver(void* pThis, BYTE* pBuf, DWORD dwLen, DWORD dwStatus)
    {
        const DWORD systemError = ZRT_GetSystemLastError();
        const Handler handler = static_cast<Session*>(pThis)->m_handler;  // it may destroy the session
        const Received received{dwLen > 0 ? std::string(reinterpret_cast<char*>(pBuf), dwLen) : "", dwStatus};
        ZRT_SetSystemLastError(systemError);
        return handler(received);
    }

    Handler m_handler;
};

// A server link on a free loopback port, whose messages go to a function.
class ServerLink {
public:
    using Handler = std::function<BOOL(Ostrel::SERVER_LINK_MSG&)>;

    explicit ServerLink(Handler handler, Ostrel::SERVER_LINK_COND cond = {}) : m_handler(std::move(handler))
    {
        cond.szIP = cond.szIP ? cond.szIP : kLoopback;
        cond.wPort = port;
        cond.pUserData = this;
        cond.fnCB = [](void* pThis, Ostrel::SERVER_LINK_MSG* pMsg) {
            return static_cast<ServerLink*>(pThis)->m_handler(*pMsg);
        };
        handle = Ostrel::CoreBase_CreateServerLink(&cond);
        EXPECT_GE(handle, 0);
    }
    ~ServerLink() { Destroy(); }

    static Ostrel::SERVER_LINK_COND AcceptOnly()
    {
        Ostrel::SERVER_LINK_COND cond = {};
        cond.byManagerMode = 1;
        return cond;
    }

    void Destroy() { Ostrel::CoreBase_DestroyServerLink(std::exchange(handle, -1)); }

    const uint16_t port = FreePort();
    int handle = -1;

private:
    const Handler m_handler;
};

}  // namespace Testing
