// The records of asynchronous requests, and where they come from. Not for other layers.
#pragma once

#include <cstdint>

#include "runtime/AsyncIO.h"

namespace Runtime {

enum class ZRT_ASYNCIO_OP : uint32_t { Send = 0, Receive = 1, Connect = 4 };

struct IO_DATA_EX {
    alignas(8) uint8_t byOverlapped[32];  // first, so that a Windows completion leads back to the record
    ZRT_ASYNCIO_OP op;
    ZRT_SOCKET socket;
    void* pUser;
    ZRT_ASYNCIO_CALLBACK fnCallback;
    const ZRT_ADDR_T* pAddr;  // of a connect; valid only while it is started
    uint8_t* pBuffer;
    uint32_t dwLength;
    uint32_t dwDone;
    uint32_t dwError;
    IO_DATA_EX* pNext;
};
static_assert(sizeof(IO_DATA_EX) == 96);

// Null when the pool is used up or, without a pool, memory is short. The record is not initialised.
IO_DATA_EX* TakeRequest();
void ReturnRequest(IO_DATA_EX* pRequest);

bool CreateRequestPool(uint32_t dwCount);

// A pool stays while records of it are in use: the system may still write to them.
void ReleaseRequestPool();

}  // namespace Runtime
