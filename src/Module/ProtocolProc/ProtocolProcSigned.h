#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/Module/ProtocolProc/ProtocolProcBase.h"
#include "src/Module/ProtocolProc/Signing.h"

struct cJSON;

namespace NETQuarn {

// What the cloud and the central-storage dialect have in common. A device lists the pools, asks for the best node to
// get a gateway and a token, and writes with that token; every request is signed.
class CProtocolProcSigned : public CProtocolProcBase {
public:
    BOOL Proc(CStorageRequest& request) final;

    // Whether the request is signed with a key that the listener or its host knows. Fills no reply.
    bool CheckSign(const CStorageRequest& request) const;

protected:
    // Where the two dialects differ only in a text. Lines about the listener are formatted with its handle.
    struct Dialect {
        const SignatureScheme& scheme;
        std::string_view poolListPath;
        std::string_view bestNodePath;
        std::string_view poolIdField;
        MimeLogLines mimeLog;

        const char* pLogBadSignature;
        const char* pLogNotFound;  // with the processor and the target
        const char* pLogNoListener;
        const char* pLogNoSecretKey;
        const char* pLogNoStringToSign;
        const char* pLogNoMd5Session;
        const char* pLogNoMd5;
        const char* pLogWrongMd5;
    };

    explicit CProtocolProcSigned(const Dialect& dialect) : m_dialect(dialect) {}

    virtual BOOL ProcGetPoolList(CStorageRequest& request) = 0;
    virtual BOOL ProcGetBestNode(CStorageRequest& request) = 0;
    virtual BOOL ProcUploadFile(CStorageRequest& request, const MimeParts& parts) = 0;
    virtual BOOL ReplyNotFound(CStorageRequest& request) const = 0;

    // Empty when the value of the Authorization header has none.
    std::string_view AccessKey(std::string_view authorization) const;

    // There is one pool, whose ID is "1".
    bool NamesThePool(const CStorageRequest& request) const;

    // The service's public address, if the host has set one.
    static std::optional<NET_QUARN_HOST_ADDR> PublicGateway();

    static std::optional<std::string> IssueToken(CSSListenBase& listen);
    static BOOL ReplyJson(CStorageRequest& request, const cJSON* pObject);

    // The last part of that name, or null.
    static const NET_PELLAM_MIME_INFO* FindPart(const MimeParts& parts, std::string_view name);

    // The decimal number at the start of a part; the default for a part that is absent.
    static int64_t PartNumber(const NET_PELLAM_MIME_INFO* pPart, int64_t iDefault = 0);

    // The object in a part, if it has the announced length with or without the CR LF before the next boundary.
    static std::optional<std::string_view> AnnouncedData(const NET_PELLAM_MIME_INFO& data,
                                                         const NET_PELLAM_MIME_INFO& length);
    static std::optional<std::string_view> AnnouncedData(const NET_PELLAM_MIME_INFO& data, int64_t iAnnounced);

    static bool IsPoolId(const NET_PELLAM_MIME_INFO* pPart);

    // Logs the line and returns the code.
    static int Logged(int iCode, const char* pLine);

private:
    std::optional<std::string> GenerateStringToSign(const CStorageRequest& request) const;
    bool CheckContentMd5(const CStorageRequest& request, std::string_view contentMd5) const;

    const Dialect& m_dialect;
};

}  // namespace NETQuarn
