#pragma once

#include <string_view>

#include "src/Module/InfoPublish/RecvUnit.h"

namespace NETQuarn {

// What a connection is being served with. It lives on the connection's thread. Its destructor waits for its send
// thread, so the unit's exit has to be posted first.
class CDeviceService {
public:
    explicit CDeviceService(INFO_PUBLISH_RECV_UNIT& unit) : m_unit(unit) {}
    CDeviceService(const CDeviceService&) = delete;
    CDeviceService& operator=(const CDeviceService&) = delete;
    virtual ~CDeviceService() = default;

    // One received block; an empty one stands for 5 s of silence.
    virtual BOOL Process(std::string_view block) = 0;

protected:
    INFO_PUBLISH_RECV_UNIT& m_unit;
};

}  // namespace NETQuarn
