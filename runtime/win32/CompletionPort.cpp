/*
 * Runs asynchronous socket requests over a Windows completion port. Bind ties a socket to the port
 * and marks it in g_socketStates, and Start refuses a socket without that mark. Workers loop on
 * Dequeue, which returns a finished request with its error and byte count, or null when the worker
 * should end. The system holds a pointer into the request meanwhile, so a started request and its
 * buffer must stay in place until Dequeue returns it. Unbind cancels what is pending and forgets
 * the socket.
 */
#include "runtime/CompletionPort.h"

#include "runtime/SocketApi.h"
#include "runtime/win32/SocketState.h"

// Builds on winsock2.h.
#include <mswsock.h>

namespace Runtime {
namespace {

// The request keeps plain bytes for the system's structure. Dequeue casts the pointer straight
// back to the request, so byOverlapped must also stay its first member.
static_assert(sizeof(OVERLAPPED) == sizeof(IO_DATA_EX::byOverlapped));

// No socket has this number.
constexpr ULONG_PTR kQuitKey = 0;

// A completion carries the file system's name for a failure; callers know Winsock's.
uint32_t ToSocketError(DWORD dwError)
{
    // Zero, which stands for success, takes the default branch and stays zero.
    switch (dwError) {
    case ERROR_NETNAME_DELETED:
        return ZRT_ECONNRESET;
    case ERROR_CONNECTION_ABORTED:
        return ZRT_ECONNABORTED;
    case ERROR_CONNECTION_REFUSED:
        return ZRT_ECONNREFUSED;
    case ERROR_SEM_TIMEOUT:
        return ZRT_ETIMEDOUT;
    case ERROR_MORE_DATA:
        return ZRT_EMSGSIZE;
    default:
        return dwError;
    }
}

OVERLAPPED* Overlapped(IO_DATA_EX& request)
{
    return reinterpret_cast<OVERLAPPED*>(request.byOverlapped);
}

bool BeginConnect(IO_DATA_EX& request)
{
    // ConnectEx has to be asked for at run time, through the socket that will use it. It also
    // needs a socket that is already bound to a local address, which is not done here.
    GUID extension = WSAID_CONNECTEX;
    LPFN_CONNECTEX fnConnectEx = nullptr;
    DWORD dwReturned = 0;
    if (WSAIoctl(request.socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &extension, sizeof extension, &fnConnectEx,
                 sizeof fnConnectEx, &dwReturned, nullptr, nullptr) != 0) {
        return false;
    }
    ZRT_NATIVE_ADDR_T native;
    const int32_t iLength = ZRT_AddrToNative(request.pAddr, &native);
    return fnConnectEx(request.socket, AsSockaddr(&native), iLength, nullptr, 0, nullptr, Overlapped(request));
}

// True when the request has completed at once; its completion is queued all the same.
bool Begin(IO_DATA_EX& request)
{
    if (request.op == ZRT_ASYNCIO_OP::Connect) {
        return BeginConnect(request);
    }
    // Winsock copies this descriptor before the call returns, so it may live on the stack; the
    // bytes it points to must last until completion.
    WSABUF buffer{request.dwLength, reinterpret_cast<char*>(request.pBuffer)};
    if (request.op == ZRT_ASYNCIO_OP::Send) {
        return WSASend(request.socket, &buffer, 1, nullptr, 0, Overlapped(request), nullptr) == 0;
    }
    DWORD dwFlags = 0;
    return WSARecv(request.socket, &buffer, 1, nullptr, &dwFlags, Overlapped(request), nullptr) == 0;
}

// Without this the socket knows no peer and cannot be shut down.
void FinishConnect(ZRT_SOCKET socket)
{
    const auto state = g_socketStates.Lock(socket);
    // Unbind may have erased the state since the connect completed, and the number may by now
    // belong to another socket.
    if (state && state->bBoundToPort) {
        setsockopt(socket, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0);
    }
}

class CSystemPort final : public CCompletionPort {
public:
    explicit CSystemPort(uint32_t dwWorkers)
        : m_hPort(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, dwWorkers)), m_dwWorkers(dwWorkers)
    {}

    ~CSystemPort() override
    {
        if (m_hPort) {
            CloseHandle(m_hPort);
        }
    }

    bool IsOpen() const { return m_hPort != nullptr; }
    bool Bind(ZRT_SOCKET socket) override;
    IO_DATA_EX* Dequeue() override;
    void Stop() override;

private:
    const HANDLE m_hPort;
    const uint32_t m_dwWorkers;
};

bool CSystemPort::Bind(ZRT_SOCKET socket)
{
    auto state = g_socketStates.Lock(socket);
    // The socket's number serves as the completion key, which is how Dequeue tells its packets
    // from the quit packet with key 0.
    if (!state.Ensure() || !CreateIoCompletionPort(HandleOf(socket), m_hPort, socket, 0)) {
        return false;
    }
    state->bBoundToPort = true;
    return true;
}

IO_DATA_EX* CSystemPort::Dequeue()
{
    for (;;) {
        DWORD dwBytes = 0;
        ULONG_PTR key = kQuitKey;
        OVERLAPPED* pOverlapped = nullptr;
        const BOOL bSucceeded = GetQueuedCompletionStatus(m_hPort, &dwBytes, &key, &pOverlapped, INFINITE);
        const DWORD dwError = bSucceeded ? 0 : GetLastError();
        // A request that failed also comes back with its pointer, so the pointer is tested before
        // the result. Null means a quit packet or a failure of the wait itself.
        if (auto* pRequest = reinterpret_cast<IO_DATA_EX*>(pOverlapped)) {
            pRequest->dwError = ToSocketError(dwError);
            pRequest->dwDone = dwBytes;
            if (bSucceeded && pRequest->op == ZRT_ASYNCIO_OP::Connect) {
                FinishConnect(pRequest->socket);
            }
            return pRequest;
        }
        if (bSucceeded && key == kQuitKey) {
            return nullptr;
        }
        ZRT_OutputDebug(
            "AysncIO_WorkRoutine_LocalGetQueuedCompletionStatus pIOData == NULL %d, errno = %d ,sockfd = %d",
            bSucceeded, static_cast<int>(dwError), static_cast<int>(key));
        // The port is gone, and waiting on it again would fail at once and spin for ever.
        if (dwError == ERROR_INVALID_HANDLE || dwError == ERROR_ABANDONED_WAIT_0) {
            return nullptr;
        }
    }
}

void CSystemPort::Stop()
{
    // Each quit packet is taken by one Dequeue and ends one worker, so four workers need four
    // packets.
    for (uint32_t i = 0; i < m_dwWorkers; ++i) {
        // It fails only when the system has no memory for the packet.
        if (!PostQueuedCompletionStatus(m_hPort, 1, kQuitKey, nullptr)) {
            ZRT_OutputDebug("ZRT_AsyncIO_DestroyQueueEx new IO_DATA_EX, EMERG!!!");
        }
    }
}

}  // namespace

std::unique_ptr<CCompletionPort> CCompletionPort::Create(uint32_t dwWorkers)
{
    auto pPort = std::make_unique<CSystemPort>(dwWorkers);
    return pPort->IsOpen() ? std::move(pPort) : nullptr;
}

bool CCompletionPort::Start(IO_DATA_EX* pRequest)
{
    // Under the lock, so that the request is either refused or there for Unbind to cancel.
    const auto state = g_socketStates.Lock(pRequest->socket);
    if (!state || !state->bBoundToPort) {
        SetLastError(ZRT_ENOTSOCK);
        return false;
    }
    // A pending request counts as started. After false no completion will arrive, so the request
    // still belongs to the caller.
    return Begin(*pRequest) || GetLastError() == WSA_IO_PENDING;
}

void CCompletionPort::Unbind(ZRT_SOCKET socket)
{
    auto state = g_socketStates.Lock(socket);
    // Closing alone would complete them with one of several errors.
    if (state && state->bBoundToPort) {
        CancelIoEx(HandleOf(socket), nullptr);
    }
    // With the state gone, Start refuses this number until Bind is called for it again.
    state.Erase();
}

}  // namespace Runtime
