#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/qss.h"
#include "src/Base/Utils/MemberBase.h"
#include "src/Module/SSListen/StorageCalls.h"
#include "src/Module/SSListen/TokenList.h"

namespace NETQuarn {

// What a listener is to its requests: the host's credentials and callbacks, and the tokens that it has issued. The
// settings do not change after Start, and any thread may call these operations. Callbacks run under no lock.
class CSSListenBase : public Ostrel::CMemberBase {
public:
    CSSListenBase();

    BOOL Start(void* pParam) override = 0;
    BOOL Stop() override = 0;

    const NET_QUARN_HOST_ADDR& GetAddress() const { return m_struParam.struAddress; }
    bool IsNonSafeProtocolAllowed() const { return m_struParam.byNonSafeProtocol != 0; }

    // Compares the texts, so "0.0.0.0" is not the same as any one address. A null text counts as used.
    bool IsListenPortUsed(const char* sIP, WORD wPort) const;

    // Whether that user may have a KMS token.
    bool CheckKMSUser(const char* pUserName, const char* pPassword) const;

    // Fails with 41 once the listener holds the storage service's bound of unexpired tokens: those keep working.
    BOOL AddToken(std::string_view token);

    // Whether the text begins with a valid token of exactly that length. The length tells the two kinds apart: a
    // best-node token can be guessed, and must not open what a KMS token opens.
    bool CheckToken(std::string_view text, size_t tokenLen);

    // The listener's own secret key, if the access key is its own.
    std::optional<std::string> GetSecretKeyByAccessKey(std::string_view accessKey) const;

    // The host's messages. Without a message callback the answers are empty. uris holds one text every
    // NET_QUARN_SS_URI_LEN bytes.
    void SendUploadUrlMsg(std::string_view target, std::vector<char>& uris) const;
    std::string GetSecretKeyMsg(std::string accessKey) const;
    NET_QUARN_HOST_ADDR GetBestNodeMsg(std::string accessKey) const;

    // The host's storage callbacks. Reading and deleting fail at once when the host has only the simple save callback.
    BOOL DoSaveFileCallback(SaveCall& call, NET_QUARN_SS_STORAGE_INFO& info) const;
    std::optional<FileContent> DoReadFileCallback(std::string name, std::string uri,
                                                  NET_QUARN_SS_STORAGE_INFO& info) const;
    BOOL DoDeleteFileCallback(std::string uri, NET_QUARN_SS_STORAGE_INFO& info) const;

protected:
    NET_QUARN_SS_LISTEN_PARAM m_struParam = {};

private:
    bool CheckKMSUserMsg(std::string userName, std::string password) const;
    void SendMsg(NET_QUARN_SS_MSG_TYPE enumType, void* pIn, size_t inLen, void* pOut, size_t outLen) const;

    BOOL SaveAsLocalFile(SaveCall& call, const NET_QUARN_SS_STORAGE_INFO& info) const;
    // The host may write an index of its own into the first retIndexSize bytes of pRetIndex.
    BOOL SaveThroughHost(SaveCall& call, NET_QUARN_SS_STORAGE_INFO& info, char* pRetIndex, size_t retIndexSize) const;

    // One call of whichever read/write callback the host has, if that can carry the request.
    BOOL CallReadWrite(NET_QUARN_SS_RW_PARAM& param, NET_QUARN_SS_STORAGE_INFO& info) const;

    CTokenList m_tokens;
};

}  // namespace NETQuarn
