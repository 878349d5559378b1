#include "src/Base/Transmit/Mqtt/MqttTypes.h"

namespace Ostrel {
namespace {

constexpr DWORD kDefaultSendTimeOut = 5000;
constexpr DWORD kDefaultLinkTimeOut = 90000;
constexpr DWORD kDefaultHeartbeatPeriod = 5000;

constexpr struct {
    DWORD dwMsgType;
    const char* pName;
} kTypeNames[] = {
    {MQTT_CONNECT, "MQTT_CONNECT"},
    {MQTT_CONNACK, "MQTT_CONNACK"},
    {MQTT_PUBLISH, "MQTT_PUBLISH"},
    {MQTT_PUBLISH_ACK, "MQTT_PUBLISH_ACK"},
    {MQTT_SUBSCRIBE, "MQTT_SUBSCRIBE"},
    {MQTT_SUBSCRIBE_ACK, "MQTT_SUBSCRIBE_ACK"},
    {MQTT_UNSUBSCRIBE, "MQTT_UNSUBSCRIBE"},
    {MQTT_UNSUBSCRIBE_ACK, "MQTT_UNSUBSCRIBE_ACK"},
    {MQTT_PINGREQ, "MQTT_PINGREQ"},
    {MQTT_PINGRSP, "MQTT_PINGRSP"},
    {MQTT_DISCONNECT, "MQTT_DISCONNECT"},
    {QUARN50_AUTH, "QUARN50_AUTH"},
    {QUARN50_ERROR, "QUARN50_ERROR"},
    {QUARN50_MASTER_KEY, "QUARN50_MASTER_KEY"},
    {QUARN50_SESSION_KEY, "QUARN50_SESSION_KEY"},
    {QUARN50_MASTER_KEY_SEARCH, "QUARN50_MASTER_KEY_SEARCH"},
    {QUARN50_CRYPTO_DATA_REQ, "QUARN50_CRYPTO_DATA_REQ"},
    {QUARN50_CRYPTO_DATA_RSP, "QUARN50_CRYPTO_DATA_RSP"},
    {QUARN50_STREAM_ENCRYPT_STATUS, "QUARN50_STREAM_ENCRYPT_STATUS"},
    {QUARN50_HTTP_TRANSCOFIG, "QUARN50_HTTP_TRANSCOFIG"},
    {QUARN50_QUARNKEY_ERROR, "QUARN50_QUARNKEY_ERROR"},
};

}  // namespace

const char* GetMqttMsgTypeName(DWORD dwMsgType)
{
    for (const auto& type : kTypeNames) {
        if (type.dwMsgType == dwMsgType) {
            return type.pName;
        }
    }
    return "NULL";
}

void MQTT_SESSION_PARAM::ApplyDefaults()
{
    dwSendTimeOut = dwSendTimeOut != 0 ? dwSendTimeOut : kDefaultSendTimeOut;
    dwLinkTimeOut = dwLinkTimeOut != 0 ? dwLinkTimeOut : kDefaultLinkTimeOut;
    dwHeartbeatPeriod = dwHeartbeatPeriod != 0 ? dwHeartbeatPeriod : kDefaultHeartbeatPeriod;
}

}  // namespace Ostrel
