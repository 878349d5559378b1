#include "src/Module/ProtocolProc/ProtocolProcCentral.h"

#include <atomic>
#include <charconv>
#include <limits>

#include "src/Base/SSGlobalCtrl/Generators.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Depend/Json/Json.h"
#include "src/Module/Business/BusinessProc.h"
#include "src/Module/ProtocolProc/CentralErrors.h"
#include "src/Module/ProtocolProc/Targets.h"
#include "src/Module/SSListen/SSListenBase.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kMaxSerialIdLen = 64;
constexpr size_t kMaxTimeLen = 32;

// The one kind of data that needs neither times nor a head size, and the default.
constexpr DWORD kSourceWithoutTimes = 4;

constexpr DWORD kMaxTransform = 1;
constexpr std::string_view kPartEnd = "\r\n";

// For the log.
std::atomic<int> g_iPoolListCount{0};
std::atomic<int> g_iBestNodeCount{0};
std::atomic<int> g_iFileCount{0};

BOOL ReplyError(CStorageRequest& request, int iCode, const char* pLine)
{
    LogError("%s", pLine);
    return ReplyCentralError(request, iCode);
}

// Also removes the occurrences that a removal makes. One pass: the text is the peer's, and may be megabytes long.
std::string RemoveSubString(std::string_view text, std::string_view pattern)
{
    std::string rest;
    for (const char c : text) {
        rest += c;
        if (EndsWith(rest, pattern)) {
            rest.resize(rest.size() - pattern.size());
        }
    }
    return rest;
}

// Decimal digits alone, within 32 bits. A form may leave the line end before the next boundary in the part.
std::optional<DWORD> ParseNumber(std::string_view text)
{
    if (EndsWith(text, kPartEnd)) {
        text.remove_suffix(kPartEnd.size());
    }
    uint64_t value = 0;
    const char* pEnd = text.data() + text.size();
    const auto [pStop, error] = std::from_chars(text.data(), pEnd, value);
    if (error != std::errc() || pStop != pEnd || value > std::numeric_limits<DWORD>::max()) {
        return std::nullopt;
    }
    return static_cast<DWORD>(value);
}

std::string PartText(const NET_PELLAM_MIME_INFO& part)
{
    return RemoveSubString(PartData(part), "\r\n");
}

// The times go into the URI as they are, and must not give it further fields or make it climb.
bool FitsIntoUri(std::string_view time)
{
    return time.find_first_of("?&=") == std::string_view::npos && !Contains(time, "..");
}

}  // namespace

struct CProtocolProcCentral::Upload {
    std::string serialId;
    std::string poolId;
    BYTE byPoolIdLen = 0;
    DWORD dwRecordType = 0;
    DWORD dwSourceDataType = kSourceWithoutTimes;
    DWORD dwHeadSize = 0;
    std::string beginTime;
    std::string endTime;
    std::string_view fileName;
    std::string_view data;
};

const CProtocolProcSigned::Dialect CProtocolProcCentral::kDialect = {
    kCentralSignature,
    kCentralPoolListPath,
    kCentralBestNodePath,
    "poolID=",
    {"CProtocolProcCentral::GetMimeDataCompatible, NET_HTTPSERVER_GetParam, ENUM_HTTP_SERVER_MIME_COUNT Failed",
     "CProtocolProcCentral::GetMimeDataCompatible, dwPicCount == 0",
     "CProtocolProcCentral::GetMimeDataCompatible, New pMime Failed, dwPicCount[%d]",
     "CProtocolProcCentral::GetMimeDataCompatible, NET_HTTPSERVER_GetParam ENUM_HTTP_SERVER_MIME_CONTENT Failed, error[%d]"},
    "CProtocolProcCentral::Proc, CheckSign Failed",
    "[0x%X]CProtocolProcCentral::Proc, NOT Found URL[%s]",
    "CProtocolProcCentral::CheckSign, GetListen Failed",
    "CProtocolProcCentral::CheckSign, Get SecretKey fail",
    "CProtocolProcCentral::CheckSign, GenerateStringToSign Failed",
    "CProtocolProcCentral::GenerateStringToSign, CoreBase_CreateSSLTrans Failed",
    "CProtocolProcCentral::GenerateStringToSign, SSLMD5 Failed",
    "CProtocolProcBase::GenerateStringToSign, check Content-MD5 Failed",
};

BOOL CProtocolProcCentral::ReplyNotFound(CStorageRequest& request) const
{
    return ReplyCentralError(request, kCentralNotFound);
}

BOOL CProtocolProcCentral::ProcGetPoolList(CStorageRequest& request)
{
    LogInfo("CProtocolProcCentral::ProcGetPoolList poolIdNumbertest[%d]", ++g_iPoolListCount);
    const JsonPtr reply = MakeJsonObject({{"marker", ""}, {"maxKeys", 3000}, {"isTruncated", false}, {"poolCount", 1}});
    if (!reply) {
        return ReplyError(request, kCentralInternalError,
                          "CProtocolProcCentral::ProcGetPoolList, cJSON_CreateObject Failed");
    }
    cJSON* pList = cJSON_AddArrayToObject(reply.get(), "List");
    JsonPtr pool = MakeJsonObject({{"poolID", "1"},
                                   {"poolName", "test"},
                                   {"poolType", 3},
                                   {"deviceType", 1},
                                   {"coverType", 0},
                                   {"lockLimit", 10},
                                   {"safeType", "4+2:2"},
                                   {"size", 1000},
                                   {"freeSize", 1000},
                                   {"poolStatus", 1},
                                   {"beginTime", "2017-08-25T08:10:10.000Z"},
                                   {"coverTime", "2017-08-25T08:20:10.000Z"},
                                   {"domainID", "1"}});
    if (!pList || !pool) {
        return ReplyError(request, kCentralInternalError, "CProtocolProcCentral::ProcGetPoolList, new Failed");
    }
    cJSON_AddItemToArray(pList, pool.release());
    return ReplyJson(request, reply.get());
}

BOOL CProtocolProcCentral::ProcGetBestNode(CStorageRequest& request)
{
    LogInfo("CProtocolProcCentral::ProcGetBestNode, bestNodeNumbertest[%d]", ++g_iBestNodeCount);
    if (!NamesThePool(request)) {
        return ReplyError(request, kCentralPoolNotExist, "CProtocolProcCloud::ProcGetBestNode, URL get poolID Failed");
    }
    CSSListenBase* pListen = GetListen(request);
    if (!pListen) {
        return ReplyError(request, kCentralInternalError, "CProtocolProcBase::ProcGetBestNode, GetListen Failed");
    }
    const NET_QUARN_HOST_ADDR gateway = PublicGateway().value_or(pListen->GetAddress());
    const std::optional<std::string> token = IssueToken(*pListen);
    if (!token) {
        return ReplyError(request, kCentralInternalError, "CProtocolProcCentral::ProcGetBestNode, AddToken Failed");
    }

    const JsonPtr node = MakeJsonObject({{"gatewayIP", std::string(FieldText(gateway.szIP)).c_str()},
                                         {"gatewayPort", int{gateway.wPort}},
                                         {"token", token->c_str()}});
    if (!node) {
        return ReplyError(request, kCentralInternalError,
                          "CProtocolProcCloud::ProcGetBestNode, cJSON_CreateObject Failed");
    }
    return ReplyJson(request, node.get());
}

std::optional<int> CProtocolProcCentral::CheckSource(const MimeParts& parts, Upload& upload)
{
    const auto* pSerialId = FindPart(parts, "serialID");
    if (!pSerialId) {
        return kCentralBadParameters;
    }
    const auto* pPoolId = FindPart(parts, "poolID");
    if (!IsPoolId(pPoolId)) {
        LogError("CProtocolProcCentral::CheckUploadMime, Invalid pMimePoolID[0x%X]", LogPtr(pPoolId));
        return kCentralPoolNotExist;
    }
    if (!ReadNumber(parts, "sourceDataType", upload.dwSourceDataType) ||
        !ReadNumber(parts, "recordType", upload.dwRecordType)) {
        return kCentralBadParameters;
    }
    const auto* pBeginTime = FindPart(parts, "beginTime");
    const auto* pEndTime = FindPart(parts, "endTime");
    if (upload.dwSourceDataType != kSourceWithoutTimes && (!pBeginTime || !pEndTime)) {
        LogInfo(pBeginTime ? "CProtocolProcCentral::CheckUploadMime, pMimeEndTime == NULL"
                           : "CProtocolProcCentral::CheckUploadMime, pMimeBeginTime == NULL");
        return kCentralBadParameters;
    }

    upload.serialId = PartText(*pSerialId);
    upload.poolId = PartText(*pPoolId);
    upload.byPoolIdLen = static_cast<BYTE>(pPoolId->dwContentLen);
    upload.beginTime = pBeginTime ? PartText(*pBeginTime) : "0";
    upload.endTime = pEndTime ? PartText(*pEndTime) : "0";
    if (upload.serialId.size() > kMaxSerialIdLen || upload.beginTime.size() > kMaxTimeLen ||
        upload.endTime.size() > kMaxTimeLen) {
        return Logged(kCentralBadParameters, "CProtocolProcCentral::CheckUploadMime, serialID or Time Too Long");
    }
    if (!FitsIntoUri(upload.beginTime) || !FitsIntoUri(upload.endTime)) {
        return Logged(kCentralBadParameters, "CProtocolProcCentral::CheckUploadMime, Invalid Time");
    }

    constexpr char kLogTransform[] = "CProtocolProcCentral::CheckUploadMime, pMimeTransForm error";
    if (!FindPart(parts, "transform")) {
        LogInfo(kLogTransform);
    }
    DWORD dwTransform = 0;
    if (!ReadNumber(parts, "transform", dwTransform) || dwTransform > kMaxTransform) {
        return Logged(kCentralBadParameters, kLogTransform);
    }
    return std::nullopt;
}

bool CProtocolProcCentral::ReadNumber(const MimeParts& parts, const char* pName, DWORD& dwValue)
{
    const auto* pPart = FindPart(parts, pName);
    if (!pPart) {
        return true;
    }
    const std::optional<DWORD> number = ParseNumber(PartData(*pPart));
    if (!number) {
        LogError("CProtocolProcCentral::CheckUploadMime, Invalid Number, szName[%s]", pName);
        return false;
    }
    dwValue = *number;
    return true;
}

std::optional<int> CProtocolProcCentral::CheckUploadToken(const CStorageRequest& request, const MimeParts& parts)
{
    const auto* pToken = FindPart(parts, "token");
    if (!pToken) {
        return Logged(kCentralBadParameters, "CProtocolProcCentral::CheckUploadMime, pMimeToken error");
    }
    CSSListenBase* pListen = GetListen(request);
    if (!pListen) {
        return Logged(kCentralInternalError, "CProtocolProcCentral::CheckUploadMime, GetListen Failed");
    }
    if (!pListen->CheckToken(PartData(*pToken), kStorageIdLen)) {
        return Logged(kCentralInvalidToken, "CProtocolProcCentral::CheckUploadMime, pMimeToken check error");
    }
    return std::nullopt;
}

std::optional<int> CProtocolProcCentral::CheckData(const MimeParts& parts, Upload& upload)
{
    if (upload.dwSourceDataType != kSourceWithoutTimes && !FindPart(parts, "headSize")) {
        return Logged(kCentralBadParameters, "CProtocolProcCentral::CheckUploadMime, pMimeHeadSize == NULL");
    }
    if (!ReadNumber(parts, "headSize", upload.dwHeadSize)) {
        return kCentralBadParameters;
    }
    const auto* pLength = FindPart(parts, "dataLength");
    if (!pLength) {
        return Logged(kCentralBadParameters, "CProtocolProcCentral::CheckUploadMime, pMimeDataLength == NULL");
    }
    const auto* pData = FindPart(parts, "data");
    if (!pData) {
        return Logged(kCentralBadParameters, "CProtocolProcCentral::CheckUploadMime, pMimeData == NULL");
    }
    DWORD dwLength = 0;
    if (!ReadNumber(parts, "dataLength", dwLength)) {
        return kCentralBadParameters;
    }
    const auto data = AnnouncedData(*pData, dwLength);
    if (!data) {
        return Logged(kCentralInvalidLength, "CProtocolProcCentral::CheckUploadMime, iPicLen format error");
    }
    upload.fileName = FieldText(pData->szFileName);
    upload.data = *data;
    return std::nullopt;
}

std::optional<int> CProtocolProcCentral::CheckUploadMime(const CStorageRequest& request, const MimeParts& parts,
                                                         Upload& upload)
{
    if (const auto error = CheckSource(parts, upload)) {
        return error;
    }
    if (const auto error = CheckUploadToken(request, parts)) {
        return error;
    }
    return CheckData(parts, upload);
}

BOOL CProtocolProcCentral::ProcUploadFile(CStorageRequest& request, const MimeParts& parts)
{
    Upload upload;
    if (const std::optional<int> error = CheckUploadMime(request, parts, upload)) {
        return ReplyError(request, *error, "CProtocolProcCloud::ProcUploadFile, MIMEs are incorrect");
    }

    NET_QUARN_SS_STORAGE_INFO& info = ResetStorageInfo(NET_QUARN_SS_STORAGE_CENTRAL);
    auto& central = info.unionInfo.struCentral;
    central.pPoolID = upload.poolId.data();
    central.pSerialID = upload.serialId.data();
    central.pBeginTime = upload.beginTime.data();
    central.pEndTime = upload.endTime.data();
    central.byPoolIDLen = upload.byPoolIdLen;
    central.dwRecordType = upload.dwRecordType;
    central.dwSourceDataType = upload.dwSourceDataType;
    central.dwHeadSize = upload.dwHeadSize;

    const auto uri =
        CBusinessProc(request.ListenHandle(), kUriCentral).SaveFile(upload.fileName, upload.data, TRUE, info);
    if (uri) {
        LogInfo("CProtocolProcCloud::ProcUploadFile, SaveFile SUCC, fileNumber[%d]", ++g_iFileCount);
        return request.Reply(kStatusOk, Format(R"({"url": "%s"})", EscapeJson(*uri).c_str()));
    }
    if (IsCentralErrorCode(HostErrorCode())) {
        LogError("CProtocolProcCloud::ProcUploadFile, SaveFile Failed, enumErrCode[%d]", HostErrorCode());
        return ReplyCentralError(request, HostErrorCode());
    }
    return ReplyError(request, kCentralInternalError, "CProtocolProcCloud::ProcUploadFile, SaveFile Failed");
}

}  // namespace NETQuarn
