/*
 * Signs requests and carries out uploads, downloads and deletes for the dialects that need a
 * signature. An upload measures its content, lets the derived class find a node through
 * GetPoolList and GetBestNode, builds a form and writes it to that node. Downloads and deletes go
 * straight to the configured server. Whatever the request, SetHeadData has to run after the target
 * and content type are settled and before the exchange, because the signature covers both. Names,
 * log lines and some error codes come from the dialect.
 */
#include "src/Module/Client/SSClientSigned.h"

#include <cstring>
#include <limits>

#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Module/Client/Refusals.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

// Longer keys are cut to this length and not refused.
constexpr size_t kMaxKeyLen = 63;
// A longer pool ID is refused when the host sets it, but cut when the server lists it.
constexpr size_t kMaxPoolIdLen = 32;
constexpr size_t kMaxGatewayLen = 47;  // all that the HTTP client takes

// The text becomes the host of a URL, and must not reach into its other components.
bool IsGatewayAddress(std::string_view text)
{
    // A slash, question mark or hash would end the host part early, and with an @ the text before
    // it would become user information. So "node/x" and "a@node" are both refused.
    return !text.empty() && text.size() <= kMaxGatewayLen && !HasControlOrTab(text) &&
           text.find_first_of(" /?#@") == std::string_view::npos;
}

// Central storage says "not found" with the code 0, which as a last error would say that all went well.
std::optional<DWORD> ReadErrorCode(const cJSON* pReply)
{
    // A missing code and a code of 0 both come out as no code, which leaves the choice of error to
    // the caller.
    const int iCode = JsonInt(pReply, "ErrorCode").value_or(0);
    if (iCode == 0) {
        return std::nullopt;
    }
    // A negative code wraps, so -1 is reported as 4294967295.
    return static_cast<DWORD>(iCode);
}

}  // namespace

CSSClientSigned::CSSClientSigned(const SignedClientDialect& dialect)
    : CSSClientBase(dialect.enumType, dialect.pUploadPath), m_dialect(dialect)
{}

BOOL CSSClientSigned::SetAkSk(const char* pName, const char* pValue)
{
    if (!pName || !pValue) {
        return Fail(kErrParameter, m_dialect.settings.pLogNoKey, GetIndex());
    }
    // Only the beginning of the name is compared, so a longer name that starts with the access
    // key's name also sets the access key.
    std::string& key = StartsWith(pName, m_dialect.settings.pAccessKeyKey) ? m_accessKey : m_secretKey;
    // A key of 70 characters keeps its first 63.
    key = std::string_view(pValue).substr(0, kMaxKeyLen);
    return TRUE;
}

BOOL CSSClientSigned::SetPoolId(const char*, const char* pValue)
{
    const size_t length = std::strlen(pValue);
    // A refused value leaves the earlier pool ID in force.
    if (length == 0 || length > kMaxPoolIdLen) {
        return Fail(kErrParameter, m_dialect.settings.pLogBadPoolId, static_cast<int>(length));
    }
    m_poolId = pValue;
    return TRUE;
}

BOOL CSSClientSigned::SetHeadData(CHttpChannel& channel, ENUM_HTTP_METHOD byMethod, std::string_view target,
                                  std::string_view contentType) const
{
    // Logs without setting an error. The callers each follow a FALSE from here with an error of
    // their own.
    const auto fail = [](const char* pLogLine) {
        LogError(pLogLine, CoreBase_GetLastError());
        return FALSE;
    };
    // Formatted once and used twice: the date in the header has to be the very text that is
    // signed, or the server's signature would differ.
    const std::string date = FormatGmtDate();
    if (!channel.SetHeader("Date", date)) {
        return fail(m_dialect.signingLog.pNoDate);
    }
    const auto signature = GenerateSignature(*m_dialect.pScheme, m_secretKey,
                                             FormatStringToSign({byMethod, {}, contentType, date, target}));
    if (!signature) {
        return fail(m_dialect.signingLog.pNoSignature);
    }
    // With the word "W ", the access key "AK" and the signature "c2ln" the header reads "W
    // AK:c2ln". The secret key goes into the signature and is not sent itself.
    if (!channel.SetHeader("Authorization", m_dialect.pScheme->pWord + m_accessKey + ':' + *signature)) {
        return fail(m_dialect.signingLog.pNoAuthorization);
    }
    return TRUE;
}

BOOL CSSClientSigned::Query(CHttpChannel& channel, const std::string& target, DWORD dwError,
                            const SignedClientDialect::QueryLog& log, JsonPtr& json) const
{
    const std::string url = MakeUrl(target);
    // A URL of exactly kMaxQueryUrlLen characters still passes.
    if (url.size() > kMaxQueryUrlLen) {
        return Fail(dwError, "[%d]CSSClientSigned::Query, Invalid dwUrlLen[%d]", GetIndex(),
                    static_cast<int>(url.size()));
    }
    if (!SetHeadData(channel, ENUM_HTTP_METHOD_GET, target)) {
        return Fail(dwError, log.pNotSigned, GetIndex());
    }
    const auto reply = channel.Exchange(ENUM_HTTP_METHOD_GET, url);
    if (!reply) {
        return PassErrorOn(log.pNoReply, dwError);
    }
    // Comes before the check for refused credentials, so a refusal without a body is reported as
    // dwError and not as kErrAuthorization.
    if (reply->body.empty()) {
        return Fail(dwError, log.pNoBody, GetIndex(), 0, LogPtr(reply->body.data()));
    }
    if (RefusesCredentials(*reply)) {
        return Fail(kErrAuthorization);
    }
    // No other status is examined here. An error reply with a JSON body passes, and the callers
    // notice it by the members they miss.
    json = ParseJson(reply->body);
    return json ? TRUE : Fail(dwError, log.pNotJson, GetIndex());
}

// Member names are looked up without regard to case, so one spelling serves both dialects.
BOOL CSSClientSigned::GetPoolList(CHttpChannel& channel, const std::string& target, std::string& poolId) const
{
    JsonPtr json;
    if (!Query(channel, target, kErrPoolListReply, m_dialect.poolListLog, json)) {
        return FALSE;
    }
    const cJSON* pList = cJSON_GetObjectItem(json.get(), "List");
    // Only the first pool in the list is considered.
    const auto listed = JsonString(cJSON_IsArray(pList) ? cJSON_GetArrayItem(pList, 0) : nullptr, "PoolID");
    if (!listed || HasControlOrTab(*listed)) {
        return Fail(kErrPoolListReply, m_dialect.poolListLog.pUnusable, GetIndex());
    }
    poolId = listed->substr(0, kMaxPoolIdLen);
    return TRUE;
}

BOOL CSSClientSigned::GetBestNode(CHttpChannel& channel, const std::string& target, Node& node) const
{
    JsonPtr json;
    if (!Query(channel, target, kErrBestNodeReply, m_dialect.bestNodeLog, json)) {
        return FALSE;
    }
    // A missing address or port becomes an empty text or 0, values that the check below refuses,
    // so absence needs no branch of its own.
    const std::string_view address = JsonString(json.get(), "GatewayIP").value_or("");
    const int iPort = ReadGatewayPort(json.get()).value_or(0);
    const auto token = JsonString(json.get(), "Token");
    // The range has to be checked before the cast to WORD, which would turn 65536 into 0.
    if (!IsGatewayAddress(address) || iPort < 1 || iPort > std::numeric_limits<WORD>::max() || !token ||
        HasControlOrTab(*token)) {
        return Fail(kErrBestNodeReply, m_dialect.bestNodeLog.pUnusable, GetIndex());
    }
    // The node is written only after all members have passed. The address is a view, so it has to
    // be copied while json is alive.
    node.address = address;
    node.wPort = static_cast<WORD>(iPort);
    node.token = token->substr(0, kMaxTokenLen);
    return TRUE;
}

BOOL CSSClientSigned::DoUpload(char* pUrl, DWORD dwUrlLen, const char* pContent, DWORD dwContentLen)
{
    const std::optional<uint64_t> size = MeasureUpload(pContent, dwContentLen);
    if (!size) {
        return Fail(kErrParameter, m_dialect.upload.pLogNoFile, GetIndex());
    }
    // Checked before FindNode, so that an upload that is too large costs no requests.
    if (*size >= kUploadLimit) {
        return Fail(kErrUploadTooLarge, m_dialect.upload.pLogTooLarge, GetIndex(), static_cast<int>(*size));
    }
    Node node;
    if (!FindNode(node)) {
        return FALSE;
    }

    // Held in a variable of its own because MakePart gets bare pointers into these strings, and
    // the parts are in use until Write returns. A pool ID set by the host takes precedence over
    // the node's.
    const Fields fields = MakeFields(PoolIdOr(node.poolId), node.token, *size);
    FormParts parts;
    for (const auto& [pName, value] : fields) {
        parts.push_back(MakePart(pName, {}, value.c_str(), value.size()));
    }
    // The content goes last, behind all the fields.
    parts.push_back(MakePart(m_dialect.upload.pContentPart, FirstPath(), pContent, dwContentLen));
    // Overwrites the content type of every part, that of the content included.
    for (NET_PELLAM_MIME_UNIT& part : parts) {
        CopyText(part.szContentType, "form-data");
    }
    return Write(node, parts, pUrl, dwUrlLen);
}

BOOL CSSClientSigned::Write(const Node& node, FormParts& parts, char* pUrl, DWORD dwUrlLen)
{
    const SignedClientDialect::Upload& upload = m_dialect.upload;
    if (!m_channel.SetParts(parts)) {
        return PassErrorOn(upload.pLogPartsRefused);
    }
    // The form's content type is part of the signed text, so it is fetched after the parts are set
    // and before signing.
    const std::optional<std::string> contentType = m_channel.ContentType();
    if (!contentType) {
        return PassErrorOn(upload.pLogNoContentType);
    }
    if (upload.pLogAccessKey) {
        LogInfo(upload.pLogAccessKey, GetIndex(), m_accessKey.c_str());
    }
    // The path alone is signed; the node's address and port appear only in the URL below.
    if (!SetHeadData(m_channel, ENUM_HTTP_METHOD_POST, m_requestPath, *contentType)) {
        return Fail(kErrUploadRefused, upload.pLogNotSigned, GetIndex());
    }
    const auto reply = m_channel.Exchange(ENUM_HTTP_METHOD_POST, MakeUrl(node.address, node.wPort, m_requestPath));
    return reply ? ReadWriteReply(*reply, pUrl, dwUrlLen) : PassErrorOn(upload.pLogNoReply);
}

BOOL CSSClientSigned::ReadWriteReply(const BackEndReply& reply, char* pUrl, DWORD dwUrlLen) const
{
    const SignedClientDialect::Upload& upload = m_dialect.upload;
    if (!reply.IsOk()) {
        // Tells a server error that explains nothing from other refusals. This affects the log
        // line, not the error code.
        const bool bSilent = reply.IsServerError() && reply.body.empty();
        return Fail(UploadRefusal(reply), bSilent ? upload.pLogNoBody : upload.pLogRefused, GetIndex());
    }
    const JsonPtr json = ParseJson(reply.body);
    if (!json) {
        return Fail(kErrBestNodeReply, upload.pLogNotJson, GetIndex());
    }
    // A URL decides for success, even if the reply carries an error code as well.
    if (const auto url = JsonString(json.get(), upload.pUrlMember)) {
        return HandOutUrl(*url, pUrl, dwUrlLen);
    }
    if (const auto dwError = ReadErrorCode(json.get())) {
        return Fail(*dwError, upload.pLogErrorCode, GetIndex());
    }
    // Reached when the reply has neither a URL nor a code other than 0.
    return Fail(kErrDownloadFailed);
}

BOOL CSSClientSigned::DoDownload(const char* pUrl, char** ppContent, DWORD* pLength)
{
    const SignedClientDialect::Download& download = m_dialect.download;
    // Uploads share this channel, so a body left by one is dropped before the GET.
    if (!CheckTarget(pUrl) || !m_channel.ClearBody()) {
        return FALSE;
    }
    if (!SetHeadData(m_channel, ENUM_HTTP_METHOD_GET, pUrl)) {
        return Fail(kErrPoolListReply, download.pLogNotSigned, GetIndex());
    }
    const auto reply = m_channel.Exchange(ENUM_HTTP_METHOD_GET, MakeUrl(pUrl));
    if (!reply) {
        return PassErrorOn(download.pLogNoReply, download.dwError);
    }
    if (reply->IsOk()) {
        return HandOutContent(*reply, ppContent, pLength);
    }
    // The error is taken from the first source that has one: the reply as ObjectRefusal judges it,
    // then the code in its JSON, then the dialect's default.
    std::optional<DWORD> dwError = ObjectRefusal(*reply);
    if (!dwError) {
        dwError = ReadErrorCode(ParseJson(reply->body).get());
    }
    return Fail(dwError.value_or(download.dwError), dwError ? download.pLogRefused : download.pLogUnexplained,
                GetIndex());
}

BOOL CSSClientSigned::DoDelete(const char* pUrl)
{
    // The base class sends the request on the same channel, so the body has to be gone and the
    // signed headers in place before it is called.
    if (!m_channel.ClearBody()) {
        return PassErrorOn(m_dialect.remove.pLogBodyNotCleared);
    }
    if (!SetHeadData(m_channel, ENUM_HTTP_METHOD_DELETE, pUrl)) {
        return Fail(kErrPoolListReply, m_dialect.remove.pLogNotSigned, GetIndex());
    }
    return CSSClientBase::DoDelete(pUrl);
}

}  // namespace NETQuarn
