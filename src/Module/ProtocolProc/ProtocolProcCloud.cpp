#include "src/Module/ProtocolProc/ProtocolProcCloud.h"

#include <algorithm>
#include <atomic>

#include "src/Base/SSGlobalCtrl/Generators.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Depend/Json/Json.h"
#include "src/Module/Business/BusinessProc.h"
#include "src/Module/ProtocolProc/CloudErrors.h"
#include "src/Module/ProtocolProc/Targets.h"
#include "src/Module/SSListen/SSListenBase.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr int kFirstPictureType = 1;
constexpr int kLastPictureType = 3;

// For the log.
std::atomic<int> g_iPoolListCount{0};
std::atomic<int> g_iBestNodeCount{0};
std::atomic<int> g_iFileCount{0};

BOOL ReplyError(CStorageRequest& request, int iCode, const char* pLine)
{
    LogError("%s", pLine);
    return ReplyCloudError(request, iCode);
}

}  // namespace

struct CProtocolProcCloud::Upload {
    std::string_view poolId;
    std::string_view fileName;
    std::string_view picture;
};

const CProtocolProcSigned::Dialect CProtocolProcCloud::kDialect = {
    kCloudSignature,
    kCloudPoolListPath,
    kCloudBestNodePath,
    "PoolID=",
    {"CProtocolProcBase::GetMimeDataCompatible, NET_HTTPSERVER_GetParam ENUM_HTTP_SERVER_MIME_COUNT Failed",
     "CProtocolProcBase::GetMimeDataCompatible, don't have pictures",
     "CProtocolProcBase::GetMimeDataCompatible, New pMime Failed, dwPicCount[%d]",
     "CProtocolProcBase::GetMimeDataCompatible, NET_HTTPSERVER_GetParam ENUM_HTTP_SERVER_MIME_CONTENT fail,Error:%d"},
    "CProtocolProcCloud::Proc CheckSign Failed",
    "[0x%X]CProtocolProcCloud::Proc, NOT Found URL[%s]",
    "CProtocolProcCloud::CheckSign, GetListen Failed, iListenHandle[%d]",
    "CProtocolProcBase::CheckSign, Get SecretKey Failed, iListenHandle[%d]",
    "CProtocolProcBase::CheckSign, GenerateStringToSign Failed",
    "CProtocolProcCloud::GenerateStringToSign, GenerateStringToSign SSLMD5 Failed",
    "CProtocolProcCloud::GenerateStringToSign, GenerateStringToSign SSLMD5 Failed",
    "CProtocolProcCloud::GenerateStringToSign, check Content-MD5 Failed",
};

BOOL CProtocolProcCloud::ReplyNotFound(CStorageRequest& request) const
{
    return ReplyCloudError(request, kCloudNotFound);
}

BOOL CProtocolProcCloud::ProcGetPoolList(CStorageRequest& request)
{
    LogInfo("CProtocolProcCloud::ProcGetPoolList, poolIdNumbertest[%d]", ++g_iPoolListCount);
    const JsonPtr reply = MakeJsonObject({{"Marker", ""}, {"MaxKeys", 3000}, {"IsTruncated", false}, {"PoolCount", 1}});
    if (!reply) {
        return ReplyError(request, kCloudInternalError,
                          "CProtocolProcCloud::ProcGetPoolList, cJSON_CreateObject Failed");
    }
    cJSON* pList = cJSON_AddArrayToObject(reply.get(), "List");
    JsonPtr pool = MakeJsonObject({{"PoolID", "1"},
                                   {"PoolName", "test"},
                                   {"PoolType", 3},
                                   {"CoverType", 0},
                                   {"LockLimit", 10},
                                   {"Size", 1000},
                                   {"FreeSize", 1000},
                                   {"PoolStatus", 1},
                                   {"BeginTime", 1},
                                   {"CoverTime", 1},
                                   {"DomainID", "1"}});
    if (!pList || !pool) {
        LogError("CProtocolProcCloud::ProcGetPoolList, new Failed, pPoolList[0x%X], pPoolListMember[0x%X]",
                 LogPtr(pList), LogPtr(pool.get()));
        return ReplyCloudError(request, kCloudInternalError);
    }
    cJSON_AddItemToArray(pList, pool.release());
    return ReplyJson(request, reply.get());
}

NET_QUARN_HOST_ADDR CProtocolProcCloud::FindGateway(const CStorageRequest& request, const CSSListenBase& listen) const
{
    if (const auto gateway = PublicGateway()) {
        return *gateway;
    }
    const std::optional<std::string> authorization = request.Header("Authorization");
    if (!authorization) {
        LogError("CProtocolProcCloud::ProcGetBestNode, NET_HTTPSERVER_GetParamV2, ENUM_HTTP_SERVER_ANY_REQ Failed");
        return listen.GetAddress();
    }
    const NET_QUARN_HOST_ADDR chosen = listen.GetBestNodeMsg(std::string(AccessKey(*authorization)));
    return chosen.wPort != 0 ? chosen : listen.GetAddress();
}

BOOL CProtocolProcCloud::ProcGetBestNode(CStorageRequest& request)
{
    LogInfo("CProtocolProcCloud::ProcGetBestNode, bestNodeNumbertest[%d]", ++g_iBestNodeCount);
    if (!NamesThePool(request)) {
        return ReplyError(request, kCloudNoSuchPool, "CProtocolProcCloud::ProcGetBestNode, url get PoolID Failed");
    }
    CSSListenBase* pListen = GetListen(request);
    if (!pListen) {
        return ReplyError(request, kCloudInternalError, "CProtocolProcBase::CheckSign, GetListen Failed");
    }
    const NET_QUARN_HOST_ADDR gateway = FindGateway(request, *pListen);
    const std::optional<std::string> token = IssueToken(*pListen);
    if (!token) {
        return ReplyError(request, kCloudInternalError, "CProtocolProcCloud::ProcGetBestNode, AddToken Failed");
    }

    const JsonPtr node = MakeJsonObject({{"GatewayIP", std::string(FieldText(gateway.szIP)).c_str()},
                                         {"GatewayPort", std::to_string(gateway.wPort).c_str()},
                                         {"Token", token->c_str()}});
    if (!node) {
        return ReplyError(request, kCloudInternalError,
                          "CProtocolProcCloud::ProcGetBestNode, cJSON_CreateObject Failed");
    }
    return ReplyJson(request, node.get());
}

std::optional<int> CProtocolProcCloud::CheckUploadMime(const CStorageRequest& request, const MimeParts& parts,
                                                       Upload& upload)
{
    const auto* pPoolId = FindPart(parts, "PoolID");
    const auto* pTime = FindPart(parts, "TimeStamp");
    const auto* pType = FindPart(parts, "PictureType");
    const auto* pToken = FindPart(parts, "Token");
    const auto* pLength = FindPart(parts, "PictureLength");
    const auto* pPicture = FindPart(parts, "Picture");
    if (!pPoolId || !pTime || !pType || !pToken || !pLength || !pPicture) {
        return Logged(kCloudBadParameter, "CProtocolProcCloud::ProcUploadFile, MIMEs are incorrect");
    }
    if (!IsPoolId(pPoolId)) {
        return Logged(kCloudNoSuchPool, "CProtocolProcCloud::CheckUploadMime, pMimePoolID error");
    }
    if (PartNumber(pTime) <= 0) {
        return Logged(kCloudBadParameter, "CProtocolProcCloud::CheckUploadMime, pMimeTime error");
    }
    if (const int64_t iType = PartNumber(pType); iType < kFirstPictureType || iType > kLastPictureType) {
        LogError("CProtocolProcCloud::CheckUploadMime, Invalid iPicType[%d]", static_cast<int>(iType));
        return kCloudBadParameter;
    }
    CSSListenBase* pListen = GetListen(request);
    if (!pListen) {
        return kCloudInternalError;
    }
    if (!pListen->CheckToken(PartData(*pToken), kStorageIdLen)) {
        return Logged(kCloudBadToken, "CProtocolProcCloud::CheckUploadMime, pMimeToken check error");
    }
    const auto picture = AnnouncedData(*pPicture, *pLength);
    if (!picture) {
        return Logged(kCloudBadLength, "CProtocolProcCloud::CheckUploadMime, iPicLen format error");
    }
    upload = {PartData(*pPoolId), FieldText(pPicture->szFileName), *picture};
    return std::nullopt;
}

BOOL CProtocolProcCloud::ProcUploadFile(CStorageRequest& request, const MimeParts& parts)
{
    Upload upload;
    if (const std::optional<int> error = CheckUploadMime(request, parts, upload)) {
        return ReplyCloudError(request, *error);
    }

    std::string poolId(upload.poolId.substr(0, upload.poolId.find_first_of("\r\n")));
    NET_QUARN_SS_STORAGE_INFO& info = ResetStorageInfo(NET_QUARN_SS_STORAGE_CLOUD);
    info.unionInfo.struCloud.pPoolID = poolId.data();
    info.unionInfo.struCloud.byPoolIDLen = static_cast<BYTE>(
        std::count_if(upload.poolId.begin(), upload.poolId.end(), [](char c) { return c != '\r' && c != '\n'; }));

    const auto uri = CBusinessProc(request.ListenHandle(), NET_QUARN_SS_URI_CLOUD)
                         .SaveFile(upload.fileName, upload.picture, TRUE, info);
    if (uri) {
        LogInfo("CProtocolProcCloud::ProcUploadFile, SaveFile SUCC, fileNumbertest[%d]", ++g_iFileCount);
        return request.Reply(kStatusOk, Format(R"({"PictureUrl": "%s"})", EscapeJson(*uri).c_str()));
    }
    if (IsCloudErrorCode(HostErrorCode())) {
        return ReplyError(request, HostErrorCode(), "CProtocolProcCloud::ProcUploadFile, 2 savefile failed");
    }
    return ReplyError(request, kCloudInternalError, "CProtocolProcCloud::ProcUploadFile, 1 savefile failed");
}

}  // namespace NETQuarn
