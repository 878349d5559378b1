// The HTTP client against nginx on loopback: its speed, what a wait costs, and the memory of clients and of an upload.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/http/HttpClient.h"
#include "tests/http/HttpFixture.h"
#include "tests/http/native/Nginx.h"
#include "tests/support/Bytes.h"

using namespace Testing;

namespace {

template <typename Work>
void Measure(const char* pName, int rounds, Work work)
{
    const size_t resident = ResidentBytes();
    const double processor = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        if (const Outcome outcome = work(round); outcome.status / 100 != 2) {
            std::printf("%s: status %u, error %u\n", pName, outcome.status, outcome.error);
            return;
        }
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%-36s %9.3f ms each, %8.3f ms of processor, %+7lld KB resident in all\n", pName,
                elapsed.count() / rounds, (ProcessorSeconds() - processor) * 1000 / rounds,
                static_cast<long long>(ResidentBytes() - resident) / 1024);
}

}  // namespace

int main()
{
    RaiseDescriptorLimit();
    const RunningHttp http;
    const Nginx nginx({{}, {"ssl http2", "location /slow { limit_rate 1k; }"}});
    WriteFile(nginx.File("/small"), "small");
    WriteFile(nginx.File("/slow"), RandomBytes(3000));
    WriteFile(nginx.File("/big"), RandomBytes(10 << 20));
    const HttpClient h1;
    const HttpClient h2(ENUM_HTTP_VERSION_2);

    const std::vector<HttpClient> many(2048);
    Measure("2048 clients, a connection each", 2048, [&](int i) { return many[i].Get(nginx.Url("/small")); });

    WriteFile(nginx.File("/file"), "");
    std::filesystem::resize_file(nginx.File("/file"), 256 << 20);
    h1.SetParts({Part("file", nginx.File("/file"))});
    Measure("a form with a 256 MB file", 1, [&](int) { return h1.Send(ENUM_HTTP_METHOD_PUT, nginx.Url("/form")); });
    h1.Set(ENUM_HTTP_MIME_BODY);

    Measure("HTTP/1.1, 5 bytes", 5000, [&](int) { return h1.Get(nginx.Url("/small")); });
    Measure("HTTP/2 over TLS, 5 bytes", 5000, [&](int) { return h2.Get(nginx.Url("/small", 1)); });
    Measure("HTTP/2 over TLS, a slow reply", 1, [&](int) { return h2.Get(nginx.Url("/slow", 1)); });
    Measure("HTTP/1.1, 10 MB", 20, [&](int) { return h1.Get(nginx.Url("/big")); });
    Measure("HTTP/2 over TLS, 10 MB", 20, [&](int) { return h2.Get(nginx.Url("/big", 1)); });
}
