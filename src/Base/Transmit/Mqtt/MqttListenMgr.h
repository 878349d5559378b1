#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/Mqtt/MqttTypes.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Ostrel {

// The table of MQTT listens. The core makes it on first use.
class CMqttListenMgr : public CMemberMgrBase {
public:
    static constexpr DWORD kCapacity = 512;

    using CMemberMgrBase::CMemberMgrBase;

    CMemberBase* NewMemoryObject(void* pParam) override;

    int Create(MQTT_LISTEN_PARAM param) { return AllocIndex2(&param, &param); }
    BOOL Destroy(int iHandle) { return FreeIndex(iHandle, TRUE); }
};

}  // namespace Ostrel
