// The storage clients against careless hosts, and against back-ends that refuse, lie or hang.
#include "tests/storage/Client.h"

namespace Testing {
namespace {

constexpr size_t kLimit = 50 << 20;

class ClientFaults : public ::testing::Test {
protected:
    RunningService service{NET_QUARN_SS_DB_NONE};
};

struct Fault {
    DWORD kind;
    Step step;
    BackEndReply reply;
    DWORD error;
};

DWORD Attempt(Client& client, Step step)
{
    return step == Step::kDownload ? client.Download("/x")
           : step == Step::kDelete ? client.Delete("/x")
                                   : client.Upload("data");
}

void ExpectErrorsAndRecovery(const std::vector<Fault>& faults)
{
    for (const Fault& fault : faults) {
        SCOPED_TRACE(::testing::Message() << "kind " << fault.kind << ", step " << static_cast<int>(fault.step) << ": "
                                          << fault.reply.bytes);
        ScriptedStorage storage(fault.kind);
        Client client(fault.kind, storage.server.Port());
        storage.Override(fault.step, fault.reply);
        EXPECT_EQ(Attempt(client, fault.step), fault.error);
        EXPECT_EQ(client.url + client.content, "");
        storage.Behave();
        EXPECT_EQ(Attempt(client, fault.step), 0u);
    }
}

TEST_F(ClientFaults, UnusableTokensPoolsAndNodesEndTheUpload)
{
    const auto node = ScriptedStorage::Node;
    ExpectErrorsAndRecovery({
        {kKmsClient, Step::kToken, HttpReply(500), 3601},
        {kKmsClient, Step::kToken, HttpReply(200, R"({"ret":0,"msg":"ok","token":"cut)"), 3601},
        {kKmsClient, Step::kToken, HttpReply(200, R"({"ret":1,"msg":"no","token":"t"})"), 3601},
        {kKmsClient, Step::kToken, HttpReply(200, R"({"ret":0,"token":"t"})"), 3601},
        {kKmsClient, Step::kToken, HttpReply(200, R"({"ret":0,"msg":"ok","token":7})"), 3601},
        {kKmsClient, Step::kToken, HttpReply(200, R"({"ret":0,"msg":"ok","token":"t\r\nX: y"})"), 3601},
        {kKmsClient, Step::kToken, HttpReply(200, "authorization fail"), 3601},
        {kCentralClient, Step::kPoolList, HttpReply(200), 3603},
        {kCentralClient, Step::kPoolList, HttpReply(200, R"({"List":{"a":{"poolID":"1"}}})"), 3603},
        {kCentralClient, Step::kPoolList, HttpReply(200, R"({"List":[{"poolID":"1\n"}]})"), 3603},
        {kCentralClient, Step::kBestNode, node(kLoopback, "\"80\"", "t"), 3604},
        {kCentralClient, Step::kBestNode, node(kLoopback, "65616", "t"), 3604},
        {kCloudClient, Step::kBestNode, HttpReply(404, "<html>"), 3604},
        {kCloudClient, Step::kBestNode, node(kLoopback, "80", "t"), 3604},
        {kCloudClient, Step::kBestNode, node(kLoopback, "\"0\"", "t"), 3604},
        {kCloudClient, Step::kBestNode, node(kLoopback, "\"80\"", "t\\r\\n"), 3604},
        {kCloudClient, Step::kBestNode, node(std::string(48, '1'), "\"80\"", "t"), 3604},
        {kCloudClient, Step::kBestNode, node("127.0.0.1/other?", "\"80\"", "t"), 3604},
        {kCloudClient, Step::kBestNode, node("127.0.0.1\\r\\n", "\"80\"", "t"), 3604},
        {kCloudClient, Step::kBestNode, node(kLoopback, '"' + std::to_string(FreePort()) + '"', "t"), 7},
    });
}

TEST_F(ClientFaults, RefusalsHaveTheirCodes)
{
    const std::string all("\0authorization fail, picture inexisted, protocol unsafe", 55);
    ExpectErrorsAndRecovery({
        {kTomcatClient, Step::kUpload, HttpReply(403, "authorization fail"), 3609},
        {kTomcatClient, Step::kUpload, HttpReply(201), 3610},
        {kPxbClient, Step::kUpload, HttpReply(500, all), 3607},
        {kPxbClient, Step::kUpload, HttpReply(500, "%s%s%n"), 3610},
        {kKmsClient, Step::kUpload, HttpReply(500, "authorization fail"), 3609},
        {kKmsClient, Step::kUpload, HttpReply(200), 3602},
        {kKmsClient, Step::kUpload, HttpReply(200, R"({"ret":0,"msg":"ok"})"), 3602},
        {kCloudClient, Step::kUpload, HttpReply(500), 3610},
        {kCloudClient, Step::kUpload, HttpReply(200), 3604},
        {kCloudClient, Step::kUpload, HttpReply(200, R"({"ErrorCode":5})"), 5},
        {kCloudClient, Step::kUpload, HttpReply(200, R"({"ErrorCode":"-50004"})"), 3605},
        {kCentralClient, Step::kUpload, HttpReply(200, R"({"errorCode":0})"), 3605},
        {kCentralClient, Step::kUpload, HttpReply(400, "protocol unsafe"), 3607},
        {kPxbClient, Step::kDownload, HttpReply(500, all), 3609},
        {kPxbClient, Step::kDownload, HttpReply(500, "picture inexisted"), 3608},
        {kPxbClient, Step::kDownload, HttpReply(404, "picture inexisted"), 3605},
        {kCloudClient, Step::kDownload, HttpReply(404, all), 3607},
        {kCloudClient, Step::kDownload, HttpReply(500), 3605},
        {kCentralClient, Step::kDownload, HttpReply(403, R"({"errorCode":1610649604})"), 0x60009004},
        {kCentralClient, Step::kDownload, HttpReply(503, "busy"), 3612},
        {kTomcatClient, Step::kDelete, HttpReply(500, all), 3607},
        {kKmsClient, Step::kDelete, HttpReply(404, "picture inexisted"), 3608},
        {kCloudClient, Step::kDelete, HttpReply(403), 3606},
        {kTomcatClient, Step::kDownload, "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n", 43},
    });
}

TEST_F(ClientFaults, ASilentBackEndTimesOutAndLeavesTheClientUsable)
{
    for (const DWORD kind : kClientKinds) {
        ScriptedStorage storage(kind);
        Client client(kind, storage.server.Port());
        for (const Step step : {Step::kUpload, Step::kDownload, Step::kDelete}) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << ", step " << static_cast<int>(step));
            ASSERT_TRUE(NET_QSS_ClientSetTimeout(client.handle, 30000, 50));
            storage.Override(step, step == Step::kDownload ? "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf" : "");
            EXPECT_EQ(Attempt(client, step), 10u);
            ASSERT_TRUE(NET_QSS_ClientSetTimeout(client.handle, 30000, 30000));
            storage.Behave();
            EXPECT_EQ(Attempt(client, step), 0u);
        }
        EXPECT_EQ(client.content, ScriptedStorage::kContent);
    }
}

TEST_F(ClientFaults, AUrlIsHandedOutWholeOrNotAtAll)
{
    const std::string url = ScriptedStorage::kUrl;
    const auto length = static_cast<DWORD>(url.size());
    for (const DWORD kind : {kPxbClient, kKmsClient, kCloudClient, kCentralClient}) {
        SCOPED_TRACE(kind);
        ScriptedStorage storage(kind);
        Client client(kind, storage.server.Port());
        for (const DWORD room : {length - 1, length, length + 1}) {
            EXPECT_EQ(client.Upload("data", room), room < length ? 17u : 0u);
            EXPECT_EQ(client.url, room < length ? "" : url);
        }
    }
}

TEST_F(ClientFaults, WhatCannotBeSentIsRefusedBeforeAnyConnection)
{
    WriteFile("empty", "");
    WriteFile("huge", "");
    std::filesystem::resize_file("huge", kLimit);
    const std::string huge(kLimit, 'x');
    const HttpBackEnd server;
    for (const DWORD kind : kClientKinds) {
        SCOPED_TRACE(kind);
        const auto uploadFile = [&](const char* path) {
            Client client(kind, server.Port());
            client.Set("File-Path", path);
            return client.UploadFiles();
        };
        EXPECT_EQ(uploadFile("missing"), 17u);
        EXPECT_EQ(uploadFile("huge"), 3611u);
        if (kind == kPxbClient) {
            EXPECT_EQ(uploadFile("empty"), 35u);
        }

        Client client(kind, server.Port());
        EXPECT_EQ(client.UploadFiles(), 17u);
        if (kind != kTomcatClient) {
            EXPECT_EQ(client.Upload(huge), 3611u);
        }
        for (const char* target : {"", "0/another-port", "/x HTTP/1.1\r\nX: y"}) {
            EXPECT_EQ(client.Download(target), 17u);
            EXPECT_EQ(client.Delete(target), 17u);
        }
    }
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(ClientFaults, ARefusedParameterChangesNothing)
{
    const struct {
        DWORD kind;
        std::string name, value;
        DWORD error;
    } cases[] = {
        {kTomcatClient, "", "1", 17},
        {kTomcatClient, "Pool-Id", "1", 17},
        {kTomcatClient, "Filename-Code", "1", 17},
        {kTomcatClient, "a", "1\r\n", 17},
        {kTomcatClient, "a\t", "1", 17},
        {kTomcatClient, "a", std::string(4070, 'x'), 43},
        {kTomcatClient, "File-Path", std::string(256, 'x'), 17},
        {kPxbClient, "File-Path", std::string(260, 'x'), 17},
        {kPxbClient, "KMS-Username", "u", 17},
        {kKmsClient, "KMS-Password", "p\r\nX: y", 17},
        {kCloudClient, "Access-Key", "k\r\nX: y", 17},
        {kCloudClient, "Central-Access-Key", "k", 17},
        {kCloudClient, "Pool-Id", std::string(33, '1'), 17},
        {kCloudClient, "Serial-Id", std::string(65, '1'), 17},
        {kCentralClient, "Secret-Key", "k", 17},
        {kCentralClient, "Central-Pool-Id", "", 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << ", " << c.name);
        ScriptedStorage storage(c.kind);
        Client client(c.kind, storage.server.Port());
        EXPECT_EQ(client.Set(c.name, c.value), c.error);
        EXPECT_EQ(client.Upload("data"), 0u);
        if (c.kind == kTomcatClient) {
            EXPECT_EQ(storage.server.Next().Target(), "/service/upload_pic.php");
        }
    }
}

TEST_F(ClientFaults, BadArgumentsAndHandles)
{
    EXPECT_EQ(ErrorOf(NET_QSS_CreateClient(nullptr) != -1), 17u);
    EXPECT_EQ(ErrorOf(CreateClient(0, 80) != -1), 41u);
    EXPECT_EQ(ErrorOf(CreateClient(6, 80) != -1), 41u);

    const Client client(kPxbClient, FreePort());
    char url[8];
    char* content = nullptr;
    EXPECT_EQ(ErrorOf(NET_QSS_ClientSetParam(client.handle, "a", nullptr)), 17u);
    EXPECT_EQ(ErrorOf(NET_QSS_ClientSetTimeout(client.handle, 1000, 0)), 17u);
    EXPECT_EQ(ErrorOf(NET_QSS_ClientDoUpload(client.handle, nullptr, 8)), 17u);
    EXPECT_EQ(ErrorOf(NET_QSS_ClientDoUploadBuffer(client.handle, url, 8, nullptr, 1)), 17u);
    EXPECT_EQ(ErrorOf(NET_QSS_ClientDoUploadBuffer(client.handle, url, 8, "x", 0)), 17u);
    EXPECT_EQ(ErrorOf(NET_QSS_ClientDoDownload(client.handle, "/x", &content, nullptr)), 17u);
    EXPECT_EQ(ErrorOf(NET_QSS_ClientDoDelete(client.handle, nullptr)), 17u);
    EXPECT_EQ(ErrorOf(NET_QSS_ClientSetTimeout(-1, 1, 1)), 17u);

    Client gone(kPxbClient, 80);
    EXPECT_EQ(ErrorOf(NET_QSS_DestroyClient(gone.handle)), 0u);
    EXPECT_EQ(ErrorOf(NET_QSS_DestroyClient(gone.handle)), 12u);
    EXPECT_EQ(gone.Set("a", "1"), 12u);
    EXPECT_EQ(gone.Upload("data"), 12u);
    EXPECT_EQ(gone.Download("/x"), 17u);
    EXPECT_EQ(gone.Delete("/x"), 17u);
}

}  // namespace
}  // namespace Testing
