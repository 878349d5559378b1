// Files and directories. Paths are in the system's code page, and '/' separates on every platform. A handle is used by
// one thread at a time. Nothing is buffered in the process.
#pragma once

#include <cstdint>

#include "runtime/Base.h"

using ZRT_FILE = intptr_t;
constexpr ZRT_FILE ZRT_INVALID_FILE = -1;

// Flags of ZRT_OpenFile.
constexpr uint32_t ZRT_FILE_READ = 0x1;
constexpr uint32_t ZRT_FILE_WRITE = 0x2;
constexpr uint32_t ZRT_FILE_CREATE = 0x4;
constexpr uint32_t ZRT_FILE_APPEND = 0x8;  // starts at the end; a later seek still counts
constexpr uint32_t ZRT_FILE_TRUNCATE = 0x10;
constexpr uint32_t ZRT_FILE_EXCLUSIVE = 0x40;    // with ZRT_FILE_CREATE: the file must be new
constexpr uint32_t ZRT_FILE_UNBUFFERED = 0x800;  // Windows only

// Mode bits of ZRT_OpenFile, and the protection bits of a file. Linux has no system files, and calls a directory entry
// hidden when its name starts with a dot.
constexpr uint32_t ZRT_MODE_SYSTEM = 0x100;
constexpr uint32_t ZRT_MODE_DELETE_ON_CLOSE = 0x200;  // Linux removes the name at once
constexpr uint32_t ZRT_MODE_READ_ONLY = 0x1000;
constexpr uint32_t ZRT_MODE_READ_WRITE = 0x6000;
constexpr uint32_t ZRT_MODE_HIDDEN = 0x8000;

constexpr uint32_t ZRT_SEEK_SET = 0;
constexpr uint32_t ZRT_SEEK_CUR = 1;
constexpr uint32_t ZRT_SEEK_END = 2;

// Types of an open file and of a directory entry.
constexpr uint32_t ZRT_TYPE_DEVICE = 1;
constexpr uint32_t ZRT_TYPE_DISK = 2;
constexpr uint32_t ZRT_TYPE_PIPE = 4;
constexpr uint32_t ZRT_TYPE_OTHER = 8;
constexpr uint32_t ZRT_TYPE_LINK = 64;
constexpr uint32_t ZRT_TYPE_DIRECTORY = 256;
constexpr uint32_t ZRT_TYPE_REGULAR = 512;

// Times count microseconds since 1970. Linux gives the last status change as the creation time.
struct ZRT_FINFO_T {
    uint32_t dwType;  // device, disk, pipe or other
    void* pOwner;     // always null
    void* pGroup;     // always null
    uint32_t dwProtection;
    uint32_t dwVolume;
    uint32_t dwLinks;
    uint64_t u64Index;
    uint64_t u64Size;
    int64_t i64AccessTime;
    int64_t i64CreateTime;
    int64_t i64WriteTime;
};

struct ZRT_DIRENT_T {
    char szName[ZRT_MAX_PATH];
    uint32_t dwType;  // directory, regular, device or link
    uint32_t dwProtection;
    uint64_t u64Size;
    int64_t i64AccessTime;
    int64_t i64CreateTime;
    int64_t i64WriteTime;
};

// Others may read, write, rename and delete the file while it is open. A directory cannot be opened. The mode's
// attributes apply to a file that the call creates.
ZRT_FILE ZRT_OpenFile(const char* pPath, uint32_t dwFlags, uint32_t dwMode = ZRT_MODE_READ_WRITE);
int32_t ZRT_CloseFile(ZRT_FILE hFile);
int32_t ZRT_DeleteFile(const char* pPath);

// Whether a system error says that a file, or a folder on its path, is not there.
constexpr bool ZRT_IsMissingFileError(uint32_t dwError)
{
    return dwError == 2 || dwError == 3;  // ENOENT is 2 as well
}

// Without bReplace it fails when the new name exists.
int32_t ZRT_RenameFile(const char* pOldPath, const char* pNewPath, bool bReplace);

// *pDone (optional) is 0 after a failure. A read of a disk file is short only at its end; a write is whole or fails.
int32_t ZRT_ReadFile(ZRT_FILE hFile, void* pBuffer, uint32_t dwSize, uint32_t* pDone);
int32_t ZRT_WriteFile(ZRT_FILE hFile, const void* pBuffer, uint32_t dwSize, uint32_t* pDone);

int32_t ZRT_FileSeek(ZRT_FILE hFile, int64_t i64Offset, uint32_t dwWhence, uint64_t* pPosition);
int32_t ZRT_FileStat(ZRT_FILE hFile, ZRT_FINFO_T* pInfo);

// Makes no parents, and fails when the directory exists.
int32_t ZRT_MakeDir(const char* pPath);

// The listing includes "." and "..". ZRT_ReadDir gives -1 after the last entry.
ZRT_HANDLE ZRT_OpenDir(const char* pPath);
int32_t ZRT_ReadDir(ZRT_HANDLE hDir, ZRT_DIRENT_T* pEntry);
int32_t ZRT_CloseDir(ZRT_HANDLE hDir);

// Turns every '\' into '/' and makes the path end in '/'. The buffer needs room for one more character.
void ZRT_NormalizeDirPath(char* pPath);

// The separator in the paths that the system hands out: '\' or '/'.
extern const char ZRT_PATH_SEPARATOR;

// "c:/sdklog/" or "./sdklog/".
extern const char ZRT_DEFAULT_LOG_DIR[];
