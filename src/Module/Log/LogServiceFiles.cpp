// The file output of CLogService: names, rotation, recycling and archives.
#include "src/Module/Log/LogService.h"

#include "runtime/Clock.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Depend/Zlib/ZlibAPI.h"
#include "src/Module/Log/ZipWriter.h"

namespace Ostrel {
namespace {

constexpr size_t kMaxDirectoryLength = 255;  // with the final '/'

ZRT_TIME_EXP_T LocalTime()
{
    ZRT_TIME_EXP_T now{};
    ZRT_ExpTimeFromTimeLocal(ZRT_TimeNow(), &now);
    return now;
}

}  // namespace

std::optional<std::string> CLogService::NormalizeDirectory(const char* pDirectory)
{
    char szDirectory[kMaxDirectoryLength + 2];
    if (!CopyText(szDirectory, kMaxDirectoryLength + 1, pDirectory ? pDirectory : ZRT_DEFAULT_LOG_DIR)) {
        return std::nullopt;
    }
    ZRT_NormalizeDirPath(szDirectory);
    std::string directory = szDirectory;
    if (directory.size() > kMaxDirectoryLength) {
        return std::nullopt;
    }
    return directory;
}

LOG_RESULT CLogService::SwitchFileService(BOOL bOn, const char* pDirectory, DWORD dwSizeLimit, BOOL bAutoDelete)
{
    std::unique_lock lock(m_fileLock);
    if (!bOn) {
        CloseLogFile();
        m_bAutoDelete = true;
        return kLogOk;
    }
    if (const LOG_RESULT result = SetLogDirectory(pDirectory, dwSizeLimit); result != kLogOk) {
        return result;
    }
    m_bAutoDelete = bAutoDelete != FALSE;
    lock.unlock();

    if (!bAutoDelete) {
        PrepareZlib();
    }
    return kLogOk;
}

// Loading zlib logs, so it is done here and never by the writer.
void CLogService::PrepareZlib()
{
    CZlibAPI* pZlib = GetCoreGlobalCtrl()->GetZlibAPI();
    m_pZlib = pZlib;
    if (!pZlib || !pZlib->CompareVersion()) {
        LogError("CLogService::SwitchFileService Load zlib library Failed");
    }
}

LOG_RESULT CLogService::SetLogDirectory(const char* pDirectory, DWORD dwSizeLimit)
{
    const std::optional<std::string> directory = NormalizeDirectory(pDirectory);
    if (!directory) {
        return kLogBadDirectory;
    }
    if (*directory != m_directory) {
        m_directory = *directory;
        m_bFileHeaderPending = true;
    }
    m_dwSizeLimit = dwSizeLimit != 0 ? dwSizeLimit : kDefaultFileSize;
    ZRT_MakeDir(m_directory.c_str());
    m_filter.bFileOutput = true;
    return kLogOk;
}

void CLogService::CloseLogFile()
{
    m_filter.bFileOutput = false;
    m_file.Reset();
    m_directory.clear();
}

LOG_RESULT CLogService::WriteFile(const char* pBytes, DWORD dwLength)
{
    const std::lock_guard lock(m_fileLock);
    if (!m_filter.bFileOutput) {
        return kLogOk;
    }
    if (m_numberedDirectory != m_directory) {
        RenameWorkingFile();
        m_numberedDirectory = m_directory;
        m_dwNumber = 1;
    }
    if (m_bFileHeaderPending && Append(m_header) == kLogFileFailed) {
        return kLogFileFailed;
    }
    m_bFileHeaderPending = false;
    return Append({pBytes, dwLength});
}

LOG_RESULT CLogService::Append(std::string_view bytes)
{
    // The next working file may be left from an earlier run, and full. The bound is for when none can be renamed.
    LOG_RESULT result = kLogOk;
    for (DWORD dwRotations = 0;; ++dwRotations) {
        if (!m_file && !OpenWorkingFile()) {
            return kLogFileFailed;
        }
        if (HasRoomFor(bytes.size()) || result != kLogOk || dwRotations == kRecycleCount) {
            break;
        }
        result = Rotate();
    }
    const bool bWritten = ZRT_WriteFile(m_file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr) == 0;
    return bWritten ? result : kLogFileFailed;
}

bool CLogService::OpenWorkingFile()
{
    if (m_dwNumber == 1) {
        m_bRecycling = m_bAutoDelete;
    }
    m_workingName = GetLogFileName(NameForm::Working, m_dwNumber);
    m_finishedName = GetLogFileName(NameForm::Finished, m_dwNumber);

    // A finished file that still has this number is in no archive that we know of: it is from an earlier run, or could
    // not be packed.
    if (m_bAutoDelete && m_bRecycling) {
        ZRT_DeleteFile(m_finishedName.c_str());
    } else {
        ZRT_RenameFile(m_finishedName.c_str(), GetLogFileName(NameForm::TimeStamped, m_dwNumber).c_str(), false);
    }
    m_file.Reset(ZRT_OpenFile(m_workingName.c_str(), ZRT_FILE_WRITE | ZRT_FILE_CREATE | ZRT_FILE_APPEND));
    return static_cast<bool>(m_file);
}

bool CLogService::HasRoomFor(size_t length) const
{
    uint64_t size = 0;
    ZRT_FileSeek(m_file.Get(), 0, ZRT_SEEK_END, &size);
    return size == 0 || size + length <= m_dwSizeLimit;
}

LOG_RESULT CLogService::Rotate()
{
    RenameWorkingFile();

    const bool bModeChanged = m_bRecycling != m_bAutoDelete && m_dwNumber > 1;
    if (bModeChanged || m_dwNumber == kFilesPerArchive) {
        FileNumbers archived;
        if (!ArchiveLogs(m_bRecycling && m_bRecycleWrapped ? kRecycleCount : m_dwNumber, archived)) {
            return kLogArchiveFailed;
        }
        DeleteArchivedLogs(archived);
        m_dwNumber = 1;
    }

    // File 1 holds the header and the start of the run, so its number does not come round again.
    m_bRecycling = m_bAutoDelete;
    if (m_bRecycling && m_dwNumber == kRecycleCount) {
        m_bRecycleWrapped = true;
        m_dwNumber = 1;
    }
    ++m_dwNumber;
    return kLogOk;
}

void CLogService::RenameWorkingFile()
{
    if (!m_file) {
        return;
    }
    m_file.Reset();
    if (ZRT_RenameFile(m_workingName.c_str(), m_finishedName.c_str(), false) != 0) {
        ZRT_OutputDebug("QEOstrel---rename fail.");
    }
}

std::string CLogService::GetLogFileName(NameForm form, DWORD dwNumber) const
{
    const std::string stem = m_directory + m_prefix + std::to_string(dwNumber);
    if (form == NameForm::TimeStamped) {
        const ZRT_TIME_EXP_T now = LocalTime();
        return stem + Format("_%02d%02d_%02d%02d%02d%03d.log", now.mon + 1, now.mday, now.hour, now.min, now.sec,
                             now.usec / 1000);
    }
    return stem + (form == NameForm::Working ? "_W.log" : ".log");
}

// Without zlib the files stay as they are, and the numbering goes on.
BOOL CLogService::ArchiveLogs(DWORD dwCount, FileNumbers& archived) const
{
    const CZlibAPI* pZlib = m_pZlib;
    if (!pZlib || !pZlib->IsLoaded()) {
        return TRUE;
    }
    CZipWriter archive(*pZlib);
    if (CreateArchive(archive) != 0) {
        return FALSE;
    }
    for (DWORD dwNumber = 1; dwNumber <= dwCount; ++dwNumber) {
        archived[dwNumber] = AddFileToArchive(archive, dwNumber);
    }
    if (!archive.Close()) {
        archived.reset();
    }
    return TRUE;
}

int CLogService::CreateArchive(CZipWriter& archive) const
{
    const ZRT_TIME_EXP_T now = LocalTime();
    const std::string name =
        Format("%s%s%02d%02d%02d_%02d%02d%02d%03d.zip", m_directory.c_str(), m_prefix.c_str(), now.year + 1900,
               now.mon + 1, now.mday, now.hour, now.min, now.sec, now.usec / 1000);
    return archive.Create(name) ? 0 : -1;
}

bool CLogService::AddFileToArchive(CZipWriter& archive, DWORD dwNumber) const
{
    const std::string path = GetLogFileName(NameForm::Finished, dwNumber);
    return archive.Add(path, path.substr(m_directory.size()));
}

void CLogService::DeleteArchivedLogs(const FileNumbers& archived) const
{
    for (DWORD dwNumber = 2; dwNumber < archived.size(); ++dwNumber) {
        if (archived[dwNumber]) {
            ZRT_DeleteFile(GetLogFileName(NameForm::Finished, dwNumber).c_str());
        }
    }
}

}  // namespace Ostrel
