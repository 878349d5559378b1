/*
 * Supplies the listen table with new CMqttListenSession objects and turns std::bad_alloc into a
 * null result, so that the exception does not reach the base class.
 */
#include "src/Base/Transmit/Mqtt/MqttListenMgr.h"

#include <new>

#include "src/Base/Transmit/Mqtt/MqttListenSession.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {

CMemberBase* CMqttListenMgr::NewMemoryObject(void*)
{
    try {
        return new CMqttListenSession;
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "CMqttListenMgr::NewMemoryObject, new CMqttListenSession Exception!!");
        return nullptr;
    }
}

}  // namespace Ostrel
