#include "src/Module/ProtocolProc/Signing.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "runtime/Clock.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Depend/Encrypt/CoreBaseCrypto.h"
#include "ssl/SSLTransInterface.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kMaxStringToSignLen = 255;
constexpr size_t kMaxDigestLen = 32;

constexpr const char* kMethods[] = {"GET", "PUT", "POST", "DELETE"};
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

const SignatureScheme kCloudSignature = {"qelcstor ", kHmacSha1,
                                         "CProtocolProcCloud::GenerateSignature, CoreBase_CreateSSLTrans Failed",
                                         "CProtocolProcCloud::GenerateSignature, SSLTrans_HMAC_SHA Failed"};
const SignatureScheme kCentralSignature = {"storage ", kHmacSha256,
                                           "CProtocolProcCentral::GenerateSignature, CoreBase_CreateSSLTrans Failed",
                                           "CProtocolProcCentral::GenerateSignature, SSLTrans_HMAC_SHA Failed"};

std::string FormatStringToSign(const SignedFields& fields)
{
    const std::string_view contentType = fields.contentType.substr(0, fields.contentType.find(';'));
    std::string text = fields.byMethod < std::size(kMethods) ? kMethods[fields.byMethod] : "";
    for (const std::string_view line : {fields.contentMd5, contentType, fields.date, fields.target}) {
        text.append("\n").append(line);
    }
    text.resize(std::min(text.size(), kMaxStringToSignLen));
    return text;
}

std::string DigestToBase64(const BYTE* pDigest, DWORD dwLen)
{
    char szText[2 * kMaxDigestLen];
    return std::string(szText, std::max(CoreBase_Base64_Encode(pDigest, dwLen, szText, sizeof szText), 0));
}

std::optional<std::string> GenerateSignature(const SignatureScheme& scheme, std::string_view secretKey,
                                             std::string_view stringToSign)
{
    const SSLTransPtr session(CoreBase_CreateSSLTrans());
    if (!session) {
        LogError(scheme.pLogNoSession, CoreBase_GetLastError());
        return std::nullopt;
    }
    BYTE digest[kMaxDigestLen];
    DWORD dwDigestLen = sizeof digest;
    if (!session->SSLTrans_HMAC_SHA(scheme.dwHmacSelector, secretKey.data(), static_cast<int>(secretKey.size()),
                                    reinterpret_cast<const BYTE*>(stringToSign.data()), stringToSign.size(), digest,
                                    &dwDigestLen)) {
        LogError("%s", scheme.pLogHmacFailed);
        return std::nullopt;
    }
    return DigestToBase64(digest, dwDigestLen);
}

std::string FormatGmtDate()
{
    ZRT_TIME_EXP_T now = {};
    ZRT_ExpTimeFromTime(ZRT_TimeNow(), 0, &now);
    return Format("%s, %d %s %d %d:%d:%d GMT", kWeekdays[now.wday], now.mday, kMonths[now.mon], now.year + 1900,
                  now.hour, now.min, now.sec);
}

bool ParseGmtDate(const std::string& text)
{
    char month[3];
    int iEnd = 0;
    if (std::sscanf(text.c_str(), "%*3c, %*d %3c %*d %*d:%*d:%*d%n", month, &iEnd) != 1 || iEnd == 0) {
        return false;
    }
    return std::find(std::begin(kMonths), std::end(kMonths), AsBytes(month, sizeof month)) != std::end(kMonths);
}

}  // namespace NETQuarn
