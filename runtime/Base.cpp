#include "runtime/Base.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "runtime/Platform.h"
#include "runtime/RandomStock.h"
#include "runtime/RequestPool.h"
#include "runtime/Thread.h"

using namespace Runtime;

namespace {

constexpr int kMaxDebugText = 5118;

CStaticMutex s_initLock;
uint32_t s_dwInitCount = 0;  // guarded by s_initLock
std::atomic<uint32_t> s_dwErrorSlot{ZRT_INVALID_TLS};
std::atomic<ZRT_DEBUG_SINK> s_fnDebugSink{nullptr};

bool Start()
{
    if (!StartSockets()) {
        return false;
    }
    s_dwErrorSlot = ZRT_ThreadTls_Create();
    if (s_dwErrorSlot == ZRT_INVALID_TLS) {
        const CSystemErrorKeeper keeper;
        StopSockets();
        return false;
    }
    LoadAdapterLibrary();
    return true;
}

void Stop()
{
    StopSockets();
    ZRT_ThreadTls_Destroy(s_dwErrorSlot.exchange(ZRT_INVALID_TLS));
    UnloadAdapterLibrary();
    ReleaseRequestPool();
}

}  // namespace

int32_t ZRT_Init()
{
    const std::lock_guard lock(s_initLock);
    if (s_dwInitCount == 0 && !Start()) {
        return -1;
    }
    ++s_dwInitCount;
    return 0;
}

int32_t ZRT_Fini()
{
    const std::lock_guard lock(s_initLock);
    if (s_dwInitCount != 0 && --s_dwInitCount == 0) {
        Stop();
    }
    return 0;
}

uint32_t ZRT_GetLastError()
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ZRT_ThreadTls_GetValue(s_dwErrorSlot)));
}

uint32_t ZRT_Rand()
{
    uint32_t dwValue = 0;
    if (ZRT_RandBytesBatched(&dwValue, sizeof dwValue) == 0) {
        return dwValue;
    }
    // There is no way to report it; at least the values, which end up in file tokens, do not repeat.
    static std::atomic<uint32_t> s_dwFailures{0};
    ZRT_OutputDebug("ZRT_Rand, ZRT_RandBytes Failed, syserror[%u]", ZRT_GetSystemLastError());
    return ++s_dwFailures * 0x9E3779B1u;
}

int32_t ZRT_RandBytesBatched(void* pBuffer, uint32_t dwSize)
{
    return CRandomStock::OfThisThread().Take(pBuffer, dwSize);
}

void ZRT_OutputDebug(const char* pFormat, ...)
{
    const CSystemErrorKeeper keeper;
    char szText[kMaxDebugText + 2];
    va_list arguments;
    va_start(arguments, pFormat);
    const int iLength = std::vsnprintf(szText, kMaxDebugText + 1, pFormat, arguments);
    va_end(arguments);
    if (iLength < 0 || iLength > kMaxDebugText) {
        ZRT_OutputDebugString("ZRT_OutputDebug error,input parameter is too long!!!");
        return;
    }
    szText[iLength] = '\n';
    szText[iLength + 1] = '\0';
    ZRT_OutputDebugString(szText);
}

void ZRT_OutputDebugString(const char* pText)
{
    if (!pText) {
        return;
    }
    const CSystemErrorKeeper keeper;
    const ZRT_DEBUG_SINK fnSink = s_fnDebugSink;
    (fnSink ? fnSink : WriteToDebugger)(pText);
}

void ZRT_SetDebugSink(ZRT_DEBUG_SINK fnSink)
{
    s_fnDebugSink = fnSink;
}
