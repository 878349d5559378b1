// Publishes one large material to a single prompt device, then a smaller one to 128 devices at once.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "quarn/qips.h"
#include "tests/publish/Device.h"
#include "tests/support/Environment.h"
#include "tests/support/Files.h"

using namespace Testing;

namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr size_t kBlock = 36860;

// A material repeats this, whose length is no multiple of a block's.
const std::string kPattern = RandomBytes(kMegabyte);

BOOL OnRequest(DWORD, DWORD, void*, DWORD, void* out, DWORD, void* material)
{
    auto& list = *static_cast<NET_QUARN_PUBLISH_FILE_LIST*>(out);
    list.byFileNum = 1;
    list.pStruSingleFile = static_cast<NET_QUARN_PUBLISH_SINGLE_FILE*>(material);
    return TRUE;
}

bool Run(int deviceCount, size_t megabytes)
{
    const TempDir folder;
    NET_QUARN_PUBLISH_SINGLE_FILE material = {};
    material.dwFileType = NET_QUARN_PUBLISH_FILE_MATERIAL;
    material.dwFileLen = static_cast<DWORD>(megabytes * kMegabyte);
    std::strcpy(material.szFilePath, (folder / "material").c_str());
    std::ofstream file(material.szFilePath);
    for (size_t i = 0; i < megabytes; ++i) {
        file << kPattern;
    }
    file.close();

    NET_QUARN_INFO_PUBLISH_PARAM param = {};
    std::strcpy(param.struAddress.szIP, kLoopback);
    param.struAddress.wPort = FreePort();
    param.fnCB = OnRequest;
    param.pUserData = &material;
    const LONG listener = NET_QIPS_InfoPublishListen(&param);

    // No device answers its header before all have theirs, so all of them are connected at once.
    std::vector<Device> devices;
    for (int i = 0; i < deviceCount; ++i) {
        devices.emplace_back(param.struAddress.wPort).Send(Device::PackageRequest(Device::kProgram));
    }
    for (const Device& device : devices) {
        device.Receive(24 + 32);
    }

    const std::string expected = kPattern + kPattern.substr(0, kBlock);
    std::atomic<bool> exact{true};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (const Device& device : devices) {
        threads.emplace_back([&] {
            size_t offset = 0;
            device.Status(1);
            device.ReceiveBlocks(material.dwFileLen, [&](const std::string& block) {
                if (expected.compare(offset % kMegabyte, block.size(), block) != 0) {
                    exact = false;
                }
                offset += block.size();
            });
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%3d device(s) x %4zu MiB: %6.0f MB/s, %3zu MiB resident, %s\n", deviceCount, megabytes,
                deviceCount * 1e-6 * material.dwFileLen / seconds.count(), ResidentBytes() / kMegabyte,
                exact ? "byte-exact" : "CORRUPT");
    return NET_QIPS_StopInfoPublisListen(listener) && exact;
}

}  // namespace

int main()
{
    const bool ok = NET_QIPS_Init() && Run(1, 16) && Run(1, 1024) && Run(128, 32);
    NET_QIPS_Fini();
    return ok ? 0 : 1;
}
