#pragma once

#include <vector>

#include "src/Module/InfoPublish/DeviceService.h"
#include "src/Module/InfoPublish/InfoPublishProtocol.h"

namespace NETQuarn {

// Collects the one picture of a connection and hands it to the host.
class CScreenShotService : public CDeviceService {
public:
    using CDeviceService::CDeviceService;

    BOOL Process(std::string_view block) override;

private:
    BOOL ProcessScreenShotData(std::string_view block);
    BOOL BeginPicture(size_t firstBlockLen);
    BOOL DeliverPicture();
    BOOL SendScreenShotStatus(bool bLongForm);

    ScreenShotRequest m_request = {};
    DWORD m_dwContentLength = 0;  // fixed by the first picture block, whatever later requests announce
    std::vector<BYTE> m_picture;
};

}  // namespace NETQuarn
