#pragma once

#include "quarn/types.h"

// Start, stop and settings of the HTTP library. These functions are internal to Quarn: they are not exported.

enum ENUM_NET_PELLAM_INIT_CFG_TYPE : DWORD {
    ENUM_NET_PELLAM_INIT_CFG_LIBEAY_PATH = 0,  // path of the crypto library, 1 to 228 characters
    ENUM_NET_PELLAM_INIT_CFG_SSLEAY_PATH = 1,  // path of the SSL library, likewise
    ENUM_NET_PELLAM_INIT_CFG_THREAD_POOL = 2,  // NET_PELLAM_THREAD_POOL_CFG
};

// A size outside 1..127 leaves that pool's size as it is, at first 128. Sizes count for pools that are made afterwards.
struct NET_PELLAM_THREAD_POOL_CFG {
    DWORD dwServerPoolSize;  // threads that destroy closed connections
    DWORD dwH2PoolSize;      // threads that release HTTP/2 client sessions
    BYTE byRes[64];
};
static_assert(sizeof(NET_PELLAM_THREAD_POOL_CFG) == 72);

extern "C" {

// Counted: the first Init starts the core, and the last Fini destroys every client, listener and connection. It waits
// for their callbacks, so a callback must not call it.
BOOL NET_PELLAM_Init();
BOOL NET_PELLAM_Fini();

DWORD NET_PELLAM_GetLastError();

BOOL NET_PELLAM_SetLogToFile(DWORD dwLogLevel, const char* pLogDir, BOOL bAutoDel);

// Works before NET_PELLAM_Init.
BOOL NET_PELLAM_SetSDKInitCfg(DWORD enumType, const void* pParam);

}  // extern "C"
