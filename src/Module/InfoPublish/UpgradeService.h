#pragma once

#include "runtime/JoiningThread.h"
#include "src/Module/InfoPublish/BlockFile.h"
#include "src/Module/InfoPublish/DeviceService.h"

namespace NETQuarn {

// Sends a device the firmware file that the host names, and turns the device's statuses into the connection's state.
class CUpgradeService : public CDeviceService {
public:
    using CDeviceService::CDeviceService;

    // Asks the host, announces the file and starts the send thread.
    BOOL Start();

    BOOL Process(std::string_view block) override;

private:
    BOOL OpenUpgradeFile();
    BOOL UpgradeLenSend();
    BOOL ProcessUpgradeStatus(std::string_view block);

    void UpgradeSend();
    bool SendBlocks();
    void CountSent(int iSent);

    // The send thread's, once that runs.
    NET_QUARN_UPGRADE_INFO m_info = {};
    CBlockFile m_file;
    DWORD m_dwUpgradeSendLen = 0;

    CJoiningThread m_thread;
};

}  // namespace NETQuarn
