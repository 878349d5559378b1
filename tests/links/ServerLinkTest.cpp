#include <atomic>
#include <list>
#include <thread>
#include <vector>

#include "runtime/Clock.h"
#include "tests/links/LinkFixture.h"

using namespace Ostrel;
using namespace Testing;

namespace {

struct Message {
    SERVER_LINK_MSG record;
    std::string data;
};

int SendTo(const SERVER_LINK_MSG& msg, std::string_view bytes)
{
    SERVER_LINK_SEND send = {};
    send.pData = BytesOf(bytes);
    send.dwDataLen = static_cast<DWORD>(bytes.size());
    send.socket = msg.socket;
    return CoreBase_ServerLinkSendData(msg.iLinkHandle, &send);
}

class TcpServerLink : public CoreFixture {
protected:
    static constexpr int kStream = 77;

    ServerLink::Handler Recorder()
    {
        return [this](SERVER_LINK_MSG& msg) {
            m_messages.Push({msg, std::string(reinterpret_cast<char*>(msg.pData), msg.dwDataLen)});
            msg.iStreamHandle = msg.dwMsgType == ENUM_LINK_MSG_NEW ? kStream : -5;
            return TRUE;
        };
    }

    Message Expect(DWORD type, DWORD status = 0)
    {
        const Message message = m_messages.Pop().value();
        EXPECT_EQ(message.record.dwMsgType, type);
        EXPECT_EQ(message.record.dwStatus, status);
        return message;
    }

    Mailbox<Message> m_messages;
};

TEST_F(TcpServerLink, ReportsAConnectionFromItsStartToItsClose)
{
    for (const char* address : {kLoopback, kLoopback6}) {
        SERVER_LINK_COND cond = {};
        cond.szIP = address;
        cond.dwSendMult = 65536;
        ServerLink server(Recorder(), cond);
        EXPECT_TRUE(Interim_CloseServerLink(server.handle));
        Socket peer = Socket::Connect(server.port, address);

        const SERVER_LINK_MSG opened = Expect(ENUM_LINK_MSG_NEW).record;
        EXPECT_EQ(opened.iLinkHandle, server.handle);
        EXPECT_EQ(opened.iStreamHandle, -1);
        int sendBuffer = 0;
        ZRT_GetBuffSize(opened.socket, &sendBuffer, nullptr);
        EXPECT_EQ(sendBuffer, 65536);

        peer.Send("ZQVT is data here");
        EXPECT_EQ(Expect(ENUM_LINK_MSG_DATA).data, "ZQVT is data here");
        EXPECT_EQ(SendTo(opened, "answer"), 6);
        EXPECT_EQ(peer.Receive(6), "answer");

        do {
            ZRT_AdvanceTimeTick(5000);
        } while (!WaitUntil([&] { return m_messages.Size() > 0; }, Duration(1000)));
        peer.Close();
        Expect(ENUM_LINK_MSG_DATA, 10);
        std::optional<Message> failure;
        while ((failure = m_messages.Pop()) && failure->record.dwStatus == 10) {
        }
        EXPECT_EQ(failure.value().record.dwStatus, 73u);
        const SERVER_LINK_MSG closed = Expect(ENUM_LINK_MSG_CLOSED, 73).record;
        EXPECT_EQ(closed.iStreamHandle, kStream);
        EXPECT_EQ(closed.iAcceptHandle, opened.iAcceptHandle);
    }
}

TEST_F(TcpServerLink, KeepsAResetSocketOpenThroughTheClosedMessageAndFailsSendsOnIt)
{
    if (!ResetsAreVisible()) {
        GTEST_SKIP() << "a reset cannot be told from a close here";
    }
    Mailbox<std::pair<int, DWORD>> results;
    ServerLink server([&](SERVER_LINK_MSG& msg) {
        if (msg.dwMsgType == ENUM_LINK_MSG_CLOSED) {
            ZRT_ADDR_T local;
            EXPECT_EQ(ZRT_GetAddrBySockFd(msg.socket, &local, nullptr), 0);
            const int sent = SendTo(msg, "late");
            results.Push({sent, LastError()});
        }
        return Recorder()(msg);
    });
    Socket peer = Socket::Connect(server.port);
    Expect(ENUM_LINK_MSG_NEW);
    peer.Reset();
    Expect(ENUM_LINK_MSG_DATA, 9);
    Expect(ENUM_LINK_MSG_CLOSED, 9);
    EXPECT_EQ(results.Pop(), std::pair(-1, 8u));
}

TEST_F(TcpServerLink, EndsAConnectionWhoseSlotIsReleased)
{
    ServerLink server([&](SERVER_LINK_MSG& msg) {
        if (msg.dwMsgType == ENUM_LINK_MSG_DATA) {
            CoreBase_ExitRecvThread(msg.iLinkHandle, msg.iAcceptHandle);
        }
        return Recorder()(msg);
    });
    const Socket peer = Socket::Connect(server.port);
    peer.Send("x");
    Expect(ENUM_LINK_MSG_NEW);
    Expect(ENUM_LINK_MSG_DATA);
    Expect(ENUM_LINK_MSG_CLOSED);
    EXPECT_TRUE(peer.WaitForClose());

    Interim_ExitRecvThread(server.handle, 20480);
    EXPECT_EQ(LastError(), 17u);
}

TEST_F(TcpServerLink, StripsACommandHeadHoweverItIsSplit)
{
    const auto head = [](char length) {
        return "ZQVT" + std::string(8, '.') + length + std::string(19, '.') + "twelve bytes" + std::string(8, '.');
    };
    const std::string good = head(52);
    const std::string none(12, '\0');
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string data;
        std::string token;
        DWORD status;
    } cases[] = {
        {"whole", {good + "body"}, "body", "twelve bytes", 73},
        {"split in the magic", {"Z", "QV", good.substr(3) + "body"}, "body", "twelve bytes", 73},
        {"split before its last byte", {good.substr(0, 51), good.substr(51), "body"}, "body", "twelve bytes", 73},
        {"only the first head", {good, good}, good, "twelve bytes", 73},
        {"announced longer", {head(60) + "body"}, "body", "twelve bytes", 73},
        {"announced too short", {head(51) + "body"}, "", none, 0},
        {"cut off", {good.substr(0, 30)}, "", none, 73},
        {"no head", {"GET /" + std::string(60, 'x')}, "GET /" + std::string(60, 'x'), none, 73},
        {"begins like the magic", {"ZQ", "V", "x and more"}, "ZQVx and more", none, 73},
        {"ends within the magic", {"ZQV"}, "ZQV", none, 73},
    };
    SERVER_LINK_COND cond = {};
    cond.bCheckHead = TRUE;
    ServerLink server(Recorder(), cond);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Socket peer = Socket::Connect(server.port);
        Expect(ENUM_LINK_MSG_NEW);
        for (const std::string& piece : c.pieces) {
            peer.Send(piece);
            ZRT_Sleep(15);  // makes separate receives likely; the outcome is the same without
        }
        peer.ShutdownSend();

        std::string data;
        Message message;
        while ((message = m_messages.Pop().value()).record.dwMsgType == ENUM_LINK_MSG_DATA) {
            data += message.data;
        }
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(std::string(message.record.byHead, message.record.byHead + 12), c.token);
        EXPECT_EQ(message.record.dwStatus, c.status);
    }
}

TEST_F(TcpServerLink, AcceptOnlyHandsTheSocketOverUnread)
{
    ServerLink server(Recorder(), ServerLink::AcceptOnly());
    const Socket peers[] = {Socket::Connect(server.port), Socket::Connect(server.port)};
    const SERVER_LINK_MSG opened[] = {Expect(ENUM_LINK_MSG_NEW).record, Expect(ENUM_LINK_MSG_NEW).record};
    peers[0].Send("hello");
    peers[1].Send("hello");
    server.Destroy();

    for (const SERVER_LINK_MSG& msg : opened) {
        EXPECT_EQ(msg.iAcceptHandle, 0);
        EXPECT_EQ(Receive(CreateLink(AcceptedCond(msg.socket)), 5), Received{"hello"});
    }
    EXPECT_EQ(m_messages.Size(), 0u);
}

TEST_F(TcpServerLink, PausesAcceptingOnceAndStopCutsThePauseShort)
{
    ServerLink server(Recorder(), ServerLink::AcceptOnly());
    std::vector<Socket> peers;
    // A listen thread that is waiting already pauses only after the next connection, so it takes two to see a pause.
    const auto setWaitAndConnectTwice = [&](DWORD size) {
        int wait = kForever;
        EXPECT_EQ(Interim_SetInfo(server.handle, 0, SERVER_LINK_SET_ACCEPT_WAIT, &wait, size), 0);
        peers.push_back(Socket::Connect(server.port));
        peers.push_back(Socket::Connect(server.port));
    };
    const auto allAccepted = [&] { return m_messages.Size() == peers.size(); };

    setWaitAndConnectTwice(4);
    EXPECT_FALSE(WaitUntil(allAccepted, Duration(200)));
    EXPECT_TRUE(WaitUntil([&] {
        ZRT_AdvanceTimeTick(kForever);
        return allAccepted();
    }));
    setWaitAndConnectTwice(3);
    EXPECT_TRUE(WaitUntil(allAccepted));
    setWaitAndConnectTwice(4);
    EXPECT_FALSE(WaitUntil(allAccepted, Duration(200)));

    server.Destroy();
    while (const auto message = m_messages.Pop(Duration(0))) {
        ZRT_CloseSocket(message->record.socket);
    }
}

TEST_F(TcpServerLink, DestructionClosesConnectionsThatNoThreadIsFreeFor)
{
    Core().Settings().dwServerLinkThreadNum = 2;
    Core().Settings().dwRecvTimeout = kForever;
    ServerLink busy(Recorder());
    const Socket holders[] = {Socket::Connect(busy.port), Socket::Connect(busy.port)};
    Expect(ENUM_LINK_MSG_NEW);
    Expect(ENUM_LINK_MSG_NEW);

    ServerLink starved(Recorder());
    const Socket waiting = Socket::Connect(starved.port);
    EXPECT_FALSE(waiting.Readable(Duration(100)));
    starved.Destroy();
    EXPECT_TRUE(waiting.WaitForClose());
    EXPECT_EQ(m_messages.Size(), 0u);

    busy.Destroy();
    ASSERT_EQ(m_messages.Size(), 2u);
    Expect(ENUM_LINK_MSG_CLOSED);
    Expect(ENUM_LINK_MSG_CLOSED);
}

TEST_F(TcpServerLink, DestructionWaitsForEveryAcceptOnlyCallback)
{
    std::atomic<int> inside{0};
    std::atomic<int> entered{0};
    ServerLink server(
        [&](SERVER_LINK_MSG& msg) {
            ++inside;
            // The first outlasts the second, and the start of the destruction.
            if (++entered == 1) {
                EXPECT_TRUE(WaitUntil([&] { return Interim_SetInfo(msg.iLinkHandle, 0, 0, nullptr, 0) == -1; }));
                ZRT_Sleep(100);
            }
            --inside;
            return FALSE;
        },
        ServerLink::AcceptOnly());
    const Socket peers[] = {Socket::Connect(server.port), Socket::Connect(server.port)};
    ASSERT_TRUE(WaitUntil([&] { return entered == 2; }));
    server.Destroy();
    EXPECT_EQ(inside, 0);
}

TEST_F(TcpServerLink, CanBeDestroyedFromItsOwnCallback)
{
    Mailbox<BOOL> destroyed;
    ServerLink server([&](SERVER_LINK_MSG& msg) {
        if (msg.dwMsgType != ENUM_LINK_MSG_DATA || msg.dwStatus != 0) {
            return Recorder()(msg);
        }
        destroyed.Push(Interim_DestroyServerLink(msg.iLinkHandle));
        return TRUE;
    });
    const Socket peers[] = {Socket::Connect(server.port), Socket::Connect(server.port)};
    Expect(ENUM_LINK_MSG_NEW);
    Expect(ENUM_LINK_MSG_NEW);
    peers[0].Send("stop");
    EXPECT_EQ(destroyed.Pop(), TRUE);
    EXPECT_TRUE(peers[0].WaitForClose());
    EXPECT_TRUE(peers[1].WaitForClose());
    Expect(ENUM_LINK_MSG_CLOSED);
    EXPECT_EQ(m_messages.Size(), 0u);
}

TEST_F(TcpServerLink, RefusesWhatItCannotStartAndHandlesItDoesNotKnow)
{
    const struct {
        BYTE transport;
        const char* address;
        DWORD error;
    } cases[] = {{2, kLoopback, 41}, {26, kLoopback, 41}, {0, "no address", 17}, {0, "192.0.2.1", 72}};
    for (const auto& c : cases) {
        SERVER_LINK_COND cond = {};
        cond.byProType = c.transport;
        cond.szIP = c.address;
        EXPECT_EQ(CoreBase_CreateServerLink(&cond), -1);
        EXPECT_EQ(LastError(), c.error) << c.address;
    }
    for (const int handle : {-1, 0, 20480}) {
        const SERVER_LINK_SEND send = {};
        EXPECT_EQ(Interim_ServerLinkSendData(handle, &send), -1);
        EXPECT_EQ(Interim_SetInfo(handle, 0, 9, nullptr, 0), -1);
        EXPECT_FALSE(Interim_CloseServerLink(handle));
        EXPECT_FALSE(Interim_DestroyServerLink(handle));
    }
}

// Callbacks that use the factory, in a storm of connections, while first one server link and then the core goes.
TEST(TcpServerLinkStorm, EveryStopReturnsAndEveryConnectionIsClosedOnce)
{
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    const auto handler = [&](SERVER_LINK_MSG& msg) {
        SendTo(msg, "x");
        Interim_SetInfo(msg.iLinkHandle, msg.iAcceptHandle, 0, nullptr, 0);
        if (msg.dwMsgType == ENUM_LINK_MSG_CLOSED) {
            CoreBase_ExitRecvThread(msg.iLinkHandle, msg.iAcceptHandle);
            ++closed;
        }
        opened += msg.dwMsgType == ENUM_LINK_MSG_NEW;
        return TRUE;
    };
    size_t descriptors = 0;
    for (int round = 0; round < 3; ++round) {
        auto core = std::make_unique<RunningCore>();
        ServerLink servers[] = {ServerLink(handler), ServerLink(handler)};
        std::atomic<bool> over{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < 4; ++i) {
            clients.emplace_back([&, port = servers[i % 2].port] {
                for (std::list<Socket> held; !over; ZRT_Sleep(1)) {
                    held.push_back(Socket::Connect(port));
                    held.back().Send("data");
                    if (held.size() > 8) {
                        held.pop_front();
                    }
                }
            });
        }
        EXPECT_TRUE(WaitUntil([&, before = opened.load()] { return opened > before + 100; }));
        servers[0].Destroy();
        core.reset();
        over = true;
        for (std::thread& client : clients) {
            client.join();
        }
        EXPECT_EQ(opened, closed);
        descriptors = round == 0 ? DescriptorCount() : descriptors;
    }
    if (!OnWindows()) {
        EXPECT_LE(DescriptorCount(), descriptors + 4);  // the reservations of the later rounds' ports
    }
}

}  // namespace
