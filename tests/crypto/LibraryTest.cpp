/*
 * Tests how the OpenSSL libraries are found, loaded and called through a table of function
 * pointers. Several tests change that table, which the code under test shares, so they keep a copy
 * and put it back before they end. Others fill a table of their own and never touch the shared
 * one. The remaining cases cover an old library series with its lock callbacks, use without a
 * core, and the reading of certificate times.
 */
#include <ctime>
#include <future>

#include "runtime/Module.h"
#include "src/Depend/Encrypt/CoreBaseCrypto.h"
#include "ssl/Certificates.h"
#include "tests/core/LogFixture.h"
#include "tests/crypto/CryptoFixture.h"
#include "tests/crypto/old-series/OldSeries.h"

using namespace Ostrel;
using namespace Testing;
using testing::HasSubstr;

namespace {

using Library = CoreFixture;

TEST_F(Library, LoadsOnceItsPathsAreRight)
{
    char text[kHexDigestSize] = "untouched";
    // With neither path valid, the crypto library is the one reported, so it is loaded first. The
    // digests must leave the text alone.
    CoreBase_SetDllPath(BASE_DLL_LIBEAY, "missing-crypto");
    CoreBase_SetDllPath(BASE_DLL_SSLEASY, "missing-ssl");
    EXPECT_EQ(CoreBase_CreateSSLTrans(), nullptr);
    EXPECT_EQ(LastError(), kErrLoadCryptoLibrary);
    EXPECT_EQ(CoreBase_StrSHA256("abc", 3, text), nullptr);
    EXPECT_FALSE(CoreBase_SM3("abc", 3, text));
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(Core().GetRSAEncrypt(), nullptr);

    // The first failure must not be remembered: once the path is right, the crypto library loads
    // and the error moves on to the SSL library.
    CoreBase_SetDllPath(BASE_DLL_LIBEAY, CryptoLibrary().c_str());
    EXPECT_EQ(Interim_CreateSSLServerEx(kSSLVersionTLS12, FALSE), nullptr);
    EXPECT_EQ(LastError(), kErrLoadSslLibrary);

    CoreBase_SetDllPath(BASE_DLL_SSLEASY, SslLibrary().c_str());
    EXPECT_FALSE(Core().GetLoadedOpenSSLAPI()->IsLegacy());
    EXPECT_NE(Core().GetRSAEncrypt(), nullptr);
    // Clears the error left by the failed attempts, so that the last check speaks for the
    // successful call alone.
    CoreBase_SetLastError(kErrNone);
    EXPECT_NE(SSLTransPtr(CoreBase_CreateSSLTrans()), nullptr);
    EXPECT_EQ(LastError(), kErrNone);
}

TEST_F(Library, FindsEveryEntryThatTheLoadedSeriesHas)
{
    const COpenSSLAPI& api = *Core().GetLoadedOpenSSLAPI();
    std::vector<std::string> missing;
// The included list names one entry per line, and this turns each into a test for null. The need
// argument is ignored, so optional entries are looked at as well.
#define QUARN_SSL_ENTRY(library, symbol, member, need, signature) \
    if (!api.member) {                                            \
        missing.push_back(#symbol);                               \
    }
// Entries with a call wrapper carry two more arguments, which do not matter here. Both macros are
// defined again further down with another effect, so the included list has to leave them
// undefined.
#define QUARN_SSL_CALL(library, symbol, member, need, callThrough, fallback, signature) \
    QUARN_SSL_ENTRY(library, symbol, member, need, signature)
#include "ssl/OpenSSLFunctions.inc"

    // The names allowed to be missing belong to older series; later ones dropped them or turned
    // them into macros. An empty list passes too.
    EXPECT_THAT(missing, testing::Each(testing::AnyOf("SSL_library_init", "SSLeay_version",
                                                      testing::StartsWith("OpenSSL_add_all_"),
                                                      testing::StartsWith("SSLv"), testing::StartsWith("CRYPTO_"))));
}

TEST_F(Library, ReportsFailureForEveryMissingEntry)
{
    // Made while the table is still complete, because creating a session needs the libraries.
    const SSLTransPtr session(CoreBase_CreateSSLTrans());
    COpenSSLAPI& api = *GetOpenSSLAPI();
    // The table is shared, so this copy has to be put back at the end. The checks in between do
    // not leave the function on failure, which makes sure that the restoring line is reached.
    const COpenSSLAPI loaded = api;
    BYTE bytes[256] = {};
    DWORD length = 0;

    // First a few entries are missing from a loaded library, then below the whole table is empty.
    api.m_fnAESEcbEncrypt = nullptr;
    api.m_fnAESCbcEncrypt = nullptr;
    api.m_fnPKCS5PBKDF2HMAC = nullptr;
    EXPECT_FALSE(session->SSLTrans_AesEcbEncrypt(bytes, bytes, bytes, 16, 16));
    EXPECT_FALSE(session->SSLTrans_AesCbcDecrypt(bytes, bytes, bytes, 16, 16, bytes));
    EXPECT_EQ(session->SSLTrans_PKCS5_PBKDF2_HMAC_SHA256("p", 1, bytes, 1, 1, 16, bytes), 0);

    api = {};
    SHA256_CTX context;
    EXPECT_FALSE(session->SSLTrans_SHA256Init(&context));
    EXPECT_FALSE(session->SSLTrans_RAND_Bytes(bytes, 16));
    EXPECT_FALSE(session->SSLTrans_MD5(bytes, 1, bytes));
    EXPECT_FALSE(session->SSLTrans_SM3(bytes, 1, bytes));
    EXPECT_FALSE(session->SSLTrans_HMAC_SHA(kHmacSha1, bytes, 1, bytes, 1, bytes, &length));
    EXPECT_FALSE(session->SSLTrans_ChaCha20(bytes, &length, bytes, 1, bytes, 0, bytes));
    EXPECT_FALSE(session->SSLTrans_GeneralRSAKey(bytes, &length, bytes, &length));
    EXPECT_FALSE(session->SSLTrans_GenerateSM2Key(bytes, &length, bytes, &length));
    // The two derivations differ in how they report a missing entry: this one gives -1, the
    // SHA-256 one above gives 0.
    EXPECT_EQ(session->SSLTrans_PKCS5_PBKDF2_HMAC_SM3("p", 1, bytes, 1, 1, 16, bytes), -1);
    EXPECT_FALSE(session->SSLTrans_new());
    EXPECT_EQ(api.SSLTrans_RAND_Bytes(bytes, 1), -1);
    // With no entry to call, the second argument comes back as the result.
    EXPECT_EQ(api.SSLTrans_pending(nullptr, 77), 77);
    // The session is destroyed at the end of the scope, after this line, and so finds its entries
    // again.
    api = loaded;
}

// The steps and fetched digests of the later series, and the one-shot calls of the others, give the same results.
TEST_F(Library, DigestsAlikeWithoutTheLaterSeriesEntries)
{
    const SSLTransPtr session(CoreBase_CreateSSLTrans());
    COpenSSLAPI& api = *GetOpenSSLAPI();
    const COpenSSLAPI loaded = api;
    const std::string question = "what do ya want for nothing?";
    const struct {
        const char* name;
        void (*remove)(COpenSSLAPI&);
    } cases[] = {
        {"no fetching", [](COpenSSLAPI& a) { a.m_fnEvpMdFetch = nullptr; }},  // first: the digest is fetched once
        {"no HMAC context", [](COpenSSLAPI& a) { a.m_fnHmacCtxNew = nullptr; }},
        {"no SHA-256 steps", [](COpenSSLAPI& a) { a.m_fnSHA256Init = nullptr; }},
        {"no MD5 steps", [](COpenSSLAPI& a) { a.m_fnMD5Init = nullptr; }},
        {"all there", [](COpenSSLAPI&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes one entry away from a complete table. Removing a single entry is enough to send
        // the operation down its other path.
        c.remove(api);
        std::string digest(32, '\0');
        std::string md5(16, '\0');
        std::string mac(32, '\0');
        DWORD length = 0;
        const BYTE* pDigest = session->SSLTrans_SHA256(In("abc"), 3, Out(digest));
        const BYTE* pMd5 = session->SSLTrans_MD5(In("abc"), 3, Out(md5));
        const BYTE* pMac =
            session->SSLTrans_HMAC_SHA(kHmacSha256, "Jefe", 4, In(question), question.size(), Out(mac), &length);
        // Restored before the results are compared, so the next case starts from the full table.
        // The returned pointers were kept for the comparison.
        api = loaded;
        EXPECT_EQ(pDigest, In(digest));
        EXPECT_EQ(ToHex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(pMd5, In(md5));
        EXPECT_EQ(ToHex(md5), "900150983cd24fb0d6963f7d28e17f72");
        EXPECT_EQ(pMac, In(mac));
        EXPECT_EQ(length, 32u);
        EXPECT_EQ(ToHex(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    }
}

TEST_F(Library, NamesTheFirstExpectedEntryThatIsMissing)
{
    // A table of its own, so nothing here affects the loaded library. The address put into each
    // member is never called, just compared with null.
    COpenSSLAPI api;
#define QUARN_SSL_ENTRY(library, symbol, member, need, signature) \
    api.member = reinterpret_cast<decltype(api.member)>(&api);
#define QUARN_SSL_CALL(library, symbol, member, need, callThrough, fallback, signature) \
    QUARN_SSL_ENTRY(library, symbol, member, need, signature)
#include "ssl/OpenSSLFunctions.inc"
    // An optional entry: the table still counts as complete without it.
    api.m_fnEvpSm3 = nullptr;
    EXPECT_TRUE(api.IsAllAPILoaded());

    CapturedLog log;
    api.m_fnSSLGetRbio = nullptr;
    // Two entries are now missing and this one is named, so it comes before the other in the order
    // of checking.
    api.m_fnBioNewDgram = nullptr;
    EXPECT_FALSE(api.IsAllAPILoaded());
    EXPECT_THAT(log.Take(), HasSubstr("Function[BIO_new_dgram] Unload"));
    api.m_fnCTXUsePrivateKeyFile = nullptr;
    EXPECT_FALSE(api.IsAllAPILoaded());
    // Both earlier entries are still missing, yet this one is named, so it is checked before them.
    // It appears under its member name and not its symbol.
    EXPECT_THAT(log.Take(), HasSubstr("Function[m_fnCTXUsePrivateKeyFile] Unload"));
}

TEST_F(Library, ReadsTheVersionOfAnOldSeriesFromItsText)
{
    // Static, because a lambda that becomes a plain function pointer cannot capture a local
    // variable.
    static const char* text;
    COpenSSLAPI api;
    api.m_fnOpenSSLVersion = api.m_fnSSLeayVersion = [](int) { return text; };
    // The digits are major, minor, fix, patch letter and status, in the form 0xMNNFFPPS. In 1.0.2u
    // the letter is the 21st, 0x15, which gives 0x1000215F. Text without a letter is refused and
    // leaves the version at 0.
    const std::pair<const char*, DWORD> cases[] = {
        {"OpenSSL 1.1.1a  20 Nov 2018", 0x1010101F},
        {"OpenSSL 1.1.1w  11 Sep 2023", 0x1010117F},
        {"OpenSSL 1.0.2u  20 Dec 2019", 0x1000215F},
        {"OpenSSL 1.0.2 22 Jan 2015", 0},
    };
    for (const auto& [given, expected] : cases) {
        text = given;
        DWORD version = 0;
        EXPECT_EQ(api.GetOpenSSLVersion(&version), expected != 0) << given;
        EXPECT_EQ(version, expected) << given;
    }
}

TEST_F(Library, StartsAnOldSeriesOnceAndLendsItLocks)
{
    const std::string path = BuildPath("tests/crypto/" QUARN_OLD_SERIES_LIBRARY);
    // One file plays both libraries, so both paths point to it.
    CoreBase_SetDllPath(BASE_DLL_LIBEAY, path.c_str());
    CoreBase_SetDllPath(BASE_DLL_SSLEASY, path.c_str());
    ASSERT_NE(Interim_GetCryptionIns(), nullptr);
    EXPECT_TRUE(OpenSSL().IsLegacy());
    // The crypto calls work with this library, but a session needs SSL entries as well.
    EXPECT_EQ(CoreBase_CreateSSLTrans(), nullptr) << "it has no protocol methods";
    EXPECT_EQ(LastError(), kErrResource);

    OldSeriesState* (*getState)() = nullptr;
    ASSERT_TRUE(ZRT_ResolveDsoSym(ZRT_LoadDSo(path.c_str()), "GetOldSeriesState", getState));
    const OldSeriesState& state = *getState();
    // Loading both paths and using the library must have started it just once.
    EXPECT_EQ(state.starts, 1);
    // A launch with async runs on a thread of its own, so the callback has to return a different
    // id there.
    EXPECT_NE(std::async(std::launch::async, state.threadId).get(), state.threadId());

    constexpr int kLock = 1;
    constexpr int kUnlock = 2;
    const auto pass = [&](int lock) {
        state.locking(kLock, lock, nullptr, 0);
        state.locking(kUnlock, lock, nullptr, 0);
    };
    state.locking(kLock, kOldSeriesLocks - 1, nullptr, 0);
    // Has to wait, since this thread holds the same lock. Lock 0 on the next line must still be
    // free, which shows that the locks are separate.
    auto blocked = std::async(std::launch::async, pass, kOldSeriesLocks - 1);
    std::async(std::launch::async, pass, 0).get();
    // One past the last lock: the callback must return without locking anything.
    pass(kOldSeriesLocks);
    EXPECT_EQ(blocked.wait_for(Duration(20)), std::future_status::timeout);
    // The destructor of the future waits for its thread, so the test would hang here if the lock
    // were not released first.
    state.locking(kUnlock, kOldSeriesLocks - 1, nullptr, 0);
}

// Runs without the fixture, so no core exists. The two functions report this with different
// errors.
TEST(LibraryWithoutCore, MakesNoSession)
{
    EXPECT_EQ(CoreBase_CreateSSLTrans(), nullptr);
    EXPECT_EQ(CoreBase_GetLastError(), kErrNotInitialised);
    EXPECT_EQ(Interim_CreateSSLTransEx(kSSLVersionTLS12), nullptr);
    EXPECT_EQ(CoreBase_GetLastError(), kErrResource);
}

TEST(CertificateTime, CountsSecondsSince1970)
{
    constexpr int kUtc = 23;
    constexpr int kGeneralized = 24;
    // Midnight on 1 July 2020 in local time: years count from 1900 and months from 0. The -1
    // leaves it to mktime to decide about daylight saving.
    std::tm local{};
    local.tm_year = 120;
    local.tm_mon = 6;
    local.tm_mday = 1;
    local.tm_isdst = -1;
    // Two-digit years up to 49 mean 20xx and from 50 on 19xx. An offset is subtracted: 02:00 at
    // +0100 is 01:00 UTC, or 3600. Fractions are dropped. A generalized time without a zone is
    // local, while the short form without one is refused. Refusal gives 0, which is also the value
    // of the first second of 1970.
    struct {
        int type;
        std::string text;
        int64_t seconds;
    } cases[] = {
        {kUtc, "000229120000Z", 951825600},
        {kUtc, "491231235959Z", 2524607999},
        {kUtc, "500101000000Z", -631152000},
        {kUtc, "7001010200+0100", 3600},
        {kUtc, "700101000001-0130", 5401},
        {kGeneralized, "21000301000000.25Z", 4107542400},
        {kGeneralized, "19000301000000Z", -2203891200},
        {kGeneralized, "20200701000000", std::mktime(&local)},
        {kUtc, "001301000000Z", 0},
        {kUtc, "000101000000", 0},
        {kUtc, "000101000000Z ", 0},
        {kUtc, "000101000000+1300", 0},
        {kUtc, "", 0},
        {4, "000229120000Z", 0},
    };
    for (auto& c : cases) {
        // The length is passed separately from the text, so the trailing blank in one case does
        // reach the parser.
        const ASN1_TIME time{Len(c.text), c.type, Out(c.text)};
        EXPECT_EQ(Asn1TimeToTime(&time), c.seconds) << c.text;
    }
}

}  // namespace
