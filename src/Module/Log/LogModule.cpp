#include "src/Module/Log/LogModule.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"
#include "src/Module/Log/LogService.h"

namespace Ostrel {
namespace {

constexpr size_t kShortTextSize = 1024;
constexpr size_t kLongTextSize = 2046;

enum class Overflow { Cut, Drop };

std::atomic<int> s_serviceHolders{0};

// The core's service's, which outlives it.
LOG_FILTER s_coreFilter;

struct Origin {
    const char* pFile;
    DWORD dwLine;
};

inline USER_LOG_CALLBACK UserLogCallback()
{
    const CORE_SETTINGS& settings = GetCoreGlobalCtrl()->Settings();
    return settings.bUserLogCallback.Get() ? settings.fnUserLogCallback.Get() : nullptr;
}

// Most lines are taken by no output: these reads keep them off the counter that every thread writes.
inline LOG_RESULT CheckWithoutService(DWORD dwLevel)
{
    return GetCoreGlobalCtrl()->GetLogService() ? s_coreFilter.Check(dwLevel) : kLogNoService;
}

template <size_t kTextSize>
ZRT_PRINTF_FORMAT(4, 0)
LOG_RESULT WriteFormatted(DWORD dwLevel, Origin origin, Overflow overflow, const char* pFormat, va_list args)
{
    const USER_LOG_CALLBACK fnUserLog = UserLogCallback();
    if (!fnUserLog) {
        if (const LOG_RESULT taken = CheckWithoutService(dwLevel); taken != kLogOk) {
            return taken;
        }
    }
    const CLogServiceRef service;
    const LOG_RESULT accepted = service ? service->CheckLevel(dwLevel) : kLogNoService;
    if (accepted != kLogOk && !fnUserLog) {
        return accepted;
    }

    const CSystemErrorKeeper keeper;
    char szText[kTextSize];
    const int iLength = pFormat ? std::vsnprintf(szText, sizeof(szText), pFormat, args) : -1;
    if (iLength < 0 || (overflow == Overflow::Drop && static_cast<size_t>(iLength) >= sizeof(szText))) {
        return kLogTextTooLong;
    }
    if (fnUserLog) {
        fnUserLog(dwLevel, origin.pFile, origin.dwLine, szText);
        return kLogOk;
    }
    return service->WriteLog(dwLevel, szText);
}

}  // namespace

// The first look keeps threads that log without pause from holding up the release for ever. The second counts: either
// the release sees this holder, or this holder sees that the service is gone.
CLogServiceRef::CLogServiceRef()
{
    if (!GetCoreGlobalCtrl()->GetLogService()) {
        return;
    }
    ++s_serviceHolders;
    m_pService = GetCoreGlobalCtrl()->GetLogService();
    if (!m_pService) {
        --s_serviceHolders;
    }
}

CLogServiceRef::~CLogServiceRef()
{
    if (m_pService) {
        --s_serviceHolders;
    }
}

// Declared in Logging.h for every layer, and kept here beside the filter that it reads.
bool LogWants(DWORD dwLevel)
{
    return UserLogCallback() || CheckWithoutService(dwLevel) == kLogOk;
}

void LogModule_WriteLogStrV(DWORD dwLevel, const char* pFormat, va_list args)
{
    WriteFormatted<kShortTextSize>(dwLevel, {__FILE__, __LINE__}, Overflow::Cut, pFormat, args);
}

void LogModule_WriteWholeLogStrV(DWORD dwLevel, const char* pFormat, va_list args)
{
    WriteFormatted<kShortTextSize>(dwLevel, {__FILE__, __LINE__}, Overflow::Drop, pFormat, args);
}

void LogModule_WriteModuleLogV(DWORD dwTag, const char* pFormat, va_list args)
{
    if (GetCoreGlobalCtrl()->IsLogTagOn(dwTag)) {
        LogModule_WriteLogStrV(kLogLevelDebug, pFormat, args);
    }
}

void LogModule_WriteLogStr(DWORD dwLevel, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteLogStrV(dwLevel, pFormat, args);
    va_end(args);
}

void LogModule_WriteModuleLog(DWORD dwTag, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteModuleLogV(dwTag, pFormat, args);
    va_end(args);
}

int LogModule_WriteLog(DWORD dwLevel, const char* pFile, DWORD dwLine, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    const LOG_RESULT result = WriteFormatted<kLongTextSize>(dwLevel, {pFile, dwLine}, Overflow::Drop, pFormat, args);
    va_end(args);
    return result;
}

CLogService* LogModule_CreateLogService()
{
    std::unique_ptr<CLogService> pService(new (std::nothrow) CLogService(&s_coreFilter));
    if (!pService || GetCoreGlobalCtrl()->RegisterLogService(pService.get()) < 0) {
        return nullptr;
    }
    return pService.release();
}

void LogModule_DestroyLogService(CLogService* pService)
{
    if (!pService) {
        Utils_Assert();
        return;
    }
    GetCoreGlobalCtrl()->UnregisterLogService(pService);
    while (s_serviceHolders != 0) {
        ZRT_Sleep(1);
    }
    delete pService;
}

}  // namespace Ostrel
