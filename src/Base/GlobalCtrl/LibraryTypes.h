#pragma once

#include "quarn/types.h"

namespace Ostrel {

// The libraries that the core loads at run time by path.
constexpr DWORD BASE_DLL_SSLEASY = 0;  // OpenSSL's SSL library
constexpr DWORD BASE_DLL_LIBEAY = 1;   // OpenSSL's crypto library
constexpr DWORD BASE_DLL_ICONV = 2;
constexpr DWORD BASE_DLL_ZLIB = 3;
constexpr DWORD BASE_DLL_QOS = 4;
constexpr DWORD kBaseDllCount = 5;

}  // namespace Ostrel
