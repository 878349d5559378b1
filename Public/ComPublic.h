#pragma once

#include <cstddef>
#include <string>

#include "quarn/types.h"

// What the two servers' global controllers share: the version, the table of library paths, the directory of the library
// itself and the log-switch file. Any thread may call these, whether or not the core is running.
namespace Ostrel {

// One byte for each of the four numbers, from the high byte down, and the same as the line that heads every log.
constexpr DWORD kLibraryVersion = 0x0205012D;
std::string LibraryVersionText();

// The slots of the library-path table. Slots 0 to 7 are reserved.
constexpr int kLibTagIconv = 8;
constexpr int kLibTagSsl = 9;
constexpr int kLibTagCrypto = 10;
constexpr int kLibTagZlib = 11;
constexpr int kLibTagSqlite = 12;
constexpr int kLibTagQos = 13;
constexpr int kLibTagCount = 14;

// The size of a buffer that receives a path of the table: 260 characters and the terminator.
constexpr size_t kLibPathSize = 261;

// Gives the empty slots their defaults and hands the core the paths of the libraries that it loads.
void InitLibPathTable();
void ClearLibPathTable();

// A tag outside the table or a null text fails with 17. Setting a slot cuts the text at 260 characters and does not
// inform the core.
BOOL COM_PUB_GetDllLoadPath(int enumLibTag, char* pPath);
BOOL COM_PUB_SetDllLoadPath(int enumLibTag, const char* pPath);

// The component directory, into a buffer of kLibPathSize.
BOOL COM_PUB_GetYOLComPath(char* pPath);

// The directory, with its final '/', of the module that holds the address.
BOOL COM_PUB_GetSDKPath(const void* pApiName, char* pSDKPath, DWORD dwSDKPathSize);

// The modules that have an element in the log-switch file.
constexpr DWORD kLogModuleCms = 0;
constexpr DWORD kLogModuleStream = 1;
constexpr DWORD kLogModuleAlarm = 2;
constexpr DWORD kLogModuleStorage = 3;

struct LOG_SWITCH_INFO {
    int nLogLevel;  // 1 to 3
    char szLogDirectory[260];
    BOOL bAutoDelete;
};

// Reads the module's settings from "./VAVIREREZ_Log_Switch.xml" and applies its tag list to the core. FALSE when the
// file is missing or one of the three settings is not valid.
BOOL COM_PUB_CheckLogSwitchFile(DWORD dwModule, LOG_SWITCH_INFO* pLogSwitchInfo);

}  // namespace Ostrel
