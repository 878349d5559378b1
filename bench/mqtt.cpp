// Many devices authenticate, connect and publish to one MQTT server link. Fails unless every message is delivered once
// and acknowledged. Usage: quarn-bench-mqtt [sessions [messages each]]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "src/Base/Transmit/Mqtt/MqttTypes.h"
#include "src/Base/Transmit/ServerLinkInterface.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "tests/mqtt/Device.h"
#include "tests/support/Environment.h"

namespace {

using namespace Ostrel;
using namespace Testing;

constexpr size_t kThreads = 4;
constexpr size_t kPayloadSize = 256;

std::vector<std::atomic<int>> g_deliveries;  // by the number with which each payload begins
std::atomic<size_t> g_faults{0};

BOOL OnEvent(void*, SERVER_LINK_MSG* pMsg)
{
    if (pMsg->byMqttMsgType == QUARN50_AUTH) {
        pMsg->struReply.byReplyCmd = MQTT_SET_SHARE_KEY;
        pMsg->struReply.dwReplyLen = static_cast<DWORD>(kShareKey.size());
        std::memcpy(pMsg->struReply.byReplyBuf, kShareKey.data(), kShareKey.size());
    } else if (pMsg->byMqttMsgType == MQTT_PUBLISH) {
        ++g_deliveries.at(ReadBigEndian({reinterpret_cast<char*>(pMsg->pData), pMsg->dwDataLen}, 0, 4));
    } else if (pMsg->byMqttMsgType == QUARN50_ERROR) {
        ++g_faults;
    }
    return TRUE;
}

template <typename Work>
double Seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs step(i) for every i below the count, and counts the steps that fail.
template <typename Step>
void InParallel(size_t count, Step step)
{
    std::vector<std::thread> threads;
    for (size_t first = 0; first < kThreads; ++first) {
        threads.emplace_back([=] {
            for (size_t i = first; i < count; i += kThreads) {
                g_faults += !step(i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t sessions = argc > 1 ? std::atoi(argv[1]) : 5000;
    const size_t messages = argc > 2 ? std::atoi(argv[2]) : 40;
    g_deliveries = std::vector<std::atomic<int>>(sessions * messages);
    RaiseDescriptorLimit();

    SERVER_LINK_COND cond = {};
    cond.szIP = kLoopback;
    cond.wPort = FreePort();
    cond.byProType = ENUM_TRANSPORT_MQTT;
    cond.fnCB = OnEvent;
    const int link = CoreBase_Init() ? CoreBase_CreateServerLink(&cond) : -1;
    if (link < 0) {
        return 1;
    }
    const size_t before = ResidentBytes();

    std::vector<std::optional<Device>> devices(sessions);
    const auto join = [&](size_t i) {
        const std::string id = "device" + std::to_string(i);
        Device& device = devices[i].emplace(cond.wPort);
        return device.Authenticate(Auth1(id), id) && device.Ask(Connect(Field(id) + Field("user"))) == kConnAck;
    };
    const double joining = Seconds([&] { InParallel(sessions, join); });
    std::printf("%zu sessions authenticated and connected: %.0f a second\n", sessions, sessions / joining);

    const double publishing = Seconds([&] {
        for (size_t round = 0; round < messages; ++round) {
            InParallel(sessions, [&](size_t i) {
                const std::string payload = BigEndian(round * sessions + i, 4) + std::string(kPayloadSize - 4, 'p');
                return devices[i]->Send(Publish("/bench", round, Encrypt(devices[i]->sessionKey, payload)));
            });
            InParallel(sessions, [&](size_t i) { return devices[i]->Read() == PubAck(round); });
        }
    });
    std::printf("%zu messages of %zu bytes published and acknowledged: %.0f a second\n", g_deliveries.size(),
                kPayloadSize, g_deliveries.size() / publishing);
    std::printf("%.1f KB resident a session, the devices included; %zu threads\n",
                (ResidentBytes() - before) / 1e3 / sessions, ThreadCount());
    std::printf("link destroyed in %.2f s\n", Seconds([&] { CoreBase_DestroyServerLink(link); }));
    CoreBase_Fini();

    for (const auto& count : g_deliveries) {
        g_faults += count != 1;
    }
    std::printf("%zu faults\n", g_faults.load());
    return g_faults == 0 ? 0 : 1;
}
