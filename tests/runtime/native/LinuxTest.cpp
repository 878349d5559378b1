// Linux only: these need signals, Python, Linux's listen backlog, more pending requests than Wine takes in good time,
// or the Linux queue's own workers.
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "runtime/Sanitizers.h"
#include "tests/runtime/Fixture.h"
#include "tests/support/posix/Process.h"

using namespace Testing;

namespace {

using Linux = StartedRuntime;

TEST_F(Linux, AddressTextsAgreeWithPythonForEveryPatternOfZeroWords)
{
    const Finished python = RunProgram({"python3", "-c", R"(
import ipaddress
for pattern in range(256):
    a = ipaddress.IPv6Address(':'.join('%x' % (0xa0 + i) if pattern >> i & 1 else '0' for i in range(8)))
    if not 1 << 16 <= int(a) < 1 << 32:  # which we print with a dotted end
        print(a.exploded, a.compressed)
)"});
    ASSERT_EQ(python.status, 0) << python.errors;
    std::istringstream lines(python.output);
    int count = 0;
    for (std::string full, compressed; lines >> full >> compressed; ++count) {
        for (const ZRT_ADDR_T& addr : {Address(full, 0), Address(compressed, 0)}) {
            EXPECT_EQ(ZRT_GetAddrString(&addr), compressed);
        }
    }
    EXPECT_EQ(count, 254);
}

TEST_F(Linux, LocalTimeFollowsTheZone)
{
    setenv("TZ", "XXX-5:30", 1);
    tzset();
    ZRT_TIME_EXP_T t;
    ASSERT_EQ(ZRT_ExpTimeFromTimeLocal(0, &t), 0);
    EXPECT_EQ(std::tuple(t.hour, t.min, t.gmtoff, t.isdst), std::tuple(5, 30, 19800, 0));
}

TEST_F(Linux, AnUnansweredConnectTimesOutAndLeavesTheSocketBlocking)
{
    // A full backlog makes the system ignore further connects.
    const COwnedSocket listener = BoundSocket(ZRT_SOCK_STREAM);
    ZRT_Listen(listener.Get(), 0);
    const Socket filler = Socket::Connect(PortOf(listener));
    ASSERT_EQ(ZRT_WaitReadable(listener.Get(), kLong), 1);

    const COwnedSocket socket = BoundSocket(ZRT_SOCK_STREAM);
    const ZRT_ADDR_T addr = Address(kLoopback, PortOf(listener));
    EXPECT_EQ(ZRT_ConnectWithTimeOut(socket.Get(), &addr, 100), -1);
    EXPECT_EQ(ZRT_GetSystemLastError(), ZRT_ETIMEDOUT);
    EXPECT_EQ(fcntl(socket.Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(socket.Get(), F_GETFD), FD_CLOEXEC);
}

TEST_F(Linux, TheGuardSwallowsSigPipeAndRestoresTheMask)
{
    std::signal(SIGPIPE, SIG_DFL);
    const Connection c;
    ZRT_ShutDown(c.ours.Get(), ZRT_SHUT_WR);
    {
        const CSigPipeGuard outer;
        {
            const CSigPipeGuard inner;
        }
        EXPECT_EQ(send(c.ours.Get(), "x", 1, 0), -1);
    }
    EXPECT_EQ(ZRT_GetSystemLastError(), ZRT_ECONNABORTED);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

TEST_F(Linux, SignalsNeitherShortenNorProlongAWait)
{
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigaction(SIGUSR1, &action, nullptr);
    const Connection c;
    std::atomic<bool> done{false};
    CJoiningThread signaller;
    signaller.Start([&, waiter = pthread_self()] {
        EXPECT_TRUE(WaitUntil([&] { return pthread_kill(waiter, SIGUSR1) != 0 || done; }));
    });
    const uint64_t start = ZRT_GetTimeTick64();
    EXPECT_EQ(ZRT_WaitReadable(c.ours.Get(), 100), 0);
    ZRT_Sleep(100);
    EXPECT_GE(ZRT_GetTimeTick64() - start, 195u);
    done = true;
}

TEST_F(Linux, AnExhaustedRequestPoolRefusesUntilARequestCompletes)
{
    static std::atomic<int> completed{0};
    const ZRT_HANDLE queue = ZRT_AsyncIO_CreateQueueEx_New(2);
    ASSERT_EQ(ZRT_AsyncIO_UsePreMem(500), 0);
    Connection c;
    ASSERT_EQ(ZRT_AsyncIO_BindIOHandleToQueueEx(c.ours.Get(), queue), 0);
    char byte;
    const auto receive = [&] {
        return ZRT_AsyncIO_RecvEx(c.ours.Get(), &byte, 1, nullptr, [](uint32_t, uint64_t, void*) { ++completed; });
    };
    int started = 0;
    while (started <= 100000 && receive() == 0) {
        ++started;
    }
    EXPECT_EQ(started, 100000);
    c.peer.Send("x");
    ASSERT_TRUE(WaitUntil([] { return completed == 1; }));
    EXPECT_EQ(receive(), 0);

    c.ours.Reset();
    EXPECT_TRUE(WaitUntil([] { return completed == 100001; }));
    ZRT_AsyncIO_DestroyQueueEx(queue);
}

// Whether a thread of this process waits in ppoll with no time limit, as the queue's watch does when it rests.
bool SomeThreadPollsWithoutEnd()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        std::string descriptors, count, timeOut;
        if (in >> number >> descriptors >> count >> timeOut && number == SYS_ppoll && timeOut == "0x0") {
            return true;
        }
    }
    return false;
}

TEST_F(Linux, AQueueThatRestedStillCoversABlockedCallback)
{
    const ZRT_HANDLE queue = ZRT_AsyncIO_CreateQueueEx_New(2);
    // Sockets go to the two shards in turn, so the first and the third share one.
    const Connection blocked, other, neighbour;
    for (const Connection* c : {&blocked, &other, &neighbour}) {
        ASSERT_EQ(ZRT_AsyncIO_BindIOHandleToQueueEx(c->ours.Get(), queue), 0);
    }
    constexpr uint64_t kLongerThanTheWatchWaitsToRest = 2000;
    ZRT_AdvanceTimeTick(kLongerThanTheWatchWaitsToRest);
    ASSERT_TRUE(WaitUntil(SomeThreadPollsWithoutEnd));

    static std::atomic<bool> held{false}, released{false}, received{false};
    const auto hold = [](uint32_t, uint64_t, void*) {
        held = true;
        EXPECT_TRUE(WaitUntil([] { return released.load(); }));
    };
    ASSERT_EQ(ZRT_AsyncIO_SendEx(blocked.ours.Get(), "x", 1, nullptr, hold), 0);
    ASSERT_TRUE(WaitUntil([] { return held.load(); }));
    char byte;
    ASSERT_EQ(
        ZRT_AsyncIO_RecvEx(neighbour.ours.Get(), &byte, 1, nullptr, [](uint32_t, uint64_t, void*) { received = true; }),
        0);
    neighbour.peer.Send("y");
    EXPECT_TRUE(WaitUntil([] { return received.load(); }));
    released = true;
    ZRT_AsyncIO_DestroyQueueEx(queue);
}

// What finishes on another thread, such as a send that completes at once on the thread that starts it, is reported by
// the worker that serves the socket. Another worker stands in only while that one is stuck in a callback, which a
// loaded machine may cause now and then, so most rounds, not all, must show it.
TEST_F(Linux, ReportsWhatFinishesElsewhereOnTheSocketsOwnWorker)
{
    const ZRT_HANDLE queue = ZRT_AsyncIO_CreateQueueEx_New(2);
    const Connection connections[2];  // sockets go to the two workers in turn
    for (const Connection& c : connections) {
        ASSERT_EQ(ZRT_AsyncIO_BindIOHandleToQueueEx(c.ours.Get(), queue), 0);
    }
    static Mailbox<uint32_t> reporters;
    const auto report = [](uint32_t, uint64_t, void*) { reporters.Push(ZRT_Thread_GetSelfId()); };

    constexpr int kRounds = 16;
    int onOwnWorker[2] = {};
    std::set<uint32_t> receivers;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            char byte;
            ASSERT_EQ(ZRT_AsyncIO_RecvEx(connections[i].ours.Get(), &byte, 1, nullptr, report), 0);
            connections[i].peer.Send("x");
            const uint32_t receiver = reporters.Pop().value_or(0);
            receivers.insert(receiver);
            ASSERT_EQ(ZRT_AsyncIO_SendEx(connections[i].ours.Get(), "y", 1, nullptr, report), 0);
            onOwnWorker[i] += reporters.Pop().value_or(0) == receiver;
        }
    }
    EXPECT_EQ(receivers.size(), 2u);
    for (const int count : onOwnWorker) {
        EXPECT_GE(count, kRounds * 3 / 4);
    }
    ZRT_AsyncIO_DestroyQueueEx(queue);
}

// The child of a fork has a copy of the forking thread's batch, which it must not hand out again.
TEST(LinuxRandom, AForkedChildDrawsOtherBytesThanItsParent)
{
    uint32_t dwFirst = 0;
    ASSERT_EQ(ZRT_RandBytesBatched(&dwFirst, sizeof dwFirst), 0);  // the batch is full now
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        char bytes[16] = {};
        const bool bDrawn = ZRT_RandBytesBatched(bytes, sizeof bytes) == 0;
        _exit(bDrawn && write(fds[1], bytes, sizeof bytes) == sizeof bytes ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    char parents[16] = {};
    char childs[16] = {};
    ASSERT_EQ(ZRT_RandBytesBatched(parents, sizeof parents), 0);
    ASSERT_EQ(read(fds[0], childs, sizeof childs), static_cast<ssize_t>(sizeof childs));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(status, 0);
    EXPECT_NE(std::string(parents, sizeof parents), std::string(childs, sizeof childs));
}

long ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A connection's thread frees what it used, but a thread arena keeps the pages unless the top of it is free.
TEST_F(Linux, GivesTheFreePagesOfAThreadArenaBackToTheSystem)
{
#ifdef ZRT_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator keeps memory its own way";
#endif
    constexpr size_t kBlock = 32768;
    constexpr size_t kBlocks = 2048;
    std::vector<char*> blocks;
    std::thread([&blocks] {
        for (size_t i = 0; i < kBlocks; ++i) {
            blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
            std::memset(blocks.back(), 1, kBlock);
        }
        for (size_t i = 0; i + 1 < kBlocks; ++i) {
            std::free(blocks[i]);
        }
    }).join();
    const long before = ResidentBytes();
    ZRT_ReleaseFreeHeap();
    EXPECT_GT(before - ResidentBytes(), static_cast<long>(kBlock * kBlocks / 2));
    std::free(blocks.back());
}

}  // namespace
