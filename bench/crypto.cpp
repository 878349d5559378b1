// What a short-lived session costs, alone and with the work that it is usually made for.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "ssl/SSLTransInterface.h"

using namespace Ostrel;

namespace {

constexpr int kSessions = 400000;

template <typename Work>
void Measure(const char* pName, int threadCount, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kSessions / threadCount; ++n) {
                work(*SSLTransPtr(CoreBase_CreateSSLTrans()));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%-28s %d thread(s): %.2f us a session\n", pName, threadCount, elapsed.count() / kSessions);
}

}  // namespace

int main()
{
    if (!CoreBase_Init() || !SSLTransPtr(CoreBase_CreateSSLTrans())) {
        return 1;
    }
    for (const int threadCount : {1, 4}) {
        Measure("create and destroy", threadCount, [](CSSLTransInterface&) {});
        Measure("with a 128-byte HMAC-SHA256", threadCount, [](CSSLTransInterface& session) {
            BYTE bytes[128] = {};
            session.SSLTrans_HMAC_SHA(kHmacSha256, "key", 3, bytes, sizeof(bytes), bytes, nullptr);
        });
        Measure("with 1 KB of AES-ECB", threadCount, [](CSSLTransInterface& session) {
            BYTE bytes[1024] = {};
            session.SSLTrans_AesEcbEncrypt(bytes, bytes, bytes, sizeof(bytes), 16);
        });
    }
    CoreBase_Fini();
}
