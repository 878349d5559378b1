/*
 * Tests asynchronous socket requests served by a queue of worker threads. A socket is bound to the
 * queue, a request is started with a callback, and a worker later calls it with an error and a
 * byte count. The fixture's callback pushes both into a mailbox, from which the test thread takes
 * them with a time limit. Echo and Blocker bring callbacks of their own, which start further
 * requests or hold a worker. Whatever a callback uses has to outlive it, so these tests wait for
 * the last one before their objects go.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <deque>

#include "tests/runtime/Fixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/Environment.h"

using namespace Testing;

namespace {

using Result = std::pair<uint32_t, uint64_t>;  // error and bytes

class AsyncIO : public StartedRuntime {
protected:
    // Runs before the members are destroyed, so the queue ends while mailbox and buffer still
    // exist. Some tests have destroyed the queue already; the second call then just returns -1.
    ~AsyncIO() override { ZRT_AsyncIO_DestroyQueueEx(m_queue); }

    // Runs on a worker, never on the thread that started the request, which the first check holds
    // to.
    static void Report(uint32_t error, uint64_t bytes, void* user)
    {
        auto* self = static_cast<AsyncIO*>(user);
        EXPECT_NE(ZRT_Thread_GetSelfId(), self->m_testThread);
        self->m_results.Push({error, bytes});
    }

    int32_t Bind(const COwnedSocket& socket) { return ZRT_AsyncIO_BindIOHandleToQueueEx(socket.Get(), m_queue); }

    Connection Connect()
    {
        Connection c;
        EXPECT_EQ(Bind(c.ours), 0);
        return c;
    }

    // Every receive of the fixture writes into the one m_buffer, so a test takes the result before
    // it starts the next.
    int32_t Receive(const COwnedSocket& socket)
    {
        return ZRT_AsyncIO_RecvEx(socket.Get(), m_buffer, sizeof m_buffer, this, Report);
    }

    // The bytes are not copied here, so the caller keeps them until the request is reported.
    int32_t Send(const COwnedSocket& socket, std::string_view bytes)
    {
        return ZRT_AsyncIO_SendEx(socket.Get(), bytes.data(), bytes.size(), this, Report);
    }

    // If nothing comes in time, the error is -1, that is 0xFFFFFFFF, which matches no expected
    // result. A missing callback thus fails a test and does not hang it.
    Result Next() { return m_results.Pop().value_or(Result(-1, 0)); }

    const uint32_t m_testThread = ZRT_Thread_GetSelfId();
    Mailbox<Result> m_results;
    // Kept small so that a few bytes already need more than one receive.
    char m_buffer[4];
    ZRT_HANDLE m_queue = ZRT_AsyncIO_CreateQueueEx_New(4);
};

TEST_F(AsyncIO, ReceivesWhatCameBeforeAndAfterTheRequestAndThenTheClose)
{
    Connection c;
    // Sent before the socket is bound, so the queue has to notice data that was there before it.
    // With 4 bytes of buffer, "abcdef" arrives as "abcd" and "ef".
    c.peer.Send("abcdef");
    ASSERT_EQ(Bind(c.ours), 0);
    const auto expect = [&](const std::string& text) {
        ASSERT_EQ(Next(), Result(0, text.size()));
        EXPECT_EQ(std::string(m_buffer, text.size()), text);
    };
    for (const char* text : {"abcd", "ef"}) {
        ASSERT_EQ(Receive(c.ours), 0);
        expect(text);
    }
    ASSERT_EQ(Receive(c.ours), 0);
    c.peer.Send("g");
    expect("g");

    // A short read that is followed by the end, with no event in between.
    c.peer.Send("hi");
    c.peer.Close();
    // The end is reported as success with 0 bytes, and again for each further receive.
    for (const char* text : {"hi", "", ""}) {
        ASSERT_EQ(Receive(c.ours), 0);
        expect(text);
    }
}

TEST_F(AsyncIO, ReceivesQueuedDatagramsOneByOne)
{
    const COwnedSocket udp = BoundSocket(ZRT_SOCK_DGRAM);
    const Socket peer = Socket::Udp();
    for (const char* text : {"a", "bc", "def"}) {
        peer.SendTo(text, PortOf(udp));
    }
    ASSERT_EQ(Bind(udp), 0);
    // Each receive takes one datagram with its own size; a stream would have filled the buffer
    // with "abcd"-like runs across the borders.
    for (const int size : {1, 2, 3}) {
        ASSERT_EQ(Receive(udp), 0);
        EXPECT_EQ(Next(), Result(0, size));
    }
}

TEST_F(AsyncIO, SendsWholeAndInOrder)
{
    const Connection c = Connect();
    const std::string flood = RandomBytes(kFlood);
    const std::string_view all = flood;
    // The sizes add up to kFlood: 10 + 1 - 11 is 0, and the two halves remain. Small and large
    // requests alternate, so one that overtook another would show in the received bytes.
    const std::vector<size_t> sizes = {10, kFlood / 2, 1, kFlood / 2 - 11};
    size_t offset = 0;
    for (const size_t size : sizes) {
        ASSERT_EQ(Send(c.ours, all.substr(offset, size)), 0);
        offset += size;
    }
    // The peer reads before any report is awaited, because large sends may not finish until
    // someone takes the data.
    EXPECT_TRUE(c.peer.Receive(kFlood) == flood);
    std::vector<size_t> reported;
    while (reported.size() < sizes.size()) {
        reported.push_back(Next().second);
    }
    // The bytes keep their order, but the reports may not, since several workers deliver them.
    EXPECT_THAT(reported, testing::UnorderedElementsAreArray(sizes));
}

TEST_F(AsyncIO, ReportsAReset)
{
    Connection c = Connect();
    ASSERT_EQ(Receive(c.ours), 0);
    c.peer.Reset();
    EXPECT_EQ(Next(), Result(ZRT_ECONNRESET, 0));
    // On a connection known to be broken the request itself fails, and no callback follows.
    EXPECT_EQ(Send(c.ours, "x"), -1);
}

TEST_F(AsyncIO, AbortsEveryPendingRequestAtTheClose)
{
    const std::string flood(kFlood, 'x');
    for (const int shutDown : {0, 1}) {
        Connection c = Connect();
        ASSERT_EQ(Receive(c.ours), 0);
        ASSERT_EQ(Send(c.ours, flood), 0);
        ASSERT_EQ(Send(c.ours, flood), 0);
        // Release() gives up the ownership, so the socket is not closed a second time when c goes.
        ASSERT_EQ(ZRT_CloseSocket(c.ours.Release(), shutDown), 0);
        // Windows may have taken the first send whole.
        const std::vector<Result> results = {Next(), Next(), Next()};
        const Result aborted(ZRT_ERROR_OPERATION_ABORTED, 0);
        EXPECT_THAT(results,
                    testing::UnorderedElementsAre(aborted, aborted, testing::AnyOf(aborted, Result(0, kFlood))));
    }
}

TEST_F(AsyncIO, ConnectsOrReportsTheRefusal)
{
    for (const char* address : {kLoopback, kLoopback6}) {
        SCOPED_TRACE(address);
        const Socket listener = Socket::Listen(0, address);
        // The listener's port must connect, and a port on which nobody listens must be refused.
        for (const auto& [port, error] : {std::pair(listener.Port(), 0u), {FreePort(), ZRT_ECONNREFUSED}}) {
            const COwnedSocket socket = BoundSocket(ZRT_SOCK_STREAM, address);
            const ZRT_ADDR_T addr = Address(address, port);
            ASSERT_EQ(Bind(socket), 0);
            // The 6 bytes given along are not sent: the result counts 0 bytes, and the listener
            // gets "hello" first.
            ASSERT_EQ(ZRT_AsyncIO_ConnectEx(socket.Get(), &addr, "unsent", 6, this, Report), 0);
            ASSERT_EQ(Next(), Result(error, 0));
            if (error == 0) {
                ASSERT_EQ(Send(socket, "hello"), 0);
                EXPECT_EQ(Next(), Result(0, 5));
                EXPECT_EQ(listener.Accept().Receive(5), "hello");
            }
        }
    }
}

// Each refusal shows in the return value alone: a socket without a queue, a handle that is no
// queue, a second binding, a missing callback and a queue destroyed twice. The failed binding to a
// wrong handle must leave the socket free for the right one.
TEST_F(AsyncIO, RefusesWhatItCouldNeverComplete)
{
    const Connection c;
    EXPECT_EQ(Receive(c.ours), -1);
    EXPECT_EQ(ZRT_AsyncIO_BindIOHandleToQueueEx(c.ours.Get(), this), -1);
    ASSERT_EQ(Bind(c.ours), 0);
    EXPECT_EQ(Bind(c.ours), -1);
    EXPECT_EQ(ZRT_AsyncIO_SendEx(c.ours.Get(), "x", 1, this, nullptr), -1);
    EXPECT_EQ(ZRT_AsyncIO_DestroyQueueEx(this), -1);
    EXPECT_EQ(ZRT_AsyncIO_DestroyQueueEx(m_queue), 1);
    EXPECT_EQ(ZRT_AsyncIO_DestroyQueueEx(m_queue), -1);
    // A refused request must not call back as well, or its caller would handle it twice.
    EXPECT_EQ(m_results.Size(), 0u);
}

// Sends back what it receives. The echo is a request of its own, so receives and sends of one socket overlap.
struct Echo {
    explicit Echo(Connection connection) : c(std::move(connection)) {}

    void Receive() { EXPECT_EQ(ZRT_AsyncIO_RecvEx(c.ours.Get(), buffer, sizeof buffer, this, OnReceived), 0); }

    static void OnReceived(uint32_t error, uint64_t bytes, void* user)
    {
        auto* self = static_cast<Echo*>(user);
        EXPECT_EQ(error, 0u);
        // Setting ended must be the last access to self, because the test destroys the Echo as
        // soon as it sees it.
        if (bytes == 0) {
            self->ended = true;
            return;
        }
        // The next receive overwrites the buffer while this send may still be under way, so the
        // send gets a copy, which its callback deletes.
        auto* copy = new std::string(self->buffer, bytes);
        const auto onSent = [](uint32_t, uint64_t, void* sent) { delete static_cast<std::string*>(sent); };
        EXPECT_EQ(ZRT_AsyncIO_SendEx(self->c.ours.Get(), copy->data(), copy->size(), copy, onSent), 0);
        // Only after the send is queued. Otherwise another worker could receive the next bytes and
        // queue their echo first.
        self->Receive();
    }

    Connection c;
    char buffer[1500];
    std::atomic<bool> ended{false};
};

TEST_F(AsyncIO, EchoesOnManyBusyConnectionsWhoseNumbersRecur)
{
    ASSERT_EQ(ZRT_AsyncIO_UsePreMemEx(100000, 1), 0);
    CJoiningThread clients[8];
    uint32_t seed = 0;
    for (auto& client : clients) {
        // Each client has bytes from its own seed, so data that strays to another connection is
        // noticed. The seed is raised on the test thread, before the client starts.
        client.Start([this, bytes = RandomBytes(60000, ++seed)] {
            for (int round = 0; round < 8; ++round) {
                // A new connection every round, so socket numbers are closed and given out again
                // while other clients are busy.
                Echo echo(Connect());
                ZRT_SetNoDelay(echo.c.ours.Get(), 1);
                echo.Receive();
                // The sizes lie around the echo's buffer of 1500 bytes, and the last needs at
                // least 40 receives.
                for (const size_t size : {1, 1499, 1500, 1501, 3000, 60000}) {
                    echo.c.peer.Send(bytes.substr(0, size));
                    EXPECT_TRUE(echo.c.peer.Receive(size) == bytes.substr(0, size));
                }
                echo.c.peer.ShutdownSend();
                // The callbacks use the Echo on this thread's stack, so it may go only after the
                // last of them.
                EXPECT_TRUE(WaitUntil([&] { return echo.ended.load(); }));
            }
        });
    }
}

// Holds the worker that runs it until the test lets go.
struct Blocker {
    static void Run(uint32_t, uint64_t, void* user)
    {
        auto* self = static_cast<Blocker*>(user);
        ++self->held;
        EXPECT_TRUE(WaitUntil([&] { return self->released.load(); }));
        // The last access to the Blocker, so a test that has seen Holds(0) may let it go.
        --self->held;
    }

    [[nodiscard]] bool Holds(int count) const
    {
        return WaitUntil([&] { return held == count; });
    }

    std::atomic<int> held{0};
    std::atomic<bool> released{false};
};

// Workers may split their sockets between them, and one socket's callbacks may hold several of them; the one that is
// left must still hear every socket, those that hold the others too.
TEST_F(AsyncIO, ServesEverySocketWhileAllButOneWorkerAreBlocked)
{
    // The number of workers, and of the sockets whose callbacks block them. With 16 and 12, 15
    // callbacks fall on 12 sockets, so three sockets hold two workers each.
    for (const auto& [workers, blockingSockets] : {std::pair(4, 1), {16, 12}, {33, 12}}) {
        SCOPED_TRACE(workers);
        ZRT_AsyncIO_DestroyQueueEx(m_queue);
        m_queue = ZRT_AsyncIO_CreateQueueEx_New(workers);
        Blocker blocker;
        std::deque<Connection> connections(12);
        for (const Connection& c : connections) {
            ASSERT_EQ(Bind(c.ours), 0);
        }
        // A finished send is used just to get a callback onto a worker. One worker is left free.
        for (int i = 0; i < workers - 1; ++i) {
            ASSERT_EQ(ZRT_AsyncIO_SendEx(connections[i % blockingSockets].ours.Get(), "x", 1, &blocker, Blocker::Run),
                      0);
        }
        ASSERT_TRUE(blocker.Holds(workers - 1));
        for (const Connection& c : connections) {
            ASSERT_EQ(Receive(c.ours), 0);
            c.peer.Send("y");
            EXPECT_EQ(Next(), Result(0, 1));
        }
        blocker.released = true;
        EXPECT_TRUE(blocker.Holds(0));
    }
}

TEST_F(AsyncIO, LeavesAStuckWorkerBehindWhichEndsOnItsOwn)
{
    // Counted while the fixture's queue already runs with its four workers, which is why 4 are
    // subtracted at the end.
    const size_t threadsBefore = ThreadCount();
    Blocker blocker;
    Connection c = Connect();
    ASSERT_EQ(ZRT_AsyncIO_SendEx(c.ours.Get(), "x", 1, &blocker, Blocker::Run), 0);
    ASSERT_TRUE(blocker.Holds(1));
    c.ours.Reset();
    // Destroying must return although one worker is still inside a callback.
    EXPECT_EQ(ZRT_AsyncIO_DestroyQueueEx(m_queue), 1);
    blocker.released = true;
    EXPECT_TRUE(blocker.Holds(0));
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore - 4; }));
}

TEST_F(AsyncIO, GivesBackItsThreadsAndDescriptors)
{
    const size_t threads = ThreadCount();
    // MinGW's thread library gives a static mutex a handle when it is first contended. A leak would show five times.
    const size_t descriptors = DescriptorCount() + (OnWindows() ? 4 : 0);
    for (int i = 0; i < 5; ++i) {
        const ZRT_HANDLE queue = ZRT_AsyncIO_CreateQueueEx2();
        // The default queue starts at least two threads for each processor and two more.
        EXPECT_GE(ThreadCount(), threads + 2 * ZRT_GetProcessorCount() + 2);
        EXPECT_EQ(ZRT_AsyncIO_DestroyQueueEx(queue), 1);
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threads && DescriptorCount() <= descriptors; }));
}

}  // namespace
