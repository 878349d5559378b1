#pragma once

#include "quarn/types.h"

namespace Ostrel {

// The last-error codes that the layers share. One numbering serves the whole library; a layer keeps the codes that
// only it sets in a header of its own.
constexpr DWORD kErrNone = 0;
constexpr DWORD kErrNotInitialised = 3;
constexpr DWORD kErrConnect = 7;
constexpr DWORD kErrSend = 8;
constexpr DWORD kErrRecv = 9;
constexpr DWORD kErrRecvTimeout = 10;
constexpr DWORD kErrBadData = 11;
constexpr DWORD kErrWrongState = 12;  // also: no such object
constexpr DWORD kErrParameter = 17;
constexpr DWORD kErrFileOpen = 35;
constexpr DWORD kErrFileSize = 39;
constexpr DWORD kErrCaDirectory = 40;
constexpr DWORD kErrResource = 41;
constexpr DWORD kErrBufferTooSmall = 43;
constexpr DWORD kErrCreateSocket = 44;
constexpr DWORD kErrTableFull = 46;
constexpr DWORD kErrLocalAddresses = 53;
constexpr DWORD kErrJoinMulticast = 70;
constexpr DWORD kErrBind = 72;
constexpr DWORD kErrSocketClosed = 73;
constexpr DWORD kErrListen = 75;
constexpr DWORD kErrLogSettingsLocked = 103;
constexpr DWORD kErrNoFreePort = 104;
constexpr DWORD kErrCertificate = 147;
constexpr DWORD kErrLoadCryptoLibrary = 156;
constexpr DWORD kErrLoadSslLibrary = 157;
constexpr DWORD kErrTlsHandshake = 159;
constexpr DWORD kErrLoadZlib = 161;
constexpr DWORD kErrMultiplexListFull = 187;

}  // namespace Ostrel
