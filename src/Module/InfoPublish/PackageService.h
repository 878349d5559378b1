#pragma once

#include <optional>

#include "runtime/JoiningThread.h"
#include "src/Module/InfoPublish/DeviceService.h"
#include "src/Module/InfoPublish/PackageSender.h"

namespace NETQuarn {

// The receiving half of a schedule or program: takes the request to the host, starts the send thread and passes the
// device's replies on to it.
class CPackageService : public CDeviceService {
public:
    using CDeviceService::CDeviceService;

    BOOL Process(std::string_view block) override;

private:
    BOOL ProcessRequest(std::string_view block);
    BOOL StartSendThread(const NET_QUARN_PUBLISH_FILE_LIST& files, bool bSchedule);
    void ProcessReply(std::string_view block);
    bool PraseMaterialList(std::string_view ids);

    bool m_bRequestStarted = false;
    bool m_bListPending = false;
    std::optional<CPackageSender> m_sender;
    CJoiningThread m_thread;
};

}  // namespace NETQuarn
