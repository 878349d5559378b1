#include "tests/core/LogFixture.h"
#include "tests/mqtt/MqttFixture.h"

namespace Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kRequest = R"({"DevSerial":"S","LBSAddress":"lbs.example","LBSPort":8555})";
const std::string kZeroShareKey(32, '\0');

class MqttAuthentication : public MqttFixture {
protected:
    // Returns the session's handle.
    int Authenticate(Device& device, const Packet& auth1 = Auth1())
    {
        EXPECT_TRUE(device.Authenticate(auth1));
        return owner.SkipTo(QUARN50_SESSION_KEY).handle;
    }

    std::string BeginAuthentication(Device& device)
    {
        const std::string r2 = device.BeginAuthentication();
        EXPECT_EQ(r2.size(), 1u);
        EXPECT_EQ(FieldText(owner.Expect(QUARN50_AUTH).msg.szFullSerial), "");
        return r2;
    }
};

// The other tests hold the server to the scripted device; this one holds the device to values computed elsewhere.
TEST_F(MqttAuthentication, TheScriptedDeviceGivesTheKnownValues)
{
    EXPECT_EQ(ToHex(Encrypt(kSessionKey, "hello")), "1d43cd5b1d4d6d1aa9d0bbc8b01b4db1");
    EXPECT_EQ(ToHex(Sign(kShareKey, "dev1\1")), "0ec16d295d12c4e95ac079b9602faf69e0c45b5fbf0eff27b899e7a8a1ef9cdb");
    EXPECT_EQ(MasterKey(kShareKey, "\1\2\3\4"), "B2B09EC72DD44E70");
}

TEST_F(MqttAuthentication, AgreesOnKeysAndRefreshesThemOnAnotherLinkWithoutLoggingThem)
{
    CapturedLog log;
    const std::string fullSerial(64, 'F');
    Device first(owner.port);
    ASSERT_TRUE(first.Authenticate(Auth1("dev1", "123456789012", kShareKey, Short(fullSerial))));
    const Event auth = owner.Expect(QUARN50_AUTH);
    EXPECT_EQ(auth.data, "\4namexy");
    EXPECT_EQ(auth.deviceID, "dev1");
    EXPECT_EQ(auth.serial, "123456789012");
    EXPECT_EQ(FieldText(auth.msg.szFullSerial), fullSerial);
    EXPECT_EQ(owner.Expect(QUARN50_MASTER_KEY).data, first.masterKey);
    EXPECT_EQ(owner.Expect(QUARN50_SESSION_KEY).data, first.sessionKey);
    EXPECT_EQ(first.sessionKey.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    Device second(owner.port);
    second.masterKey = first.masterKey;
    owner.ReplyTo(QUARN50_MASTER_KEY_SEARCH, MQTT_SET_MASTER_KEY, first.masterKey);
    const std::string r2 = second.BeginRefresh();
    ASSERT_EQ(r2.size(), 1u);
    EXPECT_EQ(owner.Expect(QUARN50_MASTER_KEY_SEARCH).deviceID, "dev1");
    second.Send(Refresh3(Encrypt(second.masterKey, r2)));
    EXPECT_EQ(owner.Expect(QUARN50_SESSION_KEY).data, second.sessionKey);
    EXPECT_NE(second.sessionKey, first.sessionKey);

    for (const Device* device : {&first, &second}) {
        EXPECT_EQ(device->Ask(Connect()), kConnAck);
        const int handle = owner.Expect(MQTT_CONNECT).handle;
        EXPECT_EQ(device->Ask(Publish("/up", 7, Encrypt(device->sessionKey, "up"))), PubAck(7));
        EXPECT_EQ(owner.Expect(MQTT_PUBLISH).data, "up");
        EXPECT_EQ(owner.Send(handle, MQTT_PUBLISH, Field("/down") + "down"), 25);
        EXPECT_EQ(device->Read(), std::string(Packet{0x30, Field("/down") + Encrypt(device->sessionKey, "down")}));
    }
    const std::string written = log.Take();
    for (const std::string& key : {first.masterKey, first.sessionKey, second.sessionKey}) {
        EXPECT_THAT(written, Not(HasSubstr(key)));
    }
}

TEST_F(MqttAuthentication, RefusesAFirstMessageThatIsForgedOrOutOfTurn)
{
    Packet flagged = Auth1();
    flagged.header = 0x11;
    const Types asked = {QUARN50_AUTH};
    const Types mismatch = {QUARN50_AUTH, QUARN50_QUARNKEY_ERROR};
    const Types searched = {QUARN50_MASTER_KEY_SEARCH};
    const struct {
        const char* name;
        Packet packet;
        std::string reply;
        Types reports = {};
        DWORD status = kErrBadData;
    } cases[] = {
        {"III first, signed with zeros", Auth3(Byte(0), "", kZeroShareKey), Answer(0x30, 2)},
        {"refresh 3 first, under zeros", Refresh3(Encrypt(kZeros, Byte(0))), Answer(0x90, 2)},
        {"crypto data under zeros", CryptoDataReq(Encrypt(kZeros, kRequest)), Answer(0xB0, 3)},
        {"refresh without a master key", Refresh1(Encrypt(kZeros, "\1")), Answer(0x80, 10), searched},
        {"unknown type", {0x4F, "123456"}, Answer(0x4F, 2)},
        {"five bytes", {0x10, "12345"}, ""},
        {"flags", flagged, Answer(0x10, 3)},
        {"long serial", Auth1("dev1", "1234567890123"), Answer(0x10, 3)},
        {"long full serial", Auth1("dev1", "S", kShareKey, Short(std::string(65, 'F'))), Answer(0x10, 3)},
        {"cut full serial", Auth1("dev1", "S", kShareKey, "\2F"), Answer(0x10, 3)},
        {"no share key", Auth1("stranger", "S", kZeroShareKey), Answer(0x20, 5), asked, kErrNoShareKey},
        {"wrong signature", Auth1("dev1", "S", kZeroShareKey), Answer(0x20, 1), mismatch},
    };
    std::atomic<DWORD> dwKeyErrorStatus{0};
    owner.On(QUARN50_QUARNKEY_ERROR, [&](SERVER_LINK_MSG& msg) { dwKeyErrorStatus = msg.dwStatus; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device device(owner.port);
        device.Send(c.packet);
        owner.ExpectRefusal(device, c.reply, c.reports, c.status);
    }
    owner.On(QUARN50_QUARNKEY_ERROR, {});
    EXPECT_EQ(dwKeyErrorStatus, 1u);
}

TEST_F(MqttAuthentication, FollowsTheOwnersAnswerAboutTheShareKey)
{
    Device shortKey(owner.port);
    owner.ReplyTo(QUARN50_AUTH, MQTT_SET_SHARE_KEY, kShareKey.substr(1));
    shortKey.Send(Auth1());
    owner.ExpectRefusal(shortKey, Answer(0x20, 5), {QUARN50_AUTH}, kErrNoShareKey);

    Device refused(owner.port);
    owner.On(QUARN50_AUTH, [](SERVER_LINK_MSG& msg) {
        Reply(msg, MQTT_SET_SHARE_KEY, kShareKey);
        msg.struReply.bSpecialKey = TRUE;
    });
    refused.Send(Auth1());
    owner.ExpectRefusal(refused, Answer(0x20, 16), {QUARN50_AUTH}, kErrKeyRefused);
}

TEST_F(MqttAuthentication, SignsIdentifiersUpToTheLimitOfTheSignature)
{
    owner.ReplyTo(QUARN50_AUTH, MQTT_SET_SHARE_KEY, kShareKey);
    const std::string longest(126, 'i');
    EXPECT_TRUE(Device(owner.port).Authenticate(Auth1(longest), longest));
    owner.SkipTo(QUARN50_ERROR);

    Device device(owner.port);
    device.Send(Auth1(longest + "i"));
    owner.ExpectRefusal(device, "", {QUARN50_AUTH});
}

TEST_F(MqttAuthentication, IssuesNoKeyForAWrongThirdMessage)
{
    const struct {
        const char* name;
        std::function<Packet(const std::string&)> make;
        std::string reply;
    } cases[] = {
        {"another device", [](auto& r2) { return Auth3(r2, "dev2"); }, Answer(0x50, 4)},
        {"another key", [](auto& r2) { return Auth3(r2, "dev1", kZeroShareKey); }, Answer(0x50, 1)},
        {"another random", [](auto& r2) { return Auth3(Byte(r2[0] ^ 1)); }, Answer(0x50, 1)},
        {"cut short",
         [](auto& r2) {
             return Packet{0x30, Auth3(r2).body.substr(0, 40)};
         },
         Answer(0x30, 3)},
        {"a refresh's", [](auto& r2) { return Refresh3(Encrypt(kZeros, r2)); }, Answer(0x90, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device device(owner.port);
        device.Send(c.make(BeginAuthentication(device)));
        owner.ExpectRefusal(device, c.reply);
    }

    Device repeater(owner.port);
    const Packet auth3 = Auth3(BeginAuthentication(repeater));
    EXPECT_EQ(repeater.Ask(auth3).size(), 72u);
    repeater.Send(auth3);
    owner.ExpectRefusal(repeater, Answer(0x30, 2), {QUARN50_MASTER_KEY, QUARN50_SESSION_KEY});
}

TEST_F(MqttAuthentication, RefusesAWrongRefresh)
{
    const struct {
        const char* name;
        std::function<Packet(Device&)> make;
        std::string reply;
    } cases[] = {
        {"another device", [](Device& d) { return Refresh1(Encrypt(d.masterKey, "\1"), "dev2"); }, Answer(0x80, 4)},
        {"no ciphertext", [](Device&) { return Refresh1(""); }, Answer(0x80, 3)},
        {"another key", [](Device&) { return Refresh1(Encrypt(kZeros, "\1")); }, Answer(0x80, 3)},
        {"two bytes", [](Device& d) { return Refresh1(Encrypt(d.masterKey, "12")); }, Answer(0x80, 3)},
        {"wrong proof", [](Device& d) { return Refresh3(Encrypt(d.masterKey, Byte(d.BeginRefresh()[0] ^ 1))); },
         Answer(0x90, 3)},
        {"long proof", [](Device& d) { return Refresh3(Encrypt(d.masterKey, d.BeginRefresh() + "x")); },
         Answer(0x90, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device device(owner.port);
        Authenticate(device);
        device.Send(c.make(device));
        owner.ExpectRefusal(device, c.reply);
    }
}

TEST_F(MqttAuthentication, KeysDoNotFollowADeviceThatChangesItsName)
{
    const std::string claim = R"({"DevSerial":"VICTIM"})";
    const Packet switches[] = {Auth1("victim"), Auth1("dev1", "VICTIM"),
                               Auth1("dev1", "SERIAL", kShareKey, Short("VICTIM"))};
    for (const Packet& auth1 : switches) {
        Device device(owner.port);
        owner.ReplyTo(QUARN50_AUTH, MQTT_SET_SHARE_KEY, kShareKey);
        Authenticate(device);
        owner.On(QUARN50_AUTH, {});

        // Under the same names the share key holds, whatever serial was claimed in between.
        device.Send(CryptoDataReq(Encrypt(device.sessionKey, claim)));
        Authenticate(device);
        device.Send(CryptoDataReq(Encrypt(device.sessionKey, claim)));
        device.Send(auth1);
        owner.ExpectRefusal(device, Answer(0x20, 5), {QUARN50_CRYPTO_DATA_REQ, QUARN50_AUTH}, kErrNoShareKey);
    }

    Device device(owner.port);
    owner.ReplyTo(QUARN50_AUTH, MQTT_SET_SHARE_KEY, kShareKey);
    const int handle = Authenticate(device);
    EXPECT_EQ(device.Ask(Connect(Field("victim") + Field("user"))), kConnAck);
    EXPECT_EQ(owner.Send(handle, MQTT_PUBLISH, Field("/t") + "the victim's secret"), -1);
    EXPECT_EQ(LastError(), kErrBadData);
    device.Send(Publish("/t", 1, Encrypt(device.sessionKey, "forged")));
    owner.ExpectRefusal(device, "", {MQTT_CONNECT});
}

TEST_F(MqttAuthentication, AnswersCryptoDataRequests)
{
    Device device(owner.port);
    const int handle = Authenticate(device);
    const auto request = [&](const std::string& json) { return CryptoDataReq(Encrypt(device.sessionKey, json)); };
    const auto response = [&](const std::string& data) { return Answer(0xB0, 0, Encrypt(device.sessionKey, data)); };

    for (const std::string& json : {std::string("{"), std::string(R"({"DevSerial":5})"), std::string(5000, '[')}) {
        EXPECT_EQ(device.Ask(request(json)), Answer(0xB0, 3));
    }

    const std::string fullArea(1024, 'r');
    owner.ReplyTo(QUARN50_CRYPTO_DATA_REQ, MQTT_SET_CRYPTO_DATA_RSP, fullArea);
    EXPECT_EQ(device.Ask(request(kRequest)), response(fullArea));
    const Event event = owner.Expect(QUARN50_CRYPTO_DATA_REQ);
    CRYPTO_DATA_REQ_INFO info = {};
    ASSERT_EQ(event.data.copy(reinterpret_cast<char*>(&info), sizeof(info)), sizeof(info));
    EXPECT_STREQ(info.szLBSAddress, "lbs.example");
    EXPECT_EQ(info.wLBSPort, 8555);
    EXPECT_EQ(event.serial, "S");

    // A length beyond the reply area sends nothing, so the next bytes are those of the explicit send.
    owner.On(QUARN50_CRYPTO_DATA_REQ, [&](SERVER_LINK_MSG& msg) {
        Reply(msg, MQTT_SET_CRYPTO_DATA_RSP, fullArea);
        msg.struReply.dwReplyLen = 1025;
    });
    device.Send(request(kRequest));
    EXPECT_EQ(device.Ask(request("{")), Answer(0xB0, 3));
    EXPECT_EQ(owner.Send(handle, QUARN50_CRYPTO_DATA_RSP, "data"), 22);
    EXPECT_EQ(device.Read(), response("data"));
    EXPECT_EQ(owner.Send(handle, QUARN50_CRYPTO_DATA_RSP, {}), 6);
    EXPECT_EQ(device.Read(), Answer(0xB0, 9));
    EXPECT_EQ(owner.Set(handle, MQTT_SET_CRYPTO_DATA_RSP, kZeros), 0);
    EXPECT_EQ(device.Read(), Answer(0xB0, 9));

    EXPECT_EQ(owner.Send(handle, MQTT_PUBLISH, Field("/t") + "too early"), -1);
    EXPECT_EQ(LastError(), kErrWrongState);
}

TEST_F(MqttAuthentication, SendsNoCryptoDataWithoutASessionKey)
{
    Device device(owner.port);
    device.BeginAuthentication();
    EXPECT_EQ(owner.Set(owner.Expect(QUARN50_AUTH).handle, MQTT_SET_CRYPTO_DATA_RSP, "secret"), -1);
    EXPECT_EQ(LastError(), kErrBadData);
    EXPECT_EQ(device.Read(), Answer(0xB0, 8));
}

TEST_F(MqttAuthentication, RefusesEveryMessageThatEndsEarly)
{
    const struct {
        Packet packet;
        std::string reply;
    } cases[] = {
        {Auth1(), Answer(0x10, 3)},
        {{0x70, Refresh1("").body}, Answer(0x80, 3)},
        {CryptoDataReq(Encrypt(kZeros, "{}")), Answer(0xB0, 3)},
        {Connect(Field("id") + Field("topic") + Field("will") + Field("user") + Field("password"), 0xEE), ""},
    };
    for (const auto& c : cases) {
        for (size_t size = 6; size < c.packet.body.size(); ++size) {
            SCOPED_TRACE(ToHex(c.packet.body.substr(0, size)));
            Device device(owner.port);
            device.Send(Packet{c.packet.header, c.packet.body.substr(0, size)});
            owner.ExpectRefusal(device, c.reply);
        }
    }
}

}  // namespace
}  // namespace Testing
