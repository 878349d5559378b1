#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "tests/storage/Device.h"

using namespace Testing;
using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::SizeIs;

namespace {

using Details = std::map<std::string, std::string>;

std::string WithoutBlanks(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c <= ' '; }), text.end());
    return text;
}

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Has the host refuse everything, naming the code unless that is 0.
void RefuseWith(StorageHost& host, const std::atomic<int>& code)
{
    host.onCall = [&code](auto&, auto*, NET_QUARN_SS_STORAGE_INFO* pInfo) {
        if (code != 0) {
            pInfo->unionInfo.struRefusal.dwErrorCode = code;
        }
        return false;
    };
}

using Signatures = StorageFixture;

TEST_F(Signatures, ABadOneReachesNoObjectAndNoCallback)
{
    ASSERT_TRUE(host.Start());
    const std::string cloudUri = device.StoreCloud("picture"), centralUri = device.StoreCentral("clip");
    const std::string token = device.CloudToken();
    const struct {
        const Signer& sign;
        const Signer& other;
        Request request;
    } requests[] = {
        {kCloud, kCentral, Get("/QelCStor/PoolList")},
        {kCloud, kCentral, Get("/QelCStor/BestNode?PoolID=1")},
        {kCloud, kCentral, CloudWrite(CloudParts(token, "a.jpg", "data"))},
        {kCloud, kCentral, Get(cloudUri)},
        {kCloud, kCentral, {"DELETE", cloudUri}},
        {kCentral, kCloud, Get("/TAVIX/Storage/poolInfoList")},
        {kCentral, kCloud, CentralWrite(CentralParts(token, "data"))},
        {kCentral, kCloud, CentralGet(centralUri)},
        {kCentral, kCloud, CentralGet(centralUri).As("DELETE")},
    };
    for (const auto& [sign, other, request] : requests) {
        Request moved = sign(request);
        moved.target += "&x";
        const std::pair<const char*, Request> forgeries[] = {
            {"unsigned", request},
            {"wrong secret", Signer{sign.scheme, sign.digest, kAccessKey, "not-the-secret"}(request)},
            {"unknown access key, empty secret", Signer{sign.scheme, sign.digest, "stranger", ""}(request)},
            {"other scheme", Signer{other.scheme, sign.digest}(request)},
            {"upper-case scheme", Signer{UpperCase(sign.scheme), sign.digest}(request)},
            {"other digest", Signer{sign.scheme, other.digest}(request)},
            {"empty signature", sign(request).With("Authorization", sign.scheme + " " + kAccessKey + ":")},
            {"no date", sign(request.With("Date", "")).Without("Date")},
            {"lower-case month", sign(request.With("Date", "Sat, 5 dec 2026 9:3:7 GMT"))},
            {"no seconds", sign(request.With("Date", "Sat, 5 Dec 2026 9:3 GMT"))},
            {"changed date", sign(request).With("Date", "Sun, 6 Dec 2026 9:3:7 GMT")},
            {"digest of another body", sign(request.With("Content-MD5", ContentMd5("x")))},
            {"other method", sign(request.As("PUT")).As(request.method)},
            {"other target", moved},
        };
        for (const auto& [name, forgery] : forgeries) {
            EXPECT_EQ(device.Send(forgery), kUnauthorized) << name << ": " << request.method << " " << request.target;
        }
    }
    EXPECT_THAT(host.Calls(), SizeIs(2));
    EXPECT_THAT(host.Objects(), SizeIs(2));
}

TEST_F(Signatures, GoodOnesPassInEveryForm)
{
    host.onMessage = [](DWORD type, void* pIn, DWORD inLen, void* pOut, DWORD outLen) {
        if (type == NET_QUARN_SS_MSG_SECRET_KEY && std::string(static_cast<char*>(pIn), inLen) == "tenant") {
            std::snprintf(static_cast<char*>(pOut), outLen, "tenant's secret");
        }
    };
    ASSERT_TRUE(host.Start());
    const Request list = Get("/QelCStor/PoolList");
    const Request write = CloudWrite(CloudParts(device.CloudToken(), "a.jpg", Picture()));
    const std::pair<const char*, Request> cases[] = {
        {"leading zeros", kCloud(list.With("Date", "Sat, 05 Dec 2026 09:03:07 GMT"))},
        {"a clock that is years off", kCloud(list.With("Date", "Thu, 1 Jan 1970 0:0:0 GMT"))},
        {"digest of the body", kCloud(write.With("Content-MD5", ContentMd5(write.body)))},
        {"digest of no body", kCloud(list.With("Content-MD5", ContentMd5("")))},
        {"decoded target", kCloud(Get("/QelCStor/PoolList?a b+c"))},
        {"long target", kCloud(Get("/QelCStor/PoolList?" + std::string(400, 'x')))},
        {"the host's secret", Signer{"qelcstor", "EVP_sha1", "tenant", "tenant's secret"}(list)},
        {"the host's secret, central",
         Signer{"storage", "EVP_sha256", "tenant", "tenant's secret"}(Get("/TAVIX/Storage/poolInfoList"))},
    };
    for (const auto& [name, request] : cases) {
        EXPECT_EQ(device.Send(request).status, 200) << name;
    }
}

using Nodes = StorageFixture;

TEST_F(Nodes, ListTheOnePool)
{
    ASSERT_TRUE(host.NonSafe().Start());
    const Reply cloud = device.Send(Get("/QelCStor/PoolList?x=1"));
    EXPECT_THAT(cloud.body, HasSubstr("{\n\t\"Marker\":\t\"\",\n"));
    EXPECT_EQ(
        WithoutBlanks(cloud.body),
        R"({"Marker":"","MaxKeys":3000,"IsTruncated":false,"PoolCount":1,"List":[{"PoolID":"1","PoolName":"test",)"
        R"("PoolType":3,"CoverType":0,"LockLimit":10,"Size":1000,"FreeSize":1000,"PoolStatus":1,"BeginTime":1,)"
        R"("CoverTime":1,"DomainID":"1"}]})");
    EXPECT_EQ(
        WithoutBlanks(device.Send(Get("/TAVIX/Storage/poolInfoList")).body),
        R"({"marker":"","maxKeys":3000,"isTruncated":false,"poolCount":1,"List":[{"poolID":"1","poolName":"test",)"
        R"("poolType":3,"deviceType":1,"coverType":0,"lockLimit":10,"safeType":"4+2:2","size":1000,)"
        R"("freeSize":1000,"poolStatus":1,"beginTime":"2017-08-25T08:10:10.000Z",)"
        R"("coverTime":"2017-08-25T08:20:10.000Z","domainID":"1"}]})");

    EXPECT_EQ(device.Send(Get("/QelCStor/BestNode?PoolID=12")),
              (Reply{401, R"({"ErrorCode": "-58102", "Message": "The storage resource pool does not exist"})"}));
    EXPECT_EQ(
        device.Send(Get("/TAVIX/Storage/bestNode")),
        (Reply{
            404,
            "{\r\n\"requestURL\": \"/TAVIX/Storage/bestNode\",\r\n\"statusCode\": 404,\r\n\"statusString\": \"\","
            "\r\n\"subStatusCode\": \"\",\r\n\"errorCode\": 1610649621,\r\n\"errorMsg\": \"poolNotExist\"\r\n}\r\n"}));
}

TEST_F(Nodes, NameThePublicAddressThenTheHostsThenTheListeners)
{
    host.onMessage = [](DWORD type, void* pIn, DWORD, void* pOut, DWORD) {
        if (type == NET_QUARN_SS_MSG_BEST_NODE && std::string(static_cast<char*>(pIn)) == "routed") {
            *static_cast<NET_QUARN_HOST_ADDR*>(pOut) = {"10.9.9.9", 99, {}};
        }
    };
    ASSERT_TRUE(host.NonSafe().Start());
    Device* pDevice = &device;
    const auto gateway = [&](const Request& request) {
        const std::string node = WithoutBlanks(pDevice->Send(request).body);
        EXPECT_EQ(node.find_last_not_of("0123456789", node.size() - 3), node.size() - 19) << "a token of 16 digits";
        return node.substr(0, node.rfind(','));
    };
    const Request cloud = Get("/QelCStor/BestNode?SerialID=s&PoolID=1&x=y");
    const Request routed = cloud.With("Authorization", "qelcstor routed:x");
    const Request central = Get("/TAVIX/Storage/bestNode?poolID=1").With("Authorization", "storage routed:x");
    const std::string port = std::to_string(host.Port());

    EXPECT_EQ(gateway(cloud), R"({"GatewayIP":"127.0.0.1","GatewayPort":")" + port + '"');
    EXPECT_EQ(gateway(kCloud(cloud)), gateway(cloud));
    EXPECT_EQ(gateway(routed), R"({"GatewayIP":"10.9.9.9","GatewayPort":"99")");
    EXPECT_EQ(gateway(central), R"({"gatewayIP":"127.0.0.1","gatewayPort":)" + port);

    NET_QUARN_HOST_ADDR address = {"10.0.0.1", 8080, {}};
    ASSERT_TRUE(NET_QSS_SetSDKInitCfg(NET_QUARN_SS_INIT_CFG_PUBLIC_IP_PORT, &address));
    EXPECT_EQ(gateway(routed), R"({"GatewayIP":"10.0.0.1","GatewayPort":"8080")");
    EXPECT_EQ(gateway(central), R"({"gatewayIP":"10.0.0.1","gatewayPort":8080)");

    // The last Fini forgets the settings.
    ASSERT_TRUE(host.Stop() && NET_QSS_Fini());
    ConfigureService();
    ASSERT_TRUE(NET_QSS_Init() && host.Start());
    Device later(host.Port());
    pDevice = &later;
    EXPECT_EQ(gateway(routed), R"({"GatewayIP":"10.9.9.9","GatewayPort":"99")");
    EXPECT_EQ(gateway(central), R"({"gatewayIP":"127.0.0.1","gatewayPort":)" + port);
}

using Cloud = StorageFixture;

TEST_F(Cloud, RefusesBadFormsAndStoresNothing)
{
    ASSERT_TRUE(host.Start());
    const Parts good = CloudParts(device.CloudToken(), "a.jpg", "12345");
    const struct {
        const char* name;
        Parts parts;
        int status;
        const char* code;
    } cases[] = {
        {"no time", Without("TimeStamp", good), 400, "-50003"},
        {"no picture", Without("Picture", good), 400, "-50003"},
        {"long pool", With({"PoolID", std::string(31, '1')}, good), 401, "-58102"},
        {"time 0", With({"TimeStamp", "0"}, good), 400, "-50003"},
        {"type 4", With({"PictureType", "4"}, good), 400, "-50003"},
        {"unknown token", With({"Token", "1234567890123456"}, good), 400, "-58005"},
        {"empty token", With({"Token", ""}, good), 400, "-58005"},
        {"one byte more", With({"PictureLength", "6"}, good), 400, "-58008"},
        {"one byte less", With({"PictureLength", "4"}, good), 400, "-58008"},
        {"length that wraps", With({"PictureLength", "4294967301"}, good), 400, "-58008"},
        {"length 0", With({"Picture", ""}, With({"PictureLength", "0"}, good)), 400, "-58008"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = device.Send(kCloud(CloudWrite(c.parts)));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply["ErrorCode"], c.code);
    }
    EXPECT_TRUE(host.Calls().empty());
}

TEST_F(Cloud, TakesFormsWithoutALineEndBeforeTheBoundary)
{
    ASSERT_TRUE(host.Start());
    Request write = CloudWrite(With({"PoolID", "77"}, CloudParts(device.CloudToken(), "q\"uote.jpg", "12345")));
    for (size_t at; (at = write.body.find("\r\n--frontier")) != std::string::npos;) {
        write.body.erase(at, 2);
    }
    const Reply reply = device.Send(kCloud(write));
    const std::string token = TokenIn(reply.body);
    EXPECT_EQ(reply, (Reply{200, R"({"PictureUrl": "/pic?)" + token + R"(q\"uote.jpg"})"}));
    EXPECT_EQ(host.Objects()[token], "12345");
    EXPECT_EQ(host.Calls().back().details, (Details{{"pool", "77"}, {"poolLen", "2"}}));

    device.StoreCloud("12345");
    EXPECT_EQ(host.Calls().back().details, (Details{{"pool", "1"}, {"poolLen", "1"}}));
}

// The name and the file name are the Content-Disposition line's, whatever the order of the lines and parameters.
TEST_F(Cloud, NamesAPartByItsDispositionAlone)
{
    ASSERT_TRUE(host.Start());
    const std::string named = "name=\"Picture\"; filename=\"p.jpg\"\r\n";
    const std::string disposition = "Content-Disposition: form-data; ";
    const struct {
        const char* name;
        std::string picture;  // the Picture part's head lines
    } cases[] = {
        {"file name first", disposition + "filename=\"p.jpg\"; name=\"Picture\"\r\n"},
        {"a type with a name before it", "Content-Type: image/jpeg; name=\"a.jpg\"\r\n" + disposition + named},
        {"a note with a file name after it", disposition + named + "X-Note: filename=\"n.jpg\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request write = CloudWrite(CloudParts(device.CloudToken(), "p.jpg", "12345"));
        const std::string head = disposition + named;
        write.body.replace(write.body.find(head), head.size(), c.picture);
        const Reply reply = device.Send(kCloud(write));
        const std::string token = TokenIn(reply.body);
        EXPECT_EQ(reply, (Reply{200, R"({"PictureUrl": "/pic?)" + token + R"(p.jpg"})"}));
        EXPECT_EQ(host.Objects()[token], "12345");
    }

    // A part that its disposition does not name has no name.
    Request write = CloudWrite(CloudParts(device.CloudToken(), "p.jpg", "12345"));
    const std::string token = "name=\"Token\"";
    write.body.replace(write.body.find(token), token.size(), "x=\"y\"\r\nX-Note: name=\"Token\"");
    EXPECT_EQ(device.Send(kCloud(write)),
              (Reply{500, "CProtocolProcCloud::ProcUploadFile GetMimeDataCompatible Failed"}));
}

TEST_F(Cloud, PassesOnTheHostsCodeIfTheDialectHasIt)
{
    std::atomic<int> code{0};
    RefuseWith(host, code);
    ASSERT_TRUE(host.Start());
    const Request write = kCloud(CloudWrite(CloudParts(device.CloudToken(), "a.jpg", "data")));
    const Request read = kCloud(Get("/pic?x")), remove = kCloud({"DELETE", "/pic?x"});

    code = -58001;
    for (const Request& request : {write, read, remove}) {
        EXPECT_EQ(
            device.Send(request),
            (Reply{403,
                   R"({"ErrorCode": "-58001", "Message": "No permission for reading or writing the resources"})"}));
    }
    for (const int unknown : {0, 7, -60000}) {
        code = unknown;
        EXPECT_EQ(device.Send(write)["ErrorCode"], "-50004");
        EXPECT_EQ(device.Send(read), (Reply{404, R"({"ErrorCode":"", "Message": "Not Found"})"}));
    }
}

using Central = StorageFixture;

TEST_F(Central, TellsTheHostWhatTheDeviceSaid)
{
    ASSERT_TRUE(host.Start());
    const std::string bare = device.StoreCentral("clip");
    EXPECT_EQ(bare, "/cam7_" + TokenIn(bare) + "?range=0-0&devtype=0&fileformat=1&headlen=0");
    EXPECT_THAT(host.Calls().back().details, IsSupersetOf(Details{{"poolLen", "3"}, {"record", "0"}, {"source", "4"}}));

    const std::string serial = "../?&token=" + std::string(53, 's'), time(32, '7');
    Parts parts = CentralParts(device.CentralToken(), "clip");
    parts.insert(parts.end(), {{"serialID", serial},
                               {"recordType", "9"},
                               {"sourceDataType", "1"},
                               {"beginTime", time},
                               {"endTime", "2\r\n0"},
                               {"transform", "1"},
                               {"headSize", "40"}});
    const std::string uri = device.Send(kCentral(CentralWrite(parts)))["url"];
    const std::string fileId = "..AAAtokenA" + serial.substr(11) + "_" + TokenIn(uri);
    EXPECT_EQ(uri, "/" + fileId + "?range=" + time + "-20&devtype=0&fileformat=1&headlen=40");
    EXPECT_EQ(host.Calls().back().name, TokenIn(uri) + "clip.mp4");
    EXPECT_EQ(host.Calls().back().details, (Details{{"pool", "1"},
                                                    {"poolLen", "3"},
                                                    {"serial", serial},
                                                    {"file", fileId},
                                                    {"begin", time},
                                                    {"end", "20"},
                                                    {"record", "9"},
                                                    {"source", "1"},
                                                    {"head", "40"}}));

    EXPECT_EQ(device.Send(kCentral(CentralGet("/" + fileId + "?fileformat=2&&range=10-20&range=x"))),
              (Reply{200, "clip"}));
    EXPECT_THAT(host.Calls().back().details,
                IsSupersetOf(Details{{"file", fileId}, {"begin", "10"}, {"end", "20"}, {"source", "2"}}));

    // A range without its '-' makes it a plain download, which is signed as the cloud dialect signs.
    const Request plain = CentralGet("/" + fileId + "?range=1020");
    EXPECT_EQ(device.Send(kCentral(plain)), kUnauthorized);
    EXPECT_EQ(device.Send(kCloud(plain)), (Reply{200, "clip"}));
}

TEST_F(Central, RefusesBadFormsAndStoresNothing)
{
    ASSERT_TRUE(host.Start());
    const Parts good = CentralParts(device.CentralToken(), "12345");
    Parts timed = good;
    timed.insert(timed.end(), {{"sourceDataType", "1"}, {"beginTime", "1"}, {"endTime", "2"}, {"headSize", "0"}});
    const struct {
        const char* name;
        Parts parts;
        int status;
        const char* error;
    } cases[] = {
        {"no serial", Without("serialID", good), 400, "badParameters"},
        {"long serial", With({"serialID", std::string(65, 's')}, good), 400, "badParameters"},
        {"no pool", Without("poolID", good), 404, "poolNotExist"},
        {"no begin", Without("beginTime", timed), 400, "badParameters"},
        {"no end", Without("endTime", timed), 400, "badParameters"},
        {"long end", With({"endTime", std::string(33, '1')}, timed), 400, "badParameters"},
        {"begin that climbs", With({"beginTime", "/../1"}, timed), 400, "badParameters"},
        {"end with a field", With({"endTime", "2&token=3"}, timed), 400, "badParameters"},
        {"no head size", Without("headSize", timed), 400, "badParameters"},
        {"transform 2", With({"transform", "2"}, good), 400, "badParameters"},
        {"no token", Without("token", good), 400, "badParameters"},
        {"unknown token", With({"token", "1234567890123456"}, good), 403, "invalidToken"},
        {"no length", Without("dataLength", good), 400, "badParameters"},
        {"no data", Without("data", good), 400, "badParameters"},
        {"wrong length", With({"dataLength", "6"}, good), 400, "invalidLength"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = device.Send(kCentral(CentralWrite(c.parts)));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply["errorMsg"], c.error);
    }
    EXPECT_TRUE(host.Calls().empty());
}

TEST_F(Central, TakesNumbersOf32BitsAndRefusesAnythingElse)
{
    ASSERT_TRUE(host.Start());
    Parts timed = CentralParts(device.CentralToken(), "12345");
    timed.insert(timed.end(), {{"sourceDataType", "1"}, {"beginTime", "1"}, {"endTime", "2"}, {"headSize", "40"}});

    const struct {
        Part part;
        const char* detail;
        const char* value;
    } taken[] = {
        {{"headSize", "4294967295"}, "head", "4294967295"},
        {{"headSize", "0"}, "head", "0"},
        {{"headSize", "00000000000000000000007"}, "head", "7"},
        {{"recordType", "4294967295"}, "record", "4294967295"},
        {{"sourceDataType", "4294967295"}, "source", "4294967295"},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.part.name + "=" + c.part.data);
        EXPECT_EQ(device.Send(kCentral(CentralWrite(With(c.part, timed)))).status, 200);
        ASSERT_FALSE(host.Calls().empty());
        EXPECT_EQ(host.Calls().back().details.at(c.detail), c.value);
    }

    const size_t stored = host.Calls().size();
    const Part refused[] = {
        {"headSize", "-1"},
        {"headSize", "4294967296"},
        {"headSize", "99999999999"},
        {"headSize", "18446744073709551617"},
        {"headSize", ""},
        {"headSize", " 40"},
        {"headSize", "40 "},
        {"headSize", "+40"},
        {"headSize", "0x28"},
        {"headSize", "40abc"},
        {"recordType", "-1"},
        {"recordType", "4294967296"},
        {"sourceDataType", "-4"},
        {"sourceDataType", "4294967300"},
        {"transform", "4294967297"},
        {"transform", "-0"},
        {"dataLength", "-5"},
        {"dataLength", "4294967301"},
        {"dataLength", "5 "},
    };
    for (const Part& part : refused) {
        SCOPED_TRACE(part.name + "=" + part.data);
        const Reply reply = device.Send(kCentral(CentralWrite(With(part, timed))));
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply["errorMsg"], "badParameters");
    }
    EXPECT_EQ(host.Calls().size(), stored);
}

TEST_F(Central, PassesOnTheHostsCodeIfTheDialectHasIt)
{
    std::atomic<int> code{0};
    RefuseWith(host, code);
    ASSERT_TRUE(host.Start());
    const Request write = kCentral(CentralWrite(CentralParts(device.CentralToken(), "data")));
    const Request read = kCentral(CentralGet("/id")), remove = kCentral(CentralGet("/id").As("DELETE"));

    code = 0x60009005;
    for (const Request& request : {write, read, remove}) {
        const Reply reply = device.Send(request);
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(reply["errorMsg"], "noFreeSpaceOfCluster");
    }
    for (const int unknown : {0, 7}) {
        code = unknown;
        EXPECT_EQ(device.Send(write)["errorCode"], "1610649609");
        EXPECT_EQ(device.Send(remove)["errorCode"], "0");
    }
}

TEST_F(Central, ErrorBodiesStayJsonWhateverTheTarget)
{
    ASSERT_TRUE(host.NonSafe().Start());
    EXPECT_EQ(device.Send(CentralGet("/a\"b\\c\r"))["requestURL"], R"(/a\"b\\c\u000d)");
    for (const char* start : {"/", "/x"}) {
        const Reply reply = device.Send(CentralGet(start + std::string(1500, '"')));
        EXPECT_LE(reply.body.size(), 1024u);
        EXPECT_THAT(reply.body, HasSubstr("\\\"\",\r\n\"statusCode\": 404,"));
        EXPECT_EQ(reply["errorMsg"], "notFound");
    }
}

}  // namespace
