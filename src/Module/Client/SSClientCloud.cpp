#include "src/Module/Client/SSClientCloud.h"

#include <cstdlib>
#include <cstring>

#include "runtime/Clock.h"
#include "src/Base/SSGlobalCtrl/StorageErrors.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Module/ProtocolProc/Targets.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kMaxSerialIdLen = 64;
constexpr size_t kPortDigits = 5;
constexpr char kDefaultPoolId[] = "1";
constexpr int64_t kMicrosecondsPerSecond = 1000000;

constexpr SignedClientDialect kCloud = {
    NET_QUARN_SS_CLIENT_TYPE_CLOUD,
    kCloudUploadPath,
    &kCloudSignature,
    SignedClientDialect::Settings{
        kCloudAccessKeyKey,
        "[%d]CSSClientCloud::SetAkSk, Invalid Param",
        "CSSClientCloud::SetPoolId, Invalid byPoolIdLength[%d]",
    },
    SignedClientDialect::SigningLog{
        "CSSClientCloud::SetHeadData, NET_HTTPCLIENT_SetParam Failed, error[%d]",
        "CSSClientCloud::SetAuthorization, GenerateSignature Failed",
        "CSSClientCloud::SetHeadData, 2 NET_HTTPCLIENT_SetParam Failed, error[%d]",
    },
    SignedClientDialect::QueryLog{
        "[%d]CSSClientCloud::GetPoolList, SetHeadData Failed",
        "[%d]CSSClientCloud::GetPoolList, NET_HTTPCLIENT_ShortLinkExchange Failed, error[%d]",
        "[%d]CSSClientCloud::GetPoolList, Invalid Output, dwOutBufLen[%d], lpOutBuf[0x%X]",
        "[%d]CSSClientCloud::GetPoolList, cJSON_Parse Failed",
        "[%d]CSSClientCloud::GetPoolList, response json parse Failed",
    },
    SignedClientDialect::QueryLog{
        "[%d]CSSClientCloud::GetBestNode SetHeadData Failed",
        "[%d]CSSClientCloud::GetBestNode NET_HTTPCLIENT_ShortLinkExchange Failed error[%d]",
        "[%d]CSSClientCloud::GetBestNode, Invalid Output, dwOutBufLen[%d], lpOutBuf[0x%X]",
        "[%d]CSSClientCloud::GetBestNode, response json parse Failed",
        "[%d]CSSClientCloud::GetBestNode, response json parse Failed",
    },
    SignedClientDialect::Upload{
        "Picture",
        "PictureUrl",
        "[%d]CSSClientCloud::DoUpload, fopen Failed",
        "[%d]CSSClientCloud::DoUpload, Invalid dwFileLen[%d]",
        "[%d]CSSClientCloud::DoUpload, NET_HTTPCLIENT_SetParam ENUM_HTTP_MIME_BODY Failed, error[%d]",
        "[%d]CSSClientCloud::DoUpload, NET_HTTPCLIENT_GetParam Failed, error[%d]",
        nullptr,
        "[%d]CSSClientCloud::DoUpload, SetHeadData Failed",
        "[%d]CSSClientCloud::DoUpload, NET_HTTPCLIENT_ShortLinkExchange Failed, error[%d]",
        "[%d]CSSClientCloud::DoUpload fail",
        "[%d]CSSClientCloud::DoUpload server 500 error !",
        "[%d]CSSClientCloud::DoUpload, response json parse Failed",
        "[%d]CSSClientCloud::DoUpload, response json has error code",
    },
    SignedClientDialect::Download{
        kErrDownloadFailed,
        "[%d]CSSClientCloud::DoDownload, SetHeadData Failed",
        "[%d]CSSClientCloud::DoDownload, NET_HTTPCLIENT_ShortLinkExchange Failed, dwError[%d]",
        "[%d]CSSClientCloud::DoDownload, response json has error code !",
        "[%d]CSSClientCloud::DoDownload, response json parse fail !",
    },
    SignedClientDialect::Delete{
        "[%d]CSSClientBase::DoDelete, NET_HTTPCLIENT_SetParam ENUM_HTTP_MIME_BODY Failed, error[%d]",
        "[%d]CSSClientCloud::DoDelete, SetHeadData Failed",
    },
};

}  // namespace

CSSClientCloud::CSSClientCloud() : CSSClientSigned(kCloud) {}

BOOL CSSClientCloud::SetSerialId(const char*, const char* pValue)
{
    const size_t length = std::strlen(pValue);
    if (length == 0 || length > kMaxSerialIdLen) {
        return Fail(kErrParameter, "CSSClientCloud::SetSerialId, Invalid bySerialIdLength[%d]",
                    static_cast<int>(length));
    }
    m_serialId = pValue;
    return TRUE;
}

BOOL CSSClientCloud::FindNode(Node& node) const
{
    CHttpChannel channel;
    if (!channel.Open()) {
        return PassErrorOn("[%d]CSSClientCloud::GetPoolList, NET_HTTPCLIENT_Create Failed, error[%d]");
    }
    if (!GetPoolList(channel, kCloudPoolListPath, node.poolId)) {
        LogError("[%d]CSSClientCloud::DoUpload, GetPoolList Failed", GetIndex());
        node.poolId = PoolIdOr(kDefaultPoolId);
    }
    const std::string query =
        m_serialId.empty() ? Format("?PoolID=%s", node.poolId.c_str())
                           : Format("?SerialID=%s&PoolID=%s&Replication=0", m_serialId.c_str(), node.poolId.c_str());
    return GetBestNode(channel, kCloudBestNodePath + query, node) ||
           PassErrorOn("[%d]CSSClientCloud::DoUpload, GetBestNode Failed");
}

std::optional<int> CSSClientCloud::ReadGatewayPort(const cJSON* pBestNode) const
{
    const auto text = JsonString(pBestNode, "GatewayPort");
    if (!text) {
        return std::nullopt;
    }
    return std::atoi(std::string(text->substr(0, kPortDigits)).c_str());
}

CSSClientSigned::Fields CSSClientCloud::MakeFields(const std::string& poolId, const std::string& token,
                                                   uint64_t size) const
{
    const int64_t i64Seconds = ZRT_TimeNow() / kMicrosecondsPerSecond;
    return {
        {"SerialID", m_serialId.empty() ? "SerialID" : m_serialId},
        {"PoolID", poolId},
        {"TimeStamp", std::to_string(i64Seconds * 1000)},
        {"PictureType", "1"},
        {"Token", token},
        {"PictureLength", std::to_string(size)},
    };
}

}  // namespace NETQuarn
