#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/qss.h"
#include "src/Base/Utils/MemberBase.h"
#include "src/Module/Client/HttpChannel.h"

namespace NETQuarn {

// Such a text, the host's or a back-end's, could rewrite the request that it went into.
bool HasControlOrTab(std::string_view text);

// A client of one storage back-end; its kinds are the dialects. Not thread-safe: every call runs under the write lock
// of the client's slot, and makes its exchanges on the caller's thread. A failure leaves its reason in the last error.
class CSSClientBase : public Ostrel::CMemberBase {
public:
    // pParam is a NET_QUARN_SS_CLIENT_PARAM.
    BOOL Start(void* pParam) override;
    BOOL Stop() override;

    virtual BOOL SetFilePath(const char* pPath);

    // Both write the stored object's URL, if the dialect gives one, and terminate it when there is room. A kind that
    // does not override the second gets its file uploads as the first, with null content.
    virtual BOOL DoUpload(char* pUrl, DWORD dwUrlLen, const char* pContent, DWORD dwContentLen) = 0;
    virtual BOOL DoUploadFile(char* pUrl, DWORD dwUrlLen);

    // pUrl is the object's path and query. The content lasts until the client's next exchange or its end.
    virtual BOOL DoDownload(const char* pUrl, char** ppContent, DWORD* pLength);
    virtual BOOL DoDelete(const char* pUrl);

    // A name that begins with no known key becomes a query parameter of the uploads.
    BOOL SetParam(const char* pName, const char* pValue);
    BOOL SetTimeout(DWORD dwSendTimeout, DWORD dwRecvTimeout);

protected:
    static constexpr uint64_t kUploadLimit = 50 * 1024 * 1024;  // the first size that is refused
    static constexpr size_t kMaxTokenLen = 32;
    static constexpr size_t kMaxQueryUrlLen = 259;  // of a token, pool-list or best-node request
    static constexpr char kPicturePartName[] = "test.jpg";

    CSSClientBase(NET_QUARN_SS_CLIENT_TYPE enumType, const char* pRequestPath);

    // Adds to the target of a download or delete whatever the back-end wants to see in it.
    virtual BOOL AuthorizeTarget(std::string& target);

    // With a '?' or a '&' before it, unless the target or the field brings the '&'.
    static std::string WithQueryField(std::string_view target, std::string_view field);
    std::string MakeUrl(std::string_view address, WORD wPort, std::string_view target) const;
    std::string MakeUrl(std::string_view target) const;  // on the client's own server

    // These refuse with 17. A target that did not begin with '/' would run on into the port.
    BOOL CheckTarget(const char* pUrl) const;
    BOOL CheckFilePath(std::string_view path) const;

    // The length of the content or, when that is null, of the first file. Nothing when the file cannot be opened.
    std::optional<uint64_t> MeasureUpload(const char* pContent, DWORD dwContentLen) const;

    // A part with the content or, when that is null, with the file. The path gives the file name in both cases.
    static NET_PELLAM_MIME_UNIT MakePart(std::string_view name, std::string_view path, const char* pContent,
                                         DWORD dwContentLen);

    // Fails with 17, and writes nothing, when the host's buffer is too short.
    BOOL HandOutUrl(std::string_view url, char* pUrl, DWORD dwUrlLen) const;
    static BOOL HandOutContent(const BackEndReply& reply, char** ppContent, DWORD* pLength);

    // Logs a line that takes the handle and the last error, and returns FALSE. That error stays, or if there is none
    // becomes dwOtherwise.
    BOOL PassErrorOn(const char* pLogLine, DWORD dwOtherwise = 0) const;

    const std::string& FirstPath() const { return m_filePaths.front(); }

    std::string m_requestPath;                 // of the uploads, with the host's query parameters
    std::vector<std::string> m_filePaths{""};  // never empty
    CHttpChannel m_channel;

private:
    BOOL AddQueryParam(std::string_view name, std::string_view value);

    const NET_QUARN_SS_CLIENT_TYPE m_enumType;
    NET_QUARN_HOST_ADDR m_struAddress = {};
    BYTE m_byHttps = 0;
};

}  // namespace NETQuarn
