#pragma once

#include <atomic>
#include <cstdarg>

#include "quarn/types.h"
#include "runtime/Attributes.h"

// The flat entries of the core's log service. Any thread may write lines at any time, also while the core starts or
// stops. Writing changes neither the last error nor the system's error.
namespace Ostrel {

class CLogService;

// What writing a line, or a step of the service, came to.
enum LOG_RESULT : int {
    kLogOk = 0,
    kLogNoResource = -1,
    kLogWriterStopped = -2,
    kLogLevelFiltered = -3,
    kLogRingFull = -4,
    kLogNoOutput = -5,
    kLogNoService = -6,
    kLogBadDirectory = -6,
    kLogTextTooLong = -7,
    kLogFileFailed = -8,
    kLogArchiveFailed = -12,
};

// The level and the outputs that decide whether a service takes a line. The core's service keeps them where they
// outlive it, so that a caller can learn that no output takes its line without holding the service.
struct LOG_FILTER {
    static constexpr int kDefaultLevel = 3;

    std::atomic<int> iLevel{kDefaultLevel};
    std::atomic<bool> bStandardOutput{false};
    std::atomic<bool> bDebugOutput{false};
    std::atomic<bool> bFileOutput{false};

    bool AnyOutput() const { return bFileOutput || bDebugOutput || bStandardOutput; }

    // kLogOk, or why a line of that level is refused.
    LOG_RESULT Check(DWORD dwLevel) const
    {
        if (dwLevel > static_cast<DWORD>(iLevel.load())) {
            return kLogLevelFiltered;
        }
        return AnyOutput() ? kLogOk : kLogNoOutput;
    }

    void Reset()
    {
        iLevel = kDefaultLevel;
        bStandardOutput = bDebugOutput = bFileOutput = false;
    }
};

// These cut a text at 1023 characters. A tagged line is written at debug level, and only while its tag is on.
void LogModule_WriteLogStr(DWORD dwLevel, const char* pFormat, ...) ZRT_PRINTF_FORMAT(2, 3);
void LogModule_WriteModuleLog(DWORD dwTag, const char* pFormat, ...) ZRT_PRINTF_FORMAT(2, 3);

// Drops a text of more than 2045 characters. Returns a LOG_RESULT. The source file and line reach only the user log
// callback of the core's settings, which takes the service's place while it is switched on.
int LogModule_WriteLog(DWORD dwLevel, const char* pFile, DWORD dwLine, const char* pFormat, ...)
    ZRT_PRINTF_FORMAT(4, 5);

// The same for functions that take a format themselves. The last one drops a text that the first would cut.
void LogModule_WriteLogStrV(DWORD dwLevel, const char* pFormat, va_list args) ZRT_PRINTF_FORMAT(2, 0);
void LogModule_WriteModuleLogV(DWORD dwTag, const char* pFormat, va_list args) ZRT_PRINTF_FORMAT(2, 0);
void LogModule_WriteWholeLogStrV(DWORD dwLevel, const char* pFormat, va_list args) ZRT_PRINTF_FORMAT(2, 0);

// Makes a service and enters it in the core's registry; null when either fails.
CLogService* LogModule_CreateLogService();

// Writes the lines that are still queued and deletes the service. The core must have stopped handing it out: this
// waits for the threads that still hold it.
void LogModule_DestroyLogService(CLogService* pService);

// Holds the core's log service for a scope, so that the core's release cannot delete it meanwhile. Empty while the core
// has none.
class CLogServiceRef {
public:
    CLogServiceRef();
    CLogServiceRef(const CLogServiceRef&) = delete;
    CLogServiceRef& operator=(const CLogServiceRef&) = delete;
    ~CLogServiceRef();

    explicit operator bool() const { return m_pService != nullptr; }
    CLogService* operator->() const { return m_pService; }

private:
    CLogService* m_pService = nullptr;
};

}  // namespace Ostrel
