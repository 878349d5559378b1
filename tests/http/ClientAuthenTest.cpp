/*
 * Checks which Authorization header a client sends after a 401, and when it sends one unasked.
 * Challenge scripts the back end, a Get then runs the refused request and its repetition, and
 * LastAuthorization empties the back end's queue and keeps the newest header. The expected digests
 * are fixed strings that hold for user "user", password "pass", realm "cam", nonce "n1" and the
 * path "/a b"; changing one of these in a test means computing them anew.
 */
#include <gtest/gtest.h>

#include "tests/http/HttpBackEnd.h"
#include "tests/http/HttpClient.h"
#include "tests/http/HttpFixture.h"

namespace Testing {
namespace {

class ClientAuthen : public ::testing::Test {
protected:
    // The server challenges every request but the one that follows a challenge.
    void Challenge(const std::vector<std::string>& challenges)
    {
        std::string headers;
        for (const std::string& challenge : challenges) {
            headers += "WWW-Authenticate: " + challenge + "\r\n";
        }
        // The count sits behind a shared pointer so that copies of the script share it. It runs 0,
        // 1, 2 and so on: even requests get the 401, odd ones the 200.
        server.SetScript([headers, count = std::make_shared<std::atomic<int>>()](const BackEndRequest&) {
            return (*count)++ % 2 == 0 ? HttpReply(401, "who?", headers) : HttpReply(200, "in");
        });
    }

    std::string LastAuthorization()
    {
        BackEndRequest request;
        while (server.Waiting() > 0) {
            request = server.Next();
        }
        return request.Header("Authorization");
    }

    RunningHttp http;
    HttpBackEnd server;
};

// The result is compared as a whole string, so field order, quoting and the missing spaces after
// commas are part of what is tested.
std::string Digest(const std::string& algorithm, const std::string& response)
{
    return R"(Digest username="user",realm="cam",nonce="n1",uri="/a%20b",algorithm=")" + algorithm + R"(",response=")" +
           response + "\"";
}

// The responses were computed with Python's hashlib.
TEST_F(ClientAuthen, AnswersTheChallengeThatItsModeAllows)
{
    const std::string digest = R"(Digest realm="cam", nonce="n1")";
    // The realm contains the word Digest, which would mislead a search for the scheme by plain
    // text.
    const std::string basic = R"(Basic realm="Digest")";
    const std::string byMd5 = Digest("MD5", "62fd168599d6788f88067a866b6a4cda");
    const std::string bySha = Digest("SHA-256", "f8ed054eadbb4e402f6e107d1efc3e5ea1c5315cd13f1087198968e6367b4a19");
    const std::string bySm3 = Digest("sm3", "cd18cdb39db4237eccc536f8cead3402ebe378ec6192d5a4ecef2513372846de");
    const std::string byBasic = "Basic dXNlcjpwYXNz";
    // Mode 2 takes Digest before Basic in whichever order they come, alone or joined in one
    // header. A Digest with an algorithm it does not answer is passed over for the next challenge,
    // and without one the exchange fails. SM3 is answered in mode 3 but not in 2, and mode 4
    // answers neither scheme here. A nonce with a line feed in it is refused instead of being
    // copied into a request.
    const struct {
        DWORD mode;
        std::vector<std::string> challenges;
        std::string answer;  // empty: error 11
    } cases[] = {
        {0, {digest}, byMd5},
        {2, {digest + ", algorithm=SHA-256"}, bySha},
        {2, {digest + R"(, qop="auth,auth-int", opaque="o")"}, byMd5},
        {2, {basic, digest}, byMd5},
        {2, {basic + ", " + digest}, byMd5},
        {2, {R"(Digest algorithm="SM3", qop="auth", realm="other")", digest}, byMd5},
        {2, {digest + ", algorithm=SM3"}, ""},
        {2, {digest + ", algorithm=SHA-512-256", basic}, byBasic},
        {3, {digest + R"(, algorithm="sm3")"}, bySm3},
        {4, {digest}, ""},
        {4, {basic}, ""},
        {0, {basic}, byBasic},
        {2, {"Bearer"}, ""},
        {2, {"Digest nonce=\"a\nInjected: b\""}, ""},
        {2, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.challenges) + " in mode " + std::to_string(c.mode));
        const HttpClient client;
        client.SetUser("user", "pass");
        client.SetNumber(ENUM_HTTP_AUTHEN, c.mode);
        // A case that ends in an error has used up just the 401, which leaves the count odd. A new
        // script starts it at 0 again.
        Challenge(c.challenges);
        EXPECT_EQ(client.Get(server.Url("/a b")), c.answer.empty() ? Error(11) : (Outcome{200, "in"}));
        if (const std::string answer = LastAuthorization(); !c.answer.empty()) {
            EXPECT_EQ(answer, c.answer);
        }
    }
}

TEST_F(ClientAuthen, RemembersTheLastChallengeAndNothingOfEarlierOnes)
{
    const HttpClient client;
    client.SetNumber(ENUM_HTTP_AUTHEN, ENUM_HTTP_AUTHEN_DIGEST);
    Challenge({R"(Digest realm="old", nonce="n0", qop=auth, algorithm=SHA-256)"});
    EXPECT_EQ(client.Get(server.Url()), (Outcome{401, "who?"})) << "no credentials";

    client.SetUser("user", "pass");
    // The exchange without credentials made one request, so the script has to be set again for the
    // next one to be challenged.
    Challenge({R"(Digest realm="old", nonce="n0", qop=auth, algorithm=SHA-256)"});
    EXPECT_EQ(client.Get(server.Url()).status, 200u);
    const std::string answer = LastAuthorization();
    // The cnonce is not known in advance, so the comparison stops where its value begins.
    EXPECT_NE(answer.find(R"(algorithm="SHA-256",qop="auth",nc=00000001,cnonce=")"), std::string::npos) << answer;
    EXPECT_EQ(client.Query(ENUM_HTTP_AUTHORIZATION, "any"), answer);
    EXPECT_EQ(client.Query(ENUM_HTTP_AUTHORIZATION, "any", answer.size()), "error 17");

    // This challenge names neither qop nor algorithm. An answer that still held SHA-256, qop or a
    // cnonce would have kept them from the previous challenge.
    Challenge({R"(Digest realm="cam", nonce="n1")"});
    EXPECT_EQ(client.Get(server.Url("/a b")).status, 200u);
    const std::string fresh = Digest("MD5", "62fd168599d6788f88067a866b6a4cda");
    EXPECT_EQ(LastAuthorization(), fresh);

    // Nothing is challenged from here on, so a header that arrives was sent unasked from the
    // remembered challenge. It equals the previous one because the path is the same and no counter
    // goes into it.
    server.Answer(HttpReply(200));
    client.Get(server.Url("/a b"));
    EXPECT_EQ(LastAuthorization(), fresh);
    client.Set(ENUM_HTTP_DIGEST_EFFIC_FIRST_OFF);
    client.Get(server.Url("/a b"));
    EXPECT_EQ(LastAuthorization(), "");

    client.SetNumber(ENUM_HTTP_AUTHEN, ENUM_HTTP_AUTHEN_BASIC);
    EXPECT_EQ(client.SetNumber(ENUM_HTTP_AUTHEN, 5), 17u);
    client.Get(server.Url("/a b"));
    EXPECT_EQ(LastAuthorization(), "") << "a refused mode turns authentication off";
}

TEST_F(ClientAuthen, AnswersOnceAndReconnectsWhenTheChallengeCloses)
{
    const HttpClient client;
    client.SetUser("user", "wrong");
    server.Answer({HttpReply(401, "no", "WWW-Authenticate: Basic\r\nConnection: close\r\n"), true});
    // The wrong password is tried once; the second 401 then goes to the caller instead of starting
    // a loop.
    EXPECT_EQ(client.Put(server.Url(), "body"), (Outcome{401, "no"}));
    ASSERT_EQ(server.Waiting(), 2u);
    server.Next();
    const BackEndRequest second = server.Next();
    // Connections count from 0, so the answer went out over a second one, and the body had to be
    // sent again with it.
    EXPECT_EQ(second.connection, 1);
    EXPECT_EQ(second.body, "body");
}

}  // namespace
}  // namespace Testing
