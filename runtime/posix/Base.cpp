#include "runtime/Base.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string_view>

#include "runtime/OwnedFile.h"
#include "runtime/Platform.h"
#include "runtime/posix/System.h"

using namespace Runtime;

namespace {

constexpr uint64_t kDebuggerCheckPeriod = 1000;

constexpr struct {
    int iErrno;
    uint32_t dwError;
} kSocketErrors[] = {
    {EAGAIN, ZRT_EWOULDBLOCK},
    {EINPROGRESS, ZRT_EWOULDBLOCK},
    {ECONNRESET, ZRT_ECONNRESET},
    {EPIPE, ZRT_ECONNABORTED},
    {ECONNABORTED, ZRT_ECONNABORTED},
    {ETIMEDOUT, ZRT_ETIMEDOUT},
    {ECONNREFUSED, ZRT_ECONNREFUSED},
    {ECANCELED, ZRT_ERROR_OPERATION_ABORTED},
    {EINTR, kErrorInterrupted},
    {EINVAL, kErrorInvalidArgument},
    {EMFILE, 10024},
    {EALREADY, 10037},
    {EBADF, ZRT_ENOTSOCK},
    {ENOTSOCK, ZRT_ENOTSOCK},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, ZRT_EMSGSIZE},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {EOPNOTSUPP, 10045},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, ZRT_EADDRINUSE},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ENOBUFS, ZRT_ENOBUFS},
    {EISCONN, 10056},
    {ENOTCONN, ZRT_ENOTCONN},
    {ESHUTDOWN, 10058},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

// The same, found by number: the library asks for the last error around every callback. Every errno of the list has
// its place, so a number beyond them, such as one of Winsock's that was stored as it is, is not looked for.
constexpr int kErrnoLimit = 256;
constexpr auto kSocketErrorOf = [] {
    std::array<uint32_t, kErrnoLimit> table{};
    for (size_t i = std::size(kSocketErrors); i-- > 0;) {  // the first entry for a number wins
        table.at(kSocketErrors[i].iErrno) = kSocketErrors[i].dwError;
    }
    return table;
}();

// Returns how much of the buffer was filled.
uint32_t ReadStartOf(const char* pPath, void* pBuffer, uint32_t dwSize)
{
    const COwnedFile file(ZRT_OpenFile(pPath, ZRT_FILE_READ));
    uint32_t dwRead = 0;
    ZRT_ReadFile(file.Get(), pBuffer, dwSize, &dwRead);
    return dwRead;
}

bool HasTracer()
{
    constexpr std::string_view kField = "TracerPid:\t";
    char szStatus[512];
    const std::string_view status(szStatus, ReadStartOf("/proc/self/status", szStatus, sizeof szStatus));
    const size_t field = status.find(kField);
    return field != std::string_view::npos && status.substr(field + kField.size(), 1) != "0";
}

bool IsDebuggerAttached()
{
    static std::atomic<uint64_t> s_u64NextCheck{0};
    static std::atomic<bool> s_bAttached{false};
    const uint64_t u64Now = SystemTick64();
    if (u64Now >= s_u64NextCheck) {
        s_u64NextCheck = u64Now + kDebuggerCheckPeriod;
        s_bAttached = HasTracer();
    }
    return s_bAttached;
}

}  // namespace

uint32_t Runtime::ToSystemError(int iErrno)
{
    if (iErrno >= 0 && iErrno < kErrnoLimit) {
        const uint32_t dwError = kSocketErrorOf[iErrno];
        return dwError != 0 ? dwError : static_cast<uint32_t>(iErrno);
    }
    return static_cast<uint32_t>(iErrno);
}

void Runtime::WriteToDebugger(const char* pText)
{
    if (IsDebuggerAttached()) {
        const CSigPipeGuard guard;
        ZRT_WriteFile(STDERR_FILENO, pText, static_cast<uint32_t>(std::strlen(pText)), nullptr);
    }
}

uint32_t ZRT_GetSystemLastError()
{
    return ToSystemError(errno);
}

// Winsock's numbers lie above every errno, so they are stored as they are.
void ZRT_SetSystemLastError(uint32_t dwError)
{
    errno = static_cast<int>(dwError);
}

void Runtime::CallInForkedChild(void (*fnRoutine)())
{
    pthread_atfork(nullptr, nullptr, fnRoutine);
}

int32_t ZRT_RandBytes(void* pBuffer, uint32_t dwSize)
{
    auto* pBytes = static_cast<uint8_t*>(pBuffer);
    for (uint32_t dwDone = 0; dwDone < dwSize;) {
        const ssize_t got = RetryInterrupted([&] { return getrandom(pBytes + dwDone, dwSize - dwDone, 0); });
        if (got <= 0) {
            // Some sandboxes forbid the system call.
            return ReadStartOf("/dev/urandom", pBuffer, dwSize) == dwSize ? 0 : -1;
        }
        dwDone += static_cast<uint32_t>(got);
    }
    return 0;
}

int32_t ZRT_UuidCreate(ZRT_UUID_T* pUuid)
{
    if (!pUuid || ZRT_RandBytes(pUuid, sizeof *pUuid) != 0) {
        return -1;
    }
    pUuid->wData3 = (pUuid->wData3 & 0x0FFF) | 0x4000;
    pUuid->byData4[0] = (pUuid->byData4[0] & 0x3F) | 0x80;
    return 0;
}

uint32_t ZRT_GetProcessorCount()
{
    return static_cast<uint32_t>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

void ZRT_ReleaseFreeHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);  // also the free pages inside each thread arena, not only those at the top of the main one
#endif
}
