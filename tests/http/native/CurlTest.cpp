// Needs curl, as an independent client.
#include <gmock/gmock.h>

#include <vector>

#include "http/Server/HttpServerMgr.h"
#include "http/UtilsGlobalCtrl.h"
#include "tests/http/HttpFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/posix/Process.h"

using namespace Testing;

namespace {

using Arguments = std::vector<std::string>;

// Sends a form's first part back, and answers "/empty" without a body.
void Serve(const HttpMessage& message)
{
    NET_PELLAM_MIME_INFO part = {};
    if (message.status == ENUM_HTTP_MSG_MIME_REQUEST &&
        message.Get(ENUM_HTTP_SERVER_MIME_CONTENT, &part, sizeof(part))) {
        message.Reply({reinterpret_cast<char*>(part.pContent), part.dwContentLen});
    } else if (message.IsRequest() && message.Target() == "/empty") {
        message.Reply("");
    } else if (message.IsRequest() && message.Target() == "/to-the-end") {
        message.Set(ENUM_HTTP_SERVER_CONTENTWITHOUTHEAD, "read me to the end");
        NET_HTTPSERVER_ReplyV2(message.handle, 0, FALSE);
    } else {
        EchoAndClose(message);
    }
}

// Runs the transfers in one curl, which prints after each how many connections it had to open for it.
Finished Curl(const std::vector<Arguments>& transfers, const Arguments& common = {})
{
    Arguments all = {"curl"};
    for (const Arguments& transfer : transfers) {
        for (const Arguments& arguments :
             {{"-sS", "--noproxy", "*", "--cacert", CertificateFile("ca"), "-w", "[%{num_connects}]"},
              common,
              transfer}) {
            all.insert(all.end(), arguments.begin(), arguments.end());
        }
        all.push_back("--next");
    }
    all.pop_back();
    return RunProgram(all);
}

Arguments Identity(const std::string& name)
{
    return {"--cert", CertificateFile(name), "--key", KeyFile(name)};
}

TEST(Curl, UploadsAndDownloadsOnOneConnectionWhoseSlotComesBack)
{
    const RunningHttp library;
    const std::string picture = RandomBytes(2 << 20);
    WriteFile("picture.jpg", picture);
    for (const std::string kind : {"plain", "TLS", "mutual TLS"}) {
        SCOPED_TRACE(kind);
        HttpListener listener(Serve);
        if (kind != "plain") {
            listener.UseTls(kind == "mutual TLS");
        }
        ASSERT_TRUE(listener.Start());
        const Finished curl =
            Curl({{listener.Url("/a")},
                  {listener.Url("/empty")},
                  {"-F", "f=@picture.jpg", "-o", "first", "--expect100-timeout", "0.1", listener.Url("/")},
                  {"-F", "f=@picture.jpg", "-o", "second", "-H", "Expect:", listener.Url("/")}},
                 Identity("client"));
        EXPECT_EQ(curl.output, "/a[1][0][0][0]") << curl.errors;
        EXPECT_TRUE(ReadFile("first") == picture && ReadFile("second") == picture);

        for (const DWORD status : {0, 0, 2, 2, 0xFFFF}) {
            EXPECT_EQ(listener.Next().status, status);
        }
        EXPECT_TRUE(WaitUntil([] { return Pellam::GetUtilsGlobalCtrl()->GetHttpServerMgr()->GetCurrNum() == 0; }));
    }
}

// A reply without a length ends with its connection, which only a request that asks for the end gets at once.
TEST(Curl, ReadsAReplyToTheEndOfTheConnectionWhenItAskedForTheEnd)
{
    const RunningHttp library;
    for (const bool bTls : {false, true}) {
        SCOPED_TRACE(bTls ? "TLS" : "plain");
        HttpListener listener(Serve);
        if (bTls) {
            listener.UseTls();
        }
        ASSERT_TRUE(listener.Start());
        for (const Arguments& asking :
             {Arguments{"--max-time", "5", "--http1.0"}, Arguments{"--max-time", "5", "-H", "Connection: close"}}) {
            const Finished curl = Curl({{listener.Url("/to-the-end")}}, asking);
            EXPECT_EQ(curl.output, "read me to the end[1]") << curl.errors;
            EXPECT_EQ(curl.status, 0) << curl.errors;  // not cut off by its time limit
        }
        const Finished kept =
            Curl({{listener.Url("/a")}, {listener.Url("/a")}}, {"--http1.0", "-H", "Connection: keep-alive"});
        EXPECT_EQ(kept.output, "/a[1]/a[0]") << kept.errors;
        EXPECT_EQ(kept.status, 0);
        EXPECT_TRUE(WaitUntil([] { return Pellam::GetUtilsGlobalCtrl()->GetHttpServerMgr()->GetCurrNum() == 0; }));
    }
}

TEST(Curl, IsTurnedAwayWithoutATrustedCertificate)
{
    const RunningHttp library;
    HttpListener listener(Serve);
    listener.UseTls(true);
    ASSERT_TRUE(listener.Start());
    EXPECT_NE(Curl({{listener.Url("/none")}}).status, 0);
    EXPECT_NE(Curl({{listener.Url("/foreign")}}, Identity("foreign")).status, 0);
    EXPECT_EQ(listener.Next(Duration(0)).handle, -1);
    EXPECT_EQ(Curl({{listener.Url("/a")}}, Identity("client")).output, "/a[1]");
}

}  // namespace
