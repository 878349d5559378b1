#include <atomic>
#include <future>
#include <vector>

#include "tests/links/LinkFixture.h"
#include "tests/support/Bytes.h"

using namespace Ostrel;
using namespace Testing;

namespace {

class LongLink : public CoreFixture {
protected:
    // The record of a connection from m_peer, as a server link would hand it over.
    LINK_CREATE_COND Accepted()
    {
        m_peer = Socket::Connect(m_listener.Port());
        LINK_CREATE_COND cond = AcceptedCond(m_listener.Accept().Release());
        cond.dwRecvTimeout = kForever;
        return cond;
    }

    LINK_CREATE_COND AcceptedSession(DWORD closeAckWait)
    {
        LINK_CREATE_COND cond = Accepted();
        cond.struExtParam.byLinkMode = LINK_MODE_SESSION;
        cond.struExtParam.bySyncSend = 1;
        cond.struExtParam.dwCloseAckWait = closeAckWait;
        return cond;
    }

    Session::Handler Recorder()
    {
        return [this](const Received& received) {
            m_systemError = ZRT_GetSystemLastError();
            m_received.Push(received);
            return received.status == 0;
        };
    }

    const Socket m_listener = Socket::Listen();
    Socket m_peer;
    Mailbox<Received> m_received;
    std::atomic<DWORD> m_systemError{0};
};

// What holds for the asynchronous queue and for a receive thread alike.
class EitherLongLink : public LongLink, public ::testing::WithParamInterface<bool> {
protected:
    const bool m_async = GetParam();
};
INSTANTIATE_TEST_SUITE_P(Delivery, EitherLongLink, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Queue" : "Thread"; });

TEST_P(EitherLongLink, DeliversOnceResumedAndTellsACloseFromAReset)
{
    for (const bool reset : {false, ResetsAreVisible()}) {
        SCOPED_TRACE(reset);
        Session session;
        ASSERT_TRUE(session.Prepare(Accepted(), m_async, Recorder()));
        m_peer.Send("early");
        EXPECT_FALSE(m_received.Pop(Duration(50)));
        ASSERT_TRUE(session.link.ResumeRecvThread(TRUE));
        EXPECT_EQ(m_received.Pop(), Received{"early"});

        reset ? m_peer.Reset() : m_peer.Close();
        EXPECT_EQ(m_received.Pop(), (Received{"", reset == m_async ? 73u : 9u}));
        EXPECT_EQ(m_systemError, reset ? ZRT_ECONNRESET : 0);
        EXPECT_TRUE(session.link.Stop());
        EXPECT_FALSE(session.link.HasCreateLink());
        EXPECT_EQ(m_received.Size(), 0u);
    }
}

TEST_P(EitherLongLink, EchoesMegabytesIntact)
{
    const std::string data = RandomBytes(4 << 20);
    for (const bool syncSend : {false, true}) {
        Session session;
        ASSERT_TRUE(session.Start(syncSend ? AcceptedSession(0) : Accepted(), m_async, [&](const Received& received) {
            return received.status == 0 && Send(session.link, received.bytes);
        }));
        auto sent = std::async(std::launch::async, [&] { return m_peer.Send(data); });
        EXPECT_TRUE(m_peer.Receive(data.size()) == data) << syncSend;
    }
}

TEST_P(EitherLongLink, StopWaitsForARunningCallbackAndLeavesItsBufferAlone)
{
    struct Probe {
        std::atomic<bool> entered{false};
        std::atomic<bool> intact{false};
        const Socket* pPeer;
    } probe;
    probe.pPeer = &m_peer;
    const auto callback = [](void* pUser, BYTE* pBuf, DWORD dwLen, DWORD) -> BOOL {
        Probe& seen = *static_cast<Probe*>(pUser);
        seen.entered = true;
        EXPECT_TRUE(seen.pPeer->WaitForClose());
        ZRT_Sleep(50);
        seen.intact = std::string(pBuf, pBuf + dwLen) == "picture";
        return TRUE;
    };
    CLongLinkPrivate link;
    const LINK_CREATE_COND cond = Accepted();
    ASSERT_TRUE(link.CreateGeneralLink(&cond, m_async) && link.StartRecvThread(callback, &probe, 32768) &&
                link.ResumeRecvThread(TRUE));
    m_peer.Send("picture");
    ASSERT_TRUE(WaitUntil([&] { return probe.entered.load(); }));
    link.Stop();
    EXPECT_TRUE(probe.intact);
}

TEST_P(EitherLongLink, StopsSilentlyBeforeAndAfterItIsResumedAndStartsAgain)
{
    Session session;
    for (const bool resume : {false, true}) {
        ASSERT_TRUE(session.Prepare(Accepted(), m_async, Recorder()));
        if (resume) {
            session.link.ResumeRecvThread(TRUE);
        }
        m_peer.Send("data");
        if (resume) {
            EXPECT_EQ(m_received.Pop(), Received{"data"});
        }
        session.link.Stop();
        EXPECT_TRUE(m_peer.WaitForClose());
        EXPECT_EQ(m_received.Size(), 0u);
        EXPECT_FALSE(Send(session.link, "late"));
    }
}

TEST_P(EitherLongLink, ClosingWaitsForThePeersAcknowledgementUnlessForced)
{
    enum Ending { kAcknowledged, kPeerCloses, kForced };
    for (const Ending ending : {kAcknowledged, kPeerCloses, kForced}) {
        SCOPED_TRACE(ending);
        Session session;
        ASSERT_TRUE(session.Start(AcceptedSession(kForever), m_async, Recorder()));
        if (ending == kForced) {
            session.link.SetLinkForceClose();
        }
        auto stopped = std::async(std::launch::async, [&] { session.link.Stop(); });
        if (ending != kForced) {
            EXPECT_FALSE(m_peer.Readable(Duration(100)));
        }
        while (stopped.wait_for(Duration(20)) != std::future_status::ready) {
            ending == kAcknowledged ? void(m_peer.Send("ok")) : m_peer.ShutdownSend();
        }
    }
}

TEST_P(EitherLongLink, GivesItsSocketBackOpen)
{
    const LINK_CREATE_COND cond = AcceptedSession(kForever);
    {
        Session session;
        ASSERT_TRUE(session.Start(cond, m_async, Recorder()));
        session.link.RestSocketByNoClose();
        EXPECT_FALSE(Send(session.link, "not ours"));
    }
    EXPECT_EQ(ZRT_Sendn(cond.socket, "open", 4, 1000), 4);
    EXPECT_EQ(m_peer.Receive(4), "open");
    EXPECT_EQ(ZRT_CloseSocket(cond.socket), 0);
}

TEST_F(LongLink, AThreadOutlivesATimeOutThatItsCallbackRefuses)
{
    Session session;
    LINK_CREATE_COND cond = Accepted();
    cond.dwRecvTimeout = 20;
    ASSERT_TRUE(session.Start(cond, false, Recorder()));
    EXPECT_EQ(m_received.Pop(), (Received{"", 10}));
    EXPECT_EQ(m_received.Pop(), (Received{"", 10}));
}

TEST_F(LongLink, TheQueueDropsDataWhileDisabledAndEndsAfterARefusal)
{
    Session session;
    ASSERT_TRUE(session.Start(Accepted(), true, [&](const Received& received) {
        m_received.Push(received);
        return FALSE;
    }));
    session.link.EnableRecvCallBack(FALSE);
    m_peer.Send("dropped");
    EXPECT_FALSE(m_received.Pop(Duration(100)));
    session.link.EnableRecvCallBack(TRUE);
    EXPECT_TRUE(WaitUntil([&] { return m_peer.Send("x") && m_received.Size() > 0; }));
    m_peer.Send("unheard");
    m_received.Pop();
    EXPECT_FALSE(m_received.Pop(Duration(100)));
}

TEST_F(LongLink, AQueuedSendOwnsItsBytesAndStopLetsItFinish)
{
    const std::string expected = RandomBytes(300000);
    Session session;
    ASSERT_TRUE(session.Start(Accepted(), true, Recorder()));
    auto received = std::async(std::launch::async, [&] { return m_peer.ReceiveToEnd(); });
    EXPECT_TRUE(Send(session.link, std::string(expected)));
    session.link.Stop();
    EXPECT_TRUE(received.get() == expected);
}

TEST_F(LongLink, StopGivesUpOnAPeerThatDoesNotRead)
{
    Session session;
    ASSERT_TRUE(session.Start(Accepted(), true, Recorder()));
    EXPECT_TRUE(Send(session.link, std::string(32 << 20, 'x')));
    session.link.Stop();
    EXPECT_TRUE(m_peer.WaitForClose());
}

// Handles and socket numbers come round again at once, so a stale completion would reach a later session.
TEST_F(LongLink, SessionsDestroyedFromTheirOwnCallbacksOrFromOutsideNeverHearEachOther)
{
    for (int i = 0; i < 300; ++i) {
        const std::string name = std::to_string(i);
        auto* const session = new Session;
        ASSERT_TRUE(session->Start(AcceptedSession(0), true, [=](const Received& received) {
            if (i % 2 == 0) {
                delete session;
                m_received.Push(received);
            } else {
                EXPECT_EQ(received, Received{name});
            }
            return TRUE;
        }));
        m_peer.Send(name);
        if (i % 2 == 0) {
            ASSERT_EQ(m_received.Pop(), Received{name});
        } else {
            delete session;
        }
    }
}

TEST_F(LongLink, FiveThousandIdleLinksTakeNoThreadAndStillAnswer)
{
    RaiseDescriptorLimit();
    std::vector<Session> sessions(OnWindows() ? 500 : 5000);
    std::vector<Socket> peers;
    const size_t threads = ThreadCount();
    for (Session& session : sessions) {
        ASSERT_TRUE(session.Start(AcceptedSession(0), true, [&session](const Received& received) {
            return received.status == 0 && Send(session.link, received.bytes);
        }));
        peers.push_back(std::move(m_peer));
    }
    EXPECT_LE(ThreadCount(), threads + 2 * ZRT_GetProcessorCount() + 2);
    for (size_t i = 0; i < peers.size(); ++i) {
        peers[i].Send(BigEndian(i, 4));
    }
    for (size_t i = 0; i < peers.size(); ++i) {
        ASSERT_EQ(peers[i].Receive(4), BigEndian(i, 4));
    }
}

TEST_F(LongLink, ResumesWithoutACallbackAndAdoptsALinkInPlaceOfItsOwn)
{
    CLongLinkPrivate link;
    const LINK_CREATE_COND first = Accepted();
    const Socket firstPeer = std::move(m_peer);
    ASSERT_TRUE(link.CreateGeneralLink(&first, FALSE));
    EXPECT_TRUE(link.StartRecvThread(nullptr, nullptr, 32768) && link.ResumeRecvThread(TRUE));

    const LINK_CREATE_COND second = Accepted();
    CLinkBase* const pAdopted = CoreBase_CreateLinkEx(&second, TRUE, nullptr);
    ASSERT_TRUE(pAdopted);
    link.SetLink(pAdopted);
    EXPECT_TRUE(firstPeer.WaitForClose());
    EXPECT_EQ(link.GetLink(), pAdopted);
    EXPECT_TRUE(link.GetProtocolObject()->IsUseAsyn());
    EXPECT_TRUE(Send(link, "adopted"));
    EXPECT_EQ(m_peer.Receive(7), "adopted");
}

TEST_F(LongLink, ConnectsFromAConditionRecord)
{
    const struct {
        DWORD type;
        bool created;
    } cases[] = {{ENUM_LINK_TCP, true}, {ENUM_LINK_UDP, true}, {ENUM_LINK_TLS, true}, {11, false}, {15, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        LINK_COND_HEAD head = {};
        head.pServerIP = kLoopback;
        head.wServerPort = m_listener.Port();
        head.enumLinkType = c.type;
        head.dwUserID = 42;
        CLongLinkPrivate link;
        ASSERT_EQ(link.CreateLink(1, 0, &head), c.created);
        if (c.created) {
            EXPECT_EQ(link.GetLink()->GetUserID(), 42u);
            EXPECT_TRUE(Send(link, "over TCP"));
            EXPECT_EQ(m_listener.Accept().Receive(8), "over TCP");
            EXPECT_TRUE(link.CloseLink() && link.HasCreateLink());
        }
    }
    EXPECT_FALSE(CLongLinkPrivate().CreateLink(1, 0, nullptr));
    EXPECT_EQ(LastError(), 17u);
}

}  // namespace
