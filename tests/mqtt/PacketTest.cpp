#include <thread>

#include "tests/mqtt/MqttFixture.h"

namespace Testing {
namespace {

using MqttPackets = MqttFixture;

const std::string kSubAck = FromHex("90 03 12 34 01");
const std::string kNames = Field("dev1") + Field("user");

TEST_F(MqttPackets, ReportsAConnectThatArrivesByteByByte)
{
    MQTT_CONNECT_INFO info = {};
    Mailbox<std::string> wills;
    owner.On(MQTT_CONNECT, [&](SERVER_LINK_MSG& msg) {
        info = *reinterpret_cast<MQTT_CONNECT_INFO*>(msg.pData);
        wills.Push(std::string(AsBytes(info.pMsgWill, info.wWillMessageLength)));
    });
    const std::string id(300, 'i');
    const std::string user(20, 'u');
    Device device(owner.port);
    for (const char c :
         std::string(Connect(Field(id) + Field("/w") + Field("bye") + Field(user) + Field("pw"), 0xEC, 600))) {
        device.Send(std::string(1, c));
    }
    EXPECT_EQ(device.Read(), kConnAck);
    ASSERT_EQ(wills.Pop(), "bye");
    EXPECT_EQ(info.wKeepAlive, 600);

    const Event event = owner.Expect(MQTT_CONNECT);
    EXPECT_EQ(event.deviceID, id.substr(0, 256));
    EXPECT_EQ(event.serial, user.substr(0, 12));
    EXPECT_EQ(event.msg.dwDataKind, ENUM_DATA_KIND_MQTT);
    EXPECT_EQ(event.msg.iStreamHandle, -1);
    EXPECT_STREQ(event.msg.szPeerIP, kLoopback);
    EXPECT_EQ(event.msg.wPeerPort, device.socket.Port());
    EXPECT_STREQ(event.msg.szLocalIP, kLoopback);
    EXPECT_EQ(event.msg.wLocalPort, owner.port);

    Device anonymous(owner.port);
    EXPECT_EQ(anonymous.Ask(Connect(Field("") + Field(""), 0x82, 30)), kConnAck);
    EXPECT_EQ(wills.Pop(), "");
}

TEST_F(MqttPackets, RefusesAConnectOutsideTheDevicesProfile)
{
    const std::string withWill = Field("dev1") + Field("/w") + Field("bye") + Field("user");
    const struct {
        const char* name;
        std::string bytes;
        const char* reply = "";
    } cases[] = {
        {"level 5", Connect(kNames, 0x82, 60, 5), "20 02 00 01"},
        {"no identifier, no clean session", Connect(Field("") + Field("user"), 0x80), "20 02 00 02"},
        {"keep-alive 29", Connect(kNames, 0x82, 29)},
        {"keep-alive 601", Connect(kNames, 0x82, 601)},
        {"reserved flag", Connect(kNames, 0x83)},
        {"no user name", Connect(kNames, 0x02)},
        {"will of QoS 0", Connect(withWill, 0xA6)},
        {"will of QoS 2", Connect(withWill, 0xB6)},
        {"will that is not retained", Connect(withWill, 0x8E)},
        {"retain without a will", Connect(kNames, 0xA2)},
        {"five length bytes", FromHex("10 80 80 80 80 01")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device device(owner.port);
        device.Send(c.bytes);
        owner.ExpectRefusal(device, FromHex(c.reply));
    }
}

TEST_F(MqttPackets, ReportsEachPublishByItsTopicAndAcknowledgesQosOne)
{
    const struct {
        std::string topic;
        DWORD type;
        size_t qos;
        size_t size;
    } cases[] = {
        {"/1100/12345", 107, 1, 1}, {"/5000/19718", 108, 0, 15}, {"/30000/1", 110, 2, 16},
        {"/5000/19721", 111, 1, 0}, {"/30000/10", 3, 1, 300000}, {std::string(255, 't'), 3, 1, 17},
    };
    Device device(owner.port);
    owner.Admit(device);
    std::string stream;
    std::string acknowledgements;
    for (const auto& c : cases) {
        const size_t id = 0x100 + (&c - cases);
        stream += Publish(c.topic, id, Encrypt(kSessionKey, RandomBytes(c.size)), c.qos);
        acknowledgements += c.qos == 1 ? PubAck(id) : "";
    }
    device.Send(stream + kPingReq);
    EXPECT_EQ(device.socket.ReceiveThrough(kPingRsp), acknowledgements + kPingRsp);
    for (const auto& c : cases) {
        const Event event = owner.Expect(c.type);
        EXPECT_TRUE(event.data == RandomBytes(c.size)) << c.topic;
        EXPECT_EQ(event.msg.pData == nullptr, c.size == 0) << c.topic;
        EXPECT_EQ(event.msg.dwMessageID, 0x100 + (&c - cases));
    }
}

TEST_F(MqttPackets, ReportsOnlyTheFirstSubscribeAndLeavesClosingToTheOwner)
{
    for (const DWORD verdict : {0, 1}) {
        owner.On(MQTT_SUBSCRIBE, [=](SERVER_LINK_MSG& msg) { msg.dwStatus = verdict; });
        Device device(owner.port);
        owner.Admit(device, Connect(Field("dev1") + Field("/w") + Field("bye") + Field("user"), 0xAE));
        EXPECT_EQ(device.Ask(Subscribe(std::string(254, 'f'))), kSubAck);
        EXPECT_EQ(device.Ask(Subscribe()), kSubAck);
        EXPECT_EQ(device.Ask(Packet{0xA2, "ab" + Field("/cmd")}), FromHex("b0 02") + "ab");
        EXPECT_EQ(device.Ask(kPingRsp + FromHex("e0 00") + kPingReq), kPingRsp);
        device.socket.ShutdownSend();

        EXPECT_EQ(owner.Expect(MQTT_SUBSCRIBE).data, "bye");
        EXPECT_EQ(owner.Expect(MQTT_DISCONNECT).msg.dwSubscribed, verdict == 0 ? 1u : 0u);
        owner.ExpectRefusal(device, "", {MQTT_PINGREQ}, kErrRecv);
    }
}

TEST_F(MqttPackets, OneBadPacketEndsTheSession)
{
    const std::string good = Encrypt(kSessionKey, "hello");
    const auto padded = [](const char* pEnd) {
        const std::string end = FromHex(pEnd);
        return Cbc(true, kSessionKey, std::string(32 - end.size(), '\x11') + end, kZeros);
    };
    std::vector<Packet> packets = {
        Connect(),
        {0x40, "id"},
        {0xF0, ""},
        {0xE1, ""},
        {0xA2, "i"},
        Subscribe("/cmd", 0),
        Subscribe("/cmd", 2),
        Subscribe(std::string(255, 'f')),
        Publish(std::string(256, 't'), 1, good),
        Publish("/t", 1, good + "x"),
        Publish("/t", 1, padded("00")),
        Publish("/t", 1, padded("11")),
        Publish("/t", 1, padded("02 03 03")),
    };
    for (const Packet& whole : {Publish("/t", 1, good), Subscribe()}) {
        for (size_t size = 0; size < whole.body.size(); ++size) {
            packets.push_back({whole.header, whole.body.substr(0, size)});
        }
    }
    for (const std::string packet : packets) {
        SCOPED_TRACE(ToHex(packet));
        Device device(owner.port);
        owner.Admit(device);
        device.Send(packet + kPingReq);
        owner.ExpectRefusal(device, "");
    }
}

TEST_F(MqttPackets, AMissingSessionKeyIsNotSixteenZeros)
{
    Device device(owner.port);
    EXPECT_EQ(device.Ask(Connect()), kConnAck);
    device.Send(Publish("/t", 1, Encrypt(kZeros, "forged")));
    owner.ExpectRefusal(device, "", {MQTT_CONNECT});
}

TEST_F(MqttPackets, SendsNakedPacketsAsTheyAreAndRefusesWhatIsNoPublish)
{
    Device device(owner.port);
    const int handle = owner.Admit(device);

    for (const std::string& message : {std::string("\1"), FromHex("ffff"), FromHex("0003") + "/t", Field("/t")}) {
        const std::vector<char> exact(message.begin(), message.end());
        EXPECT_EQ(owner.Send(handle, MQTT_PUBLISH, {exact.data(), exact.size()}), -1) << ToHex(message);
        EXPECT_EQ(LastError(), kErrBadData);
    }

    // The length alone decides: nothing behind the topic is read. The first fits only without its padding.
    const BYTE message[] = {0, 0, 'x'};
    EXPECT_EQ(Interim_MqttServerSend(handle, MQTT_PUBLISH, message, 268435455, 0), -1);
    EXPECT_EQ(Interim_MqttServerSend(handle, MQTT_PUBLISH, message, 268435456, 1), -1);
    EXPECT_EQ(Interim_MqttServerSend(handle, QUARN50_CRYPTO_DATA_RSP, message + 2, 0xFFFFFFFF, 0), -1);
    EXPECT_EQ(LastError(), kErrBadData);

    EXPECT_EQ(owner.Send(handle, MQTT_PINGRSP, "body", 1), 6);
    EXPECT_EQ(LastError(), 0u);
    EXPECT_EQ(device.Read(), FromHex("d0 04") + "body");
    EXPECT_EQ(owner.Send(handle, MQTT_PUBLISH, "clear", 1), 7);
    EXPECT_EQ(device.Read(), FromHex("30 05") + "clear");
}

TEST_F(MqttPackets, LongFramesStayWholeBesideTheSessionsOwnAnswers)
{
    constexpr int kRounds = 100;
    const std::string payload = RandomBytes(20000);
    const std::string expected = Packet{0x30, Field("/t") + Encrypt(kSessionKey, payload)};
    Device device(owner.port);
    const int handle = owner.Admit(device);
    std::thread sender([&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(owner.Send(handle, MQTT_PUBLISH, Field("/t") + payload), static_cast<int>(expected.size()));
        }
    });
    int publishes = 0;
    for (int pings = 0, frames = 0; frames < 2 * kRounds; ++frames) {
        if (pings++ < kRounds) {
            device.Send(kPingReq);
        }
        const std::string frame = device.Read();
        if (frame != expected && frame != kPingRsp) {
            break;
        }
        publishes += frame == expected;
    }
    sender.join();
    EXPECT_EQ(publishes, kRounds);
}

TEST_F(MqttPackets, EveryMessageStartsFromTheConfiguredIV)
{
    std::string iv = RandomBytes(16);
    Owner other([&](SERVER_LINK_COND& cond) { SetMqttIV(cond, Raw(iv)); });
    Device device(other.port);
    const int handle = other.Admit(device);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(device.Ask(Publish("/t", 1, Encrypt(kSessionKey, "up", iv))), PubAck(1));
        EXPECT_EQ(other.Expect(MQTT_PUBLISH).data, "up");
        other.Send(handle, MQTT_PUBLISH, Field("/t") + "down");
        EXPECT_EQ(device.Read(), std::string(Packet{0x30, Field("/t") + Encrypt(kSessionKey, "down", iv)}));
    }
}

TEST_F(MqttPackets, AnAnnouncedLengthTakesNoMemory)
{
    const size_t before = ResidentBytes();
    std::vector<Device> devices;
    for (int i = 0; i < 100; ++i) {
        devices.emplace_back(owner.port).Send(FromHex("10 ff ff ff 7f") + "start");
        devices.back().socket.ShutdownSend();
        EXPECT_EQ(owner.Expect(QUARN50_ERROR).msg.dwStatus, kErrRecv);
        ASSERT_LT(ResidentBytes(), before + (128 << 20));
    }
}

}  // namespace
}  // namespace Testing
