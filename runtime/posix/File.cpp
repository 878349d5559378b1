/*
 * Carries out file and directory operations on POSIX system calls, with a ZRT_FILE holding the
 * descriptor number itself and a directory handle holding a DIR pointer. Open files and directory
 * entries are both described from a stat record through FillCommon, so size, times and protection
 * agree, while each has its own classification of types. Reads and writes both report through
 * ReportTransfer.
 */
#include "runtime/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "runtime/OwnedFile.h"
#include "runtime/Strings.h"
#include "runtime/posix/System.h"

using namespace Runtime;

const char ZRT_PATH_SEPARATOR = '/';
const char ZRT_DEFAULT_LOG_DIR[] = "./sdklog/";

namespace {

// ZRT_FileSeek hands its whence value to lseek untranslated, which holds only while these
// constants agree.
static_assert(ZRT_SEEK_SET == SEEK_SET && ZRT_SEEK_CUR == SEEK_CUR && ZRT_SEEK_END == SEEK_END);

int Descriptor(ZRT_FILE hFile)
{
    return static_cast<int>(hFile);
}

int OpenFlags(uint32_t dwFlags)
{
    // O_RDONLY is zero, so without ZRT_FILE_WRITE the file opens for reading only.
    int iFlags = O_CLOEXEC | O_NOCTTY;
    if (dwFlags & ZRT_FILE_WRITE) {
        iFlags |= dwFlags & ZRT_FILE_READ ? O_RDWR : O_WRONLY;
    }
    iFlags |= dwFlags & ZRT_FILE_CREATE ? O_CREAT : 0;
    iFlags |= dwFlags & ZRT_FILE_EXCLUSIVE ? O_EXCL : 0;
    iFlags |= dwFlags & ZRT_FILE_TRUNCATE ? O_TRUNC : 0;
    return iFlags;
}

// A count of zero, as at the end of a file, is a success with *pDone 0; a negative count also
// stores 0 but returns -1.
int32_t ReportTransfer(ssize_t count, uint32_t* pDone)
{
    if (pDone) {
        *pDone = count < 0 ? 0 : static_cast<uint32_t>(count);
    }
    return count < 0 ? -1 : 0;
}

int64_t Microseconds(const timespec& time)
{
    // Seconds are widened before the multiplication; 2 s and 1999 ns give 2000000 + 1 = 2000001.
    return int64_t{time.tv_sec} * 1000000 + time.tv_nsec / 1000;
}

// The fields that a file's record and a directory entry share.
template <typename Record>
void FillCommon(const struct stat& status, Record& out)
{
    // Only the owner's write bit counts: 0644 is read-write, 0444 read-only.
    out.dwProtection = status.st_mode & S_IWUSR ? ZRT_MODE_READ_WRITE : ZRT_MODE_READ_ONLY;
    out.u64Size = S_ISDIR(status.st_mode) ? 0 : static_cast<uint64_t>(status.st_size);
    out.i64AccessTime = Microseconds(status.st_atim);
    out.i64CreateTime = Microseconds(status.st_ctim);
    out.i64WriteTime = Microseconds(status.st_mtim);
}

uint32_t FileType(mode_t mode)
{
    if (S_ISREG(mode) || S_ISBLK(mode)) {
        return ZRT_TYPE_DISK;
    }
    if (S_ISCHR(mode)) {
        return ZRT_TYPE_DEVICE;
    }
    // Sockets and directories end up as ZRT_TYPE_OTHER.
    return S_ISFIFO(mode) ? ZRT_TYPE_PIPE : ZRT_TYPE_OTHER;
}

uint32_t EntryType(mode_t mode)
{
    if (S_ISLNK(mode)) {
        return ZRT_TYPE_LINK;
    }
    if (S_ISDIR(mode)) {
        return ZRT_TYPE_DIRECTORY;
    }
    // Block devices, pipes and sockets also fall under ZRT_TYPE_DEVICE here, unlike in FileType.
    return S_ISREG(mode) ? ZRT_TYPE_REGULAR : ZRT_TYPE_DEVICE;
}

bool IsHidden(std::string_view name)
{
    return name[0] == '.' && name != "." && name != "..";
}

}  // namespace

ZRT_FILE ZRT_OpenFile(const char* pPath, uint32_t dwFlags, uint32_t dwMode)
{
    // O_EXCL has defined behaviour only together with O_CREAT, so exclusive without create is
    // refused.
    if (!pPath || (dwFlags & (ZRT_FILE_EXCLUSIVE | ZRT_FILE_CREATE)) == ZRT_FILE_EXCLUSIVE) {
        return ResultOf(EINVAL);
    }
    // Matters only when the call creates the file, and the umask narrows it further: 0666 under
    // umask 022 becomes 0644.
    const mode_t permissions = dwMode & ZRT_MODE_READ_ONLY ? 0444 : 0666;
    COwnedFile file(RetryInterrupted([&] { return open(pPath, OpenFlags(dwFlags), permissions); }));
    struct stat status;
    if (!file || fstat(Descriptor(file.Get()), &status) != 0) {
        return ZRT_INVALID_FILE;
    }
    // open accepts a directory for reading, so it has to be turned away here.
    if (S_ISDIR(status.st_mode)) {
        return ResultOf(EISDIR);
    }
    // The name disappears at once, while the data lives until the last descriptor is closed. This
    // follows the directory check and needs the file already open.
    if (dwMode & ZRT_MODE_DELETE_ON_CLOSE) {
        unlink(pPath);
    }
    // Moves to the end once, without O_APPEND, so a later seek can direct writes elsewhere. A
    // failed seek does not fail the open.
    if (dwFlags & ZRT_FILE_APPEND) {
        ZRT_FileSeek(file.Get(), 0, ZRT_SEEK_END, nullptr);
    }
    return file.Release();
}

int32_t ZRT_CloseFile(ZRT_FILE hFile)
{
    // Not retried after a signal: Linux has released the descriptor even then, and its number may
    // already be in use again.
    return hFile == ZRT_INVALID_FILE ? -1 : close(Descriptor(hFile));
}

int32_t ZRT_DeleteFile(const char* pPath)
{
    return pPath ? unlink(pPath) : -1;
}

int32_t ZRT_RenameFile(const char* pOldPath, const char* pNewPath, bool bReplace)
{
    if (!pOldPath || !pNewPath) {
        return -1;
    }
    if (!bReplace) {
        const int iResult = renameat2(AT_FDCWD, pOldPath, AT_FDCWD, pNewPath, RENAME_NOREPLACE);
        // Success and real failures, such as EEXIST, are final; only a missing call or an
        // unsupported flag goes on to the fallback.
        if (iResult == 0 || (errno != EINVAL && errno != ENOSYS)) {
            return iResult;
        }
        // Network file systems do not know the flag.
        if (access(pNewPath, F_OK) == 0) {
            return ResultOf(EEXIST);
        }
    }
    return std::rename(pOldPath, pNewPath);
}

int32_t ZRT_ReadFile(ZRT_FILE hFile, void* pBuffer, uint32_t dwSize, uint32_t* pDone)
{
    return ReportTransfer(RetryInterrupted([&] { return read(Descriptor(hFile), pBuffer, dwSize); }), pDone);
}

int32_t ZRT_WriteFile(ZRT_FILE hFile, const void* pBuffer, uint32_t dwSize, uint32_t* pDone)
{
    const auto* pBytes = static_cast<const uint8_t*>(pBuffer);
    // write may take only part: if 4096 of 10000 bytes go out, the next pass offers the remaining
    // 5904. A size of zero succeeds without a call.
    for (size_t done = 0; done < dwSize;) {
        const ssize_t count = RetryInterrupted([&] { return write(Descriptor(hFile), pBytes + done, dwSize - done); });
        if (count <= 0) {
            // Reports 0 bytes done even when earlier passes wrote some.
            return ReportTransfer(-1, pDone);
        }
        done += count;
    }
    return ReportTransfer(dwSize, pDone);
}

int32_t ZRT_FileSeek(ZRT_FILE hFile, int64_t i64Offset, uint32_t dwWhence, uint64_t* pPosition)
{
    // lseek knows further whence values on Linux, which this keeps out.
    if (dwWhence > ZRT_SEEK_END) {
        return ResultOf(EINVAL);
    }
    const off_t position = lseek(Descriptor(hFile), i64Offset, static_cast<int>(dwWhence));
    if (position < 0) {
        return -1;
    }
    if (pPosition) {
        *pPosition = static_cast<uint64_t>(position);
    }
    return 0;
}

int32_t ZRT_FileStat(ZRT_FILE hFile, ZRT_FINFO_T* pInfo)
{
    if (hFile == ZRT_INVALID_FILE || !pInfo) {
        return -1;
    }
    *pInfo = {};
    struct stat status;
    if (fstat(Descriptor(hFile), &status) != 0) {
        return -1;
    }
    FillCommon(status, *pInfo);
    pInfo->dwType = FileType(status.st_mode);
    pInfo->dwVolume = static_cast<uint32_t>(status.st_dev);
    pInfo->dwLinks = static_cast<uint32_t>(status.st_nlink);
    pInfo->u64Index = status.st_ino;
    return 0;
}

int32_t ZRT_MakeDir(const char* pPath)
{
    return pPath ? mkdir(pPath, 0777) : -1;
}

ZRT_HANDLE ZRT_OpenDir(const char* pPath)
{
    return pPath ? opendir(pPath) : nullptr;
}

int32_t ZRT_ReadDir(ZRT_HANDLE hDir, ZRT_DIRENT_T* pEntry)
{
    if (!hDir || !pEntry) {
        return -1;
    }
    auto* pDir = static_cast<DIR*>(hDir);
    // Entries come one per call; both the end of the list and a read error return -1.
    while (const dirent* pFound = readdir(pDir)) {
        struct stat status;
        // Looks the name up relative to the open directory, independent of the working directory,
        // and describes a link itself, so dangling links are listed too.
        if (fstatat(dirfd(pDir), pFound->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // removed since it was listed
        }
        *pEntry = {};
        ZRT_Strncpy(pEntry->szName, pFound->d_name, sizeof pEntry->szName - 1);
        FillCommon(status, *pEntry);
        pEntry->dwType = EntryType(status.st_mode);
        pEntry->dwProtection |= IsHidden(pEntry->szName) ? ZRT_MODE_HIDDEN : 0;
        return 0;
    }
    return -1;
}

int32_t ZRT_CloseDir(ZRT_HANDLE hDir)
{
    return hDir ? closedir(static_cast<DIR*>(hDir)) : -1;
}
