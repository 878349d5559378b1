#include "src/ComInterfaceCoreBase_DevCom/CoreBaseLog.h"

#include <cstdarg>
#include <new>
#include <string>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"
#include "src/Module/Log/LogService.h"

namespace Ostrel {
namespace {

constexpr DWORD kFacadePriority = 2;
constexpr size_t kHeaderLimit = 1024;

template <typename Setting>
BOOL ApplyLogSetting(Setting setting)
{
    if (!GetCoreGlobalCtrl()->IsInit()) {
        return FALSE;
    }
    const CLogServiceRef service;
    if (!service) {
        Utils_Assert();
        return Fail(kErrNotInitialised);
    }
    try {
        return setting(service);
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource);
    }
}

}  // namespace

void CoreBase_WriteLog(DWORD dwLevel, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteLogStrV(dwLevel, pFormat, args);
    va_end(args);
}

void CoreBase_WriteLogEx(DWORD dwLevel, const char* /*pFile*/, DWORD /*dwLine*/, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteWholeLogStrV(dwLevel, pFormat, args);
    va_end(args);
}

void CoreBase_WriteModuleLog(DWORD dwTag, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteModuleLogV(dwTag, pFormat, args);
    va_end(args);
}

BOOL CoreBase_SetLogToFile(DWORD dwLevel, const char* pDirectory, BOOL bAutoDelete)
{
    return ApplyLogSetting([&](const CLogServiceRef& service) {
        return service->SetLogToFile(dwLevel, pDirectory, bAutoDelete, kFacadePriority);
    });
}

BOOL CoreBase_SetLogSwitch(BOOL bOn, DWORD dwLevel, const char* pDirectory, BOOL bAutoDelete)
{
    return ApplyLogSetting([&](const CLogServiceRef& service) {
        service->SetLogSwitch(bOn, static_cast<int>(dwLevel), pDirectory, bAutoDelete);
        return TRUE;
    });
}

BOOL CoreBase_SetLogFilePrefix(const char* pPrefix)
{
    return ApplyLogSetting([&](const CLogServiceRef& service) {
        service->SetLogFilePrefix(pPrefix);
        return TRUE;
    });
}

void CoreBase_SetLogHeader(const char* pVersion)
{
    ApplyLogSetting([&](const CLogServiceRef& service) {
        const std::string coreVersion = Format("The COM:QECoreBase ver is %d.%d.%d.%d, %s. Async:%d.", 1, 0, 0, 2,
                                               "2019_07_24", GetCoreGlobalCtrl()->IsAsyncIO());
        const std::string header = Format("%s\r\n%s\r\n", coreVersion.c_str(), pVersion ? pVersion : "");
        if (header.size() < kHeaderLimit) {
            service->SetLogHeader(header.c_str());
        }
        return TRUE;
    });
}

}  // namespace Ostrel
