#pragma once

#include "src/Module/ProtocolProc/StorageRequest.h"

// The error replies of the cloud dialect.
namespace NETQuarn {

constexpr int kCloudBadParameter = -50003;
constexpr int kCloudInternalError = -50004;
constexpr int kCloudBadToken = -58005;
constexpr int kCloudBadLength = -58008;
constexpr int kCloudNoSuchPool = -58102;
constexpr int kCloudNotFound = -60000;

// Whether a host may refuse with this code.
bool IsCloudErrorCode(int iCode);

// Takes those codes and kCloudNotFound.
BOOL ReplyCloudError(CStorageRequest& request, int iCode);

}  // namespace NETQuarn
