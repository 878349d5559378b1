#include <gmock/gmock.h>

#include <atomic>
#include <deque>
#include <future>
#include <thread>

#include "tests/storage/Device.h"

using namespace Testing;
using testing::HasSubstr;
using testing::Not;

namespace {

// The last error of a call that has to fail.
DWORD ErrorOf(bool succeeded)
{
    return succeeded ? 0 : NET_QSS_GetLastError();
}

std::string LogsIn(const std::string& folder)
{
    std::string text;
    std::error_code missing;
    for (const auto& file : std::filesystem::directory_iterator(folder, missing)) {
        text += ReadFile(file.path().string());
    }
    return text;
}

TEST(Service, RunsFromTheFirstInitToTheLastFini)
{
    NET_QUARN_SS_LISTEN_PARAM listen = {};
    NET_QUARN_SS_HTTPS_PARAM https = {};
    NET_QUARN_SS_STORAGE_URI uri = {};
    const auto expectStopped = [&] {
        EXPECT_EQ(ErrorOf(NET_QSS_Fini()), 3u);
        EXPECT_EQ(ErrorOf(NET_QSS_GetBuildVersion()), 3u);
        EXPECT_EQ(ErrorOf(NET_QSS_SetLogToFile(3, ".", TRUE)), 3u);
        EXPECT_EQ(ErrorOf(NET_QSS_SetListenHttpsParam(&https)), 3u);
        EXPECT_EQ(ErrorOf(NET_QSS_StartListen(&listen) != -1), 3u);
        EXPECT_EQ(ErrorOf(NET_QSS_StopListen(0)), 3u);
        EXPECT_EQ(ErrorOf(NET_QSS_GenerateStorageUri(&uri)), 3u);
    };
    expectStopped();

    ConfigureService();
    ASSERT_TRUE(NET_QSS_Init());
    ASSERT_TRUE(NET_QSS_Init());
    EXPECT_TRUE(NET_QSS_Fini());
    EXPECT_EQ(NET_QSS_GetBuildVersion(), 0x0205012Du);
    EXPECT_TRUE(NET_QSS_Fini());
    expectStopped();
}

TEST(Service, AFailedStartSaysWhyAndLeavesNothingRunning)
{
    WriteFile("file", "not a folder");
    const struct {
        const char* name;
        std::function<BOOL()> start;
        DWORD error;
    } cases[] = {
        {"no record", [] { return NET_QSS_Init_V11(nullptr); }, 17},
        {"unknown mode", [] { return InitService(2); }, 17},
        {"key of 32 characters", [] { return InitService(0, std::string(32, 'k')); }, 17},
        {"key without a SQLite that encrypts", [] { return InitService(0, std::string(31, 'k')); }, 255},
        {"no SQLite", [] { return SetPath(NET_QUARN_SS_INIT_CFG_SQLITE3_PATH, "missing") && NET_QSS_Init(); }, 41},
        {"not SQLite", [] { return SetPath(NET_QUARN_SS_INIT_CFG_SQLITE3_PATH, ZlibLibrary()) && NET_QSS_Init(); }, 41},
        {"no folder", [] { return SetPath(NET_QUARN_SS_INIT_CFG_SDK_PATH, "file/db") && NET_QSS_Init(); }, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigureService();
        EXPECT_EQ(ErrorOf(c.start()), c.error);
        EXPECT_EQ(ErrorOf(NET_QSS_Fini()), 3u);
    }
}

TEST(Service, ChecksItsSettings)
{
    const auto timeDiff = [](DWORD value) {
        return NET_QSS_SetSDKInitCfg(NET_QUARN_SS_INIT_CFG_CLOUD_TIME_DIFF, &value);
    };
    EXPECT_EQ(ErrorOf(timeDiff(4)), 17u);
    EXPECT_EQ(ErrorOf(timeDiff(61)), 17u);
    EXPECT_TRUE(timeDiff(5) && timeDiff(60));
    EXPECT_EQ(NET_QSS_GetLastError(), 0u);

    EXPECT_EQ(ErrorOf(SetPath(NET_QUARN_SS_INIT_CFG_SDK_PATH, std::string(260, 'p'))), 17u);
    EXPECT_TRUE(SetPath(NET_QUARN_SS_INIT_CFG_SDK_PATH, std::string(259, 'p') + "\\"));

    NET_QUARN_HOST_ADDR noPort = {"10.0.0.1", 0, {}};
    EXPECT_EQ(ErrorOf(NET_QSS_SetSDKInitCfg(NET_QUARN_SS_INIT_CFG_PUBLIC_IP_PORT, &noPort)), 17u);
    for (const int number : {1, 4, 5, 6, 7}) {
        const auto type = static_cast<NET_QUARN_SS_INIT_CFG_TYPE>(number);
        EXPECT_EQ(ErrorOf(NET_QSS_SetSDKInitCfg(type, nullptr)), 17u) << number;
        EXPECT_EQ(ErrorOf(SetPath(type, number == 7 ? "path" : "")), 17u) << number;
    }
}

TEST(Service, KeepsItsDatabaseInTheSdkPathAndNoneInModeOne)
{
    {
        const RunningService service(NET_QUARN_SS_DB_NONE);
        StorageHost simple(Callback::kSimple);
        EXPECT_EQ(ErrorOf(simple.Start()), 17u);

        StorageHost host(Callback::kReadWrite);
        ASSERT_TRUE(host.NonSafe().Start());
        Device device(host.Port());
        EXPECT_EQ(device.Send(Get(device.Send(Pxb("a.jpg", "data")).body)), (Reply{200, "data"}));
        EXPECT_EQ(device.Send(Get("/other")), (Reply{500, "CProtocolProcDownload::Proc GetFile Failed"}));

        // A later start that fails leaves the running service in its mode.
        EXPECT_EQ(ErrorOf(InitService(NET_QUARN_SS_DB_SQLITE, std::string(32, 'k'))), 17u);
        EXPECT_EQ(ErrorOf(simple.Start()), 17u);
        EXPECT_EQ(device.Send({"DELETE", "/other"}), (Reply{500, "CProtocolProcRemove::Proc RemoveFile Failed"}));
    }
    EXPECT_FALSE(std::filesystem::exists(kDatabaseFile));

    ConfigureService();
    ASSERT_TRUE(SetPath(NET_QUARN_SS_INIT_CFG_SDK_PATH, ".\\made") && NET_QSS_Init() && NET_QSS_Fini());
    EXPECT_TRUE(std::filesystem::exists(std::string("made/") + kDatabaseFile));
}

TEST(Service, IssuesNoTokenAndStoresNothingWithoutOpenSsl)
{
    SetPath(NET_QUARN_SS_INIT_CFG_LIBEAY_PATH, "missing");
    SetPath(NET_QUARN_SS_INIT_CFG_SSLEAY_PATH, "missing");
    ASSERT_TRUE(InitService(NET_QUARN_SS_DB_NONE));
    {
        StorageHost host;
        ASSERT_TRUE(host.NonSafe().Start());
        Device device(host.Port());
        EXPECT_EQ(device.Send(KmsLogin()), (Reply{200, R"({"ret":1,"msg":"Token"})"}));
        EXPECT_EQ(device.Send(Pxb("a.jpg", "data")), (Reply{200, "fail"}));
        EXPECT_TRUE(host.Calls().empty());

        NET_QUARN_SS_STORAGE_URI uri = {0, "a.jpg", {}};
        EXPECT_NE(ErrorOf(NET_QSS_GenerateStorageUri(&uri)), 0u);
    }
    NET_QSS_Fini();
}

TEST(Service, GeneratesUrisOfEachForm)
{
    const RunningService service;
    const auto generate = [](DWORD type) {
        NET_QUARN_SS_STORAGE_URI uri = {type, "a b+c%.jpg", {}};
        EXPECT_TRUE(NET_QSS_GenerateStorageUri(&uri));
        return std::string(uri.szUri);
    };
    const std::string plain = generate(0), kms = generate(3), cloud = generate(4), other = generate(7);
    EXPECT_EQ(plain, "/" + TokenIn(plain) + "a bAcA.jpg");
    EXPECT_EQ(kms, "/kms/services/rest/dataInfoService/downloadFile?id=" + TokenIn(kms));
    EXPECT_EQ(cloud, "/pic?" + TokenIn(cloud) + "a b+c%.jpg");
    EXPECT_EQ(other, "/" + TokenIn(other) + "a bAcA.jpg");
    EXPECT_NE(plain, other);

    NET_QUARN_SS_STORAGE_URI nameless = {};
    EXPECT_EQ(ErrorOf(NET_QSS_GenerateStorageUri(&nameless)), 17u);
}

TEST(Service, LogsRefusalsWithoutTheirSecrets)
{
    std::string token;
    {
        const RunningService service;
        EXPECT_EQ(ErrorOf(NET_QSS_SetLogToFile(3, std::string(245, 'd').c_str(), TRUE)), 17u);
        ASSERT_TRUE(NET_QSS_SetLogToFile(3, "logs", TRUE));
        StorageHost host;
        ASSERT_TRUE(host.Start());
        Device device(host.Port());
        token = device.KmsToken();
        EXPECT_EQ(device.Send(kCloud(Get("/missing?token=" + token))).status, 404);
    }
    const std::string log = LogsIn("logs/QEPellamSdkLog");
    EXPECT_THAT(log, HasSubstr("version:QEVORNSS version is 2.5.1.45, 2025_06_07."));
    EXPECT_THAT(log, HasSubstr("CProtocolProcDownload::Proc, NOT Found URL[/missing?token=***]"));
    for (const std::string& secret : {token, std::string(kKmsPassword), std::string(kSecretKey)}) {
        EXPECT_THAT(log, Not(HasSubstr(secret)));
    }
}

TEST(Service, ObeysTheLogSwitchFile)
{
    WriteFile("VAVIREREZ_Log_Switch.xml",
              "<SdkLocal><SSLog><logLevel>2</logLevel><logDirectory>switched</logDirectory>"
              "<autoDelete>true</autoDelete></SSLog></SdkLocal>");
    const RunningService service;
    EXPECT_TRUE(WaitUntil([] {
        NET_QSS_StopListen(7);
        return LogsIn("switched").find("NET_QSS_StopListen, iListenHandle[7]") != std::string::npos;
    }));
}

TEST(Service, LetsItsHostExitWithoutFini)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto serveAndExit = [] {
        ConfigureService();
        StorageHost host(Callback::kSimple);
        Device device(host.Port());
        const bool served = NET_QSS_Init() && NET_QSS_SetLogToFile(3, "logs", TRUE) && host.NonSafe().Start() &&
                            device.Send(Get(device.Send(Pxb("a.jpg", "data")).body)).body == "data";
        std::exit(served ? 0 : 1);
    };
    EXPECT_EXIT(serveAndExit(), testing::ExitedWithCode(0), "");
}

TEST(Listeners, RefusesBadRecordsTakenAddressesAndAnEleventh)
{
    const RunningService service;
    using Change = std::function<void(NET_QUARN_SS_LISTEN_PARAM&)>;
    const Socket foreign = Socket::Listen();
    StorageHost first;
    ASSERT_TRUE(first.Start());
    const struct {
        const char* name;
        Change change;
        DWORD error;
    } cases[] = {
        {"no secret key", [](auto& p) { p.szSecretKey[0] = '\0'; }, 17},
        {"no password", [](auto& p) { p.szKMSPassword[0] = '\0'; }, 17},
        {"non-safe flag of 2", [](auto& p) { p.byNonSafeProtocol = 2; }, 17},
        {"HTTPS without files", [](auto& p) { p.byHttps = 1; }, 12},
        {"another listener's address", [&](auto& p) { p.struAddress.wPort = first.Port(); }, 17},
        {"another program's address", [&](auto& p) { p.struAddress.wPort = foreign.Port(); }, 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StorageHost host;
        c.change(host.param);
        EXPECT_EQ(ErrorOf(host.Start()), c.error);
    }

    NET_QUARN_SS_HTTPS_PARAM verifying = {1, 1, 0, 0, {}, {}, 0, {}}, tooNew = {1, 0, 0, 0, {}, {}, 6, {}};
    EXPECT_EQ(ErrorOf(NET_QSS_SetListenHttpsParam(&verifying)), 17u);
    EXPECT_EQ(ErrorOf(NET_QSS_SetListenHttpsParam(&tooNew)), 17u);
    EXPECT_EQ(ErrorOf(NET_QSS_StopListen(9)), 12u);
    EXPECT_EQ(ErrorOf(NET_QSS_StopListen(10)), 17u);

    std::deque<StorageHost> others(9);
    for (StorageHost& host : others) {
        ASSERT_TRUE(host.Start());
    }
    StorageHost eleventh;
    EXPECT_EQ(ErrorOf(eleventh.Start()), 46u);
    EXPECT_TRUE(first.Stop());
    EXPECT_TRUE(eleventh.Start());
}

TEST(Listeners, StoppingWaitsUntilAnUploadIsRecordedAndAnswered)
{
    for (const bool wholeService : {false, true}) {
        SCOPED_TRACE(wholeService ? "Fini" : "StopListen");
        Mailbox<bool> entered, proceed;
        std::string uri;
        {
            const RunningService service;
            StorageHost host(Callback::kSimple);
            host.onCall = [&](auto&, auto*, auto*) {
                entered.Push(true);
                return proceed.Pop().has_value();
            };
            ASSERT_TRUE(host.NonSafe().Start());
            auto upload =
                std::async(std::launch::async, [&] { return Device(host.Port()).Send(Pxb("a.jpg", "kept")); });
            ASSERT_TRUE(entered.Pop());

            auto stop = std::async(std::launch::async, [&] { return wholeService ? NET_QSS_Fini() : host.Stop(); });
            EXPECT_EQ(stop.wait_for(Duration(300)), std::future_status::timeout);
            proceed.Push(true);
            uri = upload.get().body;
            EXPECT_TRUE(stop.get());
        }
        const RunningService service;
        StorageHost host(Callback::kSimple);
        ASSERT_TRUE(host.NonSafe().Start());
        EXPECT_EQ(Device(host.Port()).Send(Get(uri)), (Reply{200, "kept"}));
    }
}

TEST(Listeners, RestartsUnderLoadLeakNothing)
{
    StorageHost host;
    const auto cycle = [&] {
        std::atomic<int> served{0};
        std::vector<std::thread> devices;
        Socket silent, halfway;
        {
            const RunningService service;
            ASSERT_TRUE(host.NonSafe().Start());
            silent = Socket::Connect(host.Port());
            halfway = Socket::Connect(host.Port());
            halfway.Send(Pxb("a.jpg", Picture()).Wire().substr(0, 1000));
            for (int i = 0; i < 4; ++i) {
                devices.emplace_back([&] {
                    Device device(host.Port());
                    for (Reply reply; (reply = device.Send(Pxb("a.jpg", "data"))).status != 0; ++served) {
                        EXPECT_EQ(reply.status, 200) << reply.body;
                    }
                });
            }
            EXPECT_TRUE(WaitUntil([&] { return served >= 40; }));
        }
        for (std::thread& device : devices) {
            device.join();
        }
        EXPECT_TRUE(silent.WaitForClose() && halfway.WaitForClose());
    };
    cycle();
    const size_t threads = ThreadCount(), descriptors = DescriptorCount();
    constexpr size_t kCycles = 6;
    for (size_t i = 0; i < kCycles; ++i) {
        cycle();
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }));
    // On Windows a mutex gets its handle when it is first contended, so a few may come late. A leak comes every time.
    EXPECT_LT(DescriptorCount(), descriptors + kCycles);
}

}  // namespace
