/*
 * Uploads one object as a form body that starts with a configurable line and goes on with the raw
 * content. DoUpload appends the host's buffer to that line, while DoUploadFile reads the first
 * configured file in behind it; both then hand the finished body to Post. Post sets the header and
 * the body on the client's channel, sends the request and sorts the reply into a URL or an error.
 * Each of the two passes its own set of log lines, because Post is shared.
 */
#include "src/Module/Client/SSClientPXB.h"

#include "http/HttpText.h"
#include "runtime/OwnedFile.h"
#include "src/Base/Utils/Logging.h"
#include "src/Module/Client/Refusals.h"
#include "src/Module/ProtocolProc/Targets.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

// Counts the value as the host gave it, before a line end is added, so the stored line can reach
// 259 characters.
constexpr size_t kMaxFilenameCodeLen = 257;
constexpr size_t kMaxLoggedBodyLen = 512;
constexpr std::string_view kNotStored = "fail";  // comes with status 200, in place of the URL

}  // namespace

// Uploads of buffers and of files word these differently.
struct CSSClientPXB::ResultLog {
    const char* pProtocolUnsafe;
    const char* pAuthorization;
    const char* pRefused;     // may take the body
    const char* pUrlTooLong;  // takes the room and the length
};

CSSClientPXB::CSSClientPXB() : CSSClientBase(NET_QUARN_SS_CLIENT_TYPE_PXB, kPxbUploadPath) {}

BOOL CSSClientPXB::SetFilenameCode(const char*, const char* pValue)
{
    // Works on a copy and moves it into the member only after both checks.
    std::string line = pValue;
    if (line.empty()) {
        return Fail(kErrParameter, "[%d]CSSClientPXB::SetFilenameCode strParamVal's length is 0!", GetIndex());
    }
    if (line.size() > kMaxFilenameCodeLen) {
        return Fail(kErrParameter, "[%d]CSSClientPXB::SetFilenameCode szFilenameCode's length is too long!",
                    GetIndex());
    }
    // The content follows this line directly, so the line end is what separates them. The value
    // "a=b" is stored as five characters; one that already ends in CRLF is stored unchanged.
    if (!EndsWith(line, Pellam::UTILS_CRLF)) {
        line += Pellam::UTILS_CRLF;
    }
    m_filenameCode = std::move(line);
    return TRUE;
}

BOOL CSSClientPXB::DoUpload(char* pUrl, DWORD dwUrlLen, const char* pContent, DWORD dwContentLen)
{
    static constexpr ResultLog kLog = {
        "[%d]CSSClientPXB::DoUpload, protocol unsafe", "[%d]CSSClientPXB::DoUpload, authorization fail",
        "[%d]CSSClientPXB::DoUpload, response json has error code",
        "[%d]CSSClientPXB::DoUpload, Invalid Length, dwUrlLen_Out[%d] < dwOutBufLen[%d]"};

    // The limit itself is already too large.
    if (dwContentLen >= kUploadLimit) {
        return Fail(kErrUploadTooLarge, "[%d]CSSClientPXB::DoUpload, Invalid dwFileLen[%d]", GetIndex(), dwContentLen);
    }
    // A copy, because the same line heads every later upload too.
    std::string body = m_filenameCode;
    return Post(body.append(pContent, dwContentLen), pUrl, dwUrlLen, kLog);
}

BOOL CSSClientPXB::DoUploadFile(char* pUrl, DWORD dwUrlLen)
{
    static constexpr ResultLog kLog = {"[%d]CSSClientPXB::DoUpload response json has error code !",
                                       "[%d]CSSClientPXB::DoUpload response json has error code !",
                                       "[%d]CSSClientPXB::DoUpload response json has error code, [%s]",
                                       "[%d]CSSClientPXB::DoUpload, Invalid Length, dwUrlLen_Out[%d], dwOutBufLen[%d]"};

    if (FirstPath().empty()) {
        return Fail(kErrParameter, "[%d]CSSClientPXB::DoUpload, m_szFilePaths[0] length is 0!", GetIndex());
    }
    COwnedFile file(ZRT_OpenFile(FirstPath().c_str(), ZRT_FILE_READ));
    if (!file) {
        return Fail(kErrParameter, "[%d]CSSClientPXB::DoUpload, open[%s] Failed", GetIndex(), FirstPath().c_str());
    }
    ZRT_FINFO_T info = {};
    // Because info starts zeroed, a failed stat that leaves it alone is reported as kErrFileOpen
    // and not as too large. An empty file gets kErrFileOpen as well.
    if (ZRT_FileStat(file.Get(), &info) != 0 || info.u64Size == 0 || info.u64Size >= kUploadLimit) {
        return Fail(info.u64Size >= kUploadLimit ? kErrUploadTooLarge : kErrFileOpen,
                    "[%d]CSSClientPXB::DoUpload, Invalid iFileLen[%d]", GetIndex(), static_cast<int>(info.u64Size));
    }

    const auto dwSize = static_cast<DWORD>(info.u64Size);
    std::string body = m_filenameCode;
    // Makes room for the file behind the line, so that it is read straight into place without a
    // second buffer. A line of 10 characters and a file of 5 bytes give 15, with the file starting
    // at index 10.
    body.resize(body.size() + dwSize);
    DWORD dwRead = 0;
    // A short read counts as a failure, which covers a file that shrank after its size was taken.
    if (ZRT_ReadFile(file.Get(), &body[m_filenameCode.size()], dwSize, &dwRead) != 0 || dwRead != dwSize) {
        return Fail(kErrFileOpen, "[%d]CSSClientPXB::DoUpload, read[%s] Failed", GetIndex(), FirstPath().c_str());
    }
    // Closes the file before the exchange, so that it is not held open while the server is slow to
    // answer.
    file.Reset();
    return Post(body, pUrl, dwUrlLen, kLog);
}

BOOL CSSClientPXB::Post(std::string_view body, char* pUrl, DWORD dwUrlLen, const ResultLog& log)
{
    if (!m_channel.SetHeader("Content-Type", "application/x-www-form-urlencoded")) {
        return PassErrorOn("[%d]CSSClientPXB::DoUpload, NET_HTTPCLIENT_SetParam ENUM_HTTP_PARAM Failed, error[%d]");
    }
    if (!m_channel.SetBody(body)) {
        return PassErrorOn("[%d]CSSClientPXB::DoUpload, NET_HTTPCLIENT_SetParam ENUM_HTTP_BODY Failed, error[%d]");
    }
    const auto reply = m_channel.Exchange(ENUM_HTTP_METHOD_POST, MakeUrl(m_requestPath));
    if (!reply) {
        return PassErrorOn("[%d]CSSClientPXB::DoUpload, NET_HTTPCLIENT_ShortLinkExchange Failed, error[%d]");
    }
    // The body has to be exactly the word, so a URL that merely contains it still counts as a
    // success.
    if (!reply->IsOk() || reply->body == kNotStored) {
        const DWORD dwError = UploadRefusal(*reply);
        // What is neither the general refusal nor an unsafe protocol is logged as an authorization
        // failure.
        if (dwError != kErrUploadRefused) {
            return Fail(dwError, dwError == kErrProtocolUnsafe ? log.pProtocolUnsafe : log.pAuthorization, GetIndex());
        }
        // The view has no terminator, so the cut is copied into a string, which lives until Fail
        // returns. The line for buffers has no place for this argument, and printf-style
        // formatting ignores a surplus one.
        return Fail(dwError, log.pRefused, GetIndex(), std::string(reply->body.substr(0, kMaxLoggedBodyLen)).c_str());
    }
    if (reply->body.size() > dwUrlLen) {
        return Fail(kErrParameter, log.pUrlTooLong, GetIndex(), dwUrlLen, static_cast<int>(reply->body.size()));
    }
    return HandOutUrl(reply->body, pUrl, dwUrlLen);
}

}  // namespace NETQuarn
