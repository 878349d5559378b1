#include "Public/ComPublic.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>

#include "runtime/Module.h"
#include "runtime/OwnedFile.h"
#include "runtime/Strings.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Depend/XMLBase/XmlCoreBase.h"

namespace Ostrel {
namespace {

constexpr char kComponentDirectory[] = "./QEYolSDKCom/";
constexpr int kLibTagComponent = 2;  // the one reserved library that lives in the component directory
constexpr int kNotLoadedByCore = -1;

const struct {
    const char* pDefaultName;
    int iCoreType;
} kLibraries[kLibTagCount] = {
    {"QEReserved0.dll", kNotLoadedByCore},
    {"QEReserved1.dll", kNotLoadedByCore},
    {"QEReserved2.dll", kNotLoadedByCore},
    {"QEReserved3.dll", kNotLoadedByCore},
    {"QEReserved4.dll", kNotLoadedByCore},
    {"QEReserved5.dll", kNotLoadedByCore},
    {"QEReserved6.dll", kNotLoadedByCore},
    {"QEReserved7.dll", kNotLoadedByCore},
    {"libiconv2.dll", BASE_DLL_ICONV},
    {ZRT_DEFAULT_SSL_LIBRARY, BASE_DLL_SSLEASY},
    {ZRT_DEFAULT_CRYPTO_LIBRARY, BASE_DLL_LIBEAY},
    {ZRT_DEFAULT_ZLIB_LIBRARY, BASE_DLL_ZLIB},
    {ZRT_DEFAULT_SQLITE_LIBRARY, kNotLoadedByCore},
    {"DQXos.dll", BASE_DLL_QOS},
};

std::mutex s_libPathLock;
char s_szLibPaths[kLibTagCount][kLibPathSize];

bool IsLibTag(int enumLibTag)
{
    return enumLibTag >= 0 && enumLibTag < kLibTagCount;
}

constexpr char kLogSwitchFile[] = "./VAVIREREZ_Log_Switch.xml";
constexpr DWORD kLogSwitchFileSize = 2048;
constexpr const char* kLogModuleElements[] = {"CMSLog", "StreamLog", "AlarmLog", "SSLog"};

// Each stands for the tags that follow it.
constexpr DWORD kLogTagGroups[] = {1002, 1007};
constexpr DWORD kLogTagsPerGroup = 3;

// The text of the next element of that name; null when there is none.
const char* FindText(CXmlBase& xml, const char* pName)
{
    return xml.FindElem(pName) ? xml.GetData() : nullptr;
}

bool ReadLogSettings(CXmlBase& xml, LOG_SWITCH_INFO& info)
{
    char szValue[32];
    const char* pText = FindText(xml, "logLevel");
    if (!pText || *pText == '\0') {
        LogError("VAVIREREZ_Log_Switch.xml No logLevel");
        return false;
    }
    CopyText(szValue, pText);
    const DWORD dwLevel = static_cast<DWORD>(ZRT_Atoi32(szValue));
    if (dwLevel < kLogLevelError || dwLevel > kLogLevelInfo) {
        LogError("VAVIREREZ_Log_Switch.xml Invalid nLogLevel");
        return false;
    }
    info.nLogLevel = static_cast<int>(dwLevel);

    pText = FindText(xml, "logDirectory");
    if (!pText) {
        LogError("VAVIREREZ_Log_Switch.xml No logDirectory");
        return false;
    }
    if (*pText == '\0') {
        return false;
    }
    CopyText(info.szLogDirectory, pText);

    pText = FindText(xml, "autoDelete");
    if (!pText) {
        LogError("VAVIREREZ_Log_Switch.xml No autoDelete");
        return false;
    }
    CopyText(szValue, pText);
    info.bAutoDelete = EqualsNoCase(szValue, "true");
    if (!info.bAutoDelete && !EqualsNoCase(szValue, "false")) {
        LogError("VAVIREREZ_Log_Switch.xml Invalid autoDelete[%s]", szValue);
        return false;
    }
    return true;
}

void AddLogTagOrGroup(DWORD dwTag)
{
    if (std::find(std::begin(kLogTagGroups), std::end(kLogTagGroups), dwTag) == std::end(kLogTagGroups)) {
        CoreBase_AddLogTag(dwTag);
        return;
    }
    for (DWORD dwMember = 1; dwMember <= kLogTagsPerGroup; ++dwMember) {
        CoreBase_AddLogTag(dwTag + dwMember);
    }
}

// A list only adds tags. They go when the list does.
void ApplyLogTags(CXmlBase& xml)
{
    if (!xml.FindElem("logTagList") || !xml.IntoElem()) {
        CoreBase_ClearLogTag();
        return;
    }
    for (bool bMore = xml.FindElem("logTag"); bMore; bMore = xml.NextSibling()) {
        AddLogTagOrGroup(static_cast<DWORD>(ZRT_Atoi32(xml.GetData())));
    }
}

BOOL ParseLogSwitch(const char* pText, const char* pModuleElement, LOG_SWITCH_INFO& info)
{
    CXmlBase xml;
    if (!xml.Parse(pText)) {
        LogError("Parse VAVIREREZ_Log_Switch.xml Failed");
        return FALSE;
    }
    if (!xml.FindElem("SdkLocal") || !xml.IntoElem()) {
        LogError("VAVIREREZ_Log_Switch.xml No SdkLocal");
        return FALSE;
    }
    if (!xml.FindElem(pModuleElement) || !xml.IntoElem()) {
        LogError("VAVIREREZ_Log_Switch.xml No SdkLog");
        return FALSE;
    }
    if (!ReadLogSettings(xml, info)) {
        return FALSE;
    }
    ApplyLogTags(xml);
    return TRUE;
}

}  // namespace

std::string LibraryVersionText()
{
    return Format("version:QEVORNSS version is %d.%d.%d.%d, %s.", kLibraryVersion >> 24, kLibraryVersion >> 16 & 0xFF,
                  kLibraryVersion >> 8 & 0xFF, kLibraryVersion & 0xFF, "2025_06_07");
}

void InitLibPathTable()
{
    char szComponents[kLibPathSize];
    COM_PUB_GetYOLComPath(szComponents);

    const std::lock_guard lock(s_libPathLock);
    for (int iTag = 0; iTag < kLibTagCount; ++iTag) {
        auto& szPath = s_szLibPaths[iTag];
        if (iTag < kLibTagIconv || szPath[0] == '\0') {
            const bool bComponent = iTag == kLibTagComponent || iTag == kLibTagIconv;
            CopyText(szPath, bComponent ? szComponents : "");
            const size_t length = std::strlen(szPath);
            CopyText(szPath + length, kLibPathSize - length, kLibraries[iTag].pDefaultName);
        }
        // Also a path that the host set: the core's last Fini has reset the core's copy.
        if (kLibraries[iTag].iCoreType != kNotLoadedByCore) {
            CoreBase_SetDllPath(static_cast<DWORD>(kLibraries[iTag].iCoreType), szPath);
        }
    }
}

void ClearLibPathTable()
{
    const std::lock_guard lock(s_libPathLock);
    std::memset(s_szLibPaths, 0, sizeof(s_szLibPaths));
}

BOOL COM_PUB_GetDllLoadPath(int enumLibTag, char* pPath)
{
    if (!IsLibTag(enumLibTag) || !pPath) {
        return Fail(kErrParameter, "COM_PUB_GetDllLoadPath, Invalid enumLibTag[%d], pPath[0x%X]", enumLibTag,
                    LogPtr(pPath));
    }
    const std::lock_guard lock(s_libPathLock);
    CopyText(pPath, kLibPathSize, s_szLibPaths[enumLibTag]);
    return TRUE;
}

BOOL COM_PUB_SetDllLoadPath(int enumLibTag, const char* pPath)
{
    if (!IsLibTag(enumLibTag) || !pPath) {
        return Fail(kErrParameter, "COM_PUB_SetDllLoadPath, Invalid enumLibTag[%d], pPath[0x%X]", enumLibTag,
                    LogPtr(pPath));
    }
    const std::lock_guard lock(s_libPathLock);
    CopyText(s_szLibPaths[enumLibTag], FieldText(pPath, kLibPathSize - 1));
    return TRUE;
}

BOOL COM_PUB_GetYOLComPath(char* pPath)
{
    if (!pPath) {
        LogError("COM_PUB_GetYOLComPath, NULL == pPath");
        CoreBase_Assert();
        return FALSE;
    }
    // Nothing sets the component directory, so it is always the default.
    LogError("COM_PUB_GetYOLComPath, Invalid szYOLComPath");
    CopyText(pPath, kLibPathSize, kComponentDirectory);
    LogDebug("COM_PUB_GetYOLComPath, Path[%s]", pPath);
    return TRUE;
}

BOOL COM_PUB_GetSDKPath(const void* pApiName, char* pSDKPath, DWORD dwSDKPathSize)
{
    if (!pApiName || !pSDKPath || dwSDKPathSize == 0) {
        LogError("COM_PUB_GetSDKPath, Invalid Param, pApiName[0x%X], pSDKPath[0x%X], dwSDKPathSize[%d]",
                 LogPtr(pApiName), LogPtr(pSDKPath), dwSDKPathSize);
        return FALSE;
    }
    const ZRT_HANDLE hModule = ZRT_GetModuleOfAddress(pApiName);
    if (!hModule) {
        LogError("COM_PUB_GetSDKPath, Windows VirtualQuery Failed, pApiName[0x%X], syserror[%d]", LogPtr(pApiName),
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    char szTmpPath[kLibPathSize] = {};
    if (ZRT_GetModulePath(hModule, szTmpPath, sizeof(szTmpPath)) != 0) {
        LogError("COM_PUB_GetSDKPath, Windows GetModuleFileNameA Failed, pApiName[0x%X], syserror[%d]",
                 LogPtr(pApiName), ZRT_GetSystemLastError());
        return FALSE;
    }
    LogDebug("COM_PUB_GetSDKPath, pApiName[0x%X], szTmpPath[%s] ", LogPtr(pApiName), szTmpPath);
    if (!CoreBase_ReplaceBlackSlash(szTmpPath, sizeof(szTmpPath), FALSE)) {
        LogError("COM_PUB_GetSDKPath, CoreBase_ReplaceBlackSlash Failed, szTmpPath[%s]", szTmpPath);
        return FALSE;
    }

    std::string_view directory = szTmpPath;
    if (const size_t slash = directory.rfind('/'); slash != std::string_view::npos) {
        directory = directory.substr(0, slash + 1);
    }
    const DWORD dwCopyLen = static_cast<DWORD>(directory.size()) + 1;
    if (dwSDKPathSize < dwCopyLen) {
        LogError("COM_PUB_GetSDKPath, dwSDKPathSize[%d] < dwCopyLen[%d]", dwSDKPathSize, dwCopyLen);
        return FALSE;
    }
    CopyText(pSDKPath, dwSDKPathSize, directory);
    LogDebug("COM_PUB_GetSDKPath SUCC, dll/so Path[%s]", pSDKPath);
    return TRUE;
}

BOOL COM_PUB_CheckLogSwitchFile(DWORD dwModule, LOG_SWITCH_INFO* pLogSwitchInfo)
{
    if (!pLogSwitchInfo) {
        LogError("COM_PUB_CheckLogSwitchFile, pLogSwitchInfo == NULL");
        return FALSE;
    }
    if (dwModule >= std::size(kLogModuleElements)) {
        LogError("COM_PUB_CheckLogSwitchFile, Invalid dwModule[%d]", dwModule);
        return FALSE;
    }
    *pLogSwitchInfo = {};

    const COwnedFile file(ZRT_OpenFile(kLogSwitchFile, ZRT_FILE_READ));
    char szText[kLogSwitchFileSize + 1] = {};
    if (!file || ZRT_ReadFile(file.Get(), szText, kLogSwitchFileSize, nullptr) != 0) {
        return FALSE;
    }
    return ParseLogSwitch(szText, kLogModuleElements[dwModule], *pLogSwitchInfo);
}

}  // namespace Ostrel
