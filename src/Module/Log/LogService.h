#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/types.h"
#include "runtime/JoiningThread.h"
#include "runtime/OwnedFile.h"
#include "runtime/RuntimeMutex.h"
#include "src/Module/Log/LogModule.h"
#include "src/Module/Log/LogRing.h"

namespace Ostrel {

class CZipWriter;
class CZlibAPI;

// Stamps lines in the caller's thread and queues them for one writer thread, which sends each to the log files, the
// debugger output and standard output, as far as these are switched on. A caller never waits for an output: when the
// ring is full its line is dropped. A new service has every output off, and neither thread nor ring.
//
// Any thread may call the public operations. Lock order: m_settingsLock, m_startLock, then m_fileLock or the ring's.
// Nothing logs under m_fileLock or on the writer thread.
class CLogService {
public:
    static constexpr size_t kLineSize = 2048;  // with stamp, line end and terminator
    static constexpr DWORD kDefaultFileSize = 0x200000;

    // Keeps its level and output switches in pFilter, or in a filter of its own when that is null; either starts at
    // the defaults.
    explicit CLogService(LOG_FILTER* pFilter = nullptr);
    CLogService(const CLogService&) = delete;
    CLogService& operator=(const CLogService&) = delete;
    ~CLogService();

    // kLogOk, or why a line of that level would be refused: spares the formatting.
    LOG_RESULT CheckLevel(DWORD dwLevel) const;

    // Starts the writer when needed. A text that does not fit into a line is cut.
    LOG_RESULT WriteLog(DWORD dwLevel, const char* pText);

    // The host's settings. Levels 1 to 3 switch file and debugger output on; 0 writes what is queued and switches them
    // off. A null directory is the platform's default. Fails with 17 for another level or a directory that is too long,
    // and with 103 during an override. A call of lower priority than an earlier one succeeds and changes nothing.
    BOOL SetLogToFile(DWORD dwLevel, const char* pDirectory, BOOL bAutoDelete, DWORD dwPriority);

    // The operator's override of level and file output. Switching it off brings back what was in force before.
    void SetLogSwitch(BOOL bOn, int iLevel, const char* pDirectory, BOOL bAutoDelete);

    // These ignore a prefix of more than 22 characters and a header of 2048 or more. The header is the first thing that
    // each output, and each new log directory, receives.
    void SetLogFilePrefix(const char* pPrefix);
    void SetLogHeader(const char* pHeader);

    // Stopping writes what is queued and switches file output off.
    LOG_RESULT StartWriteThread();
    LOG_RESULT StopWriteThread();

    void SwitchStandardOutput(BOOL bOn) { m_filter.bStandardOutput = bOn != FALSE; }

    // With auto-delete the files run 1 to 10, then 2 to 10 again. Without it they run 1 to 50, are zipped and go on at
    // 2, and a file that is in no archive is never deleted. A size limit of 0 is kDefaultFileSize.
    LOG_RESULT SwitchFileService(BOOL bOn, const char* pDirectory, DWORD dwSizeLimit, BOOL bAutoDelete);

    // Appends to the working file, which is finished first when the bytes would take it past the limit. The bytes are
    // written even when the result is kLogArchiveFailed.
    LOG_RESULT WriteFile(const char* pBytes, DWORD dwLength);

private:
    static constexpr DWORD kRecycleCount = 10;
    static constexpr DWORD kFilesPerArchive = 50;
    using FileNumbers = std::bitset<kFilesPerArchive + 1>;

    enum class NameForm { Finished, Working, TimeStamped };

    struct Settings {
        int iLevel;
        bool bFileOutput;
        std::string directory;
        bool bAutoDelete;
    };

    bool AnyOutput() const { return m_filter.AnyOutput(); }
    LOG_RESULT StartWriterForLine();
    void StopFileOutput();
    void WriteThread();
    void Output(std::string_view line);
    void OutputText(void (*fnOutput)(const char*), bool& bHeaderPending, const char* pLine);

    // Nothing when the directory is too long.
    static std::optional<std::string> NormalizeDirectory(const char* pDirectory);
    void PrepareZlib();

    // These need m_fileLock.
    LOG_RESULT SetLogDirectory(const char* pDirectory, DWORD dwSizeLimit);
    void CloseLogFile();
    LOG_RESULT Append(std::string_view bytes);
    bool OpenWorkingFile();
    bool HasRoomFor(size_t length) const;
    LOG_RESULT Rotate();
    void RenameWorkingFile();
    std::string GetLogFileName(NameForm form, DWORD dwNumber) const;
    BOOL ArchiveLogs(DWORD dwCount, FileNumbers& archived) const;
    int CreateArchive(CZipWriter& archive) const;
    bool AddFileToArchive(CZipWriter& archive, DWORD dwNumber) const;
    void DeleteArchivedLogs(const FileNumbers& archived) const;

    LOG_FILTER m_ownFilter;
    LOG_FILTER& m_filter;                     // its bFileOutput changes under m_fileLock
    std::atomic<CZlibAPI*> m_pZlib{nullptr};  // the core's, once archiving was asked for
    CLogRing m_ring;

    std::mutex m_settingsLock;
    DWORD m_dwPriority = 1;
    std::optional<Settings> m_overridden;  // set during an override

    CRuntimeMutex m_startLock;
    CJoiningThread m_writer;
    bool m_bClosing = false;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bStopRequest{false};

    // The writer thread's own.
    bool m_bStandardHeaderPending = true;
    bool m_bDebugHeaderPending = true;

    std::mutex m_fileLock;  // guards the rest
    std::string m_header;
    bool m_bFileHeaderPending = true;
    std::string m_directory;
    std::string m_prefix = "SdkLog_";
    DWORD m_dwSizeLimit = kDefaultFileSize;
    bool m_bAutoDelete = true;

    // The numbering follows a change of directory at the next line, and of auto-delete at the next rotation.
    std::string m_numberedDirectory;
    DWORD m_dwNumber = 1;
    bool m_bRecycling = true;
    bool m_bRecycleWrapped = false;

    // The open file keeps the names that it was opened under, whatever becomes of directory and prefix.
    COwnedFile m_file;
    std::string m_workingName;
    std::string m_finishedName;
};

}  // namespace Ostrel
