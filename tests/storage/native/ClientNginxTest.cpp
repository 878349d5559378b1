// Linux only: nginx puts an independent TLS and HTTP implementation in front of the scripted back-end.
#include "tests/http/native/Nginx.h"
#include "tests/storage/Client.h"

namespace Testing {
namespace {

// Uploads, downloads and deletes with each kind of client through nginx, which ends TLS and
// compresses the replies.
TEST(ClientBehindNginx, EveryKindWorksOverTlsWithCompressedReplies)
{
    const RunningService service(NET_QUARN_SS_DB_NONE);
    const std::string picture = Picture(600000);
    WriteFile("a.jpg", picture);
    for (const DWORD kind : kClientKinds) {
        SCOPED_TRACE(kind);
        ScriptedStorage storage(kind);
        const std::string gzip = "gzip on; gzip_types *; gzip_min_length 1;\n";
        // The first nginx server fronts storage.server and the second storage.gateway, hence
        // Port() and Port(1) below.
        const Nginx nginx({{"ssl", gzip + Nginx::ProxyTo(storage.server.Port())},
                           {"ssl", gzip + Nginx::ProxyTo(storage.gateway.Port())}});
        // Without this reply the client would be told a node address other than nginx's, and its
        // transfer would miss the proxy.
        storage.Override(Step::kBestNode, storage.NodeAt(nginx.Port(1)));
        storage.Override(Step::kDownload, HttpReply(200, picture, "Content-Type: image/jpeg\r\n"));

        Client client(kind, nginx.Port(), true);
        client.Set("File-Path", "a.jpg");
        ASSERT_EQ(client.UploadFiles(), 0u);
        EXPECT_EQ(client.url, kind == kTomcatClient ? "" : ScriptedStorage::kUrl);
        // This client sends another request before the upload; it is taken off the queue so that
        // Next() below returns the upload.
        if (kind == kKmsClient) {
            storage.server.Next();
        }
        HttpBackEnd& receiver = kind >= kCloudClient ? storage.gateway : storage.server;
        EXPECT_TRUE(receiver.Next().body.find(picture) != std::string::npos);

        EXPECT_EQ(client.Download(ScriptedStorage::kUrl), 0u);
        EXPECT_TRUE(client.content == picture);
        EXPECT_EQ(client.Delete(ScriptedStorage::kUrl), 0u);
    }
}

}  // namespace
}  // namespace Testing
