#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/Client/HttpClientTypes.h"
#include "http/Client/HttpUrl.h"
#include "http/Client/RequestHeaders.h"
#include "src/Base/Utils/MemberBase.h"

namespace Pellam {

// One challenge of a WWW-Authenticate header.
struct HTTP_CHALLENGE {
    std::string scheme;
    std::string realm;
    std::string nonce;
    std::string qop;
    std::string algorithm = "MD5";
};

// Basic and Digest authentication of one client: keeps its credentials and the last challenge that it answered, and
// maintains the Authorization among its headers. Not thread-safe.
class CClientAuthen {
public:
    CClientAuthen(const Ostrel::CMemberBase& owner, CRequestHeaders& headers) : m_owner(owner), m_headers(headers) {}

    void SetUser(std::string_view user, std::string_view password);
    bool HasCredentials() const { return !m_user.empty() && !m_password.empty(); }

    // An unknown mode fails with 17 and turns authentication off.
    BOOL SetMode(BYTE byMode);
    void SetDigestOnFirstPass(bool bOn) { m_bDegistEfficFirst = bOn; }

    // Before each pass. After a failure the request goes with the Authorization that it has.
    void Authorize(const HTTP_URL& url, DWORD dwIterCount);

    // Takes the values of a 401's WWW-Authenticate headers and answers the first Digest challenge that the mode allows,
    // or else a Basic one. Error 11 when there is none to answer.
    BOOL ParseAuthenticate(const std::vector<std::string>& values, const HTTP_URL& url);

    const std::string& LastDigest() const { return m_lastDigest; }

private:
    BOOL ProcessBasicAuthen();
    BOOL ProcessDigestAuthen(const HTTP_CHALLENGE& challenge, const HTTP_URL& url);
    BOOL CheckChallenge(const HTTP_CHALLENGE& challenge) const;

    // Lower-case hexadecimal digests.
    std::optional<std::string> GetHasHResult(const std::string& algorithm, std::string_view text) const;
    std::optional<std::string> GetSha256DigestString(std::string_view text) const;

    const Ostrel::CMemberBase& m_owner;
    CRequestHeaders& m_headers;
    std::string m_user;
    std::string m_password;
    BYTE m_byHttpAuthen = ENUM_HTTP_AUTHEN_NONE;
    bool m_bDegistEfficFirst = true;
    HTTP_CHALLENGE m_challenge;
    std::string m_lastDigest;
};

}  // namespace Pellam
