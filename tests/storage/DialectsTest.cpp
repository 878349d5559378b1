#include <gmock/gmock.h>

#include <array>
#include <thread>

#include "tests/storage/Device.h"

using namespace Testing;
using testing::HasSubstr;
using testing::SizeIs;

namespace {

// Records the URIs of Tomcat uploads.
void ListenForUris(StorageHost& host, Mailbox<std::vector<std::string>>& messages)
{
    host.onMessage = [&messages](DWORD type, void* pIn, DWORD inLen, void*, DWORD) {
        if (type != NET_QUARN_SS_MSG_UPLOAD_URL || inLen != 4176) {
            return;
        }
        const auto& upload = *static_cast<NET_QUARN_SS_UPLOAD_URL*>(pIn);
        std::vector<std::string> texts = {upload.szUrl};
        for (DWORD i = 0; i < upload.dwCount; ++i) {
            texts.emplace_back(upload.pUris + i * 4096);
        }
        messages.Push(texts);
    };
}

class EveryCallback : public StorageFixture, public testing::WithParamInterface<Callback> {
protected:
    EveryCallback() : StorageFixture(GetParam()) {}

    // `admitted` turns a bare request into one that the listener accepts.
    void ExpectServedThenDeleted(const std::string& uri, const std::string& data,
                                 const std::function<Request(Request)>& admitted, int statusWhenGone)
    {
        EXPECT_TRUE(host.Objects()[TokenIn(uri)] == data) << uri;
        const Reply download = device.Send(admitted(Get(uri)));
        EXPECT_EQ(download, (Reply{200, data}));
        EXPECT_THAT(download.head, HasSubstr("\r\nContent-Type: image/jpeg; charset=utf-8\r\n"));

        EXPECT_EQ(device.Send(admitted({"DELETE", uri})), kDeleted);
        EXPECT_EQ(host.Objects().count(TokenIn(uri)), 0u);
        for (const char* method : {"GET", "DELETE"}) {
            const Reply gone = device.Send(admitted({method, uri}));
            EXPECT_EQ(gone.status, statusWhenGone);
            EXPECT_TRUE(gone.status != 500 || gone == kNoSuchPicture) << gone.body;
        }
    }
};

std::string NameOf(const testing::TestParamInfo<Callback>& kind)
{
    return std::array{"Simple", "ReadWrite", "Extended"}[static_cast<int>(kind.param)];
}

INSTANTIATE_TEST_SUITE_P(, EveryCallback, testing::Values(Callback::kSimple, Callback::kReadWrite, Callback::kExtended),
                         NameOf);

TEST_P(EveryCallback, CarriesTheUnsignedDialects)
{
    Mailbox<std::vector<std::string>> messages;
    ListenForUris(host, messages);
    ASSERT_TRUE(host.NonSafe().Start());
    const auto asItIs = [](Request request) { return request; };

    const std::string large = Picture(300000), small = Picture(10, 2);
    ExpectServedThenDeleted(device.Send(Pxb("a.jpg", large)).body, large, asItIs, 500);

    EXPECT_EQ(device.Send(Tomcat({{"x", large, "one.jpg"}, {"y", small, "two.jpg"}})),
              (Reply{200, "UploadResult: Result=1"}));
    const auto told = messages.Pop().value();
    ASSERT_THAT(told, SizeIs(3));
    EXPECT_EQ(told[0], "/service/upload_pic.php");
    EXPECT_EQ(told[2], "/" + TokenIn(told[2]) + "two.jpg");
    ExpectServedThenDeleted(told[1], large, asItIs, 500);
    ExpectServedThenDeleted(told[2], small, asItIs, 500);
}

TEST_P(EveryCallback, CarriesTheKmsAndCloudDialects)
{
    ASSERT_TRUE(host.Start());
    const std::string picture = Picture();
    const std::string token = device.KmsToken();
    const auto withToken = [&](Request request) { return Request{request.method, request.target + "&token=" + token}; };

    ExpectServedThenDeleted(device.StoreKms(picture), picture, withToken, 500);
    ExpectServedThenDeleted(device.StoreCloud(picture), picture, kCloud, 404);
    ExpectServedThenDeleted(device.StoreCloud(picture), picture, withToken, 500);
}

TEST_P(EveryCallback, CarriesCentralStorageOnlyIfExtended)
{
    ASSERT_TRUE(host.Start());
    const std::string clip = Picture();
    if (GetParam() == Callback::kExtended) {
        ExpectServedThenDeleted(
            device.StoreCentral(clip), clip,
            [](Request request) { return kCentral(request.With("Storage-Type", "central storage")); }, 404);
        return;
    }
    EXPECT_EQ(device.Send(kCentral(CentralWrite(CentralParts(device.CentralToken(), clip))))["errorMsg"],
              "internalError");
    EXPECT_EQ(device.Send(kCentral(CentralGet("/id")))["errorMsg"], "notFound");
    EXPECT_EQ(device.Send(kCentral(CentralGet("/id").As("DELETE")))["errorMsg"], "notFound");
    EXPECT_TRUE(host.Calls().empty());
}

TEST_P(EveryCallback, KeepsObjectsWithHostileNamesReachableAndInPlace)
{
    ASSERT_TRUE(host.NonSafe().Start());
    const std::string hostile = "../..\\a b+%41\t';--\xE4\xB8\xAD?token=x=.jpg";
    const std::string harmless = "..A..Aa bAA41A';--\xE4\xB8\xAD?tokenAx=.jpg";

    const std::string cloudUri = device.StoreCloud("cloud", hostile);
    EXPECT_EQ(cloudUri, "/pic?" + TokenIn(cloudUri) + harmless);
    EXPECT_EQ(host.Calls().back().name, TokenIn(cloudUri) + harmless);
    EXPECT_EQ(device.Send(Get(cloudUri)), (Reply{200, "cloud"}));

    const std::string uri = device.Send(Pxb(hostile, "pxb")).body;
    EXPECT_EQ(uri, "/" + TokenIn(uri) + "..A..Aa+bAA41A%27%3B--%E4%B8%AD%3FtokenAx%3D.jpg");
    EXPECT_EQ(host.Calls().back().name, TokenIn(uri) + harmless);
    EXPECT_EQ(device.SendRaw("GET " + uri + " HTTP/1.1\r\n\r\n"), (Reply{200, "pxb"}));
    EXPECT_EQ(device.Send(Get(uri)), (Reply{200, "pxb"})) << "escaped once more";
}

TEST_P(EveryCallback, AnswersOddTargetsWithoutHarm)
{
    ASSERT_TRUE(host.NonSafe().Start());
    EXPECT_EQ(device.Send(Get("/before-the-first-upload")), kNoSuchPicture);
    const std::string uri = device.Send(Pxb("a.jpg", "kept")).body;

    for (const char* method : {"GET", "DELETE"}) {
        const size_t calls = host.Calls().size();
        for (const std::string& target : {"/../" + uri, uri + "/..\\x", "/pic?x/../" + uri}) {
            EXPECT_EQ(device.Send({method, target}), kNoSuchPicture) << target;
        }
        EXPECT_EQ(device.Send(CentralGet("/../" + uri).As(method)).status, 404);
        EXPECT_THAT(host.Calls(), SizeIs(calls)) << "the host saw a target that climbs";

        for (const char* target : {"/", "/pic?", "/pic?short", "/a%", "/a%4", "/' OR '1'='1", "/\"; DROP TABLE x;--"}) {
            EXPECT_EQ(device.Send({method, target}), kNoSuchPicture) << target;
        }
        EXPECT_EQ(device.Send({method, "/" + std::string(2000, 'x')}), kNoSuchPicture);
        EXPECT_EQ(device.Send({method, "token=" + device.KmsToken()}).status, 500);
    }
    EXPECT_EQ(device.Send(Get(uri)), (Reply{200, "kept"}));
}

using Dispatch = StorageFixture;

TEST_F(Dispatch, RefusesWhatNoDialectServes)
{
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(device.Send(Pxb("a.jpg", "data")), (Reply{500, "protocol unsafe"}));
    EXPECT_EQ(device.Send(Tomcat({{"x", "data", "a.jpg"}})), (Reply{500, "protocol unsafe"}));
    EXPECT_EQ(device.Send({"POST", "/x/sdk.post"}), (Reply{500, "CProtocolPrcMgr::Proc new fail or unkown protocol."}));
    EXPECT_EQ(device.Send({"PUT", "/a.jpg", {}, "data"}), (Reply{500, ""}));
    const Reply unreadable = {500, "CProtocolPrcMgr::Proc, NET_HTTPSERVER_GetParamV2 Failed"};
    EXPECT_EQ(device.Send({"HEAD", "/a.jpg"}), unreadable);
    EXPECT_EQ(device.Send(Get("/" + std::string(2048, 'x'))), unreadable);
    EXPECT_EQ(device.Send(Get("/a.jpg").With("Authorization", "Digest username=\"u\"")), unreadable);
    const std::string digest = R"(Digest username="u", realm="r", nonce="n", uri="/a.jpg", response="0123")";
    EXPECT_EQ(device.Send(Get("/a.jpg").With("Authorization", digest)), device.Send(Get("/a.jpg")));
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_EQ(device.Send(kCloud(Get("/x/QelCStor/PoolList"))).status, 404) << "a download";
}

using Uploads = StorageFixture;

TEST_F(Uploads, MalformedBodiesStoreNothing)
{
    ASSERT_TRUE(host.NonSafe().Start());
    const Parts tooMany(4097, {"x", "data", "a.jpg"});
    const Reply noLine = {500, "CProtocolProcPXB::Proc read file content Failed"};
    const Reply noName = {500, "CProtocolProcPXB::Proc get filename Failed"};
    const Reply kmsUnreadable = {500, "CProtocolProcKMS::ProcUploadFile GetMimeData Failed"};
    const Reply signedUnreadable = {500, "CProtocolProcCloud::ProcUploadFile GetMimeDataCompatible Failed"};
    const struct {
        const char* name;
        Request request;
        Reply reply;
    } cases[] = {
        {"PXB without body", {"POST", "/sdk.post"}, noLine},
        {"PXB without line end", {"POST", "/sdk.post", {}, "filename=a.jpg"}, noLine},
        {"PXB named only in its data", {"POST", "/sdk.post", {}, "code=1\r\nfilename=a.jpg&"}, noName},
        {"PXB without data", Pxb("a.jpg", ""), {200, "fail"}},
        {"Tomcat with an empty part", Tomcat({{"x", "", "a.jpg"}}), {200, "UploadResult: Result=0"}},
        {"Tomcat flood", Tomcat(tooMany), {500, "CProtocolProcTomcat::Proc GetMimeData Failed, error[11]"}},
        {"KMS with two parts", KmsUpload(device.KmsToken(), {{"x", "1"}, {"y", "2"}}), kmsUnreadable},
        {"KMS without form", KmsUpload(device.KmsToken(), {{"x", "1"}}).Without("Content-Type"), kmsUnreadable},
        {"cloud flood", CloudWrite(tooMany), signedUnreadable},
        {"central without parts", CentralWrite({}), signedUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device.Send(c.request), c.reply);
    }
    EXPECT_TRUE(host.Calls().empty());

    const std::string uri = device.Send({"POST", "/sdk.post", {}, "filename=a.jpg\r\nda&ta"}).body;
    EXPECT_EQ(uri, "/" + TokenIn(uri) + "a.jpg");
}

// Only "--" and the boundary after a line end begins a part; the boundary's text elsewhere is data.
TEST_F(Uploads, AFormOfOnePartIsOnePartWhateverItsDataOrBoundary)
{
    Mailbox<std::vector<std::string>> messages;
    ListenForUris(host, messages);
    ASSERT_TRUE(host.NonSafe().Start());
    const std::string dashes(71, '-');
    const struct {
        const char* name;
        std::string boundary;
        std::string data;
    } cases[] = {
        {"boundary and line end in the data", kBoundary, "a\r\n" + kBoundary + "\r\nb"},
        {"delimiter without a line end in the data", kBoundary, "a--" + kBoundary + "\r\nb"},
        {"boundary of dashes", dashes, Picture()},
        {"boundary of dashes over dashes", dashes, dashes + "\r\n" + dashes + "\r\n"},
        {"short boundary of dashes", "--", "a--\r\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uri = device.Send(KmsUpload(device.KmsToken(), {{"f", c.data, "a.jpg"}}, c.boundary))["url"];
        EXPECT_EQ(host.Objects()[TokenIn(uri)], c.data) << uri;

        ASSERT_EQ(device.Send(Tomcat({{"x", c.data, "b.jpg"}}, c.boundary)), (Reply{200, "UploadResult: Result=1"}));
        const auto told = messages.Pop().value();
        ASSERT_THAT(told, SizeIs(2));
        EXPECT_EQ(host.Objects()[TokenIn(told[1])], c.data);
    }
    EXPECT_THAT(host.Objects(), SizeIs(2 * std::size(cases)));
}

// A form is framed by its announced length; its parts lie between delimiters that begin a line, up to the closing one,
// and what comes before or after them is no part.
TEST_F(Uploads, AFormEndsAtItsClosingDelimiterAndHasNoPartsOutsideIt)
{
    ASSERT_TRUE(host.NonSafe().Start());
    const std::string part = "Content-Disposition: form-data; name=\"x\"; filename=\"";
    const auto tomcat = [](const std::string& body) {
        return Request{"POST", "/service/upload_pic.php", {{"Content-Type", "multipart/form-data; boundary=B"}}, body};
    };
    const auto one = [&part](const std::string& file) {
        return "--B\r\n" + part + file + "\"\r\n\r\n" + file + "\r\n";
    };
    const Reply stored = {200, "UploadResult: Result=1"};
    const struct {
        const char* name;
        std::string body;
        Reply reply;
        std::vector<std::string> objects;
    } cases[] = {
        {"epilogue of line ends", one("a") + "--B--\r\n\r\n\r\n", stored, {"a"}},
        {"epilogue of text", one("b") + "--B--\r\nan epilogue\r\n", stored, {"b"}},
        {"preamble", "a preamble\r\n" + one("c") + "--B--", stored, {"c"}},
        {"a part behind the closing delimiter", one("d") + "--B--\r\n" + one("e") + "--B--\r\n", stored, {"d"}},
        {"epilogue behind a form larger than the link's buffer",
         "--B\r\n" + part + "g\"\r\n\r\n" + std::string(200000, 'g') + "\r\n--B--\r\nan epilogue\r\n",
         stored,
         {"g"}},
        {"no delimiter on a line of its own",
         "junk" + one("f") + "--B--\r\n",
         {500, "CProtocolProcTomcat::Proc GetMimeData Failed, error[0]"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = host.Calls().size();
        EXPECT_EQ(device.Send(tomcat(c.body)), c.reply);
        const auto calls = host.Calls();
        std::vector<std::string> names;
        for (size_t i = before; i < calls.size(); ++i) {
            names.push_back(calls[i].name.substr(32));
        }
        EXPECT_EQ(names, c.objects);
    }
}

// A form is answered once its announced length has come, and the connection serves on: the boundary is read as its
// parameter has it, padding after a delimiter is no text, and a name counts only where a parameter begins.
TEST_F(Uploads, EveryFormIsAnsweredAtItsLengthAndTheConnectionServesOn)
{
    ASSERT_TRUE(host.NonSafe().Start());
    const Reply stored = {200, "UploadResult: Result=1"};
    const auto typed = [](Request request, const std::string& type) {
        return request.With("Content-Type", "multipart/form-data; " + type);
    };
    const Request tomcat = Tomcat({{"x", "1", "1.jpg"}});
    const std::string picture = Picture();
    Request fileNameFirst = CloudWrite(CloudParts(device.CloudToken(), "a name=", picture));
    const std::string named = "name=\"Picture\"; filename=\"a name=\"";
    fileNameFirst.body.replace(fileNameFirst.body.find(named), named.size(), "filename=\"a name=\"; name=\"Picture\"");
    Request padded = CloudWrite(CloudParts(device.CloudToken(), "b.jpg", picture));
    for (size_t at = 0; (at = padded.body.find("--" + kBoundary, at)) != std::string::npos; at += kBoundary.size()) {
        at += 2 + kBoundary.size() + (padded.body.compare(at + 2 + kBoundary.size(), 2, "--") == 0 ? 2 : 0);
        padded.body.insert(at, " \t");
    }
    const struct {
        const char* name;
        Request request;
        Reply reply;
    } cases[] = {
        {"quoted boundary", typed(tomcat, "boundary=\"" + kBoundary + "\""), stored},
        {"boundary and another parameter", typed(tomcat, "boundary=" + kBoundary + "; charset=utf-8"), stored},
        {"no form within its length",
         {"POST", tomcat.target, tomcat.headers, "AAAA--" + kBoundary + "--xyz"},
         {500, "CProtocolProcTomcat::Proc GetMimeData Failed, error[0]"}},
        {"signed, with the file name first", kCloud(fileNameFirst), {200, ""}},
        {"signed, with padded delimiters", kCloud(padded), {200, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = device.Send(c.request);
        if (c.reply.body.empty()) {
            EXPECT_EQ(host.Objects()[TokenIn(reply["PictureUrl"])], picture) << reply.body;
            reply.body.clear();
        }
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(device.Send(Get("/none")), kNoSuchPicture) << "the next request on the connection";
    }
    EXPECT_THAT(host.Objects(), SizeIs(4));
}

// Each request is answered in turn, also when the device sends several in one write.
TEST_F(Uploads, RequestsInOneWriteAreEachServedInTurn)
{
    ASSERT_TRUE(host.NonSafe().Start());
    const std::string first = Picture(3000, 3), second = Picture(20, 4);
    std::string wire = Pxb("1.jpg", first).Wire() + Tomcat({{"x", second, "2.jpg"}}).Wire();
    wire += Get("/before-the-first-upload").Wire();
    const Reply uri = device.SendRaw(wire);
    EXPECT_EQ(uri.status, 200);
    EXPECT_EQ(device.Receive(), (Reply{200, "UploadResult: Result=1"}));
    EXPECT_EQ(device.Receive(), kNoSuchPicture);
    const auto objects = host.Objects();
    EXPECT_THAT(objects, SizeIs(2));
    EXPECT_EQ(objects.at(TokenIn(uri.body)), first);
    EXPECT_EQ(device.Send(Get(uri.body)), (Reply{200, first}));
}

TEST_F(Uploads, AnOversizeBodyOrAVanishedPeerStoresNothing)
{
    ASSERT_TRUE(host.NonSafe().Start());

    // What lies beyond the first 64 MiB would pass for a whole upload.
    const std::string line = "filename=a.jpg&code=7\r\n";
    const Socket greedy = Socket::Connect(host.Port());
    greedy.Send(Pxb("a.jpg", std::string((64 << 20) - line.size(), 'x') + line + "tail").Wire());
    EXPECT_EQ(greedy.ReceiveToEnd(), "");
    EXPECT_TRUE(greedy.WaitForClose(Duration(100)));

    const std::string upload = Pxb("a.jpg", Picture()).Wire();
    for (const auto leave : {&Socket::Close, &Socket::Reset}) {
        Socket peer = Socket::Connect(host.Port());
        peer.Send(upload.substr(0, upload.size() - 1));
        (peer.*leave)();
    }

    EXPECT_EQ(device.SendRaw(upload).status, 200);
    EXPECT_THAT(host.Objects(), SizeIs(1));
}

TEST_F(Uploads, TomcatStopsAtThePartThatTheHostRefuses)
{
    Mailbox<std::vector<std::string>> messages;
    ListenForUris(host, messages);
    host.onCall = [](const StorageCall& call, auto*, auto*) { return call.name.substr(32) != "2.jpg"; };
    ASSERT_TRUE(host.NonSafe().Start());

    EXPECT_EQ(device.Send(Tomcat({{"x", "1", "1.jpg"}, {"x", "2", "2.jpg"}, {"x", "3", "3.jpg"}})),
              (Reply{200, "UploadResult: Result=0"}));
    EXPECT_THAT(host.Calls(), SizeIs(2));
    EXPECT_EQ(host.Calls()[0].storageType, NET_QUARN_SS_STORAGE_TOMCAT);
    EXPECT_THAT(host.Objects(), SizeIs(1));
    EXPECT_EQ(messages.Size(), 0u);
    EXPECT_EQ(device.Send(Pxb("2.jpg", "2")), (Reply{200, "fail"}));
    EXPECT_EQ(host.Calls()[2].storageType, NET_QUARN_SS_STORAGE_PXB);
}

TEST_F(Uploads, TheHostMayNameTheUriItself)
{
    host.onCall = [](const StorageCall& call, NET_QUARN_SS_RW_PARAM* pParam, auto*) {
        pParam->byUseRetIndex = 1;
        if (call.storageType == NET_QUARN_SS_STORAGE_PXB) {
            std::memset(pParam->pRetIndex, 'x', 4096);
        } else {
            std::strcpy(pParam->pRetIndex, "a\"b\\c\n");
        }
        return true;
    };
    ASSERT_TRUE(host.NonSafe().Start());
    EXPECT_EQ(device.Send(Pxb("a.jpg", "data")), (Reply{200, "/" + std::string(4094, 'x')}));
    for (const std::string& uri : {device.StoreKms("data"), device.StoreCloud("data"), device.StoreCentral("data")}) {
        EXPECT_EQ(uri, R"(/a\"b\\c\u000a)");
    }
}

using Downloads = StorageFixture;

TEST_F(Downloads, NameTheTargetToTheHost)
{
    ASSERT_TRUE(host.Start());
    const std::string uri = device.StoreCloud("data", "a.jpg");
    const std::string target = uri + "&token=" + device.KmsToken();

    device.Send(kCloud(Get(uri)));
    EXPECT_EQ(host.Calls().back().name, "a.jpg");
    EXPECT_EQ(host.Calls().back().storageType, NET_QUARN_SS_STORAGE_CLOUD);
    device.Send({"DELETE", target});
    EXPECT_EQ(host.Calls().back().uri, target);
    EXPECT_EQ(host.Calls().back().storageType, NET_QUARN_SS_STORAGE_KMS);
}

TEST_F(Downloads, AnObjectThatGrowsBetweenTheTwoReadsIsNotServed)
{
    host.param.fnSSRWCb = [](LONG, DWORD, char*, void* pData, DWORD* pLen, char*, void*) {
        *pLen = pData ? 100000 : 10;
        return TRUE;
    };
    ASSERT_TRUE(host.NonSafe().Start());
    EXPECT_EQ(device.Send(Get("/growing")), kNoSuchPicture);
    EXPECT_TRUE(host.Calls().empty()) << "only the first callback that is set counts";
}

TEST_F(Downloads, APeerThatLeavesOrStopsReadingLosesOnlyItsConnection)
{
    host.param.fnSSRWCb = [](LONG, DWORD, char*, void* pData, DWORD* pLen, char* pUri, void*) {
        *pLen = std::atoi(pUri + 1);
        std::fill_n(static_cast<char*>(pData), pData ? *pLen : 0, 'x');
        return TRUE;
    };
    ASSERT_TRUE(host.NonSafe().Start());
    Socket leaving = Socket::Connect(host.Port());
    const Socket stalled = Socket::Connect(host.Port());
    stalled.SetReceiveBuffer(4096);
    ASSERT_TRUE(leaving.Send(Get("/16000000").Wire()) && stalled.Send(Get("/16000000").Wire()));
    ASSERT_TRUE(leaving.Readable(kPatience) && stalled.Readable(kPatience));
    leaving.Reset();
    EXPECT_EQ(device.Send(Get("/3")), (Reply{200, "xxx"}));

    // Reading would let the reply go on, so it is a failed write that shows the end.
    EXPECT_TRUE(WaitUntil([&] {
        std::this_thread::sleep_for(Duration(100));
        return !stalled.Send(" ");
    }));
}

class LocalFiles : public StorageFixture {
protected:
    LocalFiles() : StorageFixture(Callback::kSimple) {}
    std::string FileOf(const std::string& uri) const { return host.folder + "/" + TokenIn(uri); }
};

TEST_F(LocalFiles, ARowStaysForAsLongAsItsFile)
{
    ASSERT_TRUE(host.NonSafe().Start());
    const std::string uri = device.Send(Pxb("a.jpg", "data")).body;
    const Reply unreadable = {500, "CProtocolProcDownload::Proc GetFile Failed"};

    std::filesystem::permissions(FileOf(uri), std::filesystem::perms::owner_read);
    EXPECT_EQ(device.Send(Get(uri)), (Reply{200, "data"}));
    std::filesystem::permissions(FileOf(uri), std::filesystem::perms::owner_all);

    WriteFile(FileOf(uri), "");
    EXPECT_EQ(device.Send(Get(uri)), unreadable);

    // Not even a privileged user can delete a folder as a file.
    std::filesystem::remove(FileOf(uri));
    std::filesystem::create_directory(FileOf(uri));
    EXPECT_EQ(device.Send({"DELETE", uri}), (Reply{500, "CProtocolProcRemove::Proc RemoveFile Failed"}));
    EXPECT_EQ(device.Send(Get(uri)), unreadable);

    std::filesystem::remove(FileOf(uri));
    EXPECT_EQ(device.Send({"DELETE", uri}), kDeleted);
    EXPECT_EQ(device.Send(Get(uri)), kNoSuchPicture);
}

TEST_F(LocalFiles, APathThatTriplesWhenEncodedStillWorks)
{
    // Windows itself stops at 260 characters.
    const std::string level(OnWindows() ? 60 : 242, '#');
    host.folder = level + "/" + level + "+";
    ASSERT_TRUE(host.NonSafe().Start());
    const std::string uri = device.Send(Pxb("a.jpg", "data")).body;
    EXPECT_EQ(device.Send(Get(uri)), (Reply{200, "data"}));
    EXPECT_EQ(device.Send({"DELETE", uri}), kDeleted);
    EXPECT_TRUE(host.Objects().empty());
}

TEST_F(LocalFiles, DevicesRacingOnAFreshDatabaseGetDistinctUris)
{
    ASSERT_TRUE(host.NonSafe().Start());
    constexpr int kDevices = 16, kUploads = 8;
    std::vector<std::thread> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.emplace_back([&, i] {
            Device racer(host.Port());
            for (int n = 0; n < kUploads; ++n) {
                const std::string picture = Picture(100, i * kUploads + n);
                EXPECT_EQ(racer.Send(Get(racer.Send(Pxb("same.jpg", picture)).body)), (Reply{200, picture}));
            }
        });
    }
    for (std::thread& racer : devices) {
        racer.join();
    }
    EXPECT_THAT(host.Objects(), SizeIs(kDevices * kUploads));
}

}  // namespace
