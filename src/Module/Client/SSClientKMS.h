#pragma once

#include "src/Module/Client/SSClientBase.h"

namespace NETQuarn {

constexpr char kKmsUserNameKey[] = "KMS-Username";

// Logs in for a token before every upload, download and delete, and presents it in the target.
class CSSClientKMS : public CSSClientBase {
public:
    CSSClientKMS();

    // Any name but the user name's sets the password.
    BOOL SetKMSUser(const char* pName, const char* pValue);

    BOOL DoUpload(char* pUrl, DWORD dwUrlLen, const char* pContent, DWORD dwContentLen) override;

private:
    BOOL AuthorizeTarget(std::string& target) override;

    // Asks on a connection of its own, with the default time-outs.
    BOOL GetToken(std::string& token) const;

    // A text member of a reply that reports success. Sets no error.
    BOOL ParseResponse(std::string_view body, const char* pKey, std::string& value) const;

    std::string m_userName;
    std::string m_password;
};

}  // namespace NETQuarn
