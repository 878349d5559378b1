#include "src/Module/Client/SSClientBase.h"

#include <algorithm>
#include <new>

#include "http/HttpText.h"
#include "runtime/OwnedFile.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Module/Client/Refusals.h"
#include "src/Module/Client/SSClientCentStorage.h"
#include "src/Module/Client/SSClientCloud.h"
#include "src/Module/Client/SSClientKMS.h"
#include "src/Module/Client/SSClientPXB.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kMaxRequestPathLen = 4095;
constexpr size_t kMaxFilePathLen = 259;
constexpr size_t kMaxPartPathLen = sizeof(NET_PELLAM_MIME_UNIT::szFilePath) - 1;

constexpr char kFilenameCodeKey[] = "Filename-Code";

// A parameter that only one kind of client has.
struct KindParam {
    const char* pKey;
    std::optional<BOOL> (*fnSet)(CSSClientBase& client, const char* pName, const char* pValue);
    const char* pLogOtherKind;
};

// Nothing for a client of another kind.
template <typename Kind, auto Setter>
std::optional<BOOL> SetOn(CSSClientBase& client, const char* pName, const char* pValue)
{
    Kind* pKind = dynamic_cast<Kind*>(&client);
    if (!pKind) {
        return std::nullopt;
    }
    return (pKind->*Setter)(pName, pValue);
}

constexpr char kLogNotPxb[] = "[%d]CSSClientBase::SetParam not CSSClientPXB!";
constexpr char kLogNotKms[] = "[%d]CSSClientBase::SetParam not pClientKMS!";
constexpr char kLogNotCloud[] = "[%d]CSSClientBase::SetParam not pClientCloud!";

constexpr KindParam kKindParams[] = {
    {kFilenameCodeKey, SetOn<CSSClientPXB, &CSSClientPXB::SetFilenameCode>, kLogNotPxb},
    {kKmsUserNameKey, SetOn<CSSClientKMS, &CSSClientKMS::SetKMSUser>, kLogNotKms},
    {"KMS-Password", SetOn<CSSClientKMS, &CSSClientKMS::SetKMSUser>, kLogNotKms},
    {kCloudAccessKeyKey, SetOn<CSSClientCloud, &CSSClientCloud::SetAkSk>, kLogNotCloud},
    {"Secret-Key", SetOn<CSSClientCloud, &CSSClientCloud::SetAkSk>, kLogNotCloud},
    {"Pool-Id", SetOn<CSSClientCloud, &CSSClientCloud::SetPoolId>, kLogNotCloud},
    {"Serial-Id", SetOn<CSSClientCloud, &CSSClientCloud::SetSerialId>, kLogNotCloud},
    {kCentralAccessKeyKey, SetOn<CSSClientCentStorage, &CSSClientCentStorage::SetAkSk>, kLogNotCloud},
    {"Central-Secret-Key", SetOn<CSSClientCentStorage, &CSSClientCentStorage::SetAkSk>, kLogNotCloud},
    {"Central-Pool-Id", SetOn<CSSClientCentStorage, &CSSClientCentStorage::SetPoolId>, kLogNotCloud},
};

// The filename-code line may bring its own line end.
bool CouldRewriteRequest(std::string_view name, std::string_view value)
{
    if (StartsWith(name, kFilenameCodeKey) && EndsWith(value, "\r\n")) {
        value.remove_suffix(2);
    }
    return HasControlOrTab(name) || HasControlOrTab(value);
}

}  // namespace

bool HasControlOrTab(std::string_view text)
{
    return Pellam::HasControlBytes(text) || Contains(text, "\t");
}

CSSClientBase::CSSClientBase(NET_QUARN_SS_CLIENT_TYPE enumType, const char* pRequestPath)
    : m_requestPath(pRequestPath), m_enumType(enumType)
{}

BOOL CSSClientBase::Start(void* pParam)
{
    const auto* pClientParam = static_cast<const NET_QUARN_SS_CLIENT_PARAM*>(pParam);
    if (!pClientParam) {
        return Fail(kErrParameter, "[%d]CSSClientBase::Start pClientParam == NULL", GetIndex());
    }
    m_struAddress = pClientParam->struAddress;
    m_byHttps = pClientParam->byHttps;
    return m_channel.Open() || PassErrorOn("[%d]CSSClientBase::Start NET_HTTPCLIENT_Create fail! error[%d]");
}

BOOL CSSClientBase::Stop()
{
    m_channel.Close();
    return TRUE;
}

BOOL CSSClientBase::SetParam(const char* pName, const char* pValue)
{
    if (!pName || !pValue) {
        return Fail(kErrParameter);
    }
    if (*pName == '\0') {
        return Fail(kErrParameter, "[%d]CSSClientBase::SetParam, strParamName's length is 0!", GetIndex());
    }
    if (CouldRewriteRequest(pName, pValue)) {
        return Fail(kErrParameter, "[%d]CSSClientBase::SetParam, control character in parameter", GetIndex());
    }
    if (StartsWith(pName, "File-Path")) {
        return SetFilePath(pValue);
    }
    for (const KindParam& param : kKindParams) {
        if (StartsWith(pName, param.pKey)) {
            const std::optional<BOOL> bSet = param.fnSet(*this, pName, pValue);
            return bSet ? *bSet : Fail(kErrParameter, param.pLogOtherKind, GetIndex());
        }
    }
    return AddQueryParam(pName, pValue);
}

BOOL CSSClientBase::AddQueryParam(std::string_view name, std::string_view value)
{
    std::string path = WithQueryField(m_requestPath, name).append("=").append(value);
    if (path.size() > kMaxRequestPathLen) {
        return Fail(kErrBufferTooSmall, "[%d]CSSClientBase::SetParam buffer is not enough!", GetIndex());
    }
    m_requestPath = std::move(path);
    return TRUE;
}

BOOL CSSClientBase::SetTimeout(DWORD dwSendTimeout, DWORD dwRecvTimeout)
{
    if (!m_channel.IsOpen()) {
        return Fail(kErrWrongState);
    }
    if (dwSendTimeout == 0 || dwRecvTimeout == 0) {
        return Fail(kErrParameter, "[%d]CSSClientBase::SetTimeout, Invalid Param, dwSendTimeout[%d], dwRecvTimeout[%d]",
                    GetIndex(), dwSendTimeout, dwRecvTimeout);
    }
    if (!m_channel.SetTimeout(ENUM_HTTP_SEND_TIMEOUT, dwSendTimeout)) {
        return PassErrorOn(
            "[%d]CSSClientBase::SetTimeout NET_HTTPCLIENT_SetParam ENUM_HTTP_SEND_TIMEOUT failed! error[%d]");
    }
    if (!m_channel.SetTimeout(ENUM_HTTP_RECV_TIMEOUT, dwRecvTimeout)) {
        return PassErrorOn(
            "[%d]CSSClientBase::SetTimeout NET_HTTPCLIENT_SetParam ENUM_HTTP_RECV_TIMEOUT failed! error[%d]");
    }
    return TRUE;
}

BOOL CSSClientBase::SetFilePath(const char* pPath)
{
    if (!CheckFilePath(pPath)) {
        return FALSE;
    }
    m_filePaths.front() = pPath;
    return TRUE;
}

BOOL CSSClientBase::DoUploadFile(char* pUrl, DWORD dwUrlLen)
{
    return DoUpload(pUrl, dwUrlLen, nullptr, 0);
}

BOOL CSSClientBase::DoDownload(const char* pUrl, char** ppContent, DWORD* pLength)
{
    std::string target = pUrl;
    if (!CheckTarget(pUrl) || !AuthorizeTarget(target) || !m_channel.ClearBody()) {
        return FALSE;
    }
    const auto reply = m_channel.Exchange(ENUM_HTTP_METHOD_GET, MakeUrl(target));
    if (reply && reply->IsServerError()) {
        if (const auto dwError = FindRefusal(*reply, {kAuthorizationFailed, kPictureInexisted})) {
            return Fail(*dwError, "[%d]CSSClientBase::DoUpload response authorization fail!", GetIndex());
        }
        return Fail(kErrDownloadFailed, "[%d]CSSClientBase::DoUpload response json has error code!", GetIndex());
    }
    if (!reply || !reply->IsOk()) {
        return PassErrorOn("[%d]CSSClientBase::DoDownload NET_HTTPCLIENT_ShortLinkExchange fail! error[%d]",
                           kErrDownloadFailed);
    }
    return HandOutContent(*reply, ppContent, pLength);
}

BOOL CSSClientBase::DoDelete(const char* pUrl)
{
    std::string target = pUrl;
    if (!CheckTarget(pUrl) || !AuthorizeTarget(target) || !m_channel.ClearBody()) {
        return FALSE;
    }
    std::string url;
    try {
        url = MakeUrl(target);
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource, "[%d]CSSClientBase::DoDelete new pUrl fail! dwUrlLen[%d]", GetIndex(),
                    static_cast<int>(target.size()));
    }
    const auto reply = m_channel.Exchange(ENUM_HTTP_METHOD_DELETE, url);
    if (!reply) {
        return PassErrorOn("[%d]CSSClientBase::DoDelete NET_HTTPCLIENT_ShortLinkExchange fail! error[%d]",
                           kErrDeleteFailed);
    }
    if (reply->IsOk()) {
        return TRUE;
    }
    if (const auto dwError = ObjectRefusal(*reply)) {
        return Fail(*dwError, "[%d]CSSClientBase::DoUpload response json has error code !", GetIndex());
    }
    return Fail(kErrDeleteFailed);
}

BOOL CSSClientBase::AuthorizeTarget(std::string&)
{
    return TRUE;
}

std::string CSSClientBase::WithQueryField(std::string_view target, std::string_view field)
{
    std::string joined(target);
    if (!Contains(target, "?")) {
        joined += '?';
    } else if (!EndsWith(target, "&") && !StartsWith(field, "&")) {
        joined += '&';
    }
    return joined.append(field);
}

std::string CSSClientBase::MakeUrl(std::string_view address, WORD wPort, std::string_view target) const
{
    std::string host(address);
    if (Contains(host, ":") && !StartsWith(host, "[")) {
        host = '[' + host + ']';
    }
    return Format(m_byHttps ? "https://%s:%d%s" : "http://%s:%d%s", host.c_str(), wPort, std::string(target).c_str());
}

std::string CSSClientBase::MakeUrl(std::string_view target) const
{
    return MakeUrl(FieldText(m_struAddress.szIP), m_struAddress.wPort, target);
}

BOOL CSSClientBase::CheckTarget(const char* pUrl) const
{
    if (*pUrl != '/' || HasControlOrTab(pUrl)) {
        return Fail(kErrParameter, "[%d]CSSClientBase::CheckTarget, Invalid strUrl", GetIndex());
    }
    return TRUE;
}

BOOL CSSClientBase::CheckFilePath(std::string_view path) const
{
    // A path that was cut to fit would name another file. Only PXB sends no form.
    if (path.size() > (m_enumType == NET_QUARN_SS_CLIENT_TYPE_PXB ? kMaxFilePathLen : kMaxPartPathLen)) {
        return Fail(kErrParameter, "[%d]CSSClientBase::SetFilePath, Invalid nLen[%d]", GetIndex(),
                    static_cast<int>(path.size()));
    }
    return TRUE;
}

std::optional<uint64_t> CSSClientBase::MeasureUpload(const char* pContent, DWORD dwContentLen) const
{
    if (pContent) {
        return dwContentLen;
    }
    const COwnedFile file(ZRT_OpenFile(FirstPath().c_str(), ZRT_FILE_READ));
    ZRT_FINFO_T info = {};
    if (!file || ZRT_FileStat(file.Get(), &info) != 0) {
        return std::nullopt;
    }
    return info.u64Size;
}

NET_PELLAM_MIME_UNIT CSSClientBase::MakePart(std::string_view name, std::string_view path, const char* pContent,
                                             DWORD dwContentLen)
{
    NET_PELLAM_MIME_UNIT part = {};
    CopyText(part.szName, name);
    CopyText(part.szFilePath, path);
    part.pContent = reinterpret_cast<const BYTE*>(pContent);
    part.dwContentLen = dwContentLen;
    part.byFromFile = pContent == nullptr;
    return part;
}

BOOL CSSClientBase::HandOutUrl(std::string_view url, char* pUrl, DWORD dwUrlLen) const
{
    if (url.size() > dwUrlLen) {
        return Fail(kErrParameter, "[%d]CSSClientBase::DoUpload, Invalid Length, dwUrlLen_Out[%d] < dwUrlLen[%d]",
                    GetIndex(), dwUrlLen, static_cast<int>(url.size()));
    }
    std::fill(std::copy(url.begin(), url.end(), pUrl), pUrl + dwUrlLen, '\0');
    return TRUE;
}

BOOL CSSClientBase::HandOutContent(const BackEndReply& reply, char** ppContent, DWORD* pLength)
{
    *ppContent = const_cast<char*>(reply.body.data());
    *pLength = static_cast<DWORD>(reply.body.size());
    return TRUE;
}

BOOL CSSClientBase::PassErrorOn(const char* pLogLine, DWORD dwOtherwise) const
{
    const DWORD dwError = CoreBase_GetLastError();
    return Fail(dwError != kErrNone ? dwError : dwOtherwise, pLogLine, GetIndex(), dwError);
}

}  // namespace NETQuarn
