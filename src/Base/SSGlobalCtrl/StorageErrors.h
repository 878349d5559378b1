#pragma once

#include "quarn/qss.h"

namespace NETQuarn {

// The last-error codes that only the storage service sets.
constexpr DWORD kErrDatabaseKey = 1;
constexpr DWORD kErrDatabaseCannotKey = 255;
constexpr DWORD kErrKmsTokenReply = 3601;
constexpr DWORD kErrKmsUploadReply = 3602;
constexpr DWORD kErrPoolListReply = 3603;   // also: a download or delete could not be signed
constexpr DWORD kErrBestNodeReply = 3604;   // also: the reply to a signed upload is not JSON
constexpr DWORD kErrDownloadFailed = 3605;  // also: that reply has neither a URL nor an error code
constexpr DWORD kErrDeleteFailed = 3606;
constexpr DWORD kErrProtocolUnsafe = 3607;
constexpr DWORD kErrPictureInexisted = 3608;
constexpr DWORD kErrAuthorization = 3609;
constexpr DWORD kErrUploadRefused = 3610;
constexpr DWORD kErrUploadTooLarge = 3611;
constexpr DWORD kErrCentralDownloadFailed = 3612;
constexpr DWORD kErrNoDatabase = 8001;
constexpr DWORD kErrDatabaseInsert = 8002;
constexpr DWORD kErrDatabaseQuery = 8003;
constexpr DWORD kErrNoSuchObject = NET_VELK_DELETE_PIC_INEXISTED;

}  // namespace NETQuarn
