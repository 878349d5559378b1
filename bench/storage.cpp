// The storage service beside a bare thread-per-connection server and CivetWeb, each making the same copies, and its
// use of memory. With --instructions, the user instructions that each spends on a request, counted under callgrind.
// Usage: quarn-bench-storage [seconds for each measurement [row...] | --instructions]
// Given rows, it measures only the speed rows whose names contain one of them, such as "1.0 each" or "uploads at 8".
#include <civetweb.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/storage/Device.h"
#include "tests/support/Sqlite.h"

using namespace Testing;

namespace {

constexpr int kConnections = 32;
constexpr int kMostConnections = 512;
constexpr int kRounds = 3;
constexpr size_t kSmall = 1024;
constexpr size_t kLarge = 200 * 1024;
constexpr size_t kLargest = 8 << 20;
constexpr double kMegabyte = 1 << 20;

const std::string kObject = RandomBytes(kLargest);

// What the library answers to an upload, and so the others too.
constexpr std::string_view kStoredUri = "/0123456789ABCDEF0123456789ABCDEFa.jpg";

// The requests whose instructions a run under callgrind counts, which starts with collection off in every thread.
// Callgrind collects in the threads that serve requests: a server that serves a connection on one thread switches it on
// there at its first request, and the library, any of whose workers may take a connection's next event, has callgrind
// collect in all its workers. The counts are written out when the request after the warm-up is served, and again when
// the request after the counted ones is: what lies between is that many whole rounds of the servers' work. The devices
// and the servers' other threads, such as timers, never collect.
class CountedRequests {
public:
    static constexpr const char* kWarmUp = "warm-up";
    static constexpr const char* kCounted = "counted requests";  // the second dump

    // Before the first request.
    static void Open(long warmUp, long counted, bool switchOn)
    {
        s_switchOn = switchOn;
        s_end = warmUp + counted;
        s_warmUp = warmUp;
    }

    // Each server calls it once for each request, from the thread that serves it.
    static void Served()
    {
        thread_local bool collecting = false;
        const long warmUp = s_warmUp.load(std::memory_order_relaxed);
        if (warmUp < 0) {
            return;
        }
        if (s_switchOn && !collecting) {
            CALLGRIND_TOGGLE_COLLECT;
            collecting = true;
        }
        const long before = s_served++;
        if (before == warmUp) {
            CALLGRIND_DUMP_STATS_AT(kWarmUp);
        }
        if (before == s_end) {
            CALLGRIND_DUMP_STATS_AT(kCounted);
        }
    }

private:
    static inline std::atomic<long> s_warmUp{-1};  // -1 while nothing is counted
    static inline std::atomic<long> s_end{0};
    static inline std::atomic<bool> s_switchOn{false};
    static inline std::atomic<long> s_served{0};
};

// The host's work, the same for every server: one copy in or out. A download's target is the size that it wants.
// Some processors copy many times slower when the destination lies less than 64 bytes past the source's offset within
// a page. So that no server's placement of its buffers decides whether the host's copy is slow, an upload is copied to
// half a page from where it lies.
void Save(const void* pData, size_t size)
{
    constexpr size_t kPage = 4096;
    thread_local std::vector<char> kept;
    kept.resize(std::max(kept.size(), size + kPage));
    const auto from = reinterpret_cast<uintptr_t>(pData);
    const auto start = reinterpret_cast<uintptr_t>(kept.data());
    std::memcpy(kept.data() + (from + kPage / 2 - start) % kPage, pData, size);
}

// The simple save callback of a host that names a file without writing it, so that what is measured is the library's
// work and the database row.
BOOL NameWithoutWriting(LONG, char* pName, void* pData, DWORD len, char* pStoredPath, void*)
{
    constexpr size_t kStoredPathSize = 520;
    Save(pData, len);
    std::snprintf(pStoredPath, kStoredPathSize, "/var/pictures/%s", pName);
    return TRUE;
}

BOOL ReadWrite(LONG, DWORD operation, char*, void* pData, DWORD* pLen, char* pUri, void*)
{
    if (operation == NET_QUARN_SS_OP_SAVE) {
        CountedRequests::Served();
        Save(pData, *pLen);
    } else if (pData) {
        CountedRequests::Served();
        kObject.copy(static_cast<char*>(pData), *pLen);
    } else {
        *pLen = std::atoi(pUri + 1);
    }
    return TRUE;
}

// The bare server's and CivetWeb's work: saves an upload, or gives the object that a download's target asks for, and
// puts the answer into `reply` with the object copied once more.
void Answer(const char* target, std::string_view upload, std::string& reply)
{
    CountedRequests::Served();
    std::string_view body = kStoredUri;
    if (upload.empty()) {
        body = std::string_view(kObject).substr(0, std::atoi(target + 1));
    } else {
        Save(upload.data(), upload.size());
    }
    reply.assign("HTTP/1.1 200 OK\r\nContent-Length: ").append(std::to_string(body.size()));
    reply.append("\r\n\r\n").append(body);
}

// Reads whole HTTP messages from a connection into one buffer, which grows to the largest.
class Reader {
public:
    explicit Reader(const Socket& socket) : m_fd(static_cast<int>(socket.Handle())), m_buffer(kInitialBuffer) {}

    bool Next()
    {
        constexpr std::string_view kLength = "Content-Length: ";
        size_t held = 0, headSize = 0, total = 0;
        while (total == 0 || held < total) {
            const ssize_t got = recv(m_fd, m_buffer.data() + held, m_buffer.size() - held, 0);
            if (got <= 0) {
                return false;
            }
            held += got;
            const std::string_view bytes(m_buffer.data(), held);
            if (const size_t end = total == 0 ? bytes.find("\r\n\r\n") : bytes.npos; end != bytes.npos) {
                headSize = end + 4;
                total = headSize + std::atoi(&bytes[bytes.find(kLength) + kLength.size()]);
                m_buffer.resize(std::max(m_buffer.size(), total));
            }
        }
        head = {m_buffer.data(), headSize};
        body = {m_buffer.data() + headSize, total - headSize};
        return true;
    }

    std::string_view head, body;

private:
    static constexpr size_t kInitialBuffer = 64 * 1024;

    const int m_fd;
    std::vector<char> m_buffer;
};

class BareServer {
public:
    uint16_t Port() const { return m_listener.Port(); }

    // Serves that many connections until their peers close them.
    void Serve(int connections) const
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < connections; ++i) {
            threads.emplace_back(Converse, m_listener.Accept());
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    // Serves connection after connection on that many threads, until `stop` is set.
    void ServeEach(int threads, const std::atomic<bool>& stop) const
    {
        constexpr Duration kAcceptWait(100);
        std::vector<std::thread> serving;
        for (int i = 0; i < threads; ++i) {
            serving.emplace_back([&] {
                while (!stop) {
                    if (const Socket peer = m_listener.Accept(kAcceptWait)) {
                        Converse(peer);
                    }
                }
            });
        }
        while (!stop) {
            std::this_thread::sleep_for(kAcceptWait);
        }
        // Those that lost the race for the last connection wait in accept.
        std::vector<Socket> wakers;
        for (int i = 0; i < threads; ++i) {
            wakers.push_back(Socket::Connect(Port()));
        }
        wakers.clear();
        for (std::thread& thread : serving) {
            thread.join();
        }
    }

private:
    // An HTTP/1.0 request's connection ends with its reply.
    static void Converse(const Socket& peer)
    {
        std::string reply;
        for (Reader request(peer); request.Next();) {
            Answer(&request.head[sizeof "GET " - 1], request.body, reply);
            if (!peer.Send(reply) || request.head.find(" HTTP/1.0\r\n") != std::string_view::npos) {
                break;
            }
        }
    }

    const Socket m_listener = Socket::Listen();
};

// How CivetWeb is asked to answer: from a request handler, which takes server-wide locks and looks at the document root
// for each request, or, as those who want its speed write it, from its begin_request callback, which does neither.
enum class CivetWebWay { kHandler, kBeginRequest };

// CivetWeb, in this process, with a worker thread for each connection that the comparisons make. Each thread holds an
// upload whole before saving it, as the others do, and answers with one write.
class CivetWebServer {
public:
    explicit CivetWebServer(CivetWebWay way, int threads = kMostConnections + kConnections)
    {
        mg_init_library(0);
        // Connections that wait for the others to be made must not time out, nor their connecting overflow the queue.
        const std::string threadCount = std::to_string(threads);
        const std::pair<const char*, const char*> settings[] = {{"listening_ports", "127.0.0.1:0"},
                                                                {"num_threads", threadCount.c_str()},
                                                                {"listen_backlog", "1024"},
                                                                {"enable_keep_alive", "yes"},
                                                                {"tcp_nodelay", "1"},
                                                                {"keep_alive_timeout_ms", "60000"}};
        std::vector<const char*> options;
        for (const auto& [name, value] : settings) {
            options.insert(options.end(), {name, value});
        }
        options.push_back(nullptr);
        mg_callbacks callbacks{};
        if (way == CivetWebWay::kBeginRequest) {
            callbacks.begin_request = Respond;
        }
        m_context = mg_start(&callbacks, nullptr, options.data());
        mg_server_port port{};
        if (!m_context || mg_get_server_ports(m_context, 1, &port) != 1) {
            std::fprintf(stderr, "CivetWeb did not start\n");
            std::exit(1);
        }
        m_port = static_cast<uint16_t>(port.port);
        if (way == CivetWebWay::kHandler) {
            mg_set_request_handler(m_context, "/", Handle, nullptr);
        }
    }
    CivetWebServer(const CivetWebServer&) = delete;
    CivetWebServer& operator=(const CivetWebServer&) = delete;
    ~CivetWebServer()
    {
        mg_stop(m_context);
        mg_exit_library();
    }

    uint16_t Port() const { return m_port; }

private:
    static int Handle(mg_connection* connection, void*) { return Respond(connection); }

    // Gives the status, which as begin_request's result also says that the request has been answered.
    static int Respond(mg_connection* connection)
    {
        constexpr int kOk = 200;
        thread_local std::vector<char> upload;
        thread_local std::string reply;
        const mg_request_info* request = mg_get_request_info(connection);
        const auto length = static_cast<size_t>(std::max(request->content_length, 0LL));
        upload.resize(std::max(upload.size(), length));
        size_t held = 0;
        for (int got = 0; held < length && (got = mg_read(connection, upload.data() + held, length - held)) > 0;) {
            held += got;
        }
        Answer(request->local_uri, {upload.data(), held}, reply);
        mg_write(connection, reply.data(), reply.size());
        return kOk;
    }

    mg_context* m_context = nullptr;
    uint16_t m_port = 0;
};

struct Rate {
    double perSecond = 0;
    double perProcessorSecond = 0;  // of devices and server together; suffers less from other work on the machine

    void KeepBest(const Rate& round)
    {
        perSecond = std::max(perSecond, round.perSecond);
        perProcessorSecond = std::max(perProcessorSecond, round.perProcessorSecond);
    }
};

// A device that has connected and has been answered once.
class Connection {
public:
    Connection(uint16_t port, std::string_view wire) : m_socket(Socket::Connect(port)), m_reply(m_socket), m_wire(wire)
    {
        Exchange();
    }

    void Exchange()
    {
        if (!m_socket.Send(m_wire) || !m_reply.Next() || m_reply.head.substr(9, 3) != "200" || m_reply.body == "fail") {
            std::fprintf(stderr, "A request failed: %s\n", std::string(m_reply.head).c_str());
            std::_Exit(1);
        }
    }

private:
    const Socket m_socket;
    Reader m_reply;
    const std::string_view m_wire;
};

// Repeats the request on every connection for as long as `more` says.
template <typename More>
Rate Load(uint16_t port, const Request& request, int count, More more)
{
    const std::string wire = request.Wire();
    std::deque<Connection> connections;
    for (int i = 0; i < count; ++i) {
        connections.emplace_back(port, wire);
    }

    using Clock = std::chrono::steady_clock;
    const auto elapsed = [start = Clock::now()] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    const double processorStart = ProcessorSeconds();
    std::atomic<long> done{0};
    std::vector<std::thread> devices;
    for (Connection& connection : connections) {
        devices.emplace_back([&] {
            for (; more(done.load(), elapsed()); ++done) {
                connection.Exchange();
            }
        });
    }
    for (std::thread& device : devices) {
        device.join();
    }
    return {done / elapsed(), done / (ProcessorSeconds() - processorStart)};
}

Rate LoadFor(double seconds, uint16_t port, const Request& request, int connections = kConnections)
{
    return Load(port, request, connections, [=](long, double elapsed) { return elapsed < seconds; });
}

// How a device that connects for each request leaves: after an HTTP/1.0 request, as HTTP/1.0 says, by reading the
// reply to the end of the connection; after an HTTP/1.1 request, by closing once it has the reply.
enum class Leaving { kServerCloses, kDeviceCloses };

struct ShortRate {
    Rate rate;
    long cut = 0;  // connections that failed to give a whole reply, and to end when it was an HTTP/1.0 reply
};

ShortRate ShortLoadFor(double seconds, uint16_t port, const Request& request, Leaving leaving)
{
    std::string wire = request.Wire();
    if (leaving == Leaving::kServerCloses) {
        wire.replace(wire.find(" HTTP/1.1\r\n"), sizeof " HTTP/1.1" - 1, " HTTP/1.0");
    }
    using Clock = std::chrono::steady_clock;
    const auto elapsed = [start = Clock::now()] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    const double processorStart = ProcessorSeconds();
    std::atomic<long> done{0}, cut{0};
    std::vector<std::thread> devices;
    for (int i = 0; i < kConnections; ++i) {
        devices.emplace_back([&] {
            while (elapsed() < seconds) {
                const Socket socket = Socket::Connect(port);
                Reader reply(socket);
                char end = 0;
                const bool whole =
                    socket && socket.Send(wire) && reply.Next() && reply.head.substr(9, 3) == "200" &&
                    (leaving == Leaving::kDeviceCloses || recv(static_cast<int>(socket.Handle()), &end, 1, 0) == 0);
                ++(whole ? done : cut);
            }
        });
    }
    for (std::thread& device : devices) {
        device.join();
    }
    return {{done / elapsed(), done / (ProcessorSeconds() - processorStart)}, cut};
}

struct Work {
    std::string name;
    Request request;
    int connections = kConnections;
    double time = 1;  // of the measurement's seconds
};

struct Rates {
    Rate library, handler, beginRequest, bare;
};

// Of the servers that are compared with the bare one, which each comparison makes anew.
struct Ports {
    uint16_t library, handler, beginRequest;
};

// Rates over the bare server's, of the library and of CivetWeb's faster way.
struct Shares {
    double library = 0;
    double civetWeb = 0;
    char way = 'h';  // the faster: h handler, b begin_request
};

Shares SharesOf(const Rates& rates, double Rate::*measure)
{
    const double bare = rates.bare.*measure;
    const double handler = rates.handler.*measure / bare;
    const double beginRequest = rates.beginRequest.*measure / bare;
    return {rates.library.*measure / bare, std::max(handler, beginRequest), handler >= beginRequest ? 'h' : 'b'};
}

// The goal, by processor time: at the usual connections the library's share at least the faster CivetWeb's, and at
// the others at most this much below it.
constexpr double kGoalMargin = 0.05;

void PrintRates(const Work& work, const Rates& rates)
{
    const Shares wall = SharesOf(rates, &Rate::perSecond);
    const Shares processor = SharesOf(rates, &Rate::perProcessorSecond);
    const double least = processor.civetWeb - (work.connections == kConnections ? 0 : kGoalMargin);
    std::printf("%-26s %9.0f %9.0f %9.0f %9.0f %8.2f %6.2f %c %8.2f %6.2f %c %6.2f %s\n", work.name.c_str(),
                rates.library.perSecond, rates.handler.perSecond, rates.beginRequest.perSecond, rates.bare.perSecond,
                wall.library, wall.civetWeb, wall.way, processor.library, processor.civetWeb, processor.way, least,
                processor.library >= least ? "yes" : "no");
}

// They take turns, and each keeps its best round: whatever else the machine does only ever slows a round down.
Rates Compare(const Work& work, const Ports& ports, double seconds)
{
    const BareServer bareServer;
    const double time = seconds * work.time;
    const auto load = [&](uint16_t port) { return LoadFor(time, port, work.request, work.connections); };
    Rates best;
    for (int round = 0; round < kRounds; ++round) {
        std::thread server([&] { bareServer.Serve(work.connections); });
        best.bare.KeepBest(load(bareServer.Port()));
        server.join();
        best.handler.KeepBest(load(ports.handler));
        best.beginRequest.KeepBest(load(ports.beginRequest));
        best.library.KeepBest(load(ports.library));
    }
    PrintRates(work, best);
    return best;
}

// As Compare, for devices that connect for each request; the connections that were cut follow the row.
void CompareShort(const Work& work, Leaving leaving, const Ports& ports, double seconds)
{
    const BareServer bareServer;
    Rates best;
    long cut[4] = {};
    const auto load = [&](uint16_t port, Rate& rate, long& cuts) {
        const ShortRate round = ShortLoadFor(seconds * work.time, port, work.request, leaving);
        rate.KeepBest(round.rate);
        cuts += round.cut;
    };
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> stop{false};
        std::thread server([&] { bareServer.ServeEach(kConnections, stop); });
        load(bareServer.Port(), best.bare, cut[3]);
        stop = true;
        server.join();
        load(ports.handler, best.handler, cut[1]);
        load(ports.beginRequest, best.beginRequest, cut[2]);
        load(ports.library, best.library, cut[0]);
    }
    PrintRates(work, best);
    std::printf("%-26s cut: library %ld, handler %ld, begin %ld, bare %ld\n", "", cut[0], cut[1], cut[2], cut[3]);
}

// Both readings are taken under the same load, so that the devices' own memory is the same in each.
void MeasureGrowth(uint16_t port)
{
    std::once_flag early, late;
    const auto read = [](const char* when) {
        std::printf("resident after %s uploads %.1f MB\n", when, ResidentBytes() / kMegabyte);
    };
    Load(port, Pxb("a.jpg", kObject.substr(0, kSmall)), kConnections, [&](long done, double) {
        if (done >= 20000) {
            std::call_once(early, read, "20,000");
        }
        if (done >= 200000) {
            std::call_once(late, read, "200,000");
        }
        return done < 200000;
    });
}

// Each has been served once, so the service holds whatever a connection keeps.
void MeasureIdleConnections(uint16_t port)
{
    std::vector<Device> devices;
    devices.reserve(5000);
    size_t served = 0;
    while (devices.size() < devices.capacity()) {
        served += devices.emplace_back(port).Send(Get("/1024")).status == 200;
    }
    std::printf("resident with %zu idle connections %.0f MB\n", served, ResidentBytes() / kMegabyte);
}

std::string SizeName(size_t size)
{
    return size < kMegabyte ? std::to_string(size / 1024) + " KB" : std::to_string(size >> 20) + " MB";
}

Work Upload(size_t size, int connections = kConnections)
{
    return {SizeName(size) + " PXB uploads at " + std::to_string(connections), Pxb("a.jpg", kObject.substr(0, size)),
            connections};
}

Work Download(size_t size, double time = 1)
{
    return {SizeName(size) + " downloads at " + std::to_string(kConnections), Get("/" + std::to_string(size)),
            kConnections, time};
}

void PrintGain(const char* name, const Rates& from, const Rates& to)
{
    const auto gain = [&](Rate Rates::*server) { return (to.*server).perSecond / (from.*server).perSecond; };
    std::printf("%s: library %.2fx, CivetWeb %.2fx (handler) and %.2fx (begin_request), bare %.2fx\n", name,
                gain(&Rates::library), gain(&Rates::handler), gain(&Rates::beginRequest), gain(&Rates::bare));
}

// A listener whose host keeps nothing: it copies each upload once and each download out of the object.
class InMemoryService {
public:
    InMemoryService()
    {
        m_host.param.fnSSRWCb = ReadWrite;
        if (!m_host.NonSafe().Start()) {
            std::exit(1);
        }
    }

    uint16_t Port() const { return m_host.Port(); }

private:
    const RunningService m_service{NET_QUARN_SS_DB_NONE};
    StorageHost m_host;
};

// In a process of its own: the other servers' leftovers would count here, and what 5000 connections leave in a process
// slows the servers measured after it, CivetWeb most.
void MeasureMemory()
{
    const pid_t child = fork();
    if (child == 0) {
        {
            const InMemoryService service;
            std::printf("\n");
            MeasureGrowth(service.Port());
            MeasureIdleConnections(service.Port());
        }
        std::_Exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::exit(1);
    }
}

// A work whose instructions are counted, on one connection. The small ones are cheap enough to count more of.
struct CountedWork {
    const char* key;  // names it to a counted run
    const char* name;
    Request request;
    long warmUp;
    long counted;
    long goal;  // the most instructions that the library should spend on one; 0 for none
};

std::vector<CountedWork> CountedWorks()
{
    constexpr long kSmallWarmUp = 300, kSmallCounted = 1000, kLargeWarmUp = 30, kLargeCounted = 100;
    return {{"1k-upload", "1 KB PXB uploads", Upload(kSmall).request, kSmallWarmUp, kSmallCounted, 12000},
            {"1k-download", "1 KB downloads", Download(kSmall).request, kSmallWarmUp, kSmallCounted, 0},
            {"200k-upload", "200 KB PXB uploads", Upload(kLarge).request, kLargeWarmUp, kLargeCounted, 300000}};
}

enum class Server { kLibrary, kHandler, kBeginRequest, kBare };

struct CountedServer {
    Server server;
    const char* key;                // names it to a counted run
    const char* workers = nullptr;  // the routine of the threads in which callgrind is to collect; none for its own
};

constexpr CountedServer kCountedServers[] = {
    {Server::kLibrary, "library", "*AysncIO_WorkRoutine_LocalGetQueuedCompletionStatus*"},
    {Server::kHandler, "handler"},
    {Server::kBeginRequest, "begin_request"},
    {Server::kBare, "bare"}};

// For a run under callgrind: one server, and a device in this process that makes the work's requests one by one.
int ServeCounted(std::string_view serverKey, std::string_view workKey)
{
    const std::vector<CountedWork> works = CountedWorks();
    const auto work = std::find_if(works.begin(), works.end(), [&](const CountedWork& w) { return w.key == workKey; });
    const auto server = std::find_if(std::begin(kCountedServers), std::end(kCountedServers),
                                     [&](const CountedServer& c) { return c.key == serverKey; });
    if (work == works.end() || server == std::end(kCountedServers)) {
        std::fprintf(stderr, "No such server or work to count\n");
        return 1;
    }
    CountedRequests::Open(work->warmUp, work->counted, !server->workers);
    const std::string wire = work->request.Wire();
    const auto exchange = [&](uint16_t port) {
        Connection connection(port, wire);
        for (long i = 0; i < work->warmUp + work->counted; ++i) {
            connection.Exchange();
        }
    };
    constexpr int kCivetWebThreads = 2;
    switch (server->server) {
    case Server::kLibrary: {
        const InMemoryService service;
        exchange(service.Port());
        break;
    }
    case Server::kHandler:
    case Server::kBeginRequest: {
        const bool handler = server->server == Server::kHandler;
        const CivetWebServer civetWeb(handler ? CivetWebWay::kHandler : CivetWebWay::kBeginRequest, kCivetWebThreads);
        exchange(civetWeb.Port());
        break;
    }
    case Server::kBare: {
        const BareServer bare;
        std::thread serving([&] { bare.Serve(1); });
        exchange(bare.Port());
        serving.join();
        break;
    }
    }
    return 0;
}

// Runs this program under callgrind for one server and one work, and reads the counts that it wrote out.
double InstructionsPerRequest(const CountedServer& server, const CountedWork& work)
{
    const std::string output = (std::filesystem::current_path() / "callgrind.").string();
    std::vector<std::string> arguments = {"valgrind", "--tool=callgrind", "--quiet", "--collect-atstart=no",
                                          "--callgrind-out-file=" + output + "%p"};
    if (server.workers) {
        arguments.push_back(std::string("--toggle-collect=") + server.workers);
    }
    arguments.insert(arguments.end(),
                     {std::filesystem::read_symlink("/proc/self/exe").string(), "--count", server.key, work.key});
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // What the library prints as it starts would break the table.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = 0;
    const int spawned = posix_spawnp(&child, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        std::fprintf(stderr, "Counting instructions needs valgrind\n");
        std::exit(1);
    }
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "The counted run of %s for %s failed\n", server.key, work.key);
        std::exit(1);
    }
    std::ifstream dump(output + std::to_string(child) + ".2");
    constexpr std::string_view kTotal = "summary: ";
    for (std::string line; std::getline(dump, line);) {
        if (const double total = line.rfind(kTotal, 0) == 0 ? std::stod(line.substr(kTotal.size())) : 0; total > 0) {
            return total / static_cast<double>(work.counted);
        }
    }
    std::fprintf(stderr, "The counted run of %s for %s counted nothing\n", server.key, work.key);
    std::exit(1);
}

// The least of these runs counts. A slow callback, as every callback is under callgrind, has the library's queue wake
// further workers to cover its sockets, the more the busier the machine, and their waking only ever adds instructions.
constexpr int kCountedRuns = 3;

double LeastInstructionsPerRequest(const CountedServer& server, const CountedWork& work)
{
    double least = InstructionsPerRequest(server, work);
    for (int run = 1; run < kCountedRuns; ++run) {
        least = std::min(least, InstructionsPerRequest(server, work));
    }
    return least;
}

void MeasureInstructions()
{
    const std::vector<CountedWork> works = CountedWorks();
    std::printf(
        "User instructions a request in the threads that serve it, counted under callgrind over %ld requests "
        "(%ld\nfor 200 KB) on one connection after a warm-up, the least of %d runs. CivetWeb answers from a request "
        "handler,\nand from its begin_request callback (begin). The goal is the most for the library.\n\n",
        works.front().counted, works.back().counted, kCountedRuns);
    std::printf("%-20s %9s %9s %9s %9s %9s %s\n", "work", "library", "handler", "begin", "bare", "goal", "met");
    for (const CountedWork& work : works) {
        std::printf("%-20s", work.name);
        double library = 0;
        for (const CountedServer& server : kCountedServers) {
            const double figure = LeastInstructionsPerRequest(server, work);
            library = server.server == Server::kLibrary ? figure : library;
            std::printf(" %9.0f", figure);
        }
        if (work.goal > 0) {
            std::printf(" %9ld %s", work.goal, library <= static_cast<double>(work.goal) ? "yes" : "no");
        }
        std::printf("\n");
    }
}

// The rows named on the command line; all when there are none.
class RowChoice {
public:
    RowChoice(int argc, char** argv) : m_words(argv + std::min(argc, 2), argv + argc) {}

    bool All() const { return m_words.empty(); }

    bool Wants(const std::string& row) const
    {
        return All() || std::any_of(m_words.begin(), m_words.end(),
                                    [&](const std::string& word) { return row.find(word) != row.npos; });
    }

private:
    const std::vector<std::string> m_words;
};

void MeasureSpeed(double seconds, const RowChoice& rows)
{
    const InMemoryService service;
    constexpr double kBigDownloadTime = 0.5;
    std::printf(
        "\nRequests a second on the connections that a work names, each server's best of %d rounds of %g s (half "
        "that for\n1 MB and 8 MB). CivetWeb answers from a request handler, and from its begin_request callback "
        "(begin). A share\nis a rate over the bare server's in the same run, by wall time and by the processor time of "
        "devices and server\ntogether; CivetWeb's is that of its faster way (h or b). The goal is the library's share "
        "by processor time: at\nleast CivetWeb's at %d connections, and at most %.2f below it at others.\n\n",
        kRounds, seconds, kConnections, kGoalMargin);
    std::printf("%-26s %39s %18s %18s\n", "", "requests a second", "share of bare", "by processor time");
    std::printf("%-26s %9s %9s %9s %9s %8s %8s %8s %8s %6s %s\n", "work at connections", "library", "handler", "begin",
                "bare", "library", "CivetWeb", "library", "CivetWeb", "goal", "met");
    const CivetWebServer handler(CivetWebWay::kHandler);
    const CivetWebServer beginRequest(CivetWebWay::kBeginRequest);
    const Ports ports = {service.Port(), handler.Port(), beginRequest.Port()};
    const auto compare = [&](const Work& work) {
        return rows.Wants(work.name) ? Compare(work, ports, seconds) : Rates{};
    };
    const Rates uploads = compare(Upload(kSmall));
    compare(Download(kSmall));
    compare(Upload(kLarge));
    compare(Download(kLarge));
    const Rates alone = compare(Upload(kSmall, 1));
    const Rates eight = compare(Upload(kSmall, 8));
    compare(Upload(kSmall, 128));
    const Rates most = compare(Upload(kSmall, kMostConnections));
    compare(Download(64 * 1024));
    compare(Download(1 << 20, kBigDownloadTime));
    compare(Download(kLargest, kBigDownloadTime));
    std::printf(
        "A device that connects for each request: after an HTTP/1.0 one it reads the reply to the end of the "
        "connection,\nafter an HTTP/1.1 one it closes once it has the reply.\n");
    for (const Leaving leaving : {Leaving::kServerCloses, Leaving::kDeviceCloses}) {
        const char* pHow = leaving == Leaving::kServerCloses ? "1.0" : "1.1";
        for (Work work : {Download(kSmall), Upload(kSmall)}) {
            work.name = work.name.substr(0, work.name.find(" at ")) + ", " + pHow + " each";
            if (rows.Wants(work.name)) {
                CompareShort(work, leaving, ports, seconds);
            }
        }
    }
    if (!rows.All()) {
        return;
    }
    std::printf("\n");
    PrintGain("1 KB uploads from 1 to 8 connections", alone, eight);
    PrintGain("1 KB uploads from 32 to 512 connections", uploads, most);
}

// The host names a file without writing it, so this is the cost of the signature, the form and the database row.
void MeasureSignedIntoDatabase(double seconds)
{
    const RunningService service;
    StorageHost host;
    host.param.fnSStorageCb = NameWithoutWriting;
    if (!host.Start()) {
        std::exit(1);
    }
    const std::string token = Device(host.Port()).CloudToken();
    std::printf("\n");
    for (const size_t size : {kSmall, kLarge}) {
        const Request write = kCloud(CloudWrite(CloudParts(token, "a.jpg", kObject.substr(0, size))));
        std::printf("%zu KB signed cloud uploads into the database: %.0f a second\n", size / 1024,
                    LoadFor(seconds, host.Port(), write).perSecond);
    }
}

// SQLite alone, from the library that the service loads, as a host without the service would record an upload: each
// row one statement in its own transaction, with the service's synchronous setting.
class SqliteAlone {
public:
    explicit SqliteAlone(const char* pFile)
    {
        if (m_sqlite.open(pFile, &m_db) != 0 ||
            m_sqlite.exec(m_db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) != 0 ||
            m_sqlite.exec(m_db,
                          "CREATE TABLE picture_path_uri (FILE_PATH VARCHAR NOT NULL, URI VARCHAR NOT NULL, URI_SHA256 "
                          "VARCHAR PRIMARY KEY NOT NULL, Remark VARCHAR, IS_TOKEN BOOL)",
                          nullptr, nullptr, nullptr) != 0 ||
            m_sqlite.prepare(m_db,
                             "INSERT INTO picture_path_uri (FILE_PATH, URI, URI_SHA256, IS_TOKEN) VALUES (?, ?, ?, ?)",
                             -1, &m_insert, nullptr) != 0) {
            std::fprintf(stderr, "SQLite did not start\n");
            std::exit(1);
        }
    }
    SqliteAlone(const SqliteAlone&) = delete;
    SqliteAlone& operator=(const SqliteAlone&) = delete;
    ~SqliteAlone()
    {
        m_sqlite.finalize(m_insert);
        m_sqlite.close(m_db);
    }

    // The row that the service would record for an upload of a.jpg whose token is the number.
    void Insert(long number)
    {
        constexpr int kDone = 101;
        char token[33];
        std::snprintf(token, sizeof token, "%032lX", number);
        const std::string uri = std::string("/") + token + "a.jpg";
        const std::string path = std::string("%2Fvar%2Fpictures%2F") + token + "a.jpg";
        unsigned char digest[32];
        const std::string key = ToHex({reinterpret_cast<char*>(m_sha256(uri.data(), uri.size(), digest)), 32});
        int column = 0;
        for (const std::string* pText : {&path, &uri, &key}) {
            m_sqlite.bindText(m_insert, ++column, pText->data(), static_cast<int>(pText->size()), nullptr);
        }
        m_sqlite.bindInt(m_insert, ++column, 0);
        if (m_sqlite.step(m_insert) != kDone) {
            std::fprintf(stderr, "SQLite did not insert\n");
            std::exit(1);
        }
        m_sqlite.reset(m_insert);
    }

private:
    using sqlite3 = SqliteEntries::sqlite3;
    using sqlite3_stmt = SqliteEntries::sqlite3_stmt;

    const SqliteEntries m_sqlite;
    unsigned char* (*const m_sha256)(const void*, size_t, unsigned char*) =
        OpenSsl<unsigned char*(const void*, size_t, unsigned char*)>("SHA256");
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

// Rows a second.
double InsertOneByOne(double seconds)
{
    SqliteAlone sqlite("one-by-one.db");
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long rows = 0;
    for (; Clock::now() - start < std::chrono::duration<double>(seconds); ++rows) {
        sqlite.Insert(rows);
    }
    return rows / std::chrono::duration<double>(Clock::now() - start).count();
}

// The path of the minimal host: the simple save callback names a file, whose row the library records, beside SQLite
// doing that alone.
void MeasureSimpleIntoDatabase(double seconds)
{
    double library = 0;
    {
        const RunningService service;
        StorageHost host(Callback::kSimple);
        host.param.fnSStorageCb = NameWithoutWriting;
        if (!host.NonSafe().Start()) {
            std::exit(1);
        }
        library = LoadFor(seconds, host.Port(), Pxb("a.jpg", kObject.substr(0, kSmall))).perSecond;
    }
    const double alone = InsertOneByOne(seconds);
    std::printf(
        "1 KB PXB uploads through the simple save callback into the database at %d: %.0f a second; SQLite alone, "
        "one row a transaction: %.0f a second; %.2fx that\n",
        kConnections, library, alone, library / alone);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    RaiseDescriptorLimit();
    const TempDir folder;
    std::filesystem::current_path(folder.Path());
    if (mode == "--instructions") {
        MeasureInstructions();
        return 0;
    }
    if (mode == "--count" && argc == 4) {
        return ServeCounted(argv[2], argv[3]);
    }

    const RowChoice rows(argc, argv);
    if (!rows.All()) {
        MeasureSpeed(seconds, rows);
        return 0;
    }
    MeasureMemory();
    MeasureSpeed(seconds, rows);
    std::printf("\n");
    MeasureSignedIntoDatabase(seconds);
    MeasureSimpleIntoDatabase(seconds);
}
