#include "src/Module/Client/SSClientCentStorage.h"

#include "src/Base/SSGlobalCtrl/StorageErrors.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Module/ProtocolProc/Targets.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr char kSerialId[] = "12345";

constexpr SignedClientDialect kCentral = {
    NET_QUARN_SS_CLIENT_TYPE_CENTRAL,
    kCentralUploadPath,
    &kCentralSignature,
    SignedClientDialect::Settings{
        kCentralAccessKeyKey,
        "[%d]CSSClientCentStorage::SetAkSk, Invalid Param",
        "CSSClientCentStorage::SetPoolId, Invalid byPoolIdLength[%d]",
    },
    SignedClientDialect::SigningLog{
        "CSSClientCentStorage::SetHeadData NET_HTTPCLIENT_SetParam return fail",
        "CSSClientCentStorage::SetAuthorization GenerateSignature return fail",
        "CSSClientCentStorage::SetHeadData NET_HTTPCLIENT_SetParam return fail",
    },
    SignedClientDialect::QueryLog{
        "[%d]CSSClientCentStorage::GetPoolList SetHeadData Failed",
        "[%d]CSSClientCentStorage::GetPoolList NET_HTTPCLIENT_ShortLinkExchange Failed error[%d]",
        "[%d]CSSClientCentStorage::GetPoolList, Invalid Output, dwOutBufLen[%d], lpOutBuf[0x%X]",
        "[%d]CSSClientCentStorage::GetPoolList, cJSON_Parse Failed",
        "[%d]CSSClientCentStorage::GetPoolList response json parse Failed",
    },
    SignedClientDialect::QueryLog{
        "[%d]CSSClientCentStorage::GetBestNode SetHeadData Failed",
        "[%d]CSSClientCentStorage::GetBestNode NET_HTTPCLIENT_ShortLinkExchange Failed error[%d]",
        "[%d]CSSClientCentStorage::GetBestNode, Invalid Output, dwOutBufLen[%d], lpOutBuf[0x%X]",
        "[%d]CSSClientCentStorage::GetBestNode response json parse fail !",
        "[%d]CSSClientCentStorage::GetBestNode response json parse fail !",
    },
    SignedClientDialect::Upload{
        "data",
        "url",
        "[%d]CSSClientCentStorage::DoUpload, fopen Failed",
        "[%d]CSSClientCentStorage::DoUpload, Invalid dwFileLen[%d]",
        "[%d]CSSClientCentStorage::DoUpload NET_HTTPCLIENT_SetParam Failed",
        "[%d]CSSClientCentStorage::DoUpload NET_HTTPCLIENT_GetParam Failed",
        "[%d]CSSClientCentStorage::DoUpload m_szAK [%s]",
        "[%d]CSSClientCentStorage::DoUpload SetHeadData Failed",
        "[%d]CSSClientCentStorage::DoUpload NET_HTTPCLIENT_ShortLinkExchange Failed",
        "[%d]CSSClientCentStorage::DoUpload fail",
        "[%d]CSSClientCentStorage::DoUpload server 500 error !",
        "[%d]CSSClientCentStorage::DoUpload response json parse fail !",
        "[%d]CSSClientCentStorage::DoUpload response json has error code !",
    },
    SignedClientDialect::Download{
        kErrCentralDownloadFailed,
        "[%d]CSSClientCentStorage::GetPoolList SetHeadData Failed",
        "[%d]CSSClientCentStorage::DoDownload NET_HTTPCLIENT_ShortLinkExchange Failed",
        "[%d]CSSClientCentStorage::DoUpload response json has error code !",
        "[%d]CSSClientCentStorage::DoUpload response json parse fail !",
    },
    SignedClientDialect::Delete{
        "[%d]CSSClientCentStorage::DoDelete NET_HTTPCLIENT_SetParam Failed",
        "[%d]CSSClientCentStorage::DoDelete SetHeadData Failed",
    },
};

}  // namespace

CSSClientCentStorage::CSSClientCentStorage() : CSSClientSigned(kCentral) {}

BOOL CSSClientCentStorage::DoDownload(const char* pUrl, char** ppContent, DWORD* pLength)
{
    if (!SetStorageType()) {
        LogError("[%d]CSSClientCentStorage::DoDownload NET_HTTPCLIENT_SetParam Storage Type Failed", GetIndex());
    }
    return CSSClientSigned::DoDownload(pUrl, ppContent, pLength);
}

BOOL CSSClientCentStorage::DoDelete(const char* pUrl)
{
    if (!SetStorageType()) {
        LogError("[%d]CSSClientCentStorage::DoDelete NET_HTTPCLIENT_SetParam Storage-Type Failed", GetIndex());
    }
    return CSSClientSigned::DoDelete(pUrl);
}

BOOL CSSClientCentStorage::FindNode(Node& node) const
{
    if (!AskForPool(node.poolId)) {
        return PassErrorOn("[%d]CSSClientCentStorage::DoUpload, GetPoolList Failed");
    }
    return AskForNode(node) || PassErrorOn("[%d]CSSClientCentStorage::DoUpload, GetBestNode Failed");
}

BOOL CSSClientCentStorage::AskForPool(std::string& poolId) const
{
    CHttpChannel channel;
    if (!channel.Open()) {
        return PassErrorOn("[%d]CSSClientCentStorage::GetPoolList NET_HTTPCLIENT_Create Failed error[%d]");
    }
    return GetPoolList(channel, Format("%s?marker=&maxKeys=3000", kCentralPoolListPath), poolId);
}

BOOL CSSClientCentStorage::AskForNode(Node& node) const
{
    const std::string query = Format("?serialID=%s&poolID=%s&dataType=1", kSerialId, node.poolId.c_str());
    CHttpChannel channel;
    return channel.Open() && GetBestNode(channel, kCentralBestNodePath + query, node);
}

std::optional<int> CSSClientCentStorage::ReadGatewayPort(const cJSON* pBestNode) const
{
    return JsonInt(pBestNode, "gatewayPort");
}

CSSClientSigned::Fields CSSClientCentStorage::MakeFields(const std::string& poolId, const std::string& token,
                                                         uint64_t size) const
{
    return {
        {"serialID", kSerialId},
        {"poolID", poolId},
        {"recordType", "4"},
        {"sourceDataType", "4"},
        {"beginTime", "20200919T000000000"},
        {"endTime", "20200919T000500000"},
        {"transform", "0"},
        {"token", token},
        {"headSize", "40"},
        {"dataLength", std::to_string(size)},
    };
}

}  // namespace NETQuarn
