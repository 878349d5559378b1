#include <functional>
#include <future>

#include "tests/rudp/RudpFixture.h"
#include "tests/rudp/RudpPeer.h"

namespace Ostrel {
namespace {

using namespace Testing;

class KRUDPInterface : public RudpFixture {
protected:
    const uint16_t port = FreePort();
    Recorder events;
    RudpObject server{ENUM_KRUDP_TYPE_SESSION, ENUM_KRUDP_MODE_SERVER};
};

TEST_F(KRUDPInterface, FailsWithTheDocumentedErrors)
{
    ASSERT_TRUE(server.Listen(port, Recorder::Callback, &events));
    const RudpObject second(ENUM_KRUDP_TYPE_SESSION, ENUM_KRUDP_MODE_SERVER);
    const RudpObject clientLink(ENUM_KRUDP_TYPE_LINK, ENUM_KRUDP_MODE_CLIENT);
    RudpPeer peer(port);
    peer.Connect();
    const int session = peer.remoteId;
    constexpr int kFree = 700;
    constexpr DWORD kUntouched = 9999;
    const auto taken = SockAddr(port);
    const auto nonsense = SockAddr(port, "no address");
    int size = 0;
    const auto create = [](int af, int type, int mode) {
        const KRUDP_LINK_NEW cond{af, type, mode, {}, 0};
        return COM_KRUDP_Create(&cond);
    };

    const struct {
        const char* name;
        std::function<int()> call;
        int result;
        DWORD error;
    } cases[] = {
        {"no condition", [] { return COM_KRUDP_Create(nullptr); }, -1, 17},
        {"mode", [&] { return create(2, 0, 2); }, -1, 17},
        {"type", [&] { return create(2, 2, 0); }, -1, 17},
        {"endpoint family", [&] { return create(999, 0, 0); }, -1, 41},
        {"link family", [&] { return create(999, 1, 1); }, -1, 41},
        {"bind range", [&] { return COM_KRUDP_Bind(20480, &taken); }, 0, 17},
        {"bind null", [&] { return COM_KRUDP_Bind(second.Handle(), nullptr); }, 0, 17},
        {"bind taken", [&] { return COM_KRUDP_Bind(second.Handle(), &taken); }, 0, 72},
        {"bind nonsense", [&] { return COM_KRUDP_Bind(clientLink.Handle(), &nonsense); }, 0, 72},
        {"bind session", [&] { return COM_KRUDP_Bind(session, &taken); }, 0, 72},
        {"listen twice", [&] { return COM_KRUDP_Listen(server.Handle(), &events, Recorder::Callback); }, 0, 75},
        {"listen null", [&] { return COM_KRUDP_Listen(second.Handle(), &events, nullptr); }, 0, 75},
        {"listen client", [&] { return COM_KRUDP_Listen(clientLink.Handle(), &events, Recorder::Callback); }, 0, 75},
        {"listen free", [&] { return COM_KRUDP_Listen(kFree, &events, Recorder::Callback); }, 0, 75},
        {"close range", [] { return COM_KRUDP_Close(-1); }, 0, 17},
        {"close free", [&] { return COM_KRUDP_Close(kFree); }, 0, 12},
        {"send range", [] { return SendOn(20480, "x"); }, -1, 17},
        {"send free", [&] { return SendOn(kFree, "x"); }, -1, 12},
        {"send nothing", [&] { return SendOn(session, ""); }, -1, 8},
        {"send nowhere", [&] { return server.Send("x"); }, 0, kUntouched},
        {"send unconnected", [&] { return clientLink.Send("x"); }, 0, kUntouched},
        {"shut how", [&] { return COM_KRUDP_ShutDown(server.Handle(), 3); }, 0, 17},
        {"shut free", [&] { return COM_KRUDP_ShutDown(kFree, 2); }, 0, 17},
        {"size session", [&] { return COM_KRUDP_SetSockBuffSize(session, 1, 1); }, 0, kUntouched},
        {"size free", [&] { return COM_KRUDP_SetSockBuffSize(kFree, 1, 1); }, 0, 17},
        {"get size", [&] { return COM_KRUDP_GetSockBuffSize(session, &size, &size); }, 0, 17},
        {"callback range", [] { return COM_KRUDP_SetRecvFun(-5, nullptr, nullptr); }, 0, kUntouched},
        {"callback link", [&] { return COM_KRUDP_SetRecvFun(clientLink.Handle(), nullptr, nullptr); }, 0, 17},
        {"reuse", [&] { return COM_KRUDP_SetReuseAddr(session, TRUE); }, 0, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRUDP_SetLastError(kUntouched);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(LastError(), c.error);
    }
    EXPECT_EQ(ObjectCount(), 4u);
}

TEST_F(KRUDPInterface, SetsUpTheSocketAndShutsItDownAfterAFin)
{
    EXPECT_TRUE(COM_KRUDP_SetReuseAddr(server.Handle(), TRUE));
    EXPECT_TRUE(COM_KRUDP_SetSockBuffSize(server.Handle(), 0, 65536));
    EXPECT_TRUE(COM_KRUDP_SetSockBuffSize(server.Handle(), 0, 0));
    int send = 0;
    int receive = 0;
    EXPECT_TRUE(COM_KRUDP_GetSockBuffSize(server.Handle(), &send, &receive));
    EXPECT_EQ(send, 32768);
    EXPECT_EQ(receive, 65536);

    ASSERT_TRUE(server.Listen(port, Recorder::Callback, &events));
    RudpPeer peer(port);
    peer.Connect();
    EXPECT_TRUE(COM_KRUDP_ShutDown(server.Handle(), -1));
    EXPECT_EQ(peer.Receive(), peer.TheirControl(RudpPeer::kFin));
    EXPECT_TRUE(server.Close());
}

TEST_F(KRUDPInterface, ReadsPlainDatagramsAndAcceptsASessionWithoutACallback)
{
    const auto addr = SockAddr(port);
    ASSERT_TRUE(COM_KRUDP_Bind(server.Handle(), &addr));
    RudpPeer peer(port);
    peer.Send("plain");
    EXPECT_EQ(server.Receive(), "plain");

    auto received = std::async(std::launch::async, [&] { return server.Receive(); });
    peer.Connect();
    peer.Write("reliable");
    EXPECT_EQ(received.get(), "reliable");
}

TEST_F(KRUDPInterface, ClosingEndsTheCallsThatWaitOnTheObject)
{
    ASSERT_TRUE(server.Listen(port, Recorder::Callback, &events));
    const Socket silent = Socket::Udp();
    const auto nobody = SockAddr(silent.Port());
    const auto connect = [&](CKRUdpBase& object) { object.ConnectRemote(&nobody, 600000); };
    const auto read = [](CKRUdpBase& object) {
        BYTE byte = 0;
        ZRT_ADDR_T from{};
        object.RecvFrom(&byte, 1, &from, ZRT_INFINITE);
    };
    const struct {
        int type;
        bool connected;
        std::function<void(CKRUdpBase&)> call;
    } cases[] = {
        {ENUM_KRUDP_TYPE_SESSION, false, connect}, {ENUM_KRUDP_TYPE_SESSION, false, read},
        {ENUM_KRUDP_TYPE_SESSION, true, read},     {ENUM_KRUDP_TYPE_LINK, false, connect},
        {ENUM_KRUDP_TYPE_LINK, false, read},
    };
    for (const auto& c : cases) {
        RudpObject client(c.type, ENUM_KRUDP_MODE_CLIENT);
        ASSERT_TRUE(!c.connected || client.Connect(port));
        Mailbox<bool> entered;
        const auto waiting = std::async(std::launch::async, [&, handle = client.Handle()] {
            const CRWGuard guard(handle);
            entered.Push(true);
            c.call(*guard.As());
        });
        ASSERT_TRUE(entered.Pop());
        EXPECT_TRUE(client.Close());
    }
    EXPECT_EQ(ObjectCount(), 2u);
}

}  // namespace
}  // namespace Ostrel
