// Measures what idle asynchronous long links cost, and how fast such links answer.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "src/Base/Transmit/LongLinkPrivate.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "tests/support/Environment.h"
#include "tests/support/Socket.h"

using namespace Ostrel;
using namespace Testing;

namespace {

constexpr size_t kLinks = 5000;

BOOL Echo(void* pLink, BYTE* pBuf, DWORD dwLen, DWORD dwStatus)
{
    const LINK_SEND_BUF send = {pBuf, 0, static_cast<int>(dwLen)};
    return dwStatus == 0 && static_cast<CLongLinkPrivate*>(pLink)->SendData(&send, 0) == send.iLen;
}

bool Serve(CLongLinkPrivate& link, Socket accepted)
{
    LINK_CREATE_COND cond = {};
    cond.dwServerMode = ENUM_SERVER_TCP;
    cond.socket = static_cast<ZRT_SOCKET>(accepted.Release());
    cond.struExtParam.byLinkMode = LINK_MODE_SESSION;
    cond.struExtParam.bySyncSend = 1;
    return link.CreateGeneralLink(&cond, TRUE) && link.StartRecvThread(Echo, &link, 32768) &&
           link.ResumeRecvThread(TRUE);
}

template <typename Work>
double SecondsFor(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double EchoesPerSecond(const Socket& peer, size_t size, int count)
{
    const std::string block(size, 'x');
    return count / SecondsFor([&] {
               for (int i = 0; i < count; ++i) {
                   peer.Send(block);
                   peer.Receive(size);
               }
           });
}

bool Measure()
{
    const size_t threads = ThreadCount();
    const size_t memory = ResidentBytes();
    const Socket listener = Socket::Listen();
    std::vector<Socket> peers;
    std::vector<CLongLinkPrivate> links(kLinks);
    for (CLongLinkPrivate& link : links) {
        peers.push_back(Socket::Connect(listener.Port()));
        if (!Serve(link, listener.Accept())) {
            return false;
        }
    }

    const double processor = ProcessorSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::printf("%zu idle links: %zu more threads, %.1f KB each, %.1f ms of processor time in 5 s\n", kLinks,
                ThreadCount() - threads, (ResidentBytes() - memory) / 1024.0 / kLinks,
                (ProcessorSeconds() - processor) * 1000);
    std::printf("one of them: %.0f echoes/s of 100 bytes, %.0f MB/s in echoes of 64 KB\n",
                EchoesPerSecond(peers[0], 100, 20000), EchoesPerSecond(peers[0], 65536, 4000) / 16);
    std::printf("stopping all: %.2f s\n", SecondsFor([&] { links.clear(); }));
    return true;
}

}  // namespace

int main()
{
    RaiseDescriptorLimit();
    const bool ok = CoreBase_Init() && Measure();
    CoreBase_Fini();
    return ok ? 0 : 1;
}
