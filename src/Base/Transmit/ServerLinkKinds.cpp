// The one place in the link layer that names the server links of the layers above it.
#include "src/Base/Transmit/ServerLinkKinds.h"

#include <algorithm>

#include "src/Base/Transmit/KRUDP/ServerLinkKRUDPStream.h"
#include "src/Base/Transmit/Mqtt/ServerLinkMQTT.h"
#include "src/Base/Transmit/Secure/ServerLinkKRUDP.h"
#include "src/Base/Transmit/ServerLinkDQX.h"
#include "src/Base/Transmit/ServerLinkDQXDTLS.h"
#include "src/Base/Transmit/ServerLinkTCP.h"
#include "src/Base/Transmit/ServerLinkUDP.h"

namespace Ostrel {

namespace {

template <typename T>
constexpr SServerLinkKind Kind(BYTE byProType)
{
    return {byProType, sizeof(T), [](int iPoolIndex) -> CServerLinkBase* { return new (iPoolIndex) T; }};
}

constexpr SServerLinkKind kKinds[] = {
    Kind<CServerLinkTCP>(ENUM_TRANSPORT_TCP),                   //
    Kind<CServerLinkUDP>(ENUM_TRANSPORT_UDP),                   //
    Kind<CServerLinkKRUDP>(ENUM_TRANSPORT_KRUDP),               //
    Kind<CServerLinkKRUDPStream>(ENUM_TRANSPORT_KRUDP_STREAM),  //
    Kind<CServerLinkDQX>(ENUM_TRANSPORT_DQX),                   //
    Kind<CServerLinkMQTT>(ENUM_TRANSPORT_MQTT),                 //
    Kind<CServerLinkDQXDTLS>(ENUM_TRANSPORT_DQX_DTLS),          //
};

}  // namespace

const SServerLinkKind* FindServerLinkKind(BYTE byProType)
{
    for (const SServerLinkKind& kind : kKinds) {
        if (kind.byProType == byProType) {
            return &kind;
        }
    }
    return nullptr;
}

DWORD LargestServerLinkSize()
{
    DWORD dwLargest = 0;
    for (const SServerLinkKind& kind : kKinds) {
        dwLargest = std::max(dwLargest, kind.dwSize);
    }
    return dwLargest;
}

}  // namespace Ostrel
