// The storage service beside a bare thread-per-connection server that makes the same copies, and its use of memory.
// Usage: quarn-bench-storage [seconds for each measurement]
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/storage/Device.h"

using namespace Testing;

namespace {

constexpr int kConnections = 32;
constexpr int kRounds = 3;
constexpr size_t kSmall = 1024;
constexpr size_t kLarge = 200 * 1024;
constexpr double kMegabyte = 1 << 20;

const std::string kObject = RandomBytes(kLarge);

// The host's work, the same for both servers: one copy in or out. A download's target is the size that it wants.
void Save(const void* pData, size_t size)
{
    thread_local std::string kept;
    kept.assign(static_cast<const char*>(pData), size);
}

BOOL ReadWrite(LONG, DWORD operation, char*, void* pData, DWORD* pLen, char* pUri, void*)
{
    if (operation == NET_QUARN_SS_OP_SAVE) {
        Save(pData, *pLen);
    } else if (pData) {
        kObject.copy(static_cast<char*>(pData), *pLen);
    } else {
        *pLen = std::atoi(pUri + 1);
    }
    return TRUE;
}

// Reads whole HTTP messages from a connection into one buffer.
class Reader {
public:
    explicit Reader(const Socket& socket) : m_fd(static_cast<int>(socket.Handle())), m_buffer(kLarge + 4096) {}

    bool Next()
    {
        constexpr std::string_view kLength = "Content-Length: ";
        size_t held = 0, total = 0;
        while (total == 0 || held < total) {
            const ssize_t got = recv(m_fd, m_buffer.data() + held, m_buffer.size() - held, 0);
            if (got <= 0) {
                return false;
            }
            held += got;
            const std::string_view bytes(m_buffer.data(), held);
            if (const size_t end = total == 0 ? bytes.find("\r\n\r\n") : bytes.npos; end != bytes.npos) {
                head = bytes.substr(0, end + 4);
                total = head.size() + std::atoi(&head[head.find(kLength) + kLength.size()]);
            }
        }
        body = {head.end(), total - head.size()};
        return true;
    }

    std::string_view head, body;

private:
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

private:
    static void Converse(const Socket& peer)
    {
        std::string reply;
        for (Reader request(peer); request.Next(); peer.Send(reply)) {
            std::string_view body = "/0123456789ABCDEF0123456789ABCDEFa.jpg";
            if (request.body.empty()) {
                body = std::string_view(kObject).substr(0, std::atoi(&request.head[sizeof "GET /" - 1]));
            } else {
                Save(request.body.data(), request.body.size());
            }
            reply.assign("HTTP/1.1 200 OK\r\nContent-Length: ").append(std::to_string(body.size()));
            reply.append("\r\n\r\n").append(body);
        }
    }

    const Socket m_listener = Socket::Listen();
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
Rate Load(uint16_t port, const Request& request, More more)
{
    const std::string wire = request.Wire();
    std::deque<Connection> connections;
    for (int i = 0; i < kConnections; ++i) {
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

Rate LoadFor(double seconds, uint16_t port, const Request& request)
{
    return Load(port, request, [=](long, double elapsed) { return elapsed < seconds; });
}

// The two take turns, and each keeps its best round: whatever else the machine does only ever slows a round down.
void Compare(const char* name, const Request& request, uint16_t port, double seconds, double goal)
{
    const BareServer bareServer;
    Rate bare, library;
    for (int round = 0; round < kRounds; ++round) {
        std::thread server([&] { bareServer.Serve(kConnections); });
        bare.KeepBest(LoadFor(seconds, bareServer.Port(), request));
        server.join();
        library.KeepBest(LoadFor(seconds, port, request));
    }
    std::printf("%-24s %10.0f %10.0f %7.2f %6.2f %18.2f\n", name, library.perSecond, bare.perSecond,
                library.perSecond / bare.perSecond, goal, library.perProcessorSecond / bare.perProcessorSecond);
}

// Both readings are taken under the same load, so that the devices' own memory is the same in each.
void MeasureGrowth(uint16_t port)
{
    std::once_flag early, late;
    const auto read = [](const char* when) {
        std::printf("resident after %s uploads %.1f MB\n", when, ResidentBytes() / kMegabyte);
    };
    Load(port, Pxb("a.jpg", kObject.substr(0, kSmall)), [&](long done, double) {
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

void MeasureInMemory(double seconds)
{
    const RunningService service(NET_QUARN_SS_DB_NONE);
    StorageHost host;
    host.param.fnSSRWCb = ReadWrite;
    if (!host.NonSafe().Start()) {
        std::exit(1);
    }
    std::printf("\n");
    MeasureGrowth(host.Port());

    std::printf("\n%-24s %10s %10s %7s %6s %18s\n", "requests a second", "library", "bare", "ratio", "goal",
                "by processor time");
    Compare("1 KB PXB uploads", Pxb("a.jpg", kObject.substr(0, kSmall)), host.Port(), seconds, 0.4);
    Compare("1 KB downloads", Get("/" + std::to_string(kSmall)), host.Port(), seconds, 0.4);
    Compare("200 KB PXB uploads", Pxb("a.jpg", kObject), host.Port(), seconds, 0.4);
    Compare("200 KB downloads", Get("/" + std::to_string(kLarge)), host.Port(), seconds, 0.15);

    std::printf("\n");
    MeasureIdleConnections(host.Port());
}

// The host names a file without writing it, so this is the cost of the signature, the form and the database row.
void MeasureSignedIntoDatabase(double seconds)
{
    const RunningService service;
    StorageHost host;
    host.param.fnSStorageCb = [](LONG, char* pName, void* pData, DWORD len, char* pStoredPath, void*) {
        Save(pData, len);
        std::snprintf(pStoredPath, 520, "/var/pictures/%s", pName);
        return TRUE;
    };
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

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    RaiseDescriptorLimit();
    const TempDir folder;
    std::filesystem::current_path(folder.Path());

    MeasureInMemory(seconds);
    std::printf("\n");
    MeasureSignedIntoDatabase(seconds);
}
