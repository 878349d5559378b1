#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/types.h"
#include "runtime/RuntimeMutex.h"
#include "src/Module/DBAction/GroupCommit.h"
#include "src/Module/DBAction/Sqlite3Interface.h"
#include "src/Module/DBAction/Sqlite3Statement.h"

namespace NETQuarn {

// The table that maps each URI that was handed out to the file in which the host stored the object. Both are kept as
// they are given; rows are found by the SHA-256 of their URI. Any thread may call it; calls take turns on the one
// connection, and the inserts that wait for their turn at the same moment are committed together. The database keeps a
// write-ahead log, which it folds back into the file when it is closed.
//
// Another process may write to the file meanwhile. A call that finds it locked waits for it until kLockWaitMs after the
// call was made, and fails only then. The calls behind it wait for their turn on the connection with no bound of their
// own, for as long as the calls before them wait, and then have what is left of their own kLockWaitMs. That time begins
// when the call is made, so a request that first waited for a thread to run it waits longer in all.
class CDeviceDataBase {
public:
    // A device waits 5 s for the reply to its upload, as the listener's send time-out and the HTTP client's reply
    // time-out do, and the host's saving and the reply itself have to fit in that as well.
    static constexpr uint32_t kLockWaitMs = 2000;

    struct Row {
        std::string filePath;  // empty when there is no such row
        BOOL bIsToken = FALSE;
    };

    CDeviceDataBase() = default;
    CDeviceDataBase(const CDeviceDataBase&) = delete;
    CDeviceDataBase& operator=(const CDeviceDataBase&) = delete;
    ~CDeviceDataBase();

    // The path is UTF-8; an empty key means none. Succeeds at once when a database is open already.
    BOOL OpenDB(const std::string& path, std::string_view key);

    // The first insert creates the table. Returns once the row is committed, or has failed on its own.
    BOOL InsertDataToDB(std::string_view filePath, std::string_view uri, BOOL bIsToken);

    // Nothing when the lookup itself fails.
    std::optional<Row> checkDataFormDB(std::string_view uri);

    // Succeeds also when there is no such row.
    BOOL DeleteDataToDB(std::string_view uri);

private:
    enum class TableState { kPresent, kAbsent, kUnknown };

    struct NewRow {
        std::string_view filePath;
        std::string_view uri;
        std::string key;
        BOOL bIsToken = FALSE;
        BOOL bInserted = FALSE;
        uint64_t u64HandedIn = 0;  // tick
    };
    using Statement = std::optional<CSqlite3Statement>;

    BOOL ApplyKey(const std::string& path, std::string_view key);
    BOOL TestWriting();
    void CloseDB();
    TableState CheckTableIsExist();
    void WaitForLocksFrom(uint64_t u64Tick);
    bool Exec(const char* pStatement);
    CSqlite3Statement& Prepared(Statement& statement, std::string_view text);
    bool RunPrepared(Statement& statement, std::string_view text);

    void InsertRows(const std::vector<NewRow*>& rows);
    bool EnsureTable();
    bool InsertTogether(const std::vector<NewRow*>& rows);
    BOOL InsertAlone(const NewRow& row);
    bool Insert(const NewRow& row);

    CGroupCommit<NewRow> m_inserts;
    CRuntimeMutex m_mutex;                         // guards the fields below and every use of the connection
    const CSqlite3Interface* m_pSqlite = nullptr;  // null while no database is open
    sqlite3* m_pSqliteDB = nullptr;
    bool m_bTableKnown = false;                                 // the table was there at the last insert
    uint64_t m_u64LockDeadline = 0;                             // tick until which a statement waits for a lock
    Statement m_begin, m_commit, m_insert, m_lookup, m_delete;  // prepared at their first use on the connection
};

}  // namespace NETQuarn
