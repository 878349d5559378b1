#pragma once

#include <utility>

#include "src/Depend/Json/Json.h"
#include "src/Module/Client/SSClientBase.h"
#include "src/Module/ProtocolProc/Signing.h"

namespace NETQuarn {

// What tells the cloud client from the central-storage client, as far as it is data. Unless noted otherwise, a log line
// takes the client's handle; one about a failed call of the HTTP library may take that call's error after it.
struct SignedClientDialect {
    struct QueryLog {
        const char* pNotSigned;
        const char* pNoReply;
        const char* pNoBody;  // takes the handle, the body's length and its address
        const char* pNotJson;
        const char* pUnusable;
    };
    struct Settings {
        const char* pAccessKeyKey;
        const char* pLogNoKey;
        const char* pLogBadPoolId;  // takes the length alone
    };
    struct SigningLog {  // these may take the last error alone
        const char* pNoDate;
        const char* pNoSignature;
        const char* pNoAuthorization;
    };
    struct Upload {
        const char* pContentPart;
        const char* pUrlMember;
        const char* pLogNoFile;
        const char* pLogTooLarge;  // takes the handle and the size
        const char* pLogPartsRefused;
        const char* pLogNoContentType;
        const char* pLogAccessKey;  // takes the handle and the key; null for none
        const char* pLogNotSigned;
        const char* pLogNoReply;
        const char* pLogNoBody;
        const char* pLogRefused;
        const char* pLogNotJson;
        const char* pLogErrorCode;
    };
    struct Download {
        DWORD dwError;  // when the back-end names none
        const char* pLogNotSigned;
        const char* pLogNoReply;
        const char* pLogRefused;
        const char* pLogUnexplained;
    };
    struct Delete {
        const char* pLogBodyNotCleared;
        const char* pLogNotSigned;
    };

    NET_QUARN_SS_CLIENT_TYPE enumType;
    const char* pUploadPath;
    const SignatureScheme* pScheme;
    Settings settings;
    SigningLog signingLog;
    QueryLog poolListLog;
    QueryLog bestNodeLog;
    Upload upload;
    Download download;
    Delete remove;
};

// The two dialects that sign every request. An upload asks the server for a pool and for the best node of that pool,
// and then writes to that node.
class CSSClientSigned : public CSSClientBase {
public:
    // Any name but the access key's sets the secret key.
    BOOL SetAkSk(const char* pName, const char* pValue);
    BOOL SetPoolId(const char* pName, const char* pValue);

    BOOL DoUpload(char* pUrl, DWORD dwUrlLen, const char* pContent, DWORD dwContentLen) override;
    BOOL DoDownload(const char* pUrl, char** ppContent, DWORD* pLength) override;
    BOOL DoDelete(const char* pUrl) override;

protected:
    struct Node {
        std::string poolId;  // the one that the node was asked for
        std::string address;
        WORD wPort = 0;
        std::string token;
    };
    using Fields = std::vector<std::pair<const char*, std::string>>;

    // The dialect has to outlive the client.
    explicit CSSClientSigned(const SignedClientDialect& dialect);

    virtual BOOL FindNode(Node& node) const = 0;
    virtual std::optional<int> ReadGatewayPort(const cJSON* pBestNode) const = 0;

    // The parts of the form that come before the content.
    virtual Fields MakeFields(const std::string& poolId, const std::string& token, uint64_t size) const = 0;

    // These leave their result alone when they fail.
    BOOL GetPoolList(CHttpChannel& channel, const std::string& target, std::string& poolId) const;
    BOOL GetBestNode(CHttpChannel& channel, const std::string& target, Node& node) const;

    std::string PoolIdOr(const std::string& other) const { return m_poolId.empty() ? other : m_poolId; }

private:
    // Sets Date and Authorization. The target is signed before its percent-encoding, as the server sees it.
    BOOL SetHeadData(CHttpChannel& channel, ENUM_HTTP_METHOD byMethod, std::string_view target,
                     std::string_view contentType = {}) const;

    // A signed GET with a JSON reply. dwError is for the failures that have no error of their own.
    BOOL Query(CHttpChannel& channel, const std::string& target, DWORD dwError,
               const SignedClientDialect::QueryLog& log, Ostrel::JsonPtr& json) const;

    BOOL Write(const Node& node, FormParts& parts, char* pUrl, DWORD dwUrlLen);
    BOOL ReadWriteReply(const BackEndReply& reply, char* pUrl, DWORD dwUrlLen) const;

    const SignedClientDialect& m_dialect;
    std::string m_accessKey;
    std::string m_secretKey;
    std::string m_poolId;  // empty until the host sets one
};

}  // namespace NETQuarn
