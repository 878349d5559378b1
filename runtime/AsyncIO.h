// Asynchronous socket IO: a completion port on Windows, the same contract over epoll on Linux.
//
// A start function that returns 0 is followed by exactly one callback, on a worker of the queue and never from inside
// the call; after -1 none comes. The buffer must stay valid until then. Callbacks run without a lock, may block and may
// start requests or close the socket; several may run at once, even for one socket. A receive callback must not wait
// for the completion of the next receive on its socket.
#pragma once

#include <cstdint>

#include "runtime/Socket.h"

// dwError is 0 or a system error, and then u64Bytes is 0. ZRT_CloseSocket completes pending requests with
// ZRT_ERROR_OPERATION_ABORTED.
using ZRT_ASYNCIO_CALLBACK = void (*)(uint32_t dwError, uint64_t u64Bytes, void* pUser);

// A queue with two workers for each processor and two more, or with iWorkers (0 to 1024). Null on failure.
ZRT_HANDLE ZRT_AsyncIO_CreateQueueEx2();
ZRT_HANDLE ZRT_AsyncIO_CreateQueueEx_New(int32_t iWorkers);

// Returns 1, or -1 for a handle that is no queue. Close the bound sockets first: completions that are due are still
// delivered. A worker that stays in a callback for 3 s is left behind and ends when that returns.
int32_t ZRT_AsyncIO_DestroyQueueEx(ZRT_HANDLE hQueue);

// From now until the last ZRT_Fini request records come from one block of at least 100000, and a start fails while all
// are in use.
int32_t ZRT_AsyncIO_UsePreMemEx(uint32_t dwCount, int32_t bRing);
int32_t ZRT_AsyncIO_UsePreMem(int32_t iCount);

// Makes the socket non-blocking. It stays bound until ZRT_CloseSocket, and cannot be bound again.
int32_t ZRT_AsyncIO_BindIOHandleToQueueEx(ZRT_SOCKET socket, ZRT_HANDLE hQueue);

// Completes when the system has taken the whole buffer. The sends of a socket go out in the order of their starts.
int32_t ZRT_AsyncIO_SendEx(ZRT_SOCKET socket, const void* pBuffer, uint32_t dwLength, void* pUser,
                           ZRT_ASYNCIO_CALLBACK fnCallback);

// Completes with whatever has arrived; 0 bytes and no error is the peer's orderly close.
int32_t ZRT_AsyncIO_RecvEx(ZRT_SOCKET socket, void* pBuffer, uint32_t dwLength, void* pUser,
                           ZRT_ASYNCIO_CALLBACK fnCallback);

// The socket must be bound to a local address and to a queue. The send buffer is not sent.
int32_t ZRT_AsyncIO_ConnectEx(ZRT_SOCKET socket, const ZRT_ADDR_T* pAddr, const void* pSendBuffer,
                              uint32_t dwSendLength, void* pUser, ZRT_ASYNCIO_CALLBACK fnCallback);
