/*
 * Carries out file and directory calls through the ANSI functions of Win32. Opening a file
 * translates the portable flag and mode bits into the arguments of CreateFileA, and the other file
 * calls cast the ZRT_FILE back to the system's handle. A directory handle points to a DIRECTORY,
 * which already holds one entry after opening, so ZRT_ReadDir hands that out before it asks for
 * the next. ZRT_CloseDir must end each successful ZRT_OpenDir, as it closes the search and frees
 * the object.
 */
#include "runtime/File.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "runtime/Platform.h"
#include "runtime/Strings.h"
#include "runtime/win32/System.h"

// Builds on windows.h.
#include <aclapi.h>

using namespace Runtime;

const char ZRT_PATH_SEPARATOR = '\\';
const char ZRT_DEFAULT_LOG_DIR[] = "c:/sdklog/";

namespace {

// ZRT_FileSeek passes dwWhence on untranslated, which works only while these values agree.
static_assert(ZRT_SEEK_SET == FILE_BEGIN && ZRT_SEEK_CUR == FILE_CURRENT && ZRT_SEEK_END == FILE_END);

struct DIRECTORY {
    HANDLE hFind;
    WIN32_FIND_DATAA found;
    bool bUnread;  // the entry that opening has fetched
};

HANDLE Native(ZRT_FILE hFile)
{
    return reinterpret_cast<HANDLE>(hFile);
}

DWORD IfSet(uint32_t dwBits, uint32_t dwBit, DWORD dwResult)
{
    return dwBits & dwBit ? dwResult : 0;
}

DWORD Access(uint32_t dwFlags)
{
    return IfSet(dwFlags, ZRT_FILE_READ, GENERIC_READ) | IfSet(dwFlags, ZRT_FILE_WRITE, GENERIC_WRITE) |
           IfSet(dwFlags, ZRT_FILE_EXCLUSIVE, GENERIC_EXECUTE);
}

// Creating alone keeps the contents of an existing file, creating with truncation empties it, and
// creating exclusively fails if it exists, whatever the truncate bit says. Truncation without
// creation needs an existing file, and Windows also demands write access for it.
DWORD Disposition(uint32_t dwFlags)
{
    if (!(dwFlags & ZRT_FILE_CREATE)) {
        return dwFlags & ZRT_FILE_TRUNCATE ? TRUNCATE_EXISTING : OPEN_EXISTING;
    }
    if (dwFlags & ZRT_FILE_EXCLUSIVE) {
        return CREATE_NEW;
    }
    return dwFlags & ZRT_FILE_TRUNCATE ? CREATE_ALWAYS : OPEN_ALWAYS;
}

// With ZRT_FILE_UNBUFFERED, Windows requires offsets, sizes and buffer addresses that are aligned
// to the sector.
DWORD Attributes(uint32_t dwFlags, uint32_t dwMode)
{
    return FILE_ATTRIBUTE_NORMAL | IfSet(dwMode, ZRT_MODE_READ_ONLY, FILE_ATTRIBUTE_READONLY) |
           IfSet(dwMode, ZRT_MODE_HIDDEN, FILE_ATTRIBUTE_HIDDEN) |
           IfSet(dwMode, ZRT_MODE_SYSTEM, FILE_ATTRIBUTE_SYSTEM) |
           IfSet(dwMode, ZRT_MODE_DELETE_ON_CLOSE, FILE_FLAG_DELETE_ON_CLOSE) |
           IfSet(dwFlags, ZRT_FILE_UNBUFFERED, FILE_FLAG_NO_BUFFERING);
}

// A failed transfer reports zero bytes, even if the system moved some of them.
int32_t ReportTransfer(bool bSucceeded, DWORD dwCount, uint32_t* pDone)
{
    if (pDone) {
        *pDone = bSucceeded ? dwCount : 0;
    }
    return ResultOf(bSucceeded);
}

// The system's two records, and ours, name these fields alike.
template <typename Source, typename Record>
void FillCommon(const Source& source, Record& out)
{
    out.dwProtection = source.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? ZRT_MODE_READ_ONLY : ZRT_MODE_READ_WRITE;
    out.dwProtection |= IfSet(source.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN, ZRT_MODE_HIDDEN);
    out.u64Size = Join(source.nFileSizeHigh, source.nFileSizeLow);
    out.i64AccessTime = ToTimeValue(source.ftLastAccessTime);
    out.i64CreateTime = ToTimeValue(source.ftCreationTime);
    out.i64WriteTime = ToTimeValue(source.ftLastWriteTime);
}

// 0 when the system cannot tell.
uint32_t FileType(HANDLE hFile)
{
    switch (GetFileType(hFile)) {
    case FILE_TYPE_DISK:
        return ZRT_TYPE_DISK;
    case FILE_TYPE_CHAR:
        return ZRT_TYPE_DEVICE;
    case FILE_TYPE_PIPE:
        return ZRT_TYPE_PIPE;
    default:
        // GetFileType returns the same value for an unknown type and for a failure, and only the
        // last error tells them apart. The caller must therefore clear it first, as ZRT_FileStat
        // does, or an older error would be taken for a failure.
        return GetLastError() == NO_ERROR ? ZRT_TYPE_OTHER : 0;
    }
}

uint32_t EntryType(DWORD dwAttributes)
{
    // The order matters: a link to a directory carries both attributes and is to be reported as a
    // link.
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return ZRT_TYPE_LINK;
    }
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return ZRT_TYPE_DIRECTORY;
    }
    return dwAttributes & FILE_ATTRIBUTE_DEVICE ? ZRT_TYPE_DEVICE : ZRT_TYPE_REGULAR;
}

// Asks for no part of the descriptor and throws the result away; only whether the query succeeds
// counts. LocalFree accepts the null that a failure leaves.
int32_t QuerySecurity(HANDLE hFile)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    const DWORD dwError = GetSecurityInfo(hFile, SE_FILE_OBJECT, 0, nullptr, nullptr, nullptr, nullptr, &pDescriptor);
    LocalFree(pDescriptor);
    return dwError == ERROR_SUCCESS ? 0 : FailWith(dwError);
}

}  // namespace

ZRT_FILE ZRT_OpenFile(const char* pPath, uint32_t dwFlags, uint32_t dwMode)
{
    // Exclusive has a meaning only together with create, so on its own it is refused.
    if (!pPath || (dwFlags & (ZRT_FILE_EXCLUSIVE | ZRT_FILE_CREATE)) == ZRT_FILE_EXCLUSIVE) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    // Sharing everything lets others read, write, rename or delete the file while it is open here.
    const auto hFile = reinterpret_cast<ZRT_FILE>(
        CreateFileA(pPath, Access(dwFlags), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    Disposition(dwFlags), Attributes(dwFlags, dwMode), nullptr));
    if (hFile != ZRT_INVALID_FILE && (dwFlags & ZRT_FILE_APPEND)) {
        // The position is set once, at opening; later writes continue from the handle's own
        // position.
        ZRT_FileSeek(hFile, 0, ZRT_SEEK_END, nullptr);
    }
    return hFile;
}

int32_t ZRT_CloseFile(ZRT_FILE hFile)
{
    return ResultOf(hFile != ZRT_INVALID_FILE && CloseHandle(Native(hFile)));
}

int32_t ZRT_DeleteFile(const char* pPath)
{
    return ResultOf(pPath && DeleteFileA(pPath));
}

int32_t ZRT_RenameFile(const char* pOldPath, const char* pNewPath, bool bReplace)
{
    return ResultOf(pOldPath && pNewPath && MoveFileExA(pOldPath, pNewPath, bReplace ? MOVEFILE_REPLACE_EXISTING : 0));
}

int32_t ZRT_ReadFile(ZRT_FILE hFile, void* pBuffer, uint32_t dwSize, uint32_t* pDone)
{
    DWORD dwCount = 0;
    // At the end of a disk file the read succeeds with zero bytes, so callers find the end by the
    // count and not by the result.
    const bool bRead = ReadFile(Native(hFile), pBuffer, dwSize, &dwCount, nullptr);
    return ReportTransfer(bRead, dwCount, pDone);
}

int32_t ZRT_WriteFile(ZRT_FILE hFile, const void* pBuffer, uint32_t dwSize, uint32_t* pDone)
{
    DWORD dwCount = 0;
    // A short write counts as a failure: 100 bytes out of 200 are reported as none.
    const bool bWritten = WriteFile(Native(hFile), pBuffer, dwSize, &dwCount, nullptr) && dwCount == dwSize;
    return ReportTransfer(bWritten, dwCount, pDone);
}

int32_t ZRT_FileSeek(ZRT_FILE hFile, int64_t i64Offset, uint32_t dwWhence, uint64_t* pPosition)
{
    LARGE_INTEGER offset;
    LARGE_INTEGER position;
    offset.QuadPart = i64Offset;
    if (!SetFilePointerEx(Native(hFile), offset, &position, dwWhence)) {
        return -1;
    }
    if (pPosition) {
        *pPosition = position.QuadPart;
    }
    return 0;
}

int32_t ZRT_FileStat(ZRT_FILE hFile, ZRT_FINFO_T* pInfo)
{
    if (hFile == ZRT_INVALID_FILE || !pInfo) {
        return -1;
    }
    *pInfo = {};
    SetLastError(NO_ERROR);
    pInfo->dwType = FileType(Native(hFile));
    BY_HANDLE_FILE_INFORMATION info;
    if (pInfo->dwType == 0 || !GetFileInformationByHandle(Native(hFile), &info)) {
        return -1;
    }
    FillCommon(info, *pInfo);
    pInfo->dwVolume = info.dwVolumeSerialNumber;
    pInfo->dwLinks = info.nNumberOfLinks;
    pInfo->u64Index = Join(info.nFileIndexHigh, info.nFileIndexLow);
    // The record is already filled by now, yet the whole call fails if this query does.
    return QuerySecurity(Native(hFile));
}

int32_t ZRT_MakeDir(const char* pPath)
{
    return ResultOf(pPath && CreateDirectoryA(pPath, nullptr));
}

ZRT_HANDLE ZRT_OpenDir(const char* pPath)
try {
    // An empty path would otherwise turn into the pattern for the root directory.
    if (!pPath || *pPath == '\0') {
        return nullptr;
    }
    std::string pattern = pPath;
    pattern += pattern.back() == '/' || pattern.back() == '\\' ? "*" : "/*";
    auto pDir = std::make_unique<DIRECTORY>();
    pDir->hFind = FindFirstFileA(pattern.c_str(), &pDir->found);
    pDir->bUnread = true;
    return pDir->hFind == INVALID_HANDLE_VALUE ? nullptr : pDir.release();
} catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

int32_t ZRT_ReadDir(ZRT_HANDLE hDir, ZRT_DIRENT_T* pEntry)
{
    auto* pDir = static_cast<DIRECTORY*>(hDir);
    // The first call finds bUnread set and skips FindNextFileA, which would lose the entry from
    // opening. -1 means the end as well as an error; at the end the last error is
    // ERROR_NO_MORE_FILES.
    if (!pDir || !pEntry || !(std::exchange(pDir->bUnread, false) || FindNextFileA(pDir->hFind, &pDir->found))) {
        return -1;
    }
    *pEntry = {};
    ZRT_Strncpy(pEntry->szName, pDir->found.cFileName, sizeof pEntry->szName - 1);
    FillCommon(pDir->found, *pEntry);
    pEntry->dwType = EntryType(pDir->found.dwFileAttributes);
    return 0;
}

int32_t ZRT_CloseDir(ZRT_HANDLE hDir)
{
    // The object is freed even when FindClose fails, so the handle is dead after this call either
    // way.
    const std::unique_ptr<DIRECTORY> pDir(static_cast<DIRECTORY*>(hDir));
    return ResultOf(pDir && FindClose(pDir->hFind));
}
