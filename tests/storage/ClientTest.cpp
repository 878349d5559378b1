// What the storage clients send, and how they work with the service's own listeners.
#include "tests/storage/Client.h"

#include <ctime>
#include <deque>
#include <future>
#include <set>

namespace Testing {
namespace {

using Texts = std::vector<std::string>;

// Each part as "name|file name|type|data".
Texts FormOf(const BackEndRequest& request)
{
    const std::string boundary = "\r\n--" + BackEndRequest::Between(request.head, "boundary=", "\r\n");
    const std::string body = "\r\n" + request.body;
    Texts parts;
    for (size_t at = 0, next; (next = body.find(boundary, at + 1)) != std::string::npos; at = next) {
        const std::string part = body.substr(at, next - at);
        const auto field = [&](const char* start, const char* end) {
            return BackEndRequest::Between(part, start, end);
        };
        parts.push_back(field(" name=\"", "\"") + "|" + field("filename=\"", "\"") + "|" +
                        field("Content-Type: ", "\r\n") + "|" + part.substr(part.find("\r\n\r\n") + 4));
    }
    return parts;
}

// Also that nothing of an earlier upload goes with them.
void ExpectDownloadAndDelete(Client& client, HttpBackEnd& server, const std::string& storageType = {})
{
    EXPECT_EQ(client.Download("/a b+c"), 0u);
    EXPECT_EQ(client.content, ScriptedStorage::kContent);
    EXPECT_EQ(client.Delete("/a b+c"), 0u);
    for (const std::string method : {"GET", "DELETE"}) {
        const BackEndRequest request = server.Next();
        EXPECT_EQ(request.Line(), method + " /a%20b%2Bc HTTP/1.1");
        EXPECT_EQ(request.Header("Host"), server.HostPart());
        EXPECT_EQ(request.Header("Storage-Type"), storageType);
        EXPECT_FALSE(request.Has("Content-Length") || request.Has("Content-Type")) << request.head;
    }
}

class StorageClient : public ::testing::Test {
protected:
    StorageClient() { WriteFile("a.jpg", "first"); }

    RunningService service{NET_QUARN_SS_DB_NONE};
};

TEST_F(StorageClient, EveryKindStoresFetchesAndDeletesOnOurListener)
{
    const std::string picture = Picture(40000);
    WriteFile("big one.jpg", picture);
    for (const bool https : {false, true}) {
        for (const DWORD kind : kClientKinds) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << ", https " << https);
            StorageHost host;
            host.param.byNonSafeProtocol = kind <= kPxbClient;
            ASSERT_TRUE((https ? host.Https() : host).Start());
            Client client(kind, host.Port(), https);
            client.Set("File-Path", "big one.jpg");
            client.Set("camera", "front door");

            for (const bool fromFile : {true, false}) {
                ASSERT_EQ(fromFile ? client.UploadFiles() : client.Upload(picture), 0u);
                const std::string url = kind == kTomcatClient ? host.Calls().back().uri : client.url;
                ASSERT_EQ(client.Download(url), 0u) << url;
                EXPECT_TRUE(client.content == picture) << client.content.size();
                EXPECT_EQ(client.Delete(url), 0u);
                EXPECT_TRUE(host.Objects().empty());
                EXPECT_EQ(client.Download(url), kind == kCentralClient ? 3612u : 3605u);
                EXPECT_EQ(client.Delete(url), 3606u);
            }
        }
    }
}

TEST_F(StorageClient, ReportsWhatOurListenerRefuses)
{
    StorageHost safe, full;
    full.onCall = [](auto&&...) { return false; };
    ASSERT_TRUE(safe.Start() && full.NonSafe().Start());
    const struct {
        DWORD kind;
        const char* spoiled;
        DWORD notAdmitted, notStored;
    } cases[] = {
        {kTomcatClient, "x", 3607, 3610},
        {kPxbClient, "x", 3607, 3610},
        {kKmsClient, "KMS-Password", 3609, 3602},
        {kCloudClient, "Secret-Key", 3609, 3610},
        {kCentralClient, "Central-Secret-Key", 3609, 3610},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Client client(c.kind, safe.Port());
        client.Set(c.spoiled, "wrong");
        EXPECT_EQ(client.Upload("data"), c.notAdmitted);
        EXPECT_EQ(Client(c.kind, full.Port()).Upload("data"), c.notStored);
    }
    EXPECT_TRUE(safe.Calls().empty());
}

TEST_F(StorageClient, TomcatSendsAllItsFilesAndItsQuery)
{
    ScriptedStorage storage(kTomcatClient);
    Client client(kTomcatClient, storage.server.Port());
    for (const auto& [name, value] : {std::pair{"a", "1"}, {"b", ""}, {"&c", "3&"}, {"d", "4"}}) {
        EXPECT_EQ(client.Set(name, value), 0u);
    }
    EXPECT_EQ(client.Upload("buffer"), 0u);
    EXPECT_EQ(client.url, "");
    const BackEndRequest request = storage.server.Next();
    EXPECT_EQ(request.Line(), "POST /service/upload_pic.php?a=1&b=&c=3&d=4 HTTP/1.1");
    EXPECT_EQ(FormOf(request), Texts{"test.jpg|||buffer"});

    Texts expected;
    for (int i = 0; i < 10; ++i) {
        const std::string name = std::to_string(i) + ".jpg";
        WriteFile(name, "in " + name);
        EXPECT_EQ(client.Set("File-Path-" + name, "./" + name), 0u);
        expected.push_back("test.jpg|" + name + "||in " + name);
    }
    EXPECT_EQ(client.Set("File-Path", "a.jpg"), 17u);
    EXPECT_EQ(client.UploadFiles(), 0u);
    EXPECT_EQ(FormOf(storage.server.Next()), expected);
    ExpectDownloadAndDelete(client, storage.server);

    // Only files are measured: a buffer of the size that other dialects refuse goes out whole.
    const std::string large(50 << 20, 'x');
    EXPECT_EQ(client.Upload(large), 0u);
    EXPECT_GT(storage.server.Next().body.size(), large.size());
}

TEST_F(StorageClient, PxbSendsItsLastGoodLineBeforeTheContent)
{
    ScriptedStorage storage(kPxbClient);
    Client client(kPxbClient, storage.server.Port());
    const struct {
        std::string value;
        DWORD error;
        std::string line;
    } cases[] = {
        {"", 17, "filename=undefined&code="},
        {std::string(257, 'x'), 0, std::string(257, 'x')},
        {"filename=a.jpg&code=1\r\n", 0, "filename=a.jpg&code=1"},
        {std::string(258, 'x'), 17, "filename=a.jpg&code=1"},
        {"filename=b\r\nspills into the content", 17, "filename=a.jpg&code=1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client.Set("Filename-Code", c.value), c.error) << c.value;
        EXPECT_EQ(client.Upload("{data}"), 0u);
        const BackEndRequest request = storage.server.Next();
        EXPECT_EQ(request.Line(), "POST /sdk.post HTTP/1.1");
        EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(request.body, c.line + "\r\n{data}");
    }
    ExpectDownloadAndDelete(client, storage.server);
}

TEST_F(StorageClient, KmsLogsInBeforeEveryRequest)
{
    ScriptedStorage storage(kKmsClient);
    Client client(kKmsClient, storage.server.Port());
    const auto afterLogin = [&] {
        EXPECT_EQ(storage.server.Next().Target(),
                  "/kms/services/rest/operationService/getTokenInfo?username=camera&&password=kms-password");
        return storage.server.Next();
    };
    client.Set("x", "1");
    client.Set("File-Path", "a.jpg");
    EXPECT_EQ(client.UploadFiles(), 0u);
    const BackEndRequest upload = afterLogin();
    EXPECT_EQ(upload.Target(), "/kms/services/rest/uploadService/httpFileUpload?x=1&token=kms-token");
    EXPECT_EQ(FormOf(upload), Texts{"test.jpg|a.jpg||first"});

    EXPECT_EQ(client.Download("/plain"), 0u);
    EXPECT_EQ(afterLogin().Line(), "GET /plain?token=kms-token HTTP/1.1");
    EXPECT_EQ(client.Delete(client.url), 0u);
    EXPECT_EQ(afterLogin().Line(), "DELETE /stored?id=7&token=kms-token HTTP/1.1");

    client.Set("KMS-Password", std::string(200, 'p'));
    EXPECT_EQ(client.Upload("data"), 17u);
    EXPECT_EQ(storage.server.Waiting(), 0u);
}

TEST_F(StorageClient, CloudWritesToTheGatewayOfItsPool)
{
    const struct {
        bool configured;
        const char* poolList;
        std::string nodeQuery, serial, pool;
    } cases[] = {
        {false, nullptr, "PoolID=listed", "SerialID", "listed"},
        {false, R"({"List":[{"PoolID":"1\r\nX: y"}]})", "PoolID=1", "SerialID", "1"},
        {true, nullptr, "SerialID=cam%201&PoolID=listed&Replication=0", "cam 1", "7"},
        {true, R"({"List":[]})", "SerialID=cam%201&PoolID=7&Replication=0", "cam 1", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodeQuery);
        ScriptedStorage storage(kCloudClient);
        Client client(kCloudClient, storage.server.Port());
        if (c.configured) {
            client.Set("Pool-Id", "7");
            client.Set("Serial-Id", "cam 1");
        }
        if (c.poolList) {
            storage.Override(Step::kPoolList, HttpReply(200, c.poolList));
        }
        ASSERT_EQ(client.Upload("data"), 0u);
        EXPECT_EQ(storage.server.Next().Target(), "/QelCStor/PoolList");
        EXPECT_EQ(storage.server.Next().Target(), "/QelCStor/BestNode?" + c.nodeQuery);
        const BackEndRequest write = storage.gateway.Next();
        EXPECT_EQ(write.Target(), "/QelCStor/Picture/Write");
        const Texts form = FormOf(write);
        const std::string stamp = form.at(2).substr(form[2].rfind('|') + 1);
        EXPECT_NEAR(std::stod(stamp) / 1000, static_cast<double>(std::time(nullptr)), 120);
        EXPECT_EQ(form,
                  (Texts{"SerialID||form-data|" + c.serial, "PoolID||form-data|" + c.pool,
                         "TimeStamp||form-data|" + stamp, "PictureType||form-data|1", "Token||form-data|node-token",
                         "PictureLength||form-data|4", "Picture||form-data|data"}));
        ExpectDownloadAndDelete(client, storage.server);
    }

    // Only the first five characters of the port's text count: "080809" is port 8080.
    ScriptedStorage storage(kCloudClient);
    std::string port = std::to_string(storage.gateway.Port());
    port = std::string(5 - port.size(), '0') + port + "9";
    storage.Override(Step::kBestNode, ScriptedStorage::Node(kLoopback, '"' + port + '"'));
    EXPECT_EQ(Client(kCloudClient, storage.server.Port()).Upload("data"), 0u);
    EXPECT_EQ(storage.gateway.Next().Target(), "/QelCStor/Picture/Write");
}

TEST_F(StorageClient, CentralWritesItsFixedFieldsToTheGateway)
{
    ScriptedStorage storage(kCentralClient);
    Client client(kCentralClient, storage.server.Port());
    client.Set("Central-Pool-Id", "7");
    client.Set("File-Path", "a.jpg");
    client.Set("note", "a+b");
    ASSERT_EQ(client.UploadFiles(), 0u);
    EXPECT_EQ(storage.server.Next().Target(), "/TAVIX/Storage/poolInfoList?marker=&maxKeys=3000");
    EXPECT_EQ(storage.server.Next().Target(), "/TAVIX/Storage/bestNode?serialID=12345&poolID=listed&dataType=1");
    const BackEndRequest write = storage.gateway.Next();
    EXPECT_EQ(write.Target(), "/TAVIX/Storage/video/write?note=a%2Bb");
    EXPECT_EQ(FormOf(write),
              (Texts{"serialID||form-data|12345", "poolID||form-data|7", "recordType||form-data|4",
                     "sourceDataType||form-data|4", "beginTime||form-data|20200919T000000000",
                     "endTime||form-data|20200919T000500000", "transform||form-data|0", "token||form-data|node-token",
                     "headSize||form-data|40", "dataLength||form-data|5", "data|a.jpg|form-data|first"}));
    ExpectDownloadAndDelete(client, storage.server, "central storage");
}

TEST_F(StorageClient, ReachesServerAndGatewayOverIpv6)
{
    if (!Socket::Listen(0, kLoopback6)) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    ScriptedStorage storage(kCloudClient, kLoopback6);
    EXPECT_EQ(Client(kCloudClient, storage.server.Port(), false, kLoopback6).Upload("data"), 0u);
    EXPECT_EQ(storage.gateway.Next().Header("Host"), storage.gateway.HostPart());
}

TEST_F(StorageClient, AllOf2048WorkAtOnceAndEndWithTheService)
{
    RaiseDescriptorLimit();
    StorageHost host;
    ASSERT_TRUE(host.NonSafe().Start());
    std::deque<Client> clients;
    for (size_t i = 0; i < 2048; ++i) {
        clients.emplace_back(kClientKinds[i % 5], host.Port());
    }
    EXPECT_EQ(CreateClient(kPxbClient, host.Port()), -1);
    EXPECT_EQ(NET_QSS_GetLastError(), 46u);

    // Wine slows down with every open socket, so there only a sample connects.
    const size_t stride = OnWindows() ? 16 : 1;
    constexpr size_t kThreads = 8;
    std::vector<std::future<void>> threads;
    for (size_t first = 0; first < kThreads; ++first) {
        threads.push_back(std::async(std::launch::async, [&, first] {
            for (size_t i = first * stride; i < clients.size(); i += kThreads * stride) {
                ASSERT_EQ(clients[i].Upload("from " + std::to_string(i)), 0u) << i;
            }
        }));
    }
    threads.clear();
    std::set<std::string> stored;
    for (const auto& [token, data] : host.Objects()) {
        stored.insert(data);
    }
    EXPECT_EQ(stored.size(), 2048 / stride);

    clients.pop_front();
    EXPECT_EQ(clients.emplace_back(kPxbClient, host.Port()).Upload("in the freed slot"), 0u);

    ASSERT_TRUE(NET_QSS_Fini());
    EXPECT_EQ(clients.back().Upload("data"), 3u);
    EXPECT_EQ(CreateClient(kPxbClient, host.Port()), -1);
    EXPECT_EQ(NET_QSS_GetLastError(), 3u);
    const RunningService again(NET_QUARN_SS_DB_NONE);
    EXPECT_EQ(clients.back().Upload("data"), 12u);
}

TEST_F(StorageClient, DifferentClientsRunInParallelAndOneClientsCallsTakeTurns)
{
    constexpr int kClients = 32;
    std::atomic<bool> released{false};
    HttpBackEnd server([&](const BackEndRequest& request) {
        EXPECT_TRUE(WaitUntil([&] { return released.load(); }));
        return HttpReply(200, "/" + request.body.substr(request.body.find('\n') + 1));
    });
    std::deque<Client> clients;
    std::vector<std::future<DWORD>> uploads;
    for (int i = 0; i < kClients; ++i) {
        Client& client = clients.emplace_back(kPxbClient, server.Port());
        uploads.push_back(std::async(std::launch::async, [&client, i] { return client.Upload(std::to_string(i)); }));
    }
    EXPECT_TRUE(WaitUntil([&] { return server.Waiting() == kClients; }));

    auto set = std::async(std::launch::async, [&] { return clients[0].Set("a", "1"); });
    auto destroy = std::async(std::launch::async, [&] { return ErrorOf(NET_QSS_DestroyClient(clients[1].handle)); });
    EXPECT_EQ(set.wait_for(Duration(100)), std::future_status::timeout);
    EXPECT_EQ(destroy.wait_for(Duration(0)), std::future_status::timeout);
    EXPECT_EQ(Client(kPxbClient, server.Port()).Set("a", "1"), 0u);

    released = true;
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(uploads[i].get(), 0u);
        EXPECT_EQ(clients[i].url, "/" + std::to_string(i));
    }
    EXPECT_EQ(set.get(), 0u);
    EXPECT_EQ(destroy.get(), 0u);
}

// A host cannot keep its callbacks' calls away from the last Fini.
TEST(StorageCalls, MayOverlapTheLastFini)
{
    for (int round = 0; round < 10; ++round) {
        std::vector<std::future<void>> callers;
        std::atomic<int> calls{0};
        {
            const RunningService service(NET_QUARN_SS_DB_NONE);
            for (int i = 0; i < 8; ++i) {
                callers.push_back(std::async(std::launch::async, [&] {
                    for (; NET_QSS_GetBuildVersion() != 0; ++calls) {
                        const LONG handle = CreateClient(kPxbClient, 80);
                        NET_QSS_ClientSetTimeout(0, 1000, 1000);
                        NET_QSS_DestroyClient(handle == 0 ? -1 : handle);
                    }
                }));
            }
            EXPECT_TRUE(WaitUntil([&] { return calls >= 50; }));
        }
        callers.clear();
    }
}

}  // namespace
}  // namespace Testing
