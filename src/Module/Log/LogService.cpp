#include "src/Module/Log/LogService.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "runtime/Clock.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {
namespace {

constexpr const char* kLevelNames[] = {"DISABLE", "ERR", "DBG", "INF"};
constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kMaxPrefixLength = 22;
constexpr size_t kHeaderSize = 2048;
constexpr DWORD kWriterStack = 0x40000;
constexpr DWORD kWriterIdleMs = 10;

int FormatStamp(char* pLine, size_t size, const char* pLevelName)
{
    ZRT_TIME_EXP_T now{};
    if (ZRT_ExpTimeFromTimeLocal(ZRT_TimeNow(), &now) != 0) {
        return std::snprintf(pLine, size, "[LocalTime out of range][%s] ", pLevelName);
    }
    return std::snprintf(pLine, size, "[%04u-%02u-%02u %02u:%02u:%02u.%03u][%s] ", now.year + 1900, now.mon + 1,
                         now.mday, now.hour, now.min, now.sec, now.usec / 1000, pLevelName);
}

void PrintText(const char* pText)
{
    std::fputs(pText, stdout);
}

}  // namespace

CLogService::CLogService(LOG_FILTER* pFilter) : m_filter(pFilter ? *pFilter : m_ownFilter)
{
    m_filter.Reset();
}

CLogService::~CLogService()
{
    const std::lock_guard lock(m_startLock);
    m_bClosing = true;
    StopWriteThread();
}

LOG_RESULT CLogService::CheckLevel(DWORD dwLevel) const
{
    return m_filter.Check(dwLevel);
}

LOG_RESULT CLogService::WriteLog(DWORD dwLevel, const char* pText)
{
    LOG_RESULT result = CheckLevel(dwLevel);
    if (result == kLogOk && !m_bStarted) {
        result = StartWriterForLine();
    }
    if (result != kLogOk) {
        return result;
    }

    char szLine[kLineSize];
    const int iStamp = FormatStamp(szLine, sizeof(szLine), kLevelNames[dwLevel]);
    if (iStamp < 0) {
        return kLogTextTooLong;
    }
    size_t length = static_cast<size_t>(iStamp);
    length += std::string_view(pText).copy(szLine + length, sizeof(szLine) - 1 - kLineEnd.size() - length);
    length += kLineEnd.copy(szLine + length, kLineEnd.size());
    return m_ring.Push({szLine, length});
}

LOG_RESULT CLogService::StartWriterForLine()
{
    // A stop may take as long as an archive does, and ends with the outputs off: there is nothing to wait for.
    if (m_bStopRequest) {
        return kLogWriterStopped;
    }
    const std::lock_guard lock(m_startLock);
    return AnyOutput() ? StartWriteThread() : kLogNoOutput;
}

LOG_RESULT CLogService::StartWriteThread()
{
    const std::lock_guard lock(m_startLock);
    if (m_bStarted) {
        return kLogOk;
    }
    if (m_bClosing) {
        return kLogWriterStopped;
    }
    if (!m_ring.Open() || !m_writer.Start([this] { WriteThread(); }, kWriterStack)) {
        m_ring.Free();
        return kLogNoResource;
    }
    m_bStarted = true;
    return kLogOk;
}

LOG_RESULT CLogService::StopWriteThread()
{
    const std::lock_guard lock(m_startLock);
    m_ring.Close();
    m_bStopRequest = true;
    m_bStarted = false;
    m_writer.Join();
    SwitchFileService(FALSE, nullptr, 0, TRUE);
    m_ring.Free();
    m_bStopRequest = false;
    return kLogOk;
}

void CLogService::WriteThread()
{
    char szLine[kLineSize];
    for (;;) {
        // Read first: a ring that is empty after the request has been closed, and stays empty.
        const bool bStop = m_bStopRequest;
        const std::string_view line = m_ring.Pop(szLine);
        if (!line.empty()) {
            Output(line);
        } else if (bStop) {
            return;
        } else {
            // The pause spares callers a wake-up for each line of a steady stream; the wait makes silence free.
            ZRT_Sleep(kWriterIdleMs);
            m_ring.WaitForLine();
        }
    }
}

void CLogService::Output(std::string_view line)
{
    try {
        if (m_filter.bStandardOutput) {
            OutputText(PrintText, m_bStandardHeaderPending, line.data());
        }
        if (m_filter.bDebugOutput) {
            OutputText(ZRT_OutputDebugString, m_bDebugHeaderPending, line.data());
        }
        WriteFile(line.data(), static_cast<DWORD>(line.size()));
    } catch (const std::bad_alloc&) {
        // This line is lost; the writer stays for the next.
    }
}

void CLogService::OutputText(void (*fnOutput)(const char*), bool& bHeaderPending, const char* pLine)
{
    if (std::exchange(bHeaderPending, false)) {
        std::unique_lock lock(m_fileLock);
        const std::string header = m_header;
        lock.unlock();
        fnOutput(header.c_str());
    }
    fnOutput(pLine);
}

BOOL CLogService::SetLogToFile(DWORD dwLevel, const char* pDirectory, BOOL bAutoDelete, DWORD dwPriority)
{
    if (dwLevel > kLogLevelInfo) {
        return Fail(kErrParameter);
    }
    const std::lock_guard lock(m_settingsLock);
    if (m_overridden) {
        return Fail(kErrLogSettingsLocked);
    }
    if (dwPriority < m_dwPriority) {
        return TRUE;
    }
    if (dwLevel != kLogLevelOff && !NormalizeDirectory(pDirectory)) {
        return Fail(kErrParameter);
    }
    m_dwPriority = dwPriority;

    if (dwLevel == kLogLevelOff) {
        // Held so that no line can restart the writer for the debugger output alone.
        const std::lock_guard startLock(m_startLock);
        StopWriteThread();
        m_filter.bDebugOutput = false;
    } else {
        m_filter.iLevel = static_cast<int>(dwLevel);
        SwitchFileService(TRUE, pDirectory, 0, bAutoDelete);
        m_filter.bDebugOutput = true;
    }
    CoreBase_SetLastError(kErrNone);
    return TRUE;
}

void CLogService::SetLogSwitch(BOOL bOn, int iLevel, const char* pDirectory, BOOL bAutoDelete)
{
    const std::lock_guard lock(m_settingsLock);
    if (!bOn) {
        const std::optional<Settings> saved = std::exchange(m_overridden, std::nullopt);
        if (!saved) {
            return;
        }
        if (saved->bFileOutput) {
            SwitchFileService(TRUE, saved->directory.c_str(), kDefaultFileSize, saved->bAutoDelete);
        } else {
            StopFileOutput();
        }
        m_filter.iLevel = saved->iLevel;
        return;
    }

    if (!m_overridden) {
        const std::lock_guard fileLock(m_fileLock);
        m_overridden = Settings{m_filter.iLevel, m_filter.bFileOutput, m_directory, m_bAutoDelete};
    }
    if (iLevel == kLogLevelOff) {
        StopFileOutput();
        return;
    }
    if (static_cast<DWORD>(iLevel) <= kLogLevelInfo) {
        m_filter.iLevel = iLevel;
    }
    SwitchFileService(TRUE, pDirectory, kDefaultFileSize, bAutoDelete);
}

void CLogService::StopFileOutput()
{
    if (m_filter.bDebugOutput || m_filter.bStandardOutput) {
        SwitchFileService(FALSE, nullptr, 0, TRUE);
    } else {
        StopWriteThread();
    }
}

void CLogService::SetLogFilePrefix(const char* pPrefix)
{
    if (!pPrefix) {
        Utils_Assert();
    } else if (std::strlen(pPrefix) <= kMaxPrefixLength) {
        const std::lock_guard lock(m_fileLock);
        m_prefix = std::string(pPrefix) + "SdkLog_";
    }
}

void CLogService::SetLogHeader(const char* pHeader)
{
    if (!pHeader) {
        Utils_Assert();
    } else if (std::strlen(pHeader) < kHeaderSize) {
        const std::lock_guard lock(m_fileLock);
        m_header = pHeader;
    }
}

}  // namespace Ostrel
