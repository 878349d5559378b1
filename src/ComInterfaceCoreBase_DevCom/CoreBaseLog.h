#pragma once

#include "quarn/types.h"
#include "runtime/Attributes.h"

// The facade's log calls. The library's own layers write their lines through src/Base/Utils/Logging.h.
namespace Ostrel {

// A text of more than 1023 characters is cut, except by CoreBase_WriteLogEx, which drops it.
void CoreBase_WriteLog(DWORD dwLevel, const char* pFormat, ...) ZRT_PRINTF_FORMAT(2, 3);
void CoreBase_WriteLogEx(DWORD dwLevel, const char* pFile, DWORD dwLine, const char* pFormat, ...)
    ZRT_PRINTF_FORMAT(4, 5);
void CoreBase_WriteModuleLog(DWORD dwTag, const char* pFormat, ...) ZRT_PRINTF_FORMAT(2, 3);

// The settings fail with 3 unless the core is running. CLogService describes them.
BOOL CoreBase_SetLogToFile(DWORD dwLevel, const char* pDirectory, BOOL bAutoDelete);
BOOL CoreBase_SetLogSwitch(BOOL bOn, DWORD dwLevel, const char* pDirectory, BOOL bAutoDelete);
BOOL CoreBase_SetLogFilePrefix(const char* pPrefix);

// The header becomes the core's version line followed by this text, unless the two are too long together.
void CoreBase_SetLogHeader(const char* pVersion);

}  // namespace Ostrel
