#include "src/Module/ProtocolProc/ProtocolProcSigned.h"

#include <algorithm>

#include "runtime/Strings.h"
#include "src/Base/SSGlobalCtrl/Generators.h"
#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Depend/Json/Json.h"
#include "src/Module/SSListen/SSListenBase.h"
#include "ssl/SSLTransInterface.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kMaxAuthorizationFieldLen = 255;
constexpr size_t kMaxPoolIdFieldLen = 511;
constexpr size_t kMaxPoolIdLen = 32;
constexpr size_t kMaxNumberLen = 64;
constexpr size_t kMd5Len = 16;
constexpr int64_t kLineEndLen = 2;

}  // namespace

BOOL CProtocolProcSigned::Proc(CStorageRequest& request)
{
    if (!request.Listener().IsNonSafeProtocolAllowed() && !CheckSign(request)) {
        LogError("%s", m_dialect.pLogBadSignature);
        return request.Refuse(kAuthorizationFail);
    }

    const bool bGet = request.Method() == ENUM_HTTP_METHOD_GET;
    if (bGet && StartsWith(request.Target(), m_dialect.poolListPath)) {
        return ProcGetPoolList(request);
    }
    if (bGet && StartsWith(request.Target(), m_dialect.bestNodePath)) {
        return ProcGetBestNode(request);
    }
    if (request.Method() != ENUM_HTTP_METHOD_POST) {
        LogError(m_dialect.pLogNotFound, LogPtr(this), request.LoggableTarget().c_str());
        return ReplyNotFound(request);
    }

    const std::optional<MimeParts> parts = GetMimeDataCompatible(request, m_dialect.mimeLog);
    if (!parts) {
        LogError("CProtocolProcCloud::ProcUploadFile, GetMimeDataCompatible Failed");
        return request.Refuse("CProtocolProcCloud::ProcUploadFile GetMimeDataCompatible Failed");
    }
    return ProcUploadFile(request, *parts);
}

std::string_view CProtocolProcSigned::AccessKey(std::string_view authorization) const
{
    return GetUrlParam(authorization, m_dialect.scheme.pWord, ":", kMaxAuthorizationFieldLen).value_or("");
}

bool CProtocolProcSigned::CheckSign(const CStorageRequest& request) const
{
    const std::string authorization = request.Header("Authorization").value_or("");
    const std::string_view accessKey = AccessKey(authorization);
    const std::string_view signature = GetUrlParam(authorization, ":", "", kMaxAuthorizationFieldLen).value_or("");
    if (accessKey.empty() || signature.empty()) {
        return false;
    }

    const CSSListenBase* pListen = GetListen(request);
    if (!pListen) {
        LogError(m_dialect.pLogNoListener, request.ListenHandle());
        return false;
    }
    std::optional<std::string> secretKey = pListen->GetSecretKeyByAccessKey(accessKey);
    if (!secretKey) {
        secretKey = pListen->GetSecretKeyMsg(std::string(accessKey));
    }
    if (secretKey->empty()) {
        LogError(m_dialect.pLogNoSecretKey, request.ListenHandle());
        return false;
    }

    const std::optional<std::string> stringToSign = GenerateStringToSign(request);
    if (!stringToSign) {
        LogError("%s", m_dialect.pLogNoStringToSign);
        return false;
    }
    const std::optional<std::string> expected = GenerateSignature(m_dialect.scheme, *secretKey, *stringToSign);
    if (!expected) {
        LogError("CProtocolProcBase::CheckSign, GenerateSignature Failed");
        return false;
    }
    return signature == *expected;
}

std::optional<std::string> CProtocolProcSigned::GenerateStringToSign(const CStorageRequest& request) const
{
    const std::optional<std::string> contentMd5 = request.Header("Content-MD5");
    if (contentMd5 && !CheckContentMd5(request, *contentMd5)) {
        return std::nullopt;
    }
    // Only the form is checked: the clocks of devices drift.
    const std::optional<std::string> date = request.Header("Date");
    if (!date || !ParseGmtDate(*date)) {
        return std::nullopt;
    }
    return FormatStringToSign({request.Method(), contentMd5.value_or(""), request.Header("Content-Type").value_or(""),
                               *date, request.Target()});
}

bool CProtocolProcSigned::CheckContentMd5(const CStorageRequest& request, std::string_view contentMd5) const
{
    const SSLTransPtr session(CoreBase_CreateSSLTrans());
    if (!session) {
        LogError("%s", m_dialect.pLogNoMd5Session);
        return false;
    }
    const std::string_view body = request.Body();
    BYTE digest[kMd5Len];
    if (!session->SSLTrans_MD5(reinterpret_cast<const BYTE*>(body.data()), body.size(), digest)) {
        LogError("%s", m_dialect.pLogNoMd5);
        return false;
    }
    if (DigestToBase64(digest, sizeof digest) != contentMd5) {
        LogError("%s", m_dialect.pLogWrongMd5);
        return false;
    }
    return true;
}

bool CProtocolProcSigned::NamesThePool(const CStorageRequest& request) const
{
    return GetUrlParam(request.Target(), m_dialect.poolIdField, "&", kMaxPoolIdFieldLen) == "1";
}

std::optional<NET_QUARN_HOST_ADDR> CProtocolProcSigned::PublicGateway()
{
    const NET_QUARN_HOST_ADDR address = GetSSGlobalCtrl()->GetPublicIpPort();
    if (address.szIP[0] == '\0' || address.wPort == 0) {
        return std::nullopt;
    }
    return address;
}

std::optional<std::string> CProtocolProcSigned::IssueToken(CSSListenBase& listen)
{
    std::string token = GenerateStorageId();
    if (!listen.AddToken(token)) {
        return std::nullopt;
    }
    return token;
}

BOOL CProtocolProcSigned::ReplyJson(CStorageRequest& request, const cJSON* pObject)
{
    const std::optional<std::string> text = PrintJson(pObject);
    return text && request.Reply(kStatusOk, *text);
}

const NET_PELLAM_MIME_INFO* CProtocolProcSigned::FindPart(const MimeParts& parts, std::string_view name)
{
    const auto found =
        std::find_if(parts.rbegin(), parts.rend(), [name](const auto& part) { return FieldText(part.szName) == name; });
    return found == parts.rend() ? nullptr : &*found;
}

int64_t CProtocolProcSigned::PartNumber(const NET_PELLAM_MIME_INFO* pPart, int64_t iDefault)
{
    return pPart ? ZRT_Atoi64(std::string(PartData(*pPart).substr(0, kMaxNumberLen)).c_str()) : iDefault;
}

std::optional<std::string_view> CProtocolProcSigned::AnnouncedData(const NET_PELLAM_MIME_INFO& data,
                                                                   const NET_PELLAM_MIME_INFO& length)
{
    return AnnouncedData(data, PartNumber(&length));
}

std::optional<std::string_view> CProtocolProcSigned::AnnouncedData(const NET_PELLAM_MIME_INFO& data, int64_t iAnnounced)
{
    const int64_t iReceived = data.dwContentLen;
    if (iAnnounced <= 0 || (iAnnounced != iReceived && iAnnounced != iReceived - kLineEndLen)) {
        return std::nullopt;
    }
    return PartData(data).substr(0, iAnnounced);
}

bool CProtocolProcSigned::IsPoolId(const NET_PELLAM_MIME_INFO* pPart)
{
    return pPart && pPart->dwContentLen >= 1 && pPart->dwContentLen <= kMaxPoolIdLen;
}

int CProtocolProcSigned::Logged(int iCode, const char* pLine)
{
    LogError("%s", pLine);
    return iCode;
}

}  // namespace NETQuarn
