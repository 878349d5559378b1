/*
 * Plays a scripted device against a host and checks the session between them: hello, key exchange,
 * framed commands and the token that ties a peer to its session. The tests run over the reliable
 * carrier and over datagrams. The device says hello, seals a key with the RSA key from the reply,
 * and after the exchange both sides speak under that key. After bad input a good message follows,
 * which must still be heard, so a refusal may not disturb the session.
 */
#include "src/Depend/Encrypt/RSAKey.h"
#include "tests/core/LogFixture.h"
#include "tests/rudp/SecureFixture.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using Device = SecureDevice;

class SecureSession : public SecureFixture, public ::testing::WithParamInterface<Device::Carrier> {
protected:
    // The token is taken by value so that data() gives the call a writable pointer. In the cases
    // below, command 1 with 12 bytes for a known peer is what returns 0.
    int SetToken(int handle, std::string token, DWORD command = 1) const
    {
        return Interim_SetInfo(host.link.handle, handle, command, token.data(), static_cast<DWORD>(token.size()));
    }

    SecureHost host;
    // Declared after host, because its initializer reads the host's port.
    Device device{GetParam(), host.link.port};
};

INSTANTIATE_TEST_SUITE_P(Over, SecureSession, ::testing::Values(Device::kReliable, Device::kDatagram),
                         [](const auto& c) { return c.param == Device::kReliable ? "Rudp" : "Datagrams"; });

// Overwrites bytes in a copy and keeps its length as long as offset + bytes.size() stays inside
// the message. Beyond the end, replace() would lengthen the text, and an offset past the end
// throws.
std::string Patched(std::string message, size_t offset, const std::string& bytes)
{
    return message.replace(offset, bytes.size(), bytes);
}

TEST_P(SecureSession, ExchangesAKeyAndCarriesCommandsBothWays)
{
    const std::string reply = device.Ask(Device::Hello());
    ASSERT_EQ(reply.size(), 178u);
    // The head has 36 bytes, the key's length 2 and the key itself 140, which makes the 178 above.
    EXPECT_EQ(reply.substr(0, 38), Device::Reply(100) + BigEndian(140, 2));

    // The device answers the key that it was offered, whatever the core's pair is by then.
    ASSERT_TRUE(Core().GetRSAEncrypt()->CreateRSAKey());
    device.key = RandomBytes(16);
    ASSERT_EQ(device.Ask(Device::KeyExchange(RsaEncrypt(reply.substr(38), device.key))), Device::Reply(200));

    // The head takes 52 bytes. A body is padded to the next multiple of 16, a full block more if
    // it is one already, but an empty body stays empty: 15 gives 52 + 16 = 68, 16 gives 52 + 32 =
    // 84, and 8127 gives 52 + 8128 = 8180.
    const struct {
        size_t plain;
        int onTheWire;
    } cases[] = {{0, 52}, {15, 68}, {16, 84}, {8127, 8180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        const auto message = host.Hear(device, RandomBytes(c.plain));
        EXPECT_EQ(std::tie(message.token, message.address), std::tuple(device.token, kLoopback));
        EXPECT_EQ(message.port, device.peer.socket.Port());

        const Device::Command answer{RandomBytes(c.plain, 2), 0x01020304, 0x0A0B0C0D, 0x11121314, 5, 6};
        EXPECT_EQ(host.Send(message, answer), c.onTheWire);
        EXPECT_EQ(ToHex(device.Read()), ToHex(device.Pack(answer)));
    }
}

TEST_P(SecureSession, SpeaksInTheClearBeforeTheExchangeAndWhenAsked)
{
    const auto peer = host.Hear(device, "clear");
    // The result counts the bytes on the wire, so 7 is the text alone, without the 52 bytes of a
    // head.
    EXPECT_EQ(host.Send(peer, {"no head"}), 7);
    EXPECT_EQ(device.Read(), "no head");

    ASSERT_TRUE(device.Exchange());
    // With the third argument set, the text goes out without head and cipher although a key is
    // agreed.
    EXPECT_EQ(host.Send(peer, {"naked"}, true), 5);
    EXPECT_EQ(device.Read(), "naked");

    // Neither text begins with the four magic bytes, one being too short for them, so both are
    // passed on as they came. Without a head there is no token to report, hence the 12 zero bytes.
    for (const std::string bytes : {"ZQV", "no magic"}) {
        device.Write(bytes);
        const auto message = host.Next();
        EXPECT_EQ(message.bytes, bytes);
        EXPECT_EQ(message.handle, GetParam() == Device::kReliable ? peer.handle : -1);
        EXPECT_EQ(message.token, std::string(12, '\0'));
    }
}

TEST_P(SecureSession, DeliversTheCommandsOfABlockTogetherWithTheirDescriptors)
{
    ASSERT_TRUE(device.Exchange());
    // The descriptor that the host puts before a body. Its numbers are little endian, while those
    // in the head on the wire are big endian.
    const auto descriptor = [&](uint32_t command, uint32_t sequence, uint32_t word, int flag2) {
        return "ZQVT" + LittleEndian(command, 4) + LittleEndian(sequence, 4) + LittleEndian(word, 4) +
               std::string(4, '\0') + BigEndian(flag2, 1) + device.token + FromHex("04 0000");
    };
    // A descriptor comes only with flag 1 and a command other than 0, and then even for an empty
    // body. The last command has a head of 60 bytes, so its body must be found by the head's own
    // length and not at 52.
    device.Write(device.Pack({"first", 0x30, 7, 8, 1, 9}) + device.Pack({"", 0x1001, 8, 0, 1}) +
                 device.Pack({"command 0", 0, 9, 0, 1}) + device.Pack({"flag 2", 0x30, 10, 0, 2}) +
                 device.Pack({"long head", 0x30, 11, 0, 0, 0, 60}) + "ZQVT, a stub");
    EXPECT_EQ(host.Next().bytes,
              descriptor(0x30, 7, 8, 9) + "first" + descriptor(0x1001, 8, 0, 0) + "command 0" + "flag 2" + "long head");
    host.Hear(device, "the stub is gone");
}

TEST_P(SecureSession, RefusesBadHellosAndKeepsItsKey)
{
    EXPECT_EQ(device.Ask(Device::KeyExchange(RandomBytes(128))), Device::Reply(100, 0)) << "a key before any hello";
    host.Hear(device, "still in the clear");
    ASSERT_TRUE(device.Exchange());

    const std::string good = Device::KeyExchange(RsaEncrypt(device.PublicKey(), RandomBytes(16, 3)));
    // A head of 35 bytes is one short. A sealed key has the 128 bytes of the modulus and must be a
    // smaller number than it, which 128 bytes of FF are not.
    const std::pair<const char*, std::string> cases[] = {
        {"magic alone", "ZQNL"},
        {"short head", Device::Hello().substr(0, 35)},
        {"first suite", Device::Hello(0, 2, 1, 1)},
        {"second suite", Device::Hello(0, 1, 0x01000000, 1)},
        {"third suite", Device::Hello(0, 1, 1, 0)},
        {"unknown type", Device::Hello(2)},
        {"no key part", Device::Hello(1)},
        {"key part beyond the message", Patched(good, 4, BigEndian(0xFFFF, 2))},
        {"key cut short", good.substr(0, good.size() - 1)},
        {"129 bytes", Device::KeyExchange(RandomBytes(129))},
        {"not below the modulus", Device::KeyExchange(std::string(128, '\xFF'))},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        // Reply 100 alone, without a new public key, and the session goes on under the key it had.
        EXPECT_EQ(device.Ask(message), Device::Reply(100));
        host.Hear(device, "under the first key");
    }

    // The longest text that a block holds: its first 16 bytes count. The key part lies where the head says.
    const std::string longKey = RandomBytes(117, 4);
    // PKCS #1 padding takes at least 11 of the 128 bytes, which leaves 117 for the text.
    const std::string sealed = RsaEncrypt(device.PublicKey(), longKey);
    // The head announces 40 bytes, its usual 36 and the four of "more", so the key's length is
    // read at offset 40 and the key at 42.
    ASSERT_EQ(device.Ask(Device::Hello(1, 0, 0, 0, 40) + "more" + BigEndian(128, 2) + sealed), Device::Reply(200));
    device.key = longKey.substr(0, 16);
    host.Hear(device, "under the second key");
}

TEST_P(SecureSession, RefusesBadLengthsAndCarriesNothingOver)
{
    // The first round runs before the exchange and the second after it; the || keeps the first
    // from exchanging a key.
    for (const bool encrypted : {false, true}) {
        ASSERT_TRUE(!encrypted || device.Exchange());
        const std::string good = device.Pack({std::string(40, 'x'), 0x30, 1, 0, 1});
        // Offset 4 holds the message length, 8 the plain length, 12 the head length and 32 the
        // token. The first case must come first: a token taken from a malformed head would become
        // the session's, and the device's own would then be refused. The plain length good.size()
        // - 51 is one more than the body behind a head of 52.
        const std::pair<const char*, std::string> cases[] = {
            {"another token in a malformed head", Patched(Patched(good, 32, "other"), 12, BigEndian(51, 1))},
            {"magic alone", "ZQVT"},
            {"short head", good.substr(0, 51)},
            {"short body", good.substr(0, good.size() - 1)},
            {"all lengths 0", Patched(good, 4, std::string(9, '\0'))},
            {"head longer than the message", Patched(good, 12, BigEndian(255, 1))},
            {"message shorter than its head", Patched(good, 4, BigEndian(51, 4))},
            {"endless message", Patched(good, 4, BigEndian(0xFFFFFFFF, 4))},
            {"plain length beyond the body", Patched(good, 8, BigEndian(good.size() - 51, 4))},
            {"endless plain length", Patched(good, 8, BigEndian(0xFFFFFFF0, 4))},
            {"second command cut short", good + good.substr(0, 60)},
        };
        for (const auto& [name, message] : cases) {
            SCOPED_TRACE(name);
            device.Write(message);
            host.Hear(device, "intact");
        }
    }

    // A body that ends inside a cipher block is filled up, also at the very end of the buffer.
    const std::string body = RandomBytes(8128);
    // 8128 bytes are padded to 8144, which makes a message of 8196. Cut to 8192, it has 8140 bytes
    // of body: 508 whole blocks, which hold all the plain text, and 12 bytes of another.
    device.Write(Patched(device.Pack({body}).substr(0, 8192), 4, BigEndian(8192, 4)));
    EXPECT_EQ(host.Next().bytes, body);
}

TEST_P(SecureSession, HoldsAPeerToItsFirstTokenOrTheHosts)
{
    CapturedLog log;
    CoreBase_AddLogTag(kLogTagReliableUdp);
    CoreBase_AddLogTag(kLogTagSecureLink);
    // Sends one command under a foreign token, restores the device's own and checks that the next
    // thing heard is the owner's message.
    const auto refused = [&](const std::string& token) {
        std::string own = std::exchange(device.token, token);
        device.Write(device.Pack({"stranger"}));
        device.token = own;
        return host.Hear(device, "owner").token == own;
    };
    ASSERT_TRUE(device.Exchange());
    // Zero bytes inside the token show that it is compared over all 12 bytes. A comparison that
    // stopped at a zero would miss the change to byte 11 below.
    device.token = std::string("\0secret\0tail", 12);
    const auto peer = host.Hear(device, "first");
    EXPECT_TRUE(refused("another one!"));
    EXPECT_TRUE(refused(Patched(device.token, 11, "?")));

    // The results tell the refusals apart: 3 for another command, 2 for a wrong length, 1 for a
    // null token and -1 for a handle without a session.
    EXPECT_EQ(SetToken(peer.handle, "host's token", 2), 3);
    EXPECT_EQ(SetToken(peer.handle, "too short"), 2);
    EXPECT_EQ(Interim_SetInfo(host.link.handle, peer.handle, 1, nullptr, 12), 1);
    EXPECT_EQ(SetToken(peer.handle + 1, "host's token"), -1);
    EXPECT_EQ(SetToken(peer.handle, "secret token"), 0);
    // The device takes over the host's token, and the one that it used until now becomes the
    // stranger's.
    EXPECT_TRUE(refused(std::exchange(device.token, "secret token")));
    host.Send(peer, {"signed"});
    EXPECT_EQ(device.Read(), device.Pack({"signed"}));

    // Both the device's first token and the host's contain "secret", so the log must report the
    // refusals without showing either.
    EXPECT_THAT(log.Take(), ::testing::AllOf(::testing::HasSubstr("ParseCommandHead Failed"),
                                             ::testing::Not(::testing::HasSubstr("secret"))));
}

TEST_P(SecureSession, SendsAZeroTokenBlockWhileItHasNoToken)
{
    ASSERT_TRUE(device.Exchange());
    device.token.clear();
    // Built by hand, because hearing a command from the device would already give the session a
    // token.
    const SecureHost::Message peer{"", 0, "", kLoopback, device.peer.socket.Port()};  // the first session
    ASSERT_EQ(host.Send(peer, {"unsigned"}), 68);
    EXPECT_EQ(device.Read(), device.Pack({"unsigned"}));
}

}  // namespace
