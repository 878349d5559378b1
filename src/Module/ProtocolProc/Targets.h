#pragma once

#include <string_view>

// How the request targets of the dialects begin, for listeners and storage clients alike.
namespace NETQuarn {

constexpr char kTomcatUploadPath[] = "/service/upload_pic.php";
constexpr char kPxbUploadPath[] = "/sdk.post";

constexpr char kKmsTokenPath[] = "/kms/services/rest/operationService/getTokenInfo";
constexpr char kKmsUploadPath[] = "/kms/services/rest/uploadService/httpFileUpload";

constexpr char kCloudPoolListPath[] = "/QelCStor/PoolList";
constexpr char kCloudBestNodePath[] = "/QelCStor/BestNode";
constexpr char kCloudUploadPath[] = "/QelCStor/Picture/Write";

constexpr char kCentralPoolListPath[] = "/TAVIX/Storage/poolInfoList";
constexpr char kCentralBestNodePath[] = "/TAVIX/Storage/bestNode";
constexpr char kCentralUploadPath[] = "/TAVIX/Storage/video/write";

// The field of a target that carries a KMS token.
constexpr std::string_view kTokenField = "token=";

}  // namespace NETQuarn
