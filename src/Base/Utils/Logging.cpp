#include "src/Base/Utils/Logging.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Module/Log/LogModule.h"

namespace Ostrel {

// Each of these first looks whether the line would be taken at all, which is cheaper than setting its arguments out;
// most lines are not.
void LogError(const char* pFormat, ...)
{
    if (!LogWants(kLogLevelError)) {
        return;
    }
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteLogStrV(kLogLevelError, pFormat, args);
    va_end(args);
}

void LogDebug(const char* pFormat, ...)
{
    if (!LogWants(kLogLevelDebug)) {
        return;
    }
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteLogStrV(kLogLevelDebug, pFormat, args);
    va_end(args);
}

void LogInfo(const char* pFormat, ...)
{
    if (!LogWants(kLogLevelInfo)) {
        return;
    }
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteLogStrV(kLogLevelInfo, pFormat, args);
    va_end(args);
}

void LogTagged(DWORD dwTag, const char* pFormat, ...)
{
    if (!GetCoreGlobalCtrl()->IsLogTagOn(dwTag) || !LogWants(kLogLevelDebug)) {
        return;
    }
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteModuleLogV(dwTag, pFormat, args);
    va_end(args);
}

void PrintLine(const char* pFormat, ...)
{
    const int iSavedErrno = errno;
    va_list args;
    va_start(args, pFormat);
    std::vprintf(pFormat, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
    errno = iSavedErrno;
}

BOOL Fail(DWORD dwError)
{
    CoreBase_SetLastError(dwError);
    return FALSE;
}

BOOL Fail(DWORD dwError, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteLogStrV(kLogLevelError, pFormat, args);
    va_end(args);
    return Fail(dwError);
}

int FailHandle(DWORD dwError)
{
    CoreBase_SetLastError(dwError);
    return SDK_INVALID_ID;
}

int FailHandle(DWORD dwError, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    LogModule_WriteLogStrV(kLogLevelError, pFormat, args);
    va_end(args);
    return FailHandle(dwError);
}

}  // namespace Ostrel
