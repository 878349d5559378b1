// Linux only: the peers are mosquitto_pub, mosquitto_sub and openssl.
#include "tests/mqtt/MqttFixture.h"
#include "tests/support/posix/Process.h"

namespace Testing {
namespace {

using Arguments = std::vector<std::string>;

class MqttStockClient : public MqttFixture {
protected:
    MqttStockClient() { owner.ReplyTo(MQTT_CONNECT, MQTT_SET_SESSION_KEY, kSessionKey); }

    Arguments Command(const char* pProgram, const Arguments& options) const
    {
        Arguments command = {pProgram, "-h", kLoopback, "-p", std::to_string(owner.port), "-i", "stock"};
        command.insert(command.end(), options.begin(), options.end());
        return command;
    }

    static std::string OpenSsl(const char* pDirection, const std::string& input)
    {
        return RunProgram(
                   {"openssl", "enc", pDirection, "-aes-128-cbc", "-K", ToHex(kSessionKey), "-iv", ToHex(kZeros)},
                   input)
            .output;
    }
};

TEST_F(MqttStockClient, Publishes)
{
    const std::string payload = RandomBytes(5000);
    const Arguments options = {"-u", "X", "-k", "60", "-q", "1", "-t", "/30000/1", "-s"};
    EXPECT_EQ(RunProgram(Command("mosquitto_pub", options), OpenSsl("-e", payload)).status, 0);
    EXPECT_EQ(owner.Expect(MQTT_CONNECT).deviceID, "stock");
    EXPECT_TRUE(owner.Expect(QUARN50_DEVICE_SLEEP).data == payload);
    owner.Expect(MQTT_DISCONNECT);
    owner.Expect(QUARN50_ERROR);
}

TEST_F(MqttStockClient, SubscribesAndReceives)
{
    Process client(
        Command("mosquitto_sub", {"-u", "X", "-k", "60", "-q", "1", "-t", "/cmd", "-C", "1", "-N", "--will-topic", "/w",
                                  "--will-payload", "bye", "--will-qos", "1", "--will-retain"}));
    const Event subscribe = owner.SkipTo(MQTT_SUBSCRIBE);
    EXPECT_EQ(subscribe.data, "bye");
    EXPECT_GT(owner.Send(subscribe.handle, MQTT_PUBLISH, Field("/cmd") + "sixteen bytes..."), 0);
    EXPECT_EQ(client.Wait(), 0);
    EXPECT_EQ(OpenSsl("-d", client.Output()), "sixteen bytes...");
}

TEST_F(MqttStockClient, IsTurnedAwayOutsideTheDevicesProfile)
{
    const struct {
        Arguments options;
        Types reports;
    } cases[] = {
        {{"-q", "1", "-t", "/t", "-m", "no user"}, {}},
        {{"-u", "X", "-k", "10", "-q", "1", "-t", "/t", "-m", "short keep-alive"}, {}},
        {{"-u", "X", "-V", "5", "-q", "1", "-t", "/t", "-m", "version 5"}, {}},
        {{"-u", "X", "-q", "1", "-t", "/t", "-m", "in the clear"}, {MQTT_CONNECT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        const Process client(Command("mosquitto_pub", c.options));
        Types reports;
        EXPECT_EQ(owner.SkipTo(QUARN50_ERROR, &reports).msg.dwStatus, kErrBadData);
        EXPECT_EQ(reports, c.reports);
    }
}

}  // namespace
}  // namespace Testing
