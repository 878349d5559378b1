#include "src/Module/SSListen/SSListenBase.h"

#include <algorithm>
#include <new>

#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kStoredPathSize = 520;
constexpr size_t kMaxRetIndexLen = NET_QUARN_SS_URI_LEN - 2;  // a URI holds it between '/' and the terminator

bool IsCentral(const NET_QUARN_SS_STORAGE_INFO& info)
{
    return info.byStorageType == NET_QUARN_SS_STORAGE_CENTRAL;
}

// The callbacks are declared without const; the bytes lie in the connection's own, writable buffer.
void* HostView(std::string_view data)
{
    return const_cast<char*>(data.data());
}

}  // namespace

CSSListenBase::CSSListenBase() : m_tokens(GetSSGlobalCtrl()->GetTokenBound()) {}

bool CSSListenBase::IsListenPortUsed(const char* sIP, WORD wPort) const
{
    if (!sIP) {
        LogError("CSSListenBase::IsListenPortUsed, sIP == NULL");
        return true;
    }
    const NET_QUARN_HOST_ADDR& own = GetAddress();
    return wPort == own.wPort && FieldText(sIP, sizeof own.szIP) == FieldText(own.szIP);
}

bool CSSListenBase::CheckKMSUser(const char* pUserName, const char* pPassword) const
{
    const std::string_view ownUserName = FieldText(m_struParam.szKMSUserName);
    const std::string_view ownPassword = FieldText(m_struParam.szKMSPassword);
    const bool bHasOwnUser = !ownUserName.empty() && !ownPassword.empty();
    if (!bHasOwnUser) {
        LogError("[%d]CSSListenBase::CheckKMSUser, Invalid Local UserName or Password", GetIndex());
        // A token gets past the signature check, so a listener that relies on signatures must not give one to anybody.
        if (m_struParam.szAccessKey[0] == '\0' || IsNonSafeProtocolAllowed()) {
            return true;
        }
    }
    if (!pUserName || !pPassword) {
        LogError("[%d]CSSListenBase::CheckKMSUser, Invalid Param, pUserName[0x%X], pPassword[0x%X]", GetIndex(),
                 LogPtr(pUserName), LogPtr(pPassword));
        return false;
    }
    if (IsNonSafeProtocolAllowed() && *pUserName == '\0' && *pPassword == '\0') {
        LogError("[%d]CSSListenBase::CheckKMSUser, UserName and Password is empty", GetIndex());
        return true;
    }
    if (bHasOwnUser && pUserName == ownUserName && pPassword == ownPassword) {
        return true;
    }
    return CheckKMSUserMsg(pUserName, pPassword);
}

BOOL CSSListenBase::AddToken(std::string_view token)
{
    if (token.empty()) {
        LogError("[%d]CSSListenBase::AddToken, Parameter error, NULL == pToken || 0 == dwTokenLen.", GetIndex());
        return FALSE;
    }
    try {
        return m_tokens.Add(token) || Fail(kErrResource, "[%d]CSSListenBase::AddToken, Token List Full, dwBound[%d]",
                                           GetIndex(), static_cast<DWORD>(m_tokens.Bound()));
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource, "[%d]CSSListenBase::AddToken, New pTokenNew Failed", GetIndex());
    }
}

bool CSSListenBase::CheckToken(std::string_view text, size_t tokenLen)
{
    if (text.empty() || tokenLen == 0) {
        LogError("[%d]CSSListenBase::CheckToken, Parameter error, NULL == pToken || 0 == dwTokenLen.", GetIndex());
        return false;
    }
    return text.size() >= tokenLen && m_tokens.Contains(text.substr(0, tokenLen));
}

std::optional<std::string> CSSListenBase::GetSecretKeyByAccessKey(std::string_view accessKey) const
{
    if (accessKey.substr(0, sizeof m_struParam.szAccessKey) != FieldText(m_struParam.szAccessKey)) {
        return std::nullopt;
    }
    return std::string(FieldText(m_struParam.szSecretKey));
}

void CSSListenBase::SendMsg(NET_QUARN_SS_MSG_TYPE enumType, void* pIn, size_t inLen, void* pOut, size_t outLen) const
{
    if (m_struParam.fnSSMsgCb) {
        m_struParam.fnSSMsgCb(GetIndex(), enumType, pIn, static_cast<DWORD>(inLen), pOut, static_cast<DWORD>(outLen),
                              m_struParam.pUserData);
    }
}

void CSSListenBase::SendUploadUrlMsg(std::string_view target, std::vector<char>& uris) const
{
    NET_QUARN_SS_UPLOAD_URL upload = {};
    CopyText(upload.szUrl, target);
    upload.dwCount = static_cast<DWORD>(uris.size() / NET_QUARN_SS_URI_LEN);
    upload.pUris = uris.data();
    SendMsg(NET_QUARN_SS_MSG_UPLOAD_URL, &upload, sizeof upload, nullptr, 0);
}

bool CSSListenBase::CheckKMSUserMsg(std::string userName, std::string password) const
{
    NET_QUARN_SS_KMS_USER user = {userName.data(), password.data(), {}};
    BOOL bVerdict = FALSE;
    SendMsg(NET_QUARN_SS_MSG_KMS_USER, &user, sizeof user, &bVerdict, sizeof bVerdict);
    return bVerdict != FALSE;
}

std::string CSSListenBase::GetSecretKeyMsg(std::string accessKey) const
{
    char szSecretKey[sizeof m_struParam.szSecretKey] = {};
    SendMsg(NET_QUARN_SS_MSG_SECRET_KEY, accessKey.data(), accessKey.size(), szSecretKey, sizeof szSecretKey);
    return std::string(FieldText(szSecretKey));
}

NET_QUARN_HOST_ADDR CSSListenBase::GetBestNodeMsg(std::string accessKey) const
{
    NET_QUARN_HOST_ADDR gateway = {};
    SendMsg(NET_QUARN_SS_MSG_BEST_NODE, accessKey.data(), accessKey.size(), &gateway, sizeof gateway);
    return gateway;
}

BOOL CSSListenBase::CallReadWrite(NET_QUARN_SS_RW_PARAM& param, NET_QUARN_SS_STORAGE_INFO& info) const
{
    if (m_struParam.fnSStorageCb) {
        return FALSE;
    }
    if (!m_struParam.fnSSRWCb) {
        param.pUserData = m_struParam.pUserData;
        return m_struParam.fnSSRWCbEx && m_struParam.fnSSRWCbEx(GetIndex(), &param, &info, param.pFileLen);
    }
    if (IsCentral(info)) {
        if (param.byOperation == NET_QUARN_SS_OP_READ) {
            return Fail(kErrParameter, "[%d]CSSListenBase::DoSaveFileCallback, Central Storage Not Support fnSSRWCb",
                        GetIndex());
        }
        return Fail(kErrParameter, "[%d]CSSListenBase::DoSaveFileCallback, Cntral Storage Not Support fnSSRWCb",
                    GetIndex());
    }
    DWORD dwNoLen = 0;
    return m_struParam.fnSSRWCb(GetIndex(), param.byOperation, param.pFileName, param.pFileData,
                                param.pFileLen ? param.pFileLen : &dwNoLen, param.pUri, m_struParam.pUserData);
}

BOOL CSSListenBase::SaveAsLocalFile(SaveCall& call, const NET_QUARN_SS_STORAGE_INFO& info) const
{
    if (IsCentral(info)) {
        return Fail(kErrParameter, "[%d]CSSListenBase::DoSaveFileCallback, Central Storage Not Support fnSStorageCb",
                    GetIndex());
    }
    char szStoredPath[kStoredPathSize] = {};
    if (!m_struParam.fnSStorageCb(GetIndex(), call.pName, HostView(call.data), static_cast<DWORD>(call.data.size()),
                                  szStoredPath, m_struParam.pUserData)) {
        return FALSE;
    }
    call.storedPath = FieldText(szStoredPath);
    return TRUE;
}

BOOL CSSListenBase::DoSaveFileCallback(SaveCall& call, NET_QUARN_SS_STORAGE_INFO& info) const
{
    if (m_struParam.fnSStorageCb) {
        return SaveAsLocalFile(call, info);
    }
    // Only the extended callback is given the buffer for an index of its own, and it is owed a zeroed one.
    if (m_struParam.fnSSRWCb) {
        char szNoIndex[1] = {};
        return SaveThroughHost(call, info, szNoIndex, sizeof szNoIndex);
    }
    char szRetIndex[NET_QUARN_SS_URI_LEN] = {};
    return SaveThroughHost(call, info, szRetIndex, sizeof szRetIndex);
}

BOOL CSSListenBase::SaveThroughHost(SaveCall& call, NET_QUARN_SS_STORAGE_INFO& info, char* pRetIndex,
                                    size_t retIndexSize) const
{
    auto dwLen = static_cast<DWORD>(call.data.size());
    NET_QUARN_SS_RW_PARAM param = {};
    param.byOperation = NET_QUARN_SS_OP_SAVE;
    param.pFileName = call.pName;
    param.pFileData = HostView(call.data);
    param.pFileLen = &dwLen;
    param.pUri = call.pUri;
    param.pRetIndex = pRetIndex;
    if (!CallReadWrite(param, info)) {
        return FALSE;
    }
    call.bUseRetIndex = param.byUseRetIndex != 0;
    if (call.bUseRetIndex) {
        call.retIndex = FieldText(pRetIndex, std::min(retIndexSize, kMaxRetIndexLen));
    }
    return TRUE;
}

std::optional<FileContent> CSSListenBase::DoReadFileCallback(std::string name, std::string uri,
                                                             NET_QUARN_SS_STORAGE_INFO& info) const
{
    FileContent content;
    const auto ask = [&] {
        NET_QUARN_SS_RW_PARAM param = {};
        param.byOperation = NET_QUARN_SS_OP_READ;
        param.pFileName = name.data();
        param.pFileData = content.pData.get();
        param.pFileLen = &content.dwLen;
        param.pUri = uri.data();
        return CallReadWrite(param, info);
    };
    if (!ask() || content.dwLen == 0) {
        return std::nullopt;
    }

    const DWORD dwRoom = content.dwLen;
    content.pData = NewCoreArray(dwRoom);
    if (!content.pData) {
        Fail(kErrResource,
             m_struParam.fnSSRWCb
                 ? "[%d]CSSListenBase::DoReadFileCallbacke, fnSSRWCb New pFile Failed, dwFileLen[%d]"
                 : "[%d]CSSListenBase::DoReadFileCallbacke, fnSSRWCbEx New pFile Failed, dwFileLen[%d]",
             GetIndex(), dwRoom);
        return std::nullopt;
    }
    if (!ask()) {
        return std::nullopt;
    }
    if (content.dwLen > dwRoom) {
        Fail(kErrBufferTooSmall, "[%d]CSSListenBase::DoReadFileCallback, dwFileLen[%d] > dwBufferLen[%d]", GetIndex(),
             content.dwLen, dwRoom);
        return std::nullopt;
    }
    return content;
}

BOOL CSSListenBase::DoDeleteFileCallback(std::string uri, NET_QUARN_SS_STORAGE_INFO& info) const
{
    NET_QUARN_SS_RW_PARAM param = {};
    param.byOperation = NET_QUARN_SS_OP_DELETE;
    param.pUri = uri.data();
    return CallReadWrite(param, info);
}

}  // namespace NETQuarn
