// A completion port over epoll.
//
// A socket is registered once, edge-triggered, and remembers whether it may have something to read. So the usual round
// of a connection costs one epoll_wait and one recvmsg: starting a receive makes no system call, and the worker that
// hears of the data reads it and runs the callback itself. Requests that finish elsewhere (a send that fits at once,
// an abort) reach the workers through their socket's shard: a list and an eventfd of its own, so that they never wait
// for a worker of another shard.
//
// The sockets are spread over shards, each an epoll instance of its own with one worker, since many waiters on one
// instance spend their time on its locks, and a connection that keeps to one thread keeps its wake-ups and its memory
// near its peer's. A shard whose worker runs a callback hears nothing, and a callback may block; so a watch thread
// looks every millisecond for a shard that has been busy since its last look, and while there is one, one free worker
// at a time waits on the union instead: an epoll instance that holds the stuck shards and that worker's own. So a
// connection is served by another shard's worker only while its own is stuck, and keeps to its thread otherwise. The
// watch rests once it has long found no shard busy, and the first worker to start a callback then wakes it.
//
// Lock order: a socket's entry, then a shard's list. A socket is only used under its entry's lock and leaves the table
// before it is closed, so a late event for a recycled number causes nothing worse than an attempt that would block.
#include "runtime/CompletionPort.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/Clock.h"
#include "runtime/OwnedFile.h"
#include "runtime/SocketApi.h"
#include "runtime/SocketTable.h"

namespace Runtime {
namespace {

// How many requests a worker takes from one busy socket, or from the list, before it looks at the other sockets.
constexpr int kTurnLength = 16;

constexpr uint32_t kEndEvents = EPOLLRDHUP | EPOLLHUP | EPOLLERR | EPOLLPRI;

// How many workers share an epoll instance. One keeps each connection on one thread; more would share a shard's
// sockets among threads that then take turns at its lock and its cache lines.
constexpr uint32_t kWorkersPerShard = 1;

// Why a shard is in the union: it is stuck, or it is the home of the worker that waits there.
constexpr uint8_t kUnionStuck = 1;
constexpr uint8_t kUnionCover = 2;

// How often the watch looks for a busy shard, and for how long of the run-time's tick it finds none before it rests.
constexpr timespec kWatchPeriod{0, 1000 * 1000};
constexpr uint64_t kIdleMsBeforeRest = 1000;

constexpr size_t kCacheLine = 64;

class CRequestList {
public:
    bool Empty() const { return !m_pFirst; }
    IO_DATA_EX& Front() const { return *m_pFirst; }

    void Push(IO_DATA_EX* pRequest)
    {
        pRequest->pNext = nullptr;
        (m_pFirst ? m_pLast->pNext : m_pFirst) = pRequest;
        m_pLast = pRequest;
    }

    // Null when the list is empty.
    IO_DATA_EX* Pop() { return m_pFirst ? std::exchange(m_pFirst, m_pFirst->pNext) : nullptr; }

    void TakeAll(CRequestList& other)
    {
        while (IO_DATA_EX* pRequest = other.Pop()) {
            Push(pRequest);
        }
    }

    void Discard()
    {
        while (IO_DATA_EX* pRequest = Pop()) {
            ReturnRequest(pRequest);
        }
    }

private:
    IO_DATA_EX* m_pFirst = nullptr;
    IO_DATA_EX* m_pLast = nullptr;
};

class CEpollPort;

struct SHARD {
    COwnedFile epoll;

    // Edge-triggered and never read: each write wakes one worker of the shard, or merges with a write that none has
    // heard yet. While the shard's list holds something or the port is stopping, whoever hears it rings again.
    COwnedFile bell;

    // Requests of the shard's sockets that finished elsewhere.
    alignas(kCacheLine) std::mutex mutex;
    CRequestList finished;                  // guarded by mutex
    std::atomic<bool> bAnyFinished{false};  // written under mutex

    // The workers of this shard that are not running a callback, and those of them that sleep in its epoll_wait.
    alignas(kCacheLine) std::atomic<uint32_t> dwFree{0};
    std::atomic<uint32_t> dwAsleep{0};

    // The watch's look at which the shard's last free worker went to run a callback; 0 while it has a free worker. With
    // several workers a stale mark is possible, and costs no more than cover that was not needed.
    std::atomic<uint64_t> qwBusySince{0};

    bool bStuck = false;         // at the watch's last look; the watch's own
    uint8_t byUnionReasons = 0;  // guarded by the port's union mutex

    int Epoll() const { return static_cast<int>(epoll.Get()); }
    int Bell() const { return static_cast<int>(bell.Get()); }
    void Ring() const { eventfd_write(Bell(), 1); }
};

struct BOUND_SOCKET {
    CEpollPort* pPort = nullptr;
    uint32_t dwShard = 0;  // of pPort, whose bell announces what it posts
    CRequestList connects;
    CRequestList sends;
    CRequestList receives;

    // While false, an event is certain to announce the next thing to read.
    bool bMayRead = false;

    // Whether a short read proves that nothing is left. It does not for datagrams, before urgent data or at the end.
    bool bShortReadDrains = true;

    CRequestList TakePending()
    {
        CRequestList pending;
        for (CRequestList* pList : {&connects, &sends, &receives}) {
            pending.TakeAll(*pList);
        }
        return pending;
    }
};

CSocketTable<BOUND_SOCKET> s_sockets;

// What a worker carries from one Dequeue to the next.
struct WORKER_TURN {
    SHARD* pHome = nullptr;                     // the shard that it waits on while every shard has a free worker
    ZRT_SOCKET receiving = ZRT_INVALID_SOCKET;  // whose receive callback is running
    bool bReadAgain = false;                    // that callback has started a receive, and data may be waiting
    int iTaken = 0;                             // requests since the last epoll_wait
};

thread_local WORKER_TURN t_turn;

// The Try functions return whether the request has finished, well or badly.

bool FinishUnlessBlocked(IO_DATA_EX& request)
{
    const uint32_t dwError = ZRT_GetSystemLastError();
    request.dwError = dwError == ZRT_EWOULDBLOCK ? 0 : dwError;
    return request.dwError != 0;
}

int32_t Remaining(const IO_DATA_EX& request)
{
    return static_cast<int32_t>(std::min<uint32_t>(request.dwLength - request.dwDone, INT32_MAX));
}

bool TrySend(IO_DATA_EX& request)
{
    do {
        const int32_t iSent = ZRT_SendNoWait(request.socket, request.pBuffer + request.dwDone, Remaining(request));
        if (iSent < 0) {
            return FinishUnlessBlocked(request);
        }
        request.dwDone += iSent;
    } while (request.dwDone < request.dwLength);
    return true;
}

bool TryReceive(BOUND_SOCKET& bound, IO_DATA_EX& request)
{
    if (!bound.bMayRead) {
        return false;
    }
    const int32_t iReceived = Receive(request.socket, request.pBuffer, Remaining(request), nullptr);
    if (iReceived < 0) {
        bound.bMayRead = FinishUnlessBlocked(request);
        return bound.bMayRead;
    }
    request.dwDone = iReceived;
    bound.bMayRead = iReceived == 0 || request.dwDone == request.dwLength || !bound.bShortReadDrains;
    return true;
}

bool TryFinishConnect(IO_DATA_EX& request)
{
    ZRT_ADDR_T peer;
    request.dwError = TakeSocketError(request.socket);
    return request.dwError != 0 || ZRT_GetAddrBySockFd(request.socket, nullptr, &peer) == 0;
}

bool TryBeginConnect(IO_DATA_EX& request)
{
    ZRT_NATIVE_ADDR_T native;
    const int32_t iLength = ZRT_AddrToNative(request.pAddr, &native);
    return connect(request.socket, AsSockaddr(&native), iLength) == 0 || FinishUnlessBlocked(request);
}

template <typename Try>
void Advance(CRequestList& pending, CRequestList& finished, Try tryRequest)
{
    while (!pending.Empty() && tryRequest(pending.Front())) {
        finished.Push(pending.Pop());
    }
}

class CEpollPort final : public CCompletionPort {
public:
    ~CEpollPort() override
    {
        StopWatch();
        for (uint32_t i = 0; i < m_dwShards; ++i) {
            m_pShards[i].finished.Discard();
        }
    }

    bool Open(uint32_t dwWorkers);
    bool Bind(ZRT_SOCKET socket) override;
    IO_DATA_EX* Dequeue() override;
    void Stop() override;

    // Hands finished requests of the socket to the workers.
    void Post(CRequestList& requests, uint32_t dwShard);

    static void Abort(BOUND_SOCKET& bound);

private:
    SHARD& Home(WORKER_TURN& turn);
    IO_DATA_EX* Next(WORKER_TURN& turn, SHARD& home);
    bool Wait(SHARD& home, epoll_event& event, SHARD*& pFrom);
    void MarkBusy(SHARD& home);
    void KeepWatch();
    bool Look();
    void SetInUnion(SHARD& shard, uint8_t byReason, bool bIn);
    void CallForCover() const;
    void StopWatch();
    void RingWatch() const { eventfd_write(static_cast<int>(m_watchBell.Get()), 1); }
    IO_DATA_EX* ContinueTurn(WORKER_TURN& turn, SHARD& home);
    IO_DATA_EX* TakePosted(SHARD& shard, bool bHeard);
    IO_DATA_EX* Serve(ZRT_SOCKET socket, uint32_t dwEvents, bool bKeepFirst);

    std::unique_ptr<SHARD[]> m_pShards;
    uint32_t m_dwShards = 0;
    std::atomic<uint32_t> m_dwJoined{0};  // workers that have been given a home

    // Sockets go to the shards in turn: their numbers may come in a pattern, such as every other one.
    std::atomic<uint32_t> m_dwBound{0};

    // Holds the stuck shards and the home of the worker that waits on it, level-triggered. Waited on by one worker at a
    // time, only while a shard is stuck.
    COwnedFile m_union;
    std::mutex m_unionMutex;
    alignas(kCacheLine) std::atomic<int32_t> m_iStuck{0};  // shards busy since before the watch's last look but one
    std::atomic<bool> m_bOnUnion{false};                   // a worker waits on the union

    // Written by the watch alone, read when a worker goes to run a callback.
    alignas(kCacheLine) std::atomic<uint64_t> m_qwLook{1};
    std::atomic<bool> m_bWatchRests{false};
    COwnedFile m_watchBell;
    std::thread m_watch;

    std::atomic<bool> m_bStopping{false};
};

bool AddToEpoll(int iEpoll, int iDescriptor, uint32_t dwEvents, epoll_data_t data)
{
    epoll_event event{};
    event.events = dwEvents;
    event.data = data;
    return epoll_ctl(iEpoll, EPOLL_CTL_ADD, iDescriptor, &event) == 0;
}

bool AddToEpoll(int iEpoll, int iDescriptor, uint32_t dwEvents)
{
    epoll_data_t data{};
    data.fd = iDescriptor;
    return AddToEpoll(iEpoll, iDescriptor, dwEvents | EPOLLET, data);
}

bool CEpollPort::Open(uint32_t dwWorkers)
{
    m_dwShards = std::max<uint32_t>(1, (dwWorkers + kWorkersPerShard - 1) / kWorkersPerShard);
    m_pShards.reset(new (std::nothrow) SHARD[m_dwShards]);
    m_union.Reset(epoll_create1(EPOLL_CLOEXEC));
    if (!m_pShards || !m_union) {
        return false;
    }
    for (uint32_t i = 0; i < m_dwShards; ++i) {
        SHARD& shard = m_pShards[i];
        shard.epoll.Reset(epoll_create1(EPOLL_CLOEXEC));
        shard.bell.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!shard.epoll || !shard.bell || !AddToEpoll(shard.Epoll(), shard.Bell(), EPOLLIN)) {
            return false;
        }
    }
    m_watchBell.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_watchBell) {
        return false;
    }
    try {
        m_watch = std::thread([this] { KeepWatch(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CEpollPort::Bind(ZRT_SOCKET socket)
{
    int iType = 0;
    if (GetOption(socket, SOL_SOCKET, SO_TYPE, iType) != 0) {
        return false;
    }
    auto bound = s_sockets.Lock(socket);
    // A socket that is still bound here is refused by its own shard; one that was closed has left it.
    const uint32_t dwShard =
        bound && bound->pPort == this ? bound->dwShard : m_dwBound.fetch_add(1, std::memory_order_relaxed) % m_dwShards;
    if (m_bStopping || !AddToEpoll(m_pShards[dwShard].Epoll(), socket, EPOLLIN | EPOLLOUT | kEndEvents) ||
        !bound.Ensure()) {
        return false;
    }
    if (bound->pPort) {
        Abort(*bound);  // left by an earlier socket of this number, which was closed behind our back
    }
    bound->pPort = this;
    bound->dwShard = dwShard;
    bound->bShortReadDrains = iType == SOCK_STREAM;
    return true;
}

SHARD& CEpollPort::Home(WORKER_TURN& turn)
{
    if (!turn.pHome) {
        turn.pHome = &m_pShards[m_dwJoined++ % m_dwShards];
    }
    return *turn.pHome;
}

// A worker is free from here until it goes to run a callback.
IO_DATA_EX* CEpollPort::Dequeue()
{
    WORKER_TURN& turn = t_turn;  // found once: the loader's lookup of it is not free
    SHARD& home = Home(turn);
    if (home.dwFree++ == 0) {
        home.qwBusySince.store(0, std::memory_order_relaxed);
    }
    IO_DATA_EX* pRequest = Next(turn, home);
    if (--home.dwFree == 0 && pRequest) {
        MarkBusy(home);
    }
    turn.receiving = pRequest && pRequest->op == ZRT_ASYNCIO_OP::Receive ? pRequest->socket : ZRT_INVALID_SOCKET;
    return pRequest;
}

// The mark comes before the look at the watch, and the watch says that it rests before it looks at the marks, so either
// the watch sees the mark or this wakes it.
void CEpollPort::MarkBusy(SHARD& home)
{
    home.qwBusySince = m_qwLook.load(std::memory_order_relaxed);
    if (m_bWatchRests && m_bWatchRests.exchange(false)) {
        RingWatch();
    }
}

void CEpollPort::KeepWatch()
{
    pollfd bell{static_cast<int>(m_watchBell.Get()), POLLIN, 0};
    uint64_t qwLastBusy = ZRT_GetTimeTick64();
    while (!m_bStopping) {
        const timespec* pTimeOut = &kWatchPeriod;
        if (ZRT_GetTimeTick64() - qwLastBusy >= kIdleMsBeforeRest) {
            m_bWatchRests = true;
            if (Look()) {
                m_bWatchRests = false;
            } else {
                pTimeOut = nullptr;
            }
        }
        if (RetryInterrupted([&] { return ppoll(&bell, 1, pTimeOut, nullptr); }) > 0) {
            eventfd_t value = 0;
            eventfd_read(bell.fd, &value);
        }
        m_qwLook.fetch_add(1, std::memory_order_relaxed);
        if (Look()) {
            qwLastBusy = ZRT_GetTimeTick64();
        }
        if (m_iStuck > 0) {
            CallForCover();
        }
    }
}

// Counts the stuck shards, and returns whether any shard is busy at all.
bool CEpollPort::Look()
{
    const uint64_t qwLook = m_qwLook.load(std::memory_order_relaxed);
    int32_t iStuck = 0;
    bool bBusy = false;
    for (uint32_t i = 0; i < m_dwShards; ++i) {
        SHARD& shard = m_pShards[i];
        const uint64_t qwSince = shard.qwBusySince;
        const bool bStuck = qwSince != 0 && qwSince + 1 < qwLook;
        bBusy |= qwSince != 0;
        iStuck += bStuck;
        if (std::exchange(shard.bStuck, bStuck) != bStuck) {
            SetInUnion(shard, kUnionStuck, bStuck);
        }
    }
    m_iStuck = iStuck;
    return bBusy;
}

// Changes are rare: a shard that becomes stuck or recovers, a worker that takes up or leaves the cover. A failure
// leaves the shard out, which costs only the cover.
void CEpollPort::SetInUnion(SHARD& shard, uint8_t byReason, bool bIn)
{
    const std::lock_guard lock(m_unionMutex);
    const bool bWasIn = shard.byUnionReasons != 0;
    shard.byUnionReasons = bIn ? shard.byUnionReasons | byReason : shard.byUnionReasons & ~byReason;
    const bool bNowIn = shard.byUnionReasons != 0;
    const int iUnion = static_cast<int>(m_union.Get());
    if (bNowIn && !bWasIn) {
        epoll_data_t index{};
        index.u32 = static_cast<uint32_t>(&shard - m_pShards.get());
        AddToEpoll(iUnion, shard.Epoll(), EPOLLIN, index);
    } else if (bWasIn && !bNowIn) {
        epoll_ctl(iUnion, EPOLL_CTL_DEL, shard.Epoll(), nullptr);
    }
}

// Makes sure that a free worker will find the stuck shard and wait on the union. One that is awake will find it
// before it sleeps, and when no worker is free the first to come back finds it; otherwise a sleeper is woken. The watch
// calls again at its next look while a shard is still stuck and nobody waits on the union.
void CEpollPort::CallForCover() const
{
    if (m_bOnUnion) {
        return;
    }
    SHARD* pSleeping = nullptr;
    for (uint32_t i = 0; i < m_dwShards; ++i) {
        SHARD& shard = m_pShards[i];
        const uint32_t dwFree = shard.dwFree;
        const uint32_t dwAsleep = shard.dwAsleep;
        if (dwFree > dwAsleep) {
            return;
        }
        if (dwAsleep > 0) {
            pSleeping = &shard;
        }
    }
    if (pSleeping) {
        pSleeping->Ring();
    }
}

void CEpollPort::StopWatch()
{
    if (m_watch.joinable()) {
        m_bStopping = true;
        RingWatch();
        m_watch.join();
    }
}

IO_DATA_EX* CEpollPort::Next(WORKER_TURN& turn, SHARD& home)
{
    IO_DATA_EX* pRequest = ContinueTurn(turn, home);
    while (!pRequest) {
        epoll_event event;
        SHARD* pFrom = nullptr;
        turn.iTaken = 0;
        if (!Wait(home, event, pFrom)) {
            ZRT_OutputDebug(
                "AysncIO_WorkRoutine_LocalGetQueuedCompletionStatus pIOData == NULL %d, errno = %d ,sockfd = %d", 0,
                ZRT_GetSystemLastError(), 0);
            return nullptr;  // it fails only when the descriptor is gone
        }
        if (!pFrom) {
            continue;  // another worker took the shard's event first
        }
        if (event.data.fd != pFrom->Bell()) {
            pRequest = Serve(event.data.fd, event.events, true);
            continue;
        }
        const bool bStopping = m_bStopping;
        pRequest = TakePosted(*pFrom, true);
        if (!pRequest && bStopping) {
            return nullptr;
        }
    }
    return pRequest;
}

// Takes one event at a time: a callback may block, and must not hold up the events of other sockets. pFrom is the shard
// that it came from, or null when there was none.
bool CEpollPort::Wait(SHARD& home, epoll_event& event, SHARD*& pFrom)
{
    const auto waitOn = [&](int iEpoll, int iTimeOut) {
        return RetryInterrupted([&] { return epoll_wait(iEpoll, &event, 1, iTimeOut); });
    };
    ++home.dwAsleep;
    if (m_iStuck <= 0 || m_bOnUnion.exchange(true)) {
        const int iReady = waitOn(home.Epoll(), -1);
        --home.dwAsleep;
        pFrom = &home;
        return iReady == 1;
    }
    --home.dwAsleep;
    SetInUnion(home, kUnionCover, true);
    const int iReady = waitOn(static_cast<int>(m_union.Get()), -1);
    SetInUnion(home, kUnionCover, false);
    m_bOnUnion = false;
    if (iReady != 1) {
        return false;
    }
    SHARD& ready = m_pShards[event.data.u32];
    const int iTaken = waitOn(ready.Epoll(), 0);
    pFrom = iTaken == 1 ? &ready : nullptr;
    return iTaken >= 0;
}

// What this worker can do without asking epoll.
IO_DATA_EX* CEpollPort::ContinueTurn(WORKER_TURN& turn, SHARD& home)
{
    const bool bTurnLeft = ++turn.iTaken < kTurnLength;
    if (std::exchange(turn.bReadAgain, false)) {
        if (IO_DATA_EX* pRequest = Serve(turn.receiving, 0, bTurnLeft)) {
            return pRequest;
        }
    }
    return bTurnLeft && home.bAnyFinished ? TakePosted(home, false) : nullptr;
}

// bHeard tells that the caller heard the shard's bell, which it must then pass on.
IO_DATA_EX* CEpollPort::TakePosted(SHARD& shard, bool bHeard)
{
    std::unique_lock lock(shard.mutex);
    IO_DATA_EX* pRequest = shard.finished.Pop();
    const bool bMore = !shard.finished.Empty();
    shard.bAnyFinished = bMore;
    lock.unlock();
    if (bHeard && (bMore || m_bStopping)) {
        shard.Ring();
    }
    return pRequest;
}

// Takes the socket's requests as far as they go. Of those that finish the first may be returned; the rest are posted.
IO_DATA_EX* CEpollPort::Serve(ZRT_SOCKET socket, uint32_t dwEvents, bool bKeepFirst)
{
    const auto bound = s_sockets.Lock(socket);
    if (!bound) {
        return nullptr;
    }
    bound->bMayRead |= (dwEvents & (EPOLLIN | kEndEvents)) != 0;
    bound->bShortReadDrains &= (dwEvents & kEndEvents) == 0;

    CRequestList finished;
    if (dwEvents & (EPOLLOUT | kEndEvents)) {
        Advance(bound->connects, finished, TryFinishConnect);
        Advance(bound->sends, finished, TrySend);
    }
    Advance(bound->receives, finished, [&](IO_DATA_EX& request) { return TryReceive(*bound, request); });

    IO_DATA_EX* pKept = bKeepFirst && bound->pPort == this ? finished.Pop() : nullptr;
    bound->pPort->Post(finished, bound->dwShard);
    return pKept;
}

void CEpollPort::Post(CRequestList& requests, uint32_t dwShard)
{
    if (requests.Empty()) {
        return;
    }
    SHARD& shard = m_pShards[dwShard % m_dwShards];
    std::unique_lock lock(shard.mutex);
    shard.finished.TakeAll(requests);
    const bool bRung = shard.bAnyFinished.exchange(true);
    lock.unlock();
    if (!bRung) {
        shard.Ring();
    }
}

void CEpollPort::Abort(BOUND_SOCKET& bound)
{
    CRequestList pending = bound.TakePending();
    CRequestList aborted;
    Advance(pending, aborted, [](IO_DATA_EX& request) {
        request.dwError = ZRT_ERROR_OPERATION_ABORTED;
        return true;
    });
    bound.pPort->Post(aborted, bound.dwShard);
}

void CEpollPort::Stop()
{
    m_bStopping = true;
    s_sockets.EraseIf([this](BOUND_SOCKET& bound) {
        if (bound.pPort == this) {
            bound.TakePending().Discard();
        }
        return bound.pPort == this;
    });
    for (uint32_t i = 0; i < m_dwShards; ++i) {
        m_pShards[i].Ring();
    }
    StopWatch();
}

// Returns whether the request has finished at once; if not, it may have to wait its turn.
bool TryAtOnce(BOUND_SOCKET& bound, IO_DATA_EX& request)
{
    switch (request.op) {
    case ZRT_ASYNCIO_OP::Connect:
        return TryBeginConnect(request);
    case ZRT_ASYNCIO_OP::Send:
        return bound.sends.Empty() && TrySend(request);
    case ZRT_ASYNCIO_OP::Receive:
        break;
    }
    if (t_turn.receiving == request.socket) {
        // This worker is about to be free, and reading then spares waking another.
        t_turn.bReadAgain |= bound.bMayRead;
        return false;
    }
    return bound.receives.Empty() && TryReceive(bound, request);
}

CRequestList& ListFor(BOUND_SOCKET& bound, ZRT_ASYNCIO_OP op)
{
    if (op == ZRT_ASYNCIO_OP::Connect) {
        return bound.connects;
    }
    return op == ZRT_ASYNCIO_OP::Send ? bound.sends : bound.receives;
}

}  // namespace

std::unique_ptr<CCompletionPort> CCompletionPort::Create(uint32_t dwWorkers)
{
    auto pPort = std::make_unique<CEpollPort>();
    return pPort->Open(dwWorkers) ? std::move(pPort) : nullptr;
}

bool CCompletionPort::Start(IO_DATA_EX* pRequest)
{
    const auto bound = s_sockets.Lock(pRequest->socket);
    if (!bound) {
        ZRT_SetSystemLastError(ZRT_ENOTSOCK);
        return false;
    }
    if (!TryAtOnce(*bound, *pRequest)) {
        ListFor(*bound, pRequest->op).Push(pRequest);
        return true;
    }
    // As on Windows, a send or connect that fails before it has done anything is not started at all.
    if (pRequest->dwError != 0 && pRequest->dwDone == 0 && pRequest->op != ZRT_ASYNCIO_OP::Receive) {
        ZRT_SetSystemLastError(pRequest->dwError);
        return false;
    }
    CRequestList finished;
    finished.Push(pRequest);
    bound->pPort->Post(finished, bound->dwShard);
    return true;
}

void CCompletionPort::Unbind(ZRT_SOCKET socket)
{
    if (auto bound = s_sockets.Lock(socket)) {
        CEpollPort::Abort(*bound);
        bound.Erase();
    }
}

}  // namespace Runtime
