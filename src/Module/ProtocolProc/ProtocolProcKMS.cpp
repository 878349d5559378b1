#include "src/Module/ProtocolProc/ProtocolProcKMS.h"

#include "src/Base/SSGlobalCtrl/Generators.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Depend/Json/Json.h"
#include "src/Module/Business/BusinessProc.h"
#include "src/Module/ProtocolProc/Targets.h"
#include "src/Module/SSListen/SSListenBase.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kMaxCredentialLen = 511;

constexpr char kMsgTokenIssued[] = u8"操作成功";    // operation succeeded
constexpr char kMsgNoUserName[] = u8"URI无用户名";  // the URI has no user name
constexpr char kMsgNoPassword[] = u8"URI无密码";    // the URI has no password
constexpr char kMsgServerError[] = u8"服务器错误";  // server error
constexpr char kMsgNoToken[] = "Token";
constexpr char kMsgBadToken[] = u8"token值校验失败!";  // the token check failed
constexpr char kMsgStored[] = u8"操作成功!";           // operation succeeded
constexpr char kMsgNotStored[] = u8"文件保存失败!";    // saving the file failed

BOOL ReplyFailure(CStorageRequest& request, const char* pMsg)
{
    return request.Reply(kStatusOk, Format(R"({"ret":1,"msg":"%s"})", pMsg));
}

}  // namespace

BOOL CProtocolProcKMS::Proc(CStorageRequest& request)
{
    return request.Method() == ENUM_HTTP_METHOD_POST ? ProcUploadFile(request) : ProcGetToken(request);
}

BOOL CProtocolProcKMS::ProcGetToken(CStorageRequest& request)
{
    // A missing field counts as empty, and only changes the message.
    const char* pMsg = kMsgTokenIssued;
    const auto userName = GetUrlParam(request.Target(), "username=", "&", kMaxCredentialLen);
    if (!userName) {
        LogError("CProtocolProcKMS::ProcGetToken url get username Failed");
        pMsg = kMsgNoUserName;
    }
    const auto password = GetUrlParam(request.Target(), "password=", "", kMaxCredentialLen);
    if (!password) {
        LogError("CProtocolProcKMS::ProcGetToken url get password Failed");
        pMsg = kMsgNoPassword;
    }

    CSSListenBase* pListen = GetListen(request);
    if (!pListen) {
        LogError("CProtocolProcKMS::ProcGetToken GetHttpListen Failed");
        return ReplyFailure(request, kMsgServerError);
    }
    if (!pListen->CheckKMSUser(std::string(userName.value_or("")).c_str(),
                               std::string(password.value_or("")).c_str())) {
        LogError("CProtocolProcKMS::ProcGetToken authorization fail");
        return request.Refuse(kAuthorizationFail);
    }
    const std::optional<TokenText> token = GenerateToken();
    if (!token || !pListen->AddToken(View(*token))) {
        LogError("CProtocolProcKMS::ProcGetToken AddToken fail!");
        return ReplyFailure(request, kMsgNoToken);
    }
    return request.Reply(kStatusOk, Format(R"({"ret":0,"msg":"%s","token":"%s"})", pMsg, token->data()));
}

BOOL CProtocolProcKMS::ProcUploadFile(CStorageRequest& request)
{
    const std::optional<MimeParts> parts = GetMimeData(request);
    if (!parts || parts->size() != 1) {
        return request.LogAndRefuse("CProtocolProcKMS::ProcUploadFile GetMimeData Failed");
    }
    const auto token = GetUrlParam(request.Target(), kTokenField, "", kTokenLen);
    if (!token) {
        LogError("CProtocolProcKMS::ProcUploadFile url get token Failed");
    }
    CSSListenBase* pListen = GetListen(request);
    if (!pListen) {
        LogError("CProtocolProcKMS::ProcUploadFile GetHttpListen Failed");
        return request.Refuse("CProtocolProcKMS::ProcUploadFile, GetHttpListen Failed");
    }
    if (!token || !pListen->CheckToken(*token, kTokenLen)) {
        return ReplyFailure(request, kMsgBadToken);
    }

    const NET_PELLAM_MIME_INFO& part = parts->front();
    const auto uri =
        CBusinessProc(request.ListenHandle(), NET_QUARN_SS_URI_KMS)
            .SaveFile(FieldText(part.szFileName), PartData(part), TRUE, NameStorageType(NET_QUARN_SS_STORAGE_KMS));
    if (!uri) {
        return ReplyFailure(request, kMsgNotStored);
    }
    return request.Reply(kStatusOk, Format(R"({"ret":0,"msg":"%s","url":"%s"})", kMsgStored, EscapeJson(*uri).c_str()));
}

}  // namespace NETQuarn
