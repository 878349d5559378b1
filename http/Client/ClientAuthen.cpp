#include "http/Client/ClientAuthen.h"

#include <algorithm>

#include "http/HttpText.h"
#include "http/Md5.h"
#include "runtime/Base.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Depend/Encrypt/CoreBaseCrypto.h"
#include "ssl/SSLTransInterface.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr std::string_view kAuthorization = "Authorization";
constexpr size_t kMaxChallengeLen = 4096;
constexpr size_t kSha256Size = 32;

void Skip(std::string_view& text, std::string_view characters)
{
    text.remove_prefix(std::min(text.find_first_not_of(characters), text.size()));
}

std::string_view TakeUpTo(std::string_view& text, std::string_view characters)
{
    const std::string_view taken = text.substr(0, text.find_first_of(characters));
    text.remove_prefix(taken.size());
    return taken;
}

bool Take(std::string_view& text, std::string_view mark)
{
    const bool bThere = StartsWith(text, mark);
    text.remove_prefix(bThere ? mark.size() : 0);
    return bThere;
}

std::string_view TakeValue(std::string_view& text)
{
    Skip(text, " \t");
    if (!Take(text, "\"")) {
        return TakeUpTo(text, ", \t");
    }
    const std::string_view value = TakeUpTo(text, "\"");
    Take(text, "\"");
    return value;
}

void SetParameter(HTTP_CHALLENGE& challenge, std::string_view name, std::string_view value)
{
    constexpr std::pair<std::string_view, std::string HTTP_CHALLENGE::*> kParameters[] = {
        {"realm", &HTTP_CHALLENGE::realm},
        {"nonce", &HTTP_CHALLENGE::nonce},
        {"qop", &HTTP_CHALLENGE::qop},
        {"algorithm", &HTTP_CHALLENGE::algorithm},
    };
    for (const auto& [known, pField] : kParameters) {
        if (EqualsNoCase(name, known)) {
            challenge.*pField = value;
        }
    }
}

// One header may list several challenges: a word that is given no value begins the next.
std::vector<HTTP_CHALLENGE> ReadChallenges(std::string_view text)
{
    std::vector<HTTP_CHALLENGE> challenges;
    for (Skip(text, ", \t"); !text.empty(); Skip(text, ", \t")) {
        const std::string_view word = TakeUpTo(text, "=, \t");
        Skip(text, " \t");
        if (!Take(text, "=")) {
            challenges.emplace_back().scheme = word;
            continue;
        }
        const std::string_view value = TakeValue(text);
        if (!challenges.empty()) {
            SetParameter(challenges.back(), word, value);
        }
    }
    return challenges;
}

std::string Quoted(std::string_view name, std::string_view value)
{
    return std::string(name).append("=\"").append(value).append("\"");
}

}  // namespace

void CClientAuthen::SetUser(std::string_view user, std::string_view password)
{
    m_user = user;
    m_password = password;
}

BOOL CClientAuthen::SetMode(BYTE byMode)
{
    const bool bKnown = byMode <= ENUM_HTTP_AUTHEN_DIGEST_SM3_ONLY;
    m_byHttpAuthen = bKnown ? byMode : BYTE{ENUM_HTTP_AUTHEN_NONE};
    return bKnown || Fail(kErrParameter);
}

void CClientAuthen::Authorize(const HTTP_URL& url, DWORD dwIterCount)
{
    if (m_byHttpAuthen == ENUM_HTTP_AUTHEN_NONE) {
        return;
    }
    if (m_byHttpAuthen == ENUM_HTTP_AUTHEN_BASIC) {
        ProcessBasicAuthen();
    } else if (dwIterCount > 0 || m_bDegistEfficFirst) {
        ProcessDigestAuthen(m_challenge, url);
    } else {
        m_headers.ModifyReqHead(kAuthorization, std::nullopt);
        LogDebug(
            "[%d]CHttpClientSession::ShortLinkExchangeEx, Delete Authorization, m_bDegistEfficFirst[%d], dwIterCount[%d]",
            m_owner.GetIndex(), m_bDegistEfficFirst, dwIterCount);
    }
}

BOOL CClientAuthen::ParseAuthenticate(const std::vector<std::string>& values, const HTTP_URL& url)
{
    const int iHandle = m_owner.GetIndex();
    if (values.empty()) {
        return Fail(kErrBadData,
                    "[%d]CHttpClientSession::ParseAuthenticate, No Authenticate, NET_VELK_NETWORK_ERRORDATA", iHandle);
    }
    bool bDigestFailed = false;
    bool bBasicOffered = false;
    for (const std::string& value : values) {
        if (value.size() > kMaxChallengeLen || HasControlBytes(value)) {
            continue;
        }
        for (HTTP_CHALLENGE& challenge : ReadChallenges(value)) {
            bBasicOffered = bBasicOffered || EqualsNoCase(challenge.scheme, "Basic");
            if (!EqualsNoCase(challenge.scheme, "Digest")) {
                continue;
            }
            LogDebug("[%d]CHttpClientSession::ProcessDigestAuthen, AuthenStr[%s]", iHandle, value.c_str());
            if (CheckChallenge(challenge) && ProcessDigestAuthen(challenge, url)) {
                m_challenge = std::move(challenge);
                return TRUE;
            }
            bDigestFailed = true;
        }
    }

    if (bBasicOffered && m_byHttpAuthen != ENUM_HTTP_AUTHEN_DIGEST_SM3_ONLY) {
        m_byHttpAuthen = ENUM_HTTP_AUTHEN_BASIC;
        return ProcessBasicAuthen();
    }
    if (bDigestFailed) {
        return FALSE;
    }
    return Fail(kErrBadData,
                "[%d]CHttpClientSession::ParseAuthenticate, No Digest or Basic, NET_VELK_NETWORK_ERRORDATA", iHandle);
}

BOOL CClientAuthen::ProcessBasicAuthen()
{
    const std::string credentials = m_user + ":" + m_password;
    std::string encoded(2 * credentials.size() + 4, '\0');
    const int iRet = CoreBase_Base64_Encode(reinterpret_cast<const BYTE*>(credentials.data()),
                                            static_cast<DWORD>(credentials.size()), encoded.data(),
                                            static_cast<DWORD>(encoded.size()));
    if (iRet < 0) {
        return Fail(kErrBufferTooSmall,
                    "CHttpClientSession::ProcessBasicAuthen, CoreBase_Base64_Encode Failed, iRet[%d]", iRet);
    }
    // The encoder breaks its lines.
    const auto isLineBreak = [](char c) { return c == '\r' || c == '\n'; };
    encoded.erase(std::remove_if(encoded.begin(), encoded.begin() + iRet, isLineBreak), encoded.end());
    return m_headers.ModifyReqHead(kAuthorization, "Basic " + encoded);
}

BOOL CClientAuthen::CheckChallenge(const HTTP_CHALLENGE& challenge) const
{
    const bool bSm3 = EqualsNoCase(challenge.algorithm, "SM3");
    if (bSm3 && m_byHttpAuthen < ENUM_HTTP_AUTHEN_DIGEST_WITH_SM3) {
        return Fail(
            kErrBadData,
            "[%d]CHttpClientSession::ProcessDigestAuthen client auth Mode not support SM3, m_szAlgorithm[%s], m_byHttpAuthen[%d]",
            m_owner.GetIndex(), challenge.algorithm.c_str(), m_byHttpAuthen);
    }
    if (!bSm3 && m_byHttpAuthen == ENUM_HTTP_AUTHEN_DIGEST_SM3_ONLY) {
        return Fail(
            kErrBadData,
            "[%d]CHttpClientSession::ProcessDigestAuthen server auth Mode not support SM3, m_szAlgorithm[%s], m_byHttpAuthen[%d]",
            m_owner.GetIndex(), challenge.algorithm.c_str(), m_byHttpAuthen);
    }
    if (challenge.realm.empty() || challenge.nonce.empty() || challenge.qop.empty()) {
        LogDebug("[%d]CHttpClientSession::ProcessDigestAuthen, Field missing, realm[%s], nonce[%s], qop[%s]",
                 m_owner.GetIndex(), challenge.realm.c_str(), challenge.nonce.c_str(), challenge.qop.c_str());
    }
    return TRUE;
}

BOOL CClientAuthen::ProcessDigestAuthen(const HTTP_CHALLENGE& challenge, const HTTP_URL& url)
{
    const std::string& algorithm = challenge.algorithm;
    const auto ha1 = GetHasHResult(algorithm, m_user + ":" + challenge.realm + ":" + m_password);
    const auto ha2 = ha1 ? GetHasHResult(algorithm, std::string(url.method) + ":" + url.target) : std::nullopt;
    if (!ha2) {
        return FALSE;
    }

    std::string digested = *ha1 + ":" + challenge.nonce + ":";
    std::string answer = "Digest " + Quoted("username", m_user) + "," + Quoted("realm", challenge.realm) + "," +
                         Quoted("nonce", challenge.nonce) + "," + Quoted("uri", url.target) + "," +
                         Quoted("algorithm", algorithm) + ",";
    if (challenge.qop == "auth") {
        const std::string cnonce = std::to_string(ZRT_Rand());
        digested += "00000001:" + cnonce + ":auth:";
        answer += Quoted("qop", "auth") + ",nc=00000001," + Quoted("cnonce", cnonce) + ",";
    }
    const auto response = GetHasHResult(algorithm, digested + *ha2);
    if (!response) {
        return FALSE;
    }
    answer += Quoted("response", *response);
    if (!m_headers.ModifyReqHead(kAuthorization, answer)) {
        return FALSE;
    }
    m_lastDigest = std::move(answer);
    return TRUE;
}

std::optional<std::string> CClientAuthen::GetHasHResult(const std::string& algorithm, std::string_view text) const
{
    if (EqualsNoCase(algorithm, "MD5")) {
        return GetMD5String(text);
    }
    if (EqualsNoCase(algorithm, "SHA-256")) {
        return GetSha256DigestString(text);
    }
    if (!EqualsNoCase(algorithm, "SM3")) {
        LogDebug("[%d]CHttpClientSession::GetHasHResult, unknown Algorithm [%s] error", m_owner.GetIndex(),
                 algorithm.c_str());
        Fail(kErrBadData);
        return std::nullopt;
    }
    char szDigest[kHexDigestSize];
    if (!CoreBase_SM3(text.data(), static_cast<DWORD>(text.size()), szDigest)) {
        LogDebug("[%d]CHttpClientSession::GetHasHResult, CoreBase_SM3 error", m_owner.GetIndex());
        return std::nullopt;
    }
    return szDigest;
}

std::optional<std::string> CClientAuthen::GetSha256DigestString(std::string_view text) const
{
    CoreBase_SetLastError(kErrNone);
    const SSLTransPtr session(CoreBase_CreateSSLTrans());
    if (!session) {
        const DWORD dwError = CoreBase_GetLastError();
        Fail(dwError != kErrNone ? dwError : kErrResource,
             "[%d]CHttpClientSession::GetSha256DigestString, CoreBase_CreateSSLTrans Failed", m_owner.GetIndex());
        return std::nullopt;
    }
    SHA256_CTX context;
    BYTE digest[kSha256Size];
    if (!session->SSLTrans_SHA256Init(&context) ||
        !session->SSLTrans_SHA256Update(&context, text.data(), text.size()) ||
        !session->SSLTrans_SHA256Final(digest, &context)) {
        Fail(kErrResource);
        return std::nullopt;
    }
    char szDigest[kHexDigestSize];
    CoreBase_BinToHexStr(digest, sizeof(digest), FALSE, szDigest);
    return szDigest;
}

}  // namespace Pellam
