#include <gmock/gmock.h>

#include "tests/storage/Device.h"

using namespace Testing;
using testing::SizeIs;

namespace {

using Kms = StorageFixture;

const Reply kBadToken = {200, u8R"({"ret":1,"msg":"token值校验失败!"})"};

TEST_F(Kms, RepliesInUtf8)
{
    host.onCall = [](const StorageCall& call, auto*, auto*) { return call.name.substr(32) != "refused.jpg"; };
    ASSERT_TRUE(host.Start());

    const Reply login = device.Send(KmsLogin());
    const std::string token = TokenIn(login.body);
    EXPECT_EQ(login, (Reply{200, u8R"({"ret":0,"msg":"操作成功","token":")" + token + "\"}"}));

    EXPECT_EQ(device.Send(KmsUpload(token, {{"f", "data", "refused.jpg"}})),
              (Reply{200, u8R"({"ret":1,"msg":"文件保存失败!"})"}));
    const Reply stored = device.Send(KmsUpload(token, {{"f", "data", "a.jpg"}}));
    const std::string uri = "/kms/services/rest/dataInfoService/downloadFile?id=" + TokenIn(stored.body);
    EXPECT_EQ(stored, (Reply{200, u8R"({"ret":0,"msg":"操作成功!","url":")" + uri + "\"}"}));
    EXPECT_NE(TokenIn(uri), token);
    EXPECT_EQ(host.Calls().back().uri, uri);
    EXPECT_EQ(host.Calls().back().storageType, NET_QUARN_SS_STORAGE_KMS);
}

TEST_F(Kms, GivesTokensByTheListenersCredentialsAndTheHostsVerdict)
{
    const struct {
        const char* name;
        bool hasUser, hasAccessKey, nonSafe, hostDecides;
        Request login;
        bool admitted;
    } cases[] = {
        {"own user", true, true, false, false, KmsLogin(), true},
        {"wrong password", true, true, false, false, KmsLogin(kKmsUser, "kms-passwor"), false},
        {"user that the host knows", true, true, false, true, KmsLogin("friend", "a&b"), true},
        {"user that the host does not know", true, true, false, true, KmsLogin("friend", "guess"), false},
        {"empty login", true, true, false, false, KmsLogin("", ""), false},
        {"empty login, non-safe", true, true, true, false, KmsLogin("", ""), true},
        {"wrong login, non-safe", true, true, true, false, KmsLogin("x", "y"), false},
        {"only an access key", false, true, false, false, KmsLogin("", ""), false},
        {"only an access key, and the host agrees", false, true, false, true, KmsLogin("friend", "a&b"), true},
        {"only an access key, non-safe", false, true, true, false, KmsLogin("x", "y"), true},
        {"no credentials at all", false, false, false, false, KmsLogin("x", "y"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StorageHost other;
        SetText(other.param.szKMSUserName, c.hasUser ? kKmsUser : "");
        SetText(other.param.szAccessKey, c.hasAccessKey ? kAccessKey : "");
        other.param.byNonSafeProtocol = c.nonSafe;
        other.param.fnSSMsgCb = c.hostDecides ? other.param.fnSSMsgCb : nullptr;
        other.onMessage = [](DWORD type, void* pIn, DWORD, void* pOut, DWORD) {
            const auto& user = *static_cast<NET_QUARN_SS_KMS_USER*>(pIn);
            if (type == NET_QUARN_SS_MSG_KMS_USER && std::string(user.pUserName) + user.pPassword == "frienda&b") {
                *static_cast<BOOL*>(pOut) = TRUE;
            }
        };
        ASSERT_TRUE(other.Start());

        const Reply reply = Device(other.Port()).Send(c.login);
        EXPECT_TRUE(c.admitted ? reply["token"].size() == 32 : reply == kUnauthorized) << reply.body;
    }
}

TEST_F(Kms, AMissingFieldOnlyChangesTheMessage)
{
    ASSERT_TRUE(host.NonSafe().Start());
    const std::string path = "/kms/services/rest/operationService/getTokenInfo";
    EXPECT_EQ(device.Send(Get(path + "?password="))["msg"], u8"URI无用户名");
    const Reply reply = device.Send(Get(path));
    EXPECT_EQ(reply["msg"], u8"URI无密码");
    EXPECT_THAT(reply["token"], SizeIs(32));
}

TEST_F(Kms, OnlyThisListenersOwnKmsTokenOpensAnything)
{
    StorageHost foreign;
    ASSERT_TRUE(host.Start() && foreign.Start());
    const std::string uri = device.StoreKms("kept");
    const std::string own = device.KmsToken();

    for (const std::string& token : {Device(foreign.Port()).KmsToken(), device.CloudToken(), own.substr(0, 16),
                                     own.substr(0, 31), std::string()}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(device.Send(KmsUpload(token, {{"f", "data", "a.jpg"}})), kBadToken);
        EXPECT_EQ(device.Send(Get(uri + "&token=" + token)),
                  (Reply{500, "CProtocolProcDownload::Proc CheckToken Failed"}));
        EXPECT_EQ(device.Send({"DELETE", uri + "&token=" + token}),
                  (Reply{500, "CProtocolProcRemove::Proc CheckToken Failed"}));
    }
    EXPECT_EQ(device.Send(Form("/kms/services/rest/uploadService/httpFileUpload", {{"f", "data"}})), kBadToken);
    EXPECT_EQ(device.Send(Get(uri)), kUnauthorized);
    EXPECT_EQ(device.Send({"DELETE", uri}), kUnauthorized);

    for (const std::string& token : {own, own.substr(0, 16)}) {
        EXPECT_EQ(device.Send(kCloud(CloudWrite(CloudParts(token, "a.jpg", "data"))))["ErrorCode"], "-58005");
    }
    EXPECT_THAT(host.Calls(), SizeIs(1));
    EXPECT_EQ(device.Send(Get(uri + "&token=" + own)), (Reply{200, "kept"}));
}

}  // namespace
