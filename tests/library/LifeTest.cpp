/*
 * Loads the built library at run time and checks what loading, using and unloading it leave in the
 * process: threads, descriptors and heap. Host looks the functions up by name. Its Start sets the
 * paths, initialises both services and opens a storage, an HTTPS and a publishing listener; it
 * must come before the Use methods, which act as devices over loopback. Each Finish method then
 * ends one service, while the other may go on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "quarn/qips.h"
#include "quarn/qss.h"
#include "tests/publish/Device.h"
#include "tests/support/Environment.h"
#include "tests/support/Files.h"
#include "tests/support/Module.h"

// The header gives only the type, through decltype; the address comes from the loaded module by
// the function's name. It works only where m_library is in scope, which means in members of Host.
#define CALL(function) m_library.Find<decltype(function)>(#function)

namespace Testing {
namespace {

const std::string kLibrary = BuildPath(OnWindows() ? "quarn.dll" : "libquarn.so");

// Loads the library and runs both services in it.
class Host {
public:
    explicit operator bool() const { return static_cast<bool>(m_library); }

    void Start()
    {
        SetPath(NET_QUARN_SS_INIT_CFG_LIBEAY_PATH, CryptoLibrary());
        SetPath(NET_QUARN_SS_INIT_CFG_SSLEAY_PATH, SslLibrary());
        SetPath(NET_QUARN_SS_INIT_CFG_SQLITE3_PATH, SqliteLibrary());
        SetPath(NET_QUARN_SS_INIT_CFG_SDK_PATH, ".");
        ASSERT_TRUE(CALL(NET_QIPS_Init)());
        ASSERT_TRUE(CALL(NET_QSS_Init)());
        ASSERT_TRUE(CALL(NET_QIPS_SetLogToFile)(3, "log", TRUE));

        NET_QUARN_SS_LISTEN_PARAM storage = {};
        std::strcpy(storage.struAddress.szIP, kLoopback);
        storage.struAddress.wPort = StoragePort();
        storage.byNonSafeProtocol = 1;
        storage.fnSStorageCb = [](LONG, char*, void* data, DWORD length, char* storedPath, void*) -> BOOL {
            // The callback has to report where it put the picture. strcpy returns its destination,
            // so one expression fills storedPath and names the file to write.
            WriteFile(std::strcpy(storedPath, "picture"), {static_cast<char*>(data), length});
            return TRUE;
        };
        ASSERT_GE(CALL(NET_QSS_StartListen)(&storage), 0);

        NET_QUARN_SS_HTTPS_PARAM https = {};
        https.byHttps = storage.byHttps = 1;
        std::strcpy(https.szUserCertificateFile, CertificateFile("server").c_str());
        std::strcpy(https.szUserPrivateKeyFile, KeyFile("server").c_str());
        // The same record opens the second listener, with the same address and callback but
        // another port and byHttps set.
        storage.struAddress.wPort = HttpsPort();
        ASSERT_TRUE(CALL(NET_QSS_SetListenHttpsParam)(&https));
        ASSERT_GE(CALL(NET_QSS_StartListen)(&storage), 0);

        NET_QUARN_INFO_PUBLISH_PARAM publish = {};
        publish.struAddress = storage.struAddress;
        publish.struAddress.wPort = PublishPort();
        ASSERT_GE(CALL(NET_QIPS_InfoPublishListen)(&publish), 0);
    }

    // Each leaves its connection open.
    void UseStorage()
    {
        const Socket& camera = m_devices.emplace_back(Socket::Connect(StoragePort()));
        // The length of 30 is 21 for the text "filename=a.jpg&code=7", 2 for the line end and 7
        // for "picture". The reply's body is the target under which the picture can be fetched.
        camera.Send("POST /sdk.post HTTP/1.1\r\nContent-Length: 30\r\n\r\nfilename=a.jpg&code=7\r\npicture");
        camera.Send("GET " + ReplyBody(camera) + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(ReplyBody(camera), "picture");

        // Not a hello, but enough to make the listener load its certificate.
        const Socket secure = Socket::Connect(HttpsPort());
        secure.Send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(secure.WaitForClose());
    }

    void UsePublishing()
    {
        const Socket& display = m_devices.emplace_back(Socket::Connect(PublishPort()));
        display.Send(Device::ScreenShotRequest(1000));
        EXPECT_EQ(display.Receive(16).size(), 16u);
    }

    void FinishStorage() const { EXPECT_TRUE(CALL(NET_QSS_Fini)()); }
    void FinishPublishing() const { EXPECT_TRUE(CALL(NET_QIPS_Fini)()); }

private:
    static uint16_t Port(size_t index)
    {
        // Chosen once for the whole process, so a later Host needs the very ports that the one
        // before it used, and those must be free again by then.
        static const uint16_t ports[] = {FreePort(), FreePort(), FreePort()};
        return ports[index];
    }
    static uint16_t StoragePort() { return Port(0); }
    static uint16_t HttpsPort() { return Port(1); }
    static uint16_t PublishPort() { return Port(2); }

    static std::string ReplyBody(const Socket& socket)
    {
        constexpr std::string_view kLength = "Content-Length: ";
        const std::string head = socket.ReceiveThrough("\r\n\r\n");
        // stoul stops at the first character that is no digit, so the rest of the head does no
        // harm. Reading just that many bytes leaves the connection ready for another request.
        return socket.Receive(std::stoul(head.substr(head.find(kLength) + kLength.size())));
    }

    void SetPath(NET_QUARN_SS_INIT_CFG_TYPE type, std::string path) const
    {
        EXPECT_TRUE(CALL(NET_QSS_SetSDKInitCfg)(type, path.data()));
    }

    // Declared first and so destroyed last: the devices' connections are still open during Fini,
    // and close before the library is unloaded.
    const Module m_library{kLibrary};
    std::vector<Socket> m_devices;
};

TEST(Library, LoadingOpensNothing)
{
    {
        const Module systemLibraries(kLibrary);  // those that it needs may keep something of their own
    }
    const size_t threads = ThreadCount();
    const size_t descriptors = DescriptorCount();
    const Host host;
    ASSERT_TRUE(host);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_LE(DescriptorCount(), descriptors);
}

TEST(Library, CanBeLoadedUsedAndUnloadedOverAndOver)
{
    const auto cycle = [](int round) {
        {
            Host host;
            ASSERT_TRUE(host);
            ASSERT_NO_FATAL_FAILURE(host.Start());
            host.UseStorage();
            host.UsePublishing();

            // Either service outlives the other.
            if (round % 2 == 0) {
                host.FinishStorage();
                host.UsePublishing();
                host.FinishPublishing();
            } else {
                host.FinishPublishing();
                host.UseStorage();
                host.FinishStorage();
            }
        }
        EXPECT_FALSE(Module::IsLoaded(kLibrary));
    };
    // Four warm-up rounds, two in either order of finishing, let what is set up only once settle
    // before the counts are taken.
    for (int round = 0; round < 4; ++round) {
        ASSERT_NO_FATAL_FAILURE(cycle(round));
    }
    const size_t threads = ThreadCount();
    const size_t descriptors = DescriptorCount();
    const size_t heap = HeapBytes();
    for (int round = 0; round < 12; ++round) {
        ASSERT_NO_FATAL_FAILURE(cycle(round));
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }));
    EXPECT_LE(DescriptorCount(), descriptors);
    // The allowance is for all twelve rounds together: a steady leak of 342 bytes a round would
    // make 4,104 and fail.
    EXPECT_LE(HeapBytes(), heap + 4096);
}

// The verdict is the exit status of this process.
TEST(Library, LetsAHostExitWithoutFini)
{
    // Never deleted, so neither Fini nor the unloading of the library happens before the process
    // exits, with its listeners and connections still open.
    static Host* const pHost = new Host;
    ASSERT_NO_FATAL_FAILURE(pHost->Start());
    pHost->UseStorage();
    pHost->UsePublishing();
}

}  // namespace
}  // namespace Testing
