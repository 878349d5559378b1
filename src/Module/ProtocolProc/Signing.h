#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/types.h"

// The signing rule of the cloud and central-storage dialects, which listeners and storage clients share. A request
// carries "Authorization: <scheme word><access key>:<signature>". Any thread may call these while the core runs.
namespace NETQuarn {

struct SignatureScheme {
    const char* pWord;  // with its blank
    DWORD dwHmacSelector;
    const char* pLogNoSession;  // may take the last error
    const char* pLogHmacFailed;
};

extern const SignatureScheme kCloudSignature;    // "qelcstor ", HMAC-SHA-1
extern const SignatureScheme kCentralSignature;  // "storage ", HMAC-SHA-256

// What a signature covers. A header that the request lacks is empty.
struct SignedFields {
    BYTE byMethod;  // 0 GET, 1 PUT, 2 POST, 3 DELETE
    std::string_view contentMd5;
    std::string_view contentType;  // counts up to its first ';'
    std::string_view date;
    std::string_view target;  // path and query, not percent-encoded
};

// One line for each field, cut at 255 bytes.
std::string FormatStringToSign(const SignedFields& fields);

// For a digest of up to 32 bytes.
std::string DigestToBase64(const BYTE* pDigest, DWORD dwLen);

// The HMAC in Base64. A failure is logged.
std::optional<std::string> GenerateSignature(const SignatureScheme& scheme, std::string_view secretKey,
                                             std::string_view stringToSign);

// The current time as "Sat, 5 Dec 2026 9:3:7 GMT": English in every locale, and without leading zeros.
std::string FormatGmtDate();

// Whether the text has that form. Leading zeros pass; of the values only the month is checked.
bool ParseGmtDate(const std::string& text);

}  // namespace NETQuarn
