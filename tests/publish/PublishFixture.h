#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <list>

#include "quarn/qips.h"
#include "tests/publish/Device.h"
#include "tests/support/Files.h"

namespace Testing {

struct Shot {
    DWORD info;
    std::string picture;
};

// A host of the shipped library, with one listener.
class PublishFixture : public ::testing::Test {
protected:
    PublishFixture() { EXPECT_TRUE(NET_QIPS_Init()); }
    ~PublishFixture() override { NET_QIPS_Fini(); }

    NET_QUARN_INFO_PUBLISH_PARAM Param(bool upgradeMode = false)
    {
        NET_QUARN_INFO_PUBLISH_PARAM param = {};
        std::strcpy(param.struAddress.szIP, kLoopback);
        param.struAddress.wPort = port;
        param.fnCB = Callback;
        param.pUserData = this;
        param.byUpgradeMode = upgradeMode;
        return param;
    }

    void Listen(bool upgradeMode = false)
    {
        const auto param = Param(upgradeMode);
        listener = NET_QIPS_InfoPublishListen(&param);
        ASSERT_GE(listener, 0);
    }

    void AddData(DWORD type, DWORD id, const std::string& bytes)
    {
        auto& file = AddRecord(type, id, bytes.size());
        file.pFileData = reinterpret_cast<const BYTE*>(m_data.emplace_back(bytes).data());
    }

    std::string AddMaterial(DWORD id, size_t size)
    {
        const std::string bytes = RandomBytes(size, id);
        WriteFile(MaterialPath(id), bytes);
        std::strcpy(AddRecord(4, id, size).szFilePath, MaterialPath(id).c_str());
        return bytes;
    }

    std::string MaterialPath(DWORD id) const { return folder / ("material" + std::to_string(id)); }

    static std::string Header(DWORD type, DWORD id, DWORD length) { return Words({type, id, 11, 12, length, 0, 0, 0}); }
    static std::string EndHeader(DWORD type) { return Words({type, 0, 0, 0, 0, 0, 0, 0}); }
    static std::string Total(uint64_t total) { return Words({24, 0, 1, 0}) + BigEndian(total, 8); }

    // These wait for the connection's end when the value is final.
    DWORD State(LONG unit = 0) const { return Read(NET_QIPS_GetUploadState, unit); }
    DWORD Progress(LONG unit = 0) const { return Read(NET_QIPS_GetProgress, unit); }
    [[nodiscard]] bool StateBecomes(DWORD state, LONG unit = 0) const
    {
        return WaitUntil([&] { return State(unit) == state; });
    }
    [[nodiscard]] bool ProgressBecomes(DWORD progress, LONG unit = 0) const
    {
        return WaitUntil([&] { return Progress(unit) == progress; });
    }

    void StartLog() const { ASSERT_TRUE(NET_QIPS_SetLogToFile(3, folder.Path().c_str(), TRUE)); }
    [[nodiscard]] bool Logged(const std::string& text) const
    {
        return WaitUntil([&] { return ReadFile(folder / "QPSSSdkLog_1_W.log").find(text) != std::string::npos; });
    }

    const TempDir folder;
    const uint16_t port = FreePort();
    LONG listener = -1;
    std::vector<NET_QUARN_PUBLISH_SINGLE_FILE> files;
    const std::string firmwarePath = folder / "firmware";
    std::atomic<bool> hostAgrees{true};

    Mailbox<DWORD> units;  // one for each package request or upgrade
    Mailbox<NET_QUARN_PUBLISH_PACKAGE_REQ> requests;
    Mailbox<Shot> shots;

private:
    NET_QUARN_PUBLISH_SINGLE_FILE& AddRecord(DWORD type, DWORD id, size_t length)
    {
        return files.emplace_back(
            NET_QUARN_PUBLISH_SINGLE_FILE{type, id, 11, 12, static_cast<DWORD>(length), {}, nullptr, {}});
    }

    DWORD Read(BOOL (*getter)(LONG, LONG, DWORD*), LONG unit) const
    {
        DWORD value = 0xFFFF;
        EXPECT_TRUE(getter(listener, unit, &value));
        return value;
    }

    static BOOL Callback(DWORD unit, DWORD type, void* in, DWORD, void* out, DWORD, void* user)
    {
        auto& host = *static_cast<PublishFixture*>(user);
        const BOOL agrees = host.hostAgrees;
        if (type == NET_QUARN_INFO_PUBLISH_CB_SCREEN_SHOT) {
            const auto& shot = *static_cast<NET_QUARN_SCREEN_SHOT*>(in);
            host.shots.Push({shot.dwScreenInfo, {reinterpret_cast<char*>(shot.pScreenPic), shot.dwScreenTotalLen}});
            return agrees;
        }
        if (type == NET_QUARN_INFO_PUBLISH_CB_PACKAGE) {
            auto& list = *static_cast<NET_QUARN_PUBLISH_FILE_LIST*>(out);
            list.byFileNum = static_cast<WORD>(host.files.size());
            list.pStruSingleFile = host.files.data();
            host.requests.Push(*static_cast<NET_QUARN_PUBLISH_PACKAGE_REQ*>(in));
        } else {
            std::strcpy(static_cast<NET_QUARN_UPGRADE_INFO*>(out)->szUpgradeFile, host.firmwarePath.c_str());
        }
        host.units.Push(unit);
        return agrees;
    }

    std::list<std::string> m_data;
};

}  // namespace Testing
