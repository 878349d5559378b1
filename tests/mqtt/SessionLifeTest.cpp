#include <future>
#include <thread>

#include "runtime/Clock.h"
#include "src/Base/TimerProxy/TimerProxyInterface.h"
#include "src/Base/Transmit/Mqtt/MqttListenMgr.h"
#include "src/Base/Transmit/Mqtt/MqttListenSession.h"
#include "src/Base/Transmit/Mqtt/MqttServerMgr.h"
#include "src/Base/Transmit/Mqtt/ServerLinkMQTT.h"
#include "src/Base/Transmit/ServerLinkMgr.h"
#include "src/Base/Utils/MemberGuard.h"
#include "tests/core/LogFixture.h"
#include "tests/mqtt/MqttFixture.h"

namespace Testing {
namespace {

DWORD SessionCount()
{
    return GetCoreGlobalCtrl()->GetMqttServerMgr()->GetCurrNum();
}

std::string Milliseconds(DWORD count)
{
    return LittleEndian(count, 4);
}

// Drives the heartbeat. It watches from the proxy's last slot, which each pass reaches after every session's.
class Heartbeat {
public:
    Heartbeat()
    {
        const TIMER_PROXY_MEMBER member = {kSlot, &m_ticks, [](void* p) { ++*static_cast<std::atomic<int>*>(p); }};
        EXPECT_TRUE(Interim_RigisterTimerProxy(m_proxy, &member));
    }
    ~Heartbeat() { Interim_UnRigisterTimerProxy(m_proxy, kSlot); }

    void Tick()
    {
        const int before = m_ticks;
        ZRT_AdvanceTimeTick(5000);
        EXPECT_TRUE(WaitUntil([&] { return m_ticks > before; }));
    }

private:
    static constexpr DWORD kSlot = CMqttServerMgr::kCapacity - 1;

    const int m_proxy = GetCoreGlobalCtrl()->GetMqttServerMgr()->GetTimeOutProxyID();
    std::atomic<int> m_ticks{0};
};

using MqttSessionLife = MqttFixture;

TEST_F(MqttSessionLife, ReportsASilentDeviceOnceAndKeepsOneThatPings)
{
    Owner strict([](SERVER_LINK_COND& cond) { cond.dwRecvTimeOut = 5000; });
    strict.On(QUARN50_ERROR, [&](SERVER_LINK_MSG& msg) { strict.Send(msg.iAcceptHandle, MQTT_DISCONNECT, "", 1); });
    Device silent(strict.port);
    const int silentHandle = strict.Admit(silent);
    Device pinging(owner.port);
    EXPECT_EQ(owner.Set(owner.Admit(pinging), MQTT_SET_LINK_TIMEOUT, Milliseconds(15000)), 0);

    Heartbeat heartbeat;
    heartbeat.Tick();
    EXPECT_EQ(strict.events.Size(), 0u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pinging.Ask(kPingReq), kPingRsp);
        owner.Expect(MQTT_PINGREQ);
        heartbeat.Tick();
    }
    const Event error = strict.Expect(QUARN50_ERROR);
    EXPECT_EQ(error.handle, silentHandle);
    EXPECT_EQ(error.msg.dwStatus, 0u);
    EXPECT_EQ(silent.Read(), FromHex("e0 00"));

    // What comes too late reaches nobody, and so is not acknowledged.
    EXPECT_EQ(silent.Ask(std::string(Publish("/t", 1, Encrypt(kSessionKey, "late"))) + kPingReq), kPingRsp);
    EXPECT_EQ(strict.events.Size(), 0u);

    // The default time-out would allow 18 ticks.
    for (int i = 0; i < 8; ++i) {
        heartbeat.Tick();
    }
    owner.Expect(QUARN50_ERROR);
}

TEST_F(MqttSessionLife, SendsNothingBehindAFrameThatWasCutShort)
{
    Owner impatient([](SERVER_LINK_COND& cond) { cond.dwSendTimeOut = 100; });
    Device device(impatient.port);
    const int handle = impatient.Admit(device);
    const std::string body(8 << 20, 'x');
    EXPECT_TRUE(WaitUntil([&] { return impatient.Send(handle, MQTT_PUBLISH, body, 1) == -1; }));
    EXPECT_EQ(LastError(), kErrSend);

    auto received = std::async(std::launch::async, [&] { return device.socket.ReceiveToEnd(); });
    Heartbeat().Tick();
    EXPECT_EQ(impatient.Expect(QUARN50_ERROR).msg.dwStatus, kErrSend);
    EXPECT_EQ(impatient.Send(handle, MQTT_PINGRSP, "!", 1), -1);
    impatient.Destroy();
    EXPECT_THAT(received.get(), ::testing::Not(::testing::EndsWith("!")));
}

TEST_F(MqttSessionLife, ClosingWaitsForACallbackWhoseCallsFailMeanwhile)
{
    for (const bool wholeLink : {false, true}) {
        SCOPED_TRACE(wholeLink);
        std::atomic<bool> returned{false};
        owner.On(MQTT_PINGREQ, [&](SERVER_LINK_MSG& msg) {
            EXPECT_TRUE(WaitUntil([&] { return Interim_MqttServerSetInfo(msg.iAcceptHandle, 12, "", 0) == -1; }));
            EXPECT_EQ(owner.Send(msg.iAcceptHandle, MQTT_PINGRSP, "", 1), -1);
            std::this_thread::sleep_for(Duration(100));  // time for a close that does not wait to show itself
            returned = true;
        });
        Device device(owner.port);
        const int handle = owner.Admit(device);
        device.Send(std::string(Subscribe()) + kPingReq);
        owner.SkipTo(MQTT_PINGREQ);

        auto closer = std::async(std::launch::async, [&] { return Interim_MqttServerClose(handle); });
        if (wholeLink) {
            EXPECT_TRUE(WaitUntil([&] { return owner.Set(handle, 12, "") == -1; }));
            EXPECT_TRUE(owner.Destroy());
            EXPECT_TRUE(returned);
        }
        EXPECT_TRUE(closer.get());
        EXPECT_TRUE(returned);
        EXPECT_TRUE(device.socket.WaitForClose());
        EXPECT_EQ(owner.events.Size(), 0u);
    }
}

TEST_F(MqttSessionLife, SetInfoAndTheOtherCallsTellWhatWentWrong)
{
    const CMemberGuard<CServerLinkMQTT> link(*Core().GetServerLinkMgr(), owner.link);
    EXPECT_FALSE(link->EnlargeBufferSize(2, 2));
    EXPECT_EQ(LastError(), kErrWrongState);

    Device device(owner.port);
    const int handle = owner.Admit(device);
    EXPECT_TRUE(link->EnlargeBufferSize(2, 2));
    EXPECT_EQ(owner.Set(handle, MQTT_SET_SHARE_KEY, kShareKey + "x"), 2);
    EXPECT_EQ(owner.Set(handle, MQTT_SET_MASTER_KEY, "short"), 2);
    EXPECT_EQ(owner.Set(handle, 12, "data"), 3);
    EXPECT_EQ(Interim_MqttServerSetInfo(handle, MQTT_SET_ACCEPT_WAIT, nullptr, 4), 1);
    EXPECT_EQ(owner.Set(handle, MQTT_SET_SESSION_KEY_ALIAS, kZeros), 0);
    EXPECT_EQ(device.Ask(Publish("/t", 1, Encrypt(kZeros, "a key like any other"))), PubAck(1));

    Device other(owner.port);
    owner.SkipTo(MQTT_PUBLISH);
    owner.Admit(other);
    device.socket.Close();
    EXPECT_EQ(link->CloseAcceptHandle(owner.Expect(QUARN50_ERROR).handle), 0);
    EXPECT_EQ(link->CloseAcceptHandle(handle), -1);
    EXPECT_EQ(link->CloseAcceptHandle(-1), -1);
    EXPECT_FALSE(link->EnlargeBufferSize(2, 2));

    CoreBase_SetLastError(99);
    EXPECT_EQ(owner.Send(handle, MQTT_PINGRSP, "", 1), -1);
    EXPECT_EQ(owner.Set(handle, MQTT_SET_SESSION_KEY, kSessionKey), -1);
    EXPECT_EQ(LastError(), 99u);
}

TEST_F(MqttSessionLife, SlowsAcceptingDownAsTheTableFills)
{
    const DWORD waits[][2] = {{0, 7},      {28671, 7},  {28672, 5},  {32767, 5},
                              {32768, 15}, {36864, 25}, {40959, 25}, {40960, 100}};
    for (const auto& [sessions, wait] : waits) {
        EXPECT_EQ(CMqttListenSession::GetWaitTime(sessions, 40960, 7), wait) << sessions;
    }

    CapturedLog log;
    EXPECT_EQ(owner.Set(-1, MQTT_SET_ACCEPT_WAIT, Milliseconds(7)), 0);
    std::vector<Device> devices;
    for (int i = 0; i < 3; ++i) {
        owner.Admit(devices.emplace_back(owner.port));
    }
    const std::string written = log.Take();
    EXPECT_THAT(written, ::testing::HasSubstr("ListenProcess, Sleep[7]"));
    EXPECT_EQ(written.find("SetWait["), written.rfind("SetWait[7]"));
}

TEST_F(MqttSessionLife, SessionsOutliveTheirListenUntilTheyAreClosedByIt)
{
    MQTT_LISTEN_PARAM param = {};
    param.wPort = FreePort();
    EXPECT_EQ(Interim_MqttServerCreateListen(nullptr), -1);
    EXPECT_EQ(Interim_MqttServerCreateListen(&param), -1);
    EXPECT_EQ(LastError(), kErrParameter);
    param.fnCB = [](int, MQTT_CALLBACK_MSG*, void*) {};
    const int listen = Interim_MqttServerCreateListen(&param);
    const int tcpLink = Interim_MqttServerGetListenHandle(listen);

    Device mine(param.wPort);
    Device foreign(owner.port);
    EXPECT_EQ(mine.Ask(Connect()), kConnAck);
    owner.Admit(foreign);
    EXPECT_TRUE(Interim_MqttServerDestroyListen(listen));
    Interim_MqttServerCloseByListen(Interim_MqttServerGetListenHandle(listen));
    EXPECT_EQ(mine.Ask(kPingReq), kPingRsp);

    Interim_MqttServerCloseByListen(tcpLink);
    EXPECT_TRUE(mine.socket.WaitForClose());
    EXPECT_EQ(foreign.Ask(kPingReq), kPingRsp);
}

TEST_F(MqttSessionLife, DestroyingALinkDuringConnectsEndsItsSessionsAndNoOthers)
{
    constexpr int kThreads = 4;
    const DWORD each = OnWindows() ? 25 : 250;
    Owner doomed;
    for (Owner* pOwner : {&owner, &doomed}) {
        pOwner->On(MQTT_CONNECT, [pOwner](SERVER_LINK_MSG& msg) {
            pOwner->Set(msg.iAcceptHandle, MQTT_SET_SESSION_KEY, kSessionKey);
            pOwner->Send(msg.iAcceptHandle, MQTT_PUBLISH, Field("/t") + "welcome");
        });
    }
    const std::string welcome = Packet{0x30, Field("/t") + Encrypt(kSessionKey, "welcome")};
    std::vector<std::future<std::vector<Device>>> crowds;
    for (int i = 0; i < kThreads; ++i) {
        crowds.push_back(std::async(std::launch::async, [&] {
            std::vector<Device> devices;
            for (DWORD n = 0; n < each; ++n) {
                devices.emplace_back(doomed.port).Send(Connect());
                EXPECT_EQ(devices.emplace_back(owner.port).Ask(Connect()), kConnAck);
            }
            return devices;
        }));
    }
    EXPECT_TRUE(WaitUntil([&] { return doomed.events.Size() >= kThreads * each / 2; }));
    EXPECT_TRUE(doomed.Destroy());
    const size_t reported = doomed.events.Size();

    std::vector<std::vector<Device>> survivors;
    for (auto& crowd : crowds) {
        const std::vector<Device>& devices = survivors.emplace_back(crowd.get());
        for (size_t i = 1; i < devices.size(); i += 2) {
            ASSERT_EQ(devices[i].Read(), welcome);
            ASSERT_EQ(devices[i].Ask(kPingReq), kPingRsp);
        }
    }
    EXPECT_EQ(SessionCount(), kThreads * each);
    EXPECT_EQ(doomed.events.Size(), reported);
}

TEST(MqttServerLink, AFailedStartLeavesNoListen)
{
    const RunningCore core;
    const auto expectFailure = [](const char* pAddress, uint16_t port, DWORD error) {
        const Owner owner([&](SERVER_LINK_COND& cond) {
            cond.szIP = pAddress;
            cond.wPort = port;
        });
        EXPECT_EQ(owner.link, -1);
        EXPECT_EQ(CoreBase_GetLastError(), error);
        EXPECT_EQ(GetCoreGlobalCtrl()->GetMqttListenMgr()->GetCurrNum(), 0u);
    };
    CoreBase_SetDllPath(BASE_DLL_LIBEAY, "missing-library");
    expectFailure(kLoopback, FreePort(), kErrLoadCryptoLibrary);
    CoreBase_SetDllPath(BASE_DLL_LIBEAY, CryptoLibrary().c_str());
    expectFailure(std::string(128, '1').c_str(), FreePort(), kErrParameter);
    expectFailure("192.0.2.1", FreePort(), kErrBind);
}

TEST(MqttServerLink, TheCoreFinishesWithLiveSessionsAndStartsAgain)
{
    for (const bool asynchronous : {true, false}) {
        SCOPED_TRACE(asynchronous);
        GetCoreGlobalCtrl()->Settings().bAsyncIO = asynchronous;
        std::optional<RunningCore> core(std::in_place);
        Owner owner([&](SERVER_LINK_COND& cond) { cond.szIP = asynchronous ? nullptr : kLoopback6; });

        // Waiting 3 s for each of so many would outlast the test. Receive threads are slow to wake on Windows.
        std::vector<Device> devices;
        for (int i = 0; i < (asynchronous ? 100 : 5); ++i) {
            owner.Admit(devices.emplace_back(owner.port, asynchronous ? kLoopback : kLoopback6));
        }
        devices.pop_back();
        EXPECT_EQ(owner.Expect(QUARN50_ERROR).msg.dwStatus, asynchronous ? kErrRecv : kErrSocketClosed);

        owner.On(MQTT_PUBLISH,
                 [&](SERVER_LINK_MSG& msg) { owner.Send(msg.iAcceptHandle, MQTT_PUBLISH, Field("/t") + "echo"); });
        const std::string publish = Publish("/t", 1, Encrypt(kSessionKey, "busy"), 0);
        std::thread busy([&] {
            while (!devices.back().Ask(publish).empty()) {
            }
        });
        owner.Expect(MQTT_PUBLISH);

        core.reset();
        busy.join();
        EXPECT_EQ(GetCoreGlobalCtrl()->PeekMqttServerMgr(), nullptr);
        for (const Device& device : devices) {
            ASSERT_TRUE(device.socket.WaitForClose());
        }
    }
}

}  // namespace
}  // namespace Testing
