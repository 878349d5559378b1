#pragma once

#include <cstdint>
#include <memory>

#include "runtime/RequestPool.h"

namespace Runtime {

// The back end's half of an asynchronous-IO queue: it carries out requests and hands the finished ones to the workers.
// Failures leave the system error. Not for other layers.
class CCompletionPort {
public:
    // Null on failure.
    static std::unique_ptr<CCompletionPort> Create(uint32_t dwWorkers);

    // Starts a request on the port that its socket is bound to. After true the record is the port's.
    static bool Start(IO_DATA_EX* pRequest);

    // For ZRT_CloseSocket: completes the socket's pending requests as aborted.
    static void Unbind(ZRT_SOCKET socket);

    virtual ~CCompletionPort() = default;

    virtual bool Bind(ZRT_SOCKET socket) = 0;

    // Waits for a finished request, which has dwError and dwDone set and becomes the caller's. Null tells a worker to
    // end.
    virtual IO_DATA_EX* Dequeue() = 0;

    // Ends every worker, after the requests that have finished. Must precede destruction.
    virtual void Stop() = 0;
};

}  // namespace Runtime
