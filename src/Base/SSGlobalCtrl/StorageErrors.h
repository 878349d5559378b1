#pragma once

#include "quarn/qss.h"

namespace NETQuarn {

// The last-error codes that only the storage service sets.
constexpr DWORD kErrDatabaseKey = 1;
constexpr DWORD kErrDatabaseCannotKey = 255;
constexpr DWORD kErrDownloadFailed = 3605;
constexpr DWORD kErrDeleteFailed = 3606;
constexpr DWORD kErrNoDatabase = 8001;
constexpr DWORD kErrDatabaseInsert = 8002;
constexpr DWORD kErrDatabaseQuery = 8003;
constexpr DWORD kErrNoSuchObject = NET_VELK_DELETE_PIC_INEXISTED;

}  // namespace NETQuarn
