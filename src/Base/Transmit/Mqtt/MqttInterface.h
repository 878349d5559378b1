#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/Mqtt/MqttTypes.h"

// The flat calls on MQTT listens and device sessions. Any thread may make them. The two that close sessions wait for
// running callbacks, so no callback may make those; the calls on a session that is being closed fail at once.
namespace Ostrel {

// Returns a handle, or -1. Callbacks may come before it returns.
int Interim_MqttServerCreateListen(const MQTT_LISTEN_PARAM* lpParam);

// The listen's sessions live on.
BOOL Interim_MqttServerDestroyListen(int iMQTTListenHandle);

// The handle of the listen's TCP server link, or -1.
int Interim_MqttServerGetListenHandle(int iMQTTListenHandle);

// From its return on the listen turns devices away and starts no session. To end a listen with all its sessions call
// this, then CloseByListen, and DestroyListen last: that lets another listen have the server link's handle.
void Interim_MqttServerStopAccepting(int iMQTTListenHandle);

// No callback of the session follows. A device that has not subscribed gets up to 3 s to close first.
BOOL Interim_MqttServerClose(int iMQTTHandle);

// Closes the sessions that came through that TCP server link, without waiting for their devices.
void Interim_MqttServerCloseByListen(int iListenLinkHandle);

// Returns the bytes written, with the fixed header, or -1. Only QUARN50_CRYPTO_DATA_RSP may be sent before a CONNECT.
// Unless byNaked is set, that type and MQTT_PUBLISH (a big-endian 16-bit topic length, the topic, the payload) are
// encrypted. Everything else goes out as it is, as a packet of type byMsgType.
int Interim_MqttServerSend(int iMQTTHandle, BYTE byMsgType, const BYTE* pBuf, DWORD dwLen, BYTE byNaked);

// The sizes follow the rule of SERVER_LINK_COND.
BOOL Interim_MqttServerSetBuffSize(int iMQTTHandle, DWORD dwSndMult, DWORD dwRcvMult);

// Takes an ENUM_MQTT_SET_INFO and gives an ENUM_MQTT_SET_RESULT.
int Interim_MqttServerSetInfo(int iMQTTHandle, DWORD dwCommand, const void* pBuf, DWORD dwLen);

}  // namespace Ostrel
