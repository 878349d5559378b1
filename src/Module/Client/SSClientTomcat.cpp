/*
 * Sends pictures as the parts of one form and judges success by the reply's status and text.
 * SetFilePath collects paths, and DoUploadFile turns all of them into parts; DoUpload makes a
 * single part from the host's buffer. Both end in Post, which sends the form and maps a refusal to
 * an error and a log line. The collected paths stay after an upload.
 */
#include "src/Module/Client/SSClientTomcat.h"

#include "src/Base/Utils/Logging.h"
#include "src/Module/Client/Refusals.h"
#include "src/Module/ProtocolProc/Targets.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr DWORD kMaxFileCount = 10;
constexpr std::string_view kNotStored = "UploadResult: Result=0";  // comes with status 200

}  // namespace

CSSClientTomcat::CSSClientTomcat() : CSSClientBase(NET_QUARN_SS_CLIENT_TYPE_TOMCAT, kTomcatUploadPath) {}

BOOL CSSClientTomcat::SetFilePath(const char* pPath)
{
    // Checked before the path, so an eleventh file is refused whatever its path is.
    if (m_dwFileCount == kMaxFileCount) {
        return Fail(kErrParameter, "[%d]CSSClientTomcat::SetFilePath, Invalid m_dwFileCount[%d]", GetIndex(),
                    m_dwFileCount);
    }
    if (!CheckFilePath(pPath)) {
        return FALSE;
    }
    // The list is sized from the counter and not from its own length, so the first path lands at
    // index 0 even if the list already holds an entry. With two files added, the third makes the
    // size 3.
    m_filePaths.resize(m_dwFileCount + 1);
    m_filePaths.back() = pPath;
    ++m_dwFileCount;
    return TRUE;
}

BOOL CSSClientTomcat::DoUpload(char*, DWORD, const char* pContent, DWORD dwContentLen)
{
    // The first configured path goes along with the buffer, which supplies the content.
    return Post({MakePart(kPicturePartName, FirstPath(), pContent, dwContentLen)},
                "[%d]CSSClientTomcat::DoUpload, server 500 error !");
}

BOOL CSSClientTomcat::DoUploadFile(char*, DWORD)
{
    if (m_dwFileCount == 0) {
        return Fail(kErrParameter, "[%d]CSSClientTomcat::DoUpload, m_dwFileCount == 0", GetIndex());
    }
    const std::optional<uint64_t> firstSize = MeasureUpload(nullptr, 0);
    if (!firstSize) {
        return Fail(kErrParameter, "[%d]CSSClientTomcat::DoUpload, fopen[%s] Failed", GetIndex(), FirstPath().c_str());
    }
    if (*firstSize >= kUploadLimit) {
        return Fail(kErrUploadTooLarge, "[%d]CSSClientTomcat::DoUpload, Invalid dwFileLen[%d]", GetIndex(),
                    static_cast<int>(*firstSize));
    }
    FormParts parts;
    for (const std::string& path : m_filePaths) {
        // A null buffer of length 0 stands for a part whose content comes from its path.
        parts.push_back(MakePart(kPicturePartName, path, nullptr, 0));
    }
    return Post(std::move(parts), "[%d]CSSClientTomcat::DoUpload response json has error code !");
}

BOOL CSSClientTomcat::Post(FormParts parts, const char* pLogRefused)
{
    if (!m_channel.SetParts(parts)) {
        return PassErrorOn("[%d]CSSClientTomcat::DoUpload,NET_HTTPCLIENT_SetParam Failed, error[%d]");
    }
    const auto reply = m_channel.Exchange(ENUM_HTTP_METHOD_POST, MakeUrl(m_requestPath));
    if (!reply) {
        return PassErrorOn("[%d]CSSClientTomcat::DoUpload, NET_HTTPCLIENT_ShortLinkExchange Failed, error[%d]");
    }
    // The marker may stand anywhere in the body. Its presence turns a reply with status 200 into a
    // refusal.
    if (reply->IsOk() && !Contains(reply->body, kNotStored)) {
        return TRUE;
    }
    switch (const DWORD dwError = UploadRefusal(*reply)) {
    case kErrProtocolUnsafe:
        return Fail(dwError, "[%d]CSSClientTomcat::DoUpload, protocol unsafe", GetIndex());
    case kErrAuthorization:
        return Fail(dwError, "[%d]CSSClientTomcat::DoUpload, authorization fail", GetIndex());
    // Only this case uses the caller's log line.
    default:
        return Fail(dwError, pLogRefused, GetIndex());
    }
}

}  // namespace NETQuarn
