#pragma once

#include <cstring>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "src/Base/Transmit/ServerLinkTypes.h"

// The records that cross between the MQTT device server and its owner. docs/protocols/mqtt.md has the wire format.
namespace Ostrel {

// Below 100 these are also MQTT's packet types. Those without a remark are never reported.
enum ENUM_MQTT_MSG_TYPE : DWORD {
    MQTT_CONNECT = 1,  // MQTT_CONNECT_INFO. It proves no identity: anybody may send a CONNECT under any name.
    MQTT_CONNACK = 2,
    MQTT_PUBLISH = 3,  // the decrypted payload
    MQTT_PUBLISH_ACK = 4,
    MQTT_SUBSCRIBE = 8,  // the first one only, with the will message; dwStats left at 0 sets the subscription flag
    MQTT_SUBSCRIBE_ACK = 9,
    MQTT_UNSUBSCRIBE = 10,
    MQTT_UNSUBSCRIBE_ACK = 11,
    MQTT_PINGREQ = 12,  // no data
    MQTT_PINGRSP = 13,
    MQTT_DISCONNECT = 14,  // no data; closing is left to the owner

    QUARN50_AUTH = 100,               // the device name between its length byte and two more; asks for the share key
    QUARN50_ERROR = 101,              // the session is broken and wants closing; dwStats says why, and nothing follows
    QUARN50_MASTER_KEY = 102,         // 16 characters
    QUARN50_SESSION_KEY = 103,        // 16 characters
    QUARN50_MASTER_KEY_SEARCH = 104,  // no data; asks for the master key
    QUARN50_CRYPTO_DATA_REQ = 105,    // CRYPTO_DATA_REQ_INFO; asks for the next
    QUARN50_CRYPTO_DATA_RSP = 106,
    QUARN50_STREAM_ENCRYPT_STATUS = 107,  // a PUBLISH on "/1100/12345"
    QUARN50_HTTP_TRANSCOFIG = 108,        // a PUBLISH on "/5000/19718"
    QUARN50_QUARNKEY_ERROR = 109,         // the device does not know the share key; dwStats is 1
    QUARN50_DEVICE_SLEEP = 110,           // a PUBLISH on "/30000/1"
    QUARN50_WORKING_STATUS = 111,         // a PUBLISH on "/5000/19721"
};

// For log lines. "NULL" for a type without a name.
const char* GetMqttMsgTypeName(DWORD dwMsgType);

enum ENUM_MQTT_SET_INFO : BYTE {
    MQTT_SET_SHARE_KEY = 3,          // 32 bytes
    MQTT_SET_SESSION_KEY = 4,        // 16 bytes
    MQTT_SET_MASTER_KEY = 5,         // 16 bytes
    MQTT_SET_SESSION_KEY_ALIAS = 6,  // the same as 4
    MQTT_SET_LINK_TIMEOUT = 7,       // a DWORD of milliseconds, whatever the length says
    MQTT_SET_CRYPTO_DATA_RSP = 8,    // the data to send as QUARN50_CRYPTO_DATA_RSP
    MQTT_SET_ACCEPT_WAIT = 9,        // a DWORD of milliseconds, for all listens; not available in a reply area
};

enum ENUM_MQTT_SET_RESULT : int {
    MQTT_SET_FAILED = -1,
    MQTT_SET_DONE = 0,
    MQTT_SET_NO_DATA = 1,
    MQTT_SET_WRONG_LENGTH = 2,
    MQTT_SET_UNKNOWN_COMMAND = 3,
};

// The status of QUARN50_ERROR when the owner had no share key for the device, or refused the device's key.
constexpr DWORD kErrNoShareKey = 253;
constexpr DWORD kErrKeyRefused = 46;

constexpr size_t kMqttIVSize = 16;

// An identifier or serial that fills its field is not terminated.
struct MQTT_CALLBACK_MSG {
    DWORD dwSize;
    DWORD dwStats;
    DWORD dwDataLen;
    DWORD dwMsgType;
    const BYTE* pData;  // valid during the callback; NULL when there is no data
    char szDeviceID[256];
    char szDevSerial[12];
    char szPeerIP[128];
    WORD wPeerPort;
    DWORD dwSubscribed;
    char szFullSerial[64];

    // The owner's answer: a SetInfo command to apply when the callback has returned, and whether it refuses the key.
    BYTE byReplyCmd;
    BYTE byReplyBuf[1024];
    DWORD dwReplyLen;
    BOOL bSpecialKey;

    DWORD dwMessageID;
    char szLocalIP[128];
    WORD wLocalPort;
};

// Runs on receive and heartbeat threads, for many sessions at once. It may send and set, but must leave the closing of
// sessions to another thread.
using MQTT_SESSION_CALLBACK = void (*)(int iMQTTHandle, MQTT_CALLBACK_MSG* pMsg, void* pUserData);

// Times are in milliseconds.
struct MQTT_LISTEN_PARAM {
    char szLocalIP[128];  // empty for every IPv4 address; a ':' selects IPv6
    WORD wPort;
    DWORD dwSendTimeOut;      // 0 for 5000
    DWORD dwLinkTimeOut;      // 0 for 90000
    DWORD dwHeartbeatPeriod;  // 0 for 5000. It only divides dwLinkTimeOut into ticks, which always last 5 s.
    MQTT_SESSION_CALLBACK fnCB;
    void* pUserData;
    BYTE byIV[kMqttIVSize];  // of every encrypted message; the devices must use the same
};

struct MQTT_SESSION_PARAM {
    ZRT_SOCKET socket;
    DWORD dwSendTimeOut;
    DWORD dwLinkTimeOut;
    DWORD dwHeartbeatPeriod;
    MQTT_SESSION_CALLBACK fnCB;
    void* pUserData;
    int iListenHandle;  // of the listen's TCP server link
    BYTE byIV[kMqttIVSize];

    // Gives each time that is 0 its default.
    void ApplyDefaults();
};

struct MQTT_CONNECT_INFO {
    const BYTE* pMsgWill;
    WORD wWillMessageLength;
    WORD wKeepAlive;
    BYTE byRes[4];
};

struct CRYPTO_DATA_REQ_INFO {
    char szLBSAddress[128];
    WORD wLBSPort;
};

// The IV of an MQTT server link travels in the create record's transport block, in a field that no server reads.
inline void SetMqttIV(SERVER_LINK_COND& cond, const BYTE* pIV)
{
    std::memcpy(cond.struExtParam.szServerName, pIV, kMqttIVSize);
}

inline void GetMqttIV(const SERVER_LINK_COND& cond, BYTE* pIV)
{
    std::memcpy(pIV, cond.struExtParam.szServerName, kMqttIVSize);
}

}  // namespace Ostrel
