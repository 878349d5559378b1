#pragma once

#include "src/Module/ProtocolProc/StorageRequest.h"

// The error replies of the central-storage dialect.
namespace NETQuarn {

constexpr int kCentralBadParameters = 0x60000001;
constexpr int kCentralInternalError = 0x60009009;
constexpr int kCentralInvalidToken = 0x60009011;
constexpr int kCentralInvalidLength = 0x60009013;
constexpr int kCentralPoolNotExist = 0x60009015;
constexpr int kCentralNotFound = 0x6F000000;

// Whether a host may refuse with this code. The upper half of a pointer, which a host that names no code leaves in that
// field, is never one of them.
bool IsCentralErrorCode(int iCode);

BOOL ReplyCentralError(CStorageRequest& request, int iCode);

}  // namespace NETQuarn
