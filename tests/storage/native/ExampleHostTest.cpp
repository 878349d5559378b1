// Linux only: runs the example host against curl, Python and the sqlite3 shell.
#include <gmock/gmock.h>

#include <csignal>
#include <map>
#include <mutex>
#include <thread>

#include "tests/storage/Device.h"
#include "tests/support/Wait.h"
#include "tests/support/posix/Process.h"

using namespace Testing;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

using Arguments = std::vector<std::string>;

// Runs the example host as a separate process, so that a test can kill it and start it again on
// the same port and folder.
class ExampleHost : public testing::Test {
protected:
    void Start(const Arguments& options)
    {
        Arguments arguments = {BuildPath("quarn-storage-host"), "--port", std::to_string(port), "--folder", "store"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        // emplace replaces the Process of an earlier Start, which is how a test restarts the host.
        host.emplace(arguments);
        // Waits until the host says that it listens, since a request sent earlier could find the
        // port closed.
        ASSERT_TRUE(host->WaitForOutput("Listening")) << host->Errors();
    }

    // Returns the exit status, or -1 when Wait gives no value.
    int Stop(int signal)
    {
        host->Signal(signal);
        return host->Wait().value_or(-1);
    }

    static std::string Sql(const std::string& statement)
    {
        return RunProgram({"sqlite3", std::string("store/") + kDatabaseFile, statement}).output;
    }

    // Chosen once per test, so URIs and devices can be used again after a restart.
    const uint16_t port = FreePort();
    std::optional<Process> host;
};

TEST_F(ExampleHost, ServesCurlOverHttpsWithPythonsSignatures)
{
    Start({"--user", kKmsUser, "--password", kKmsPassword, "--access-key", kAccessKey, "--secret-key", kSecretKey,
           "--certificate", CertificateFile("server"), "--key", KeyFile("server")});
    // The 200 is filled in, not read from the reply: curl exits with 0 for an HTTP error too, so
    // the body is what the checks rest on. The empty "Expect:" keeps curl from asking for a 100
    // Continue before it sends a large body.
    const auto curl = [&](const std::string& target, Arguments arguments = {}) {
        arguments.insert(arguments.begin(), {"curl", "-sS", "--noproxy", "*", "--cacert", CertificateFile("ca"), "-H",
                                             "Expect:", "https://localhost:" + std::to_string(port) + target});
        const Finished finished = RunProgram(arguments);
        EXPECT_EQ(finished.status, 0) << finished.errors;
        return Reply{200, finished.output};
    };
    // Signs the method, an empty line, the type, the date and the target with HMAC-SHA1 and sends
    // the result in base64. Python computes it, so the host's own code is not checked against
    // itself.
    const auto signedCurl = [&](const std::string& method, const std::string& type, const std::string& target,
                                Arguments arguments = {}) {
        const std::string date = "Sat, 05 Dec 2026 09:03:07 GMT";
        const std::string signature =
            RunProgram(
                {"python3", "-c",
                 "import base64, hmac, sys\n"
                 "print(base64.b64encode(hmac.digest(sys.argv[1].encode(), sys.stdin.buffer.read(), 'sha1')).decode(), end='')",
                 kSecretKey},
                method + "\n\n" + type + "\n" + date + "\n" + target)
                .output;
        arguments.insert(arguments.end(), {"-X", method, "-H", "Date: " + date, "-H",
                                           std::string("Authorization: qelcstor ") + kAccessKey + ":" + signature});
        return curl(target, arguments);
    };
    const std::string picture = Picture(2 << 20);
    WriteFile("picture.jpg", picture);

    const std::string token = curl(KmsLogin().target)["token"];
    const std::string kmsUri = curl(KmsUpload(token, {}).target, {"-F", "file=@picture.jpg"})["url"];
    // The URI already carries a query, so the token is joined to it with "&".
    EXPECT_TRUE(curl(kmsUri + "&token=" + token).body == picture);
    EXPECT_EQ(curl(kmsUri + "&token=" + token, {"-X", "DELETE"}), kDeleted);

    const std::string nodeToken = signedCurl("GET", "", "/QelCStor/BestNode?PoolID=1")["Token"];
    // The signed type is the bare "multipart/form-data", while curl adds a boundary to the header
    // it sends. The token from the best-node reply travels as a form field.
    const std::string cloudUri =
        signedCurl("POST", "multipart/form-data", "/QelCStor/Picture/Write",
                   {"-F", "PoolID=1", "-F", "TimeStamp=1", "-F", "PictureType=1", "-F", "Token=" + nodeToken, "-F",
                    "PictureLength=" + std::to_string(picture.size()), "-F", "Picture=@picture.jpg"})["PictureUrl"];
    EXPECT_TRUE(signedCurl("GET", "", cloudUri).body == picture);
    EXPECT_EQ(signedCurl("DELETE", "", cloudUri), kDeleted);

    EXPECT_EQ(Stop(SIGINT), 0) << host->Errors();
    // Both pictures were deleted above, so a single entry shows that neither left its file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("store"), {}), 1) << "only the database is left";
}

// Checks the rows that the host writes, then adds one by hand and expects a second run to serve
// old and new alike.
TEST_F(ExampleHost, ServesAfterBeingKilledWhatItAcknowledgedAndWhatSqliteInserts)
{
    Start({"--non-safe"});
    const std::string picture = Picture();
    const std::string plainUri = Device(port).Send(Pxb("a b.jpg", picture)).body;
    const std::string kmsUri = Device(port).StoreKms("by token");
    // SIGKILL can't be caught, so the host gets no chance to write anything more on its way out.
    Stop(SIGKILL);

    const auto sha256 = [](const std::string& text) { return RunProgram({"sha256sum"}, text).output.substr(0, 64); };
    // The URI in the form the table holds for an upload by token: past the first slash, "/" is
    // %2F, "?" is %3F and "=" is %3D. The hash is taken over this encoded text.
    const std::string encoded = "/kms%2Fservices%2Frest%2FdataInfoService%2FdownloadFile%3Fid%3D" + TokenIn(kmsUri);
    // Sorting by IS_TOKEN puts the plain upload, with 0, before the one by token, with 1.
    EXPECT_EQ(Sql("SELECT URI, URI_SHA256, Remark IS NULL, IS_TOKEN FROM picture_path_uri ORDER BY IS_TOKEN"),
              plainUri + "|" + sha256(plainUri) + "|1|0\n" + encoded + "|" + sha256(encoded) + "|1|1\n");
    // The space of "a b.jpg" is an underscore in the stored file name, which begins with the
    // token.
    EXPECT_THAT(Sql("SELECT FILE_PATH FROM picture_path_uri"),
                HasSubstr("%2Fstore%2F" + TokenIn(plainUri) + "a_b.jpg"));
    EXPECT_EQ(Sql(".tables"), "picture_path_uri\n");

    WriteFile("by hand.jpg", "by hand");
    // The path decodes to "./by hand.jpg", with "+" for the space, and the URI to "/old?x", the
    // target requested below. The file lies outside the store folder, so it is the row that leads
    // to it.
    Sql("INSERT INTO picture_path_uri VALUES ('.%2Fby+hand.jpg', '/old%3Fx', '" + sha256("/old%3Fx") + "', NULL, 0)");
    // The next start has to cope with a table that is already there.
    Sql("CREATE TABLE QEVORNSSDBTEST (left_over VARCHAR)");

    Start({"--non-safe"});
    Device device(port);
    EXPECT_EQ(device.Send(Get(plainUri)), (Reply{200, picture}));
    EXPECT_EQ(device.Send(Get(kmsUri)), (Reply{200, "by token"}));
    EXPECT_EQ(device.Send(Get("/old?x")), (Reply{200, "by hand"}));
    EXPECT_EQ(Stop(SIGTERM), 0) << host->Errors();
}

// Kills the host while 16 devices are uploading, then looks for each acknowledged picture in the
// table and through a new host.
TEST_F(ExampleHost, KeepsEveryUploadThatItAcknowledgedWhenKilledAmidUploads)
{
    constexpr int kDevices = 16;
    constexpr size_t kEnough = 400;
    Start({"--non-safe"});
    std::mutex mutex;
    std::map<std::string, std::string> acknowledged;  // picture by URI
    std::vector<std::thread> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.emplace_back([&, i] {
            Device device(port);
            for (uint32_t n = 0;; ++n) {
                // The device number fills the upper half of the seed and the upload count the
                // lower: device 2, upload 5 gives 131072 + 5 = 131077. No two uploads share a seed
                // as long as n stays below 65536.
                const std::string picture = Picture(1000, i << 16 | n);
                const Reply stored = device.Send(Pxb("a.jpg", picture));
                // The only way out of the loop: once the host is dead, no reply with status 200
                // comes.
                if (stored.status != 200) {
                    return;
                }
                EXPECT_NE(stored.body, "fail");
                const std::lock_guard lock(mutex);
                // An upload whose reply was cut off is not recorded. It may or may not be in the
                // table, and the test asks nothing of it.
                acknowledged.emplace(stored.body, picture);
            }
        });
    }
    EXPECT_TRUE(WaitUntil([&] {
        const std::lock_guard lock(mutex);
        return acknowledged.size() >= kEnough;
    }));
    // The kill has to come before the joins, because the devices go on uploading until their host
    // is gone.
    Stop(SIGKILL);
    for (std::thread& device : devices) {
        device.join();
    }

    EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok\n");
    const std::string uris = Sql("SELECT URI FROM picture_path_uri");
    std::vector<std::string> lost;
    for (const auto& [uri, picture] : acknowledged) {
        // The newline makes the match run to the end of a row, so a URI that is only the beginning
        // of a longer one does not count as found.
        if (uris.find(uri + "\n") == std::string::npos) {
            lost.push_back(uri);
        }
    }
    EXPECT_THAT(lost, IsEmpty());
    Start({"--non-safe"});
    Device device(port);
    for (const auto& [uri, picture] : acknowledged) {
        ASSERT_EQ(device.Send(Get(uri)), (Reply{200, picture}));
    }
}

TEST_F(ExampleHost, ReportsAnUploadOrDeletionThatTheDatabaseDidNotTake)
{
    Start({"--non-safe"});
    Device device(port);
    const std::string uri = device.Send(Pxb("a.jpg", "data")).body;
    // The triggers make SQLite refuse inserts and deletions while the database stays readable.
    // They come after the first upload, whose row is the one to be deleted.
    Sql("CREATE TRIGGER full BEFORE INSERT ON picture_path_uri BEGIN SELECT RAISE(FAIL, 'no'); END;"
        "CREATE TRIGGER fixed BEFORE DELETE ON picture_path_uri BEGIN SELECT RAISE(FAIL, 'no'); END");
    EXPECT_EQ(device.Send(Pxb("a.jpg", "data")), (Reply{200, "fail"}));
    EXPECT_EQ(device.Send({"DELETE", uri}), (Reply{500, "CProtocolProcRemove::Proc RemoveFile Failed"}));

    Sql("DROP TRIGGER fixed");
    // The deletion that failed must have kept the row, or the same URI could not be deleted now.
    EXPECT_EQ(device.Send({"DELETE", uri}), kDeleted);
}

// Tells two exits apart: 2 for an option that can't be used, 1 for a listener that can't start.
// Port 65536 is one more than 16 bits hold.
TEST_F(ExampleHost, ExplainsMistakes)
{
    const std::string program = BuildPath("quarn-storage-host");
    EXPECT_THAT(RunProgram({program, "--help"}).output, HasSubstr("--folder"));
    EXPECT_EQ(RunProgram({program, "--port", "65536"}).status, 2);
    EXPECT_THAT(RunProgram({program, "--user", "x"}).errors, HasSubstr("--password"));

    // Holds the port for the rest of the test, so the host finds it taken.
    const Socket taken = Socket::Listen(port);
    const Finished finished = RunProgram({program, "--port", std::to_string(port)});
    EXPECT_EQ(finished.status, 1);
    EXPECT_THAT(finished.errors, HasSubstr("error 72"));
}

// SQLCipher is built only for Linux here.
TEST(KeyedDatabase, OpensOnlyWithItsKey)
{
    const auto start = [](const std::string& key) {
        ConfigureService();
        // Has to follow ConfigureService, which sets the same path to the plain SQLite library.
        SetPath(NET_QUARN_SS_INIT_CFG_SQLITE3_PATH, "libsqlcipher.so.0");
        return InitService(NET_QUARN_SS_DB_SQLITE, key) ? 0 : NET_QSS_GetLastError();
    };
    const auto exchange = [](const Request& request) {
        StorageHost host(Callback::kSimple);
        EXPECT_TRUE(host.NonSafe().Start());
        const Reply reply = Device(host.Port()).Send(request);
        // The listener is stopped before NET_QSS_Fini; left to the destructor, that would happen
        // after the service is gone. Ending the service here makes the next start open the
        // database afresh.
        host.Stop();
        NET_QSS_Fini();
        return reply;
    };
    const std::string key(31, 'k');

    ASSERT_EQ(start(key), 0u);
    const std::string uri = exchange(Pxb("a.jpg", "secret")).body;
    // The token is part of the stored URI, so finding it in the raw file would mean that the rows
    // are not encrypted.
    EXPECT_THAT(ReadFile(kDatabaseFile), Not(HasSubstr(TokenIn(uri))));
    EXPECT_EQ(start("wrong"), 1u);
    EXPECT_EQ(start(""), 17u);
    // Two failed starts lie between the upload and this one, and the download shows that they did
    // the database no harm.
    ASSERT_EQ(start(key), 0u);
    EXPECT_EQ(exchange(Get(uri)), (Reply{200, "secret"}));
}

}  // namespace
