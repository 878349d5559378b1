/*
 * Keeps a table in an SQLite file that maps the hash of a URI to a file path and a token flag.
 * OpenDB has to succeed first; it opens the file, applies the key and proves that the file can be
 * written, and the other calls fail until then. One mutex guards the connection, its cached
 * statements and the deadline up to which SQLite waits for locks of other connections. Inserts are
 * gathered, so that rows from several callers can share one commit, and fall back to single rows
 * when the shared commit fails. Lookups and deletes run one at a time.
 */
#include "src/Module/DBAction/DeviceDataBase.h"

#include <algorithm>
#include <mutex>

#include "runtime/Clock.h"
#include "runtime/Thread.h"
#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
#include "src/Base/SSGlobalCtrl/StorageErrors.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Depend/Encrypt/CoreBaseCrypto.h"
#include "src/Module/DBAction/Sqlite3Statement.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

// Used for log lines only. The statements below spell the name out, so a change has to be made in
// each of them.
constexpr char kTableName[] = "picture_path_uri";

constexpr char kCountTables[] = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'picture_path_uri'";
// The hash is the primary key, so a URI can be stored once, and inserting it again fails. Remark
// stays NULL, as the insert does not name it.
constexpr char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS picture_path_uri (FILE_PATH VARCHAR NOT NULL, URI VARCHAR NOT NULL, "
    "URI_SHA256 VARCHAR PRIMARY KEY NOT NULL, Remark VARCHAR, IS_TOKEN BOOL)";
// Insert binds its values in the order of these columns.
constexpr char kInsert[] = "INSERT INTO picture_path_uri (FILE_PATH, URI, URI_SHA256, IS_TOKEN) VALUES (?, ?, ?, ?)";
// checkDataFormDB reads the columns by position: 0 is the path, 1 the flag.
constexpr char kLookup[] = "SELECT FILE_PATH, IS_TOKEN FROM picture_path_uri WHERE URI_SHA256 = ?";
constexpr char kDelete[] = "DELETE FROM picture_path_uri WHERE URI_SHA256 = ?";
constexpr char kBegin[] = "BEGIN";
constexpr char kCommit[] = "COMMIT";
constexpr char kRollBack[] = "ROLLBACK";

// A commit appends to the log instead of making and removing a journal, so that other processes may read the file while
// this one writes, and the other way round; within this library the one connection still serves one call at a time.
// The last connection to close folds the log back into the file and removes it.
constexpr char kWriteAheadLog[] = "PRAGMA journal_mode = WAL;";

constexpr char kCreateTestTable[] = "CREATE TABLE QEVORNSSDBTEST (DATA_TEST VARCHAR, KEY_TEST VARCHAR PRIMARY KEY)";
constexpr char kDropTestTable[] = "DROP TABLE IF EXISTS QEVORNSSDBTEST";

std::optional<std::string> RowKey(std::string_view uri)
{
    // The digest comes back as terminated hexadecimal text, so it can be returned as a string.
    char szHash[kHexDigestSize];
    if (!CoreBase_StrSHA256(uri.data(), static_cast<DWORD>(uri.size()), szHash)) {
        return std::nullopt;
    }
    return szHash;
}

int LogLen(std::string_view text)
{
    return static_cast<int>(text.size());
}

// Short pauses, so that a lock is taken soon after it is let go: 1, 2, 4 and 8 ms, then 16 ms each.
constexpr int kPauseDoublings = 4;

// SQLite calls it while another connection holds a lock that a statement needs, and tries again while it answers 1.
int WaitForLock(void* pDeadline, int iTries)
{
    // SQLite gets the address of the member and not a value, so moving the deadline needs no new
    // registration of the handler.
    const uint64_t u64Deadline = *static_cast<const uint64_t*>(pDeadline);
    const uint64_t u64Now = ZRT_GetTimeTick64();
    if (u64Now >= u64Deadline) {
        // Makes SQLite give up, and the statement fails as busy.
        return 0;
    }
    // The cap on the exponent also keeps the shift in range however often SQLite asks.
    const uint64_t u64Pause = uint64_t{1} << std::min(iTries, kPauseDoublings);
    // The last pause is cut to what remains: with 5 ms left, a pause of 16 becomes 5. The check
    // above rules out a negative remainder.
    ZRT_Sleep(static_cast<uint32_t>(std::min(u64Pause, u64Deadline - u64Now)));
    return 1;
}

}  // namespace

CDeviceDataBase::~CDeviceDataBase()
{
    // CloseDB logs an error when nothing is open, which is no error for an object that was never
    // opened.
    if (m_pSqliteDB) {
        CloseDB();
    }
}

BOOL CDeviceDataBase::OpenDB(const std::string& path, std::string_view key)
{
    if (!m_mutex.IsValid()) {
        return Fail(kErrNotInitialised, "CDeviceDataBase::OpenDB, m_bInit is FALSE");
    }
    if (path.empty()) {
        return Fail(kErrParameter, "CDeviceDataBase::OpenDB, pDBFilePath == NULL");
    }
    // Taken before the mutex, so time spent waiting for another thread counts against the same
    // allowance as SQLite's locks.
    const uint64_t u64Called = ZRT_GetTimeTick64();
    const std::lock_guard lock(m_mutex);
    // An open database is kept as it is, without comparing the path or the key.
    if (m_pSqliteDB) {
        LogInfo("CDeviceDataBase::OpenDB, database opened");
        return TRUE;
    }
    // The other calls take a non-null m_pSqlite as the sign of an open database. It must not
    // survive a failed open, which the scope guard below sees to.
    m_pSqlite = GetSSGlobalCtrl()->GetSqlite3Interface();
    if (!m_pSqlite) {
        LogError("CDeviceDataBase::OpenDB, SQLITE3_INTERFACE == NULL");
        return FALSE;
    }

    // SQLite hands out a connection even when opening fails.
    CScopeExit close([this] { CloseDB(); });
    if (m_pSqlite->Open(path.c_str(), &m_pSqliteDB) != CSqlite3Interface::kOk) {
        return Fail(kErrNoDatabase, "CDeviceDataBase::OpenDB, Open Failed, pDBFilePath[%s]", path.c_str());
    }
    // The handler and its deadline are set before the first statement, since any statement may
    // meet a lock.
    m_pSqlite->BusyHandler(m_pSqliteDB, WaitForLock, &m_u64LockDeadline);
    WaitForLocksFrom(u64Called);
    // Encrypting builds of SQLite need the key before anything else touches the file. An empty key
    // opens it without one.
    if (!key.empty() && !ApplyKey(path, key)) {
        return FALSE;
    }
    // SQLite no longer waits for the disk. Commits survive a crash of the process, but a power
    // failure can lose or damage data.
    Exec("PRAGMA synchronous = OFF;");
    Exec(kWriteAheadLog);  // where SQLite cannot keep the log, it keeps its journal
    if (!TestWriting()) {
        return FALSE;
    }
    // From here on the connection stays open; each return above closes it.
    close.Dismiss();
    return TRUE;
}

BOOL CDeviceDataBase::ApplyKey(const std::string& path, std::string_view key)
{
    switch (m_pSqlite->Key(m_pSqliteDB, key)) {
    case CSqlite3Interface::kOk:
        return TRUE;
    case CSqlite3Interface::kNoSuchFunction:
        return Fail(kErrDatabaseCannotKey, "CDeviceDataBase::OpenDB, Sqlite3 Lib is Not Encrypt Version");
    default:
        return Fail(kErrDatabaseKey, "CDeviceDataBase::OpenDB, [%s] Set Key Falid", path.c_str());
    }
}

// A wrong key shows only when the file is used.
BOOL CDeviceDataBase::TestWriting()
{
    Exec(kDropTestTable);  // left behind if a host died between the two statements below
    // Creating a table makes SQLite read and write the file, which a wrong key does not survive.
    // Other reasons for a failed write, such as a read-only file, give the same error, also when
    // no key was set.
    if (!Exec(kCreateTestTable)) {
        constexpr char kLine[] = "CDeviceDataBase::OpenDB, Exec Create Test Failed";
        ZRT_OutputDebug("%s", kLine);
        return Fail(kErrDatabaseKey, "%s", kLine);
    }
    // Not fatal, since the file has proved writable and the next open starts by dropping the
    // table.
    if (!Exec(kDropTestTable)) {
        LogError("CDeviceDataBase::OpenDB, Exec Delete Test Failed");
    }
    return TRUE;
}

// Takes no lock itself; OpenDB calls it with the mutex held.
void CDeviceDataBase::CloseDB()
{
    if (!m_pSqliteDB) {
        LogError("CDeviceDataBase::CloseDB, m_pSqliteDB == NULL");
    } else if (!m_pSqlite) {
        LogError("CDeviceDataBase::CloseDB, SQLITE3_INTERFACE == NULL");
    } else {
        // Has to come before Close and before the pointers are cleared, as the statements belong
        // to this connection.
        for (Statement* pStatement : {&m_begin, &m_commit, &m_insert, &m_lookup, &m_delete}) {
            pStatement->reset();  // SQLite keeps a connection open while it has statements
        }
        m_pSqlite->Close(m_pSqliteDB);
    }
    m_pSqliteDB = nullptr;
    m_pSqlite = nullptr;
    // The next open may name another file, so what is known about the table must not carry over.
    m_bTableKnown = false;
}

void CDeviceDataBase::WaitForLocksFrom(uint64_t u64Tick)
{
    // Callers hold the mutex, because the lock handler reads this member during their statements.
    m_u64LockDeadline = u64Tick + kLockWaitMs;
}

bool CDeviceDataBase::Exec(const char* pStatement)
{
    return m_pSqlite->Exec(m_pSqliteDB, pStatement) == CSqlite3Interface::kOk;
}

CSqlite3Statement& CDeviceDataBase::Prepared(Statement& statement, std::string_view text)
{
    // A statement that could not be prepared is tried again at the next use. A lookup made before
    // the table exists, for example, works once an insert has created it.
    if (!statement || !statement->IsPrepared()) {
        statement.emplace(*m_pSqlite, m_pSqliteDB, text);
    }
    return *statement;
}

// For a statement without values or rows.
bool CDeviceDataBase::RunPrepared(Statement& statement, std::string_view text)
{
    CSqlite3Statement& prepared = Prepared(statement, text);
    const bool bDone = prepared.Step() == CSqlite3Interface::kDone;
    // Reset also after a failure, as an unfinished statement could stand in the way of a commit.
    prepared.Reset();
    return bDone;
}

CDeviceDataBase::TableState CDeviceDataBase::CheckTableIsExist()
{
    char** ppCells = nullptr;
    int iRows = 0;
    int iColumns = 0;
    const CScopeExit freeCells([&] { m_pSqlite->FreeTable(ppCells); });
    if (m_pSqlite->GetTable(m_pSqliteDB, kCountTables, &ppCells, &iRows, &iColumns) != CSqlite3Interface::kOk ||
        iRows != 1) {
        LogError("CDeviceDataBase::CheckTableIsExist, GetTable Failed");
        // Kept apart from kAbsent so that a failed query is not taken for a missing table.
        return TableState::kUnknown;
    }
    // One column is selected, so cell 0 holds its name and cell 1, at index iColumns, the count.
    const std::string_view count = ppCells[iColumns];  // the column names come first
    if (count == "0") {
        LogError("CDeviceDataBase::CheckTableIsExist, Invalid Result");
        return TableState::kAbsent;
    }
    return TableState::kPresent;
}

BOOL CDeviceDataBase::InsertDataToDB(std::string_view filePath, std::string_view uri, BOOL bIsToken)
{
    if (filePath.empty() || uri.empty()) {
        LogError(
            "CDeviceDataBase::InsertDataToDB, Invalid Param, pTableName[0x%X], pPicPath[0x%X], dwPicPathLen[%d], pUriBuffer[0x%X], dwUriBufferLen[%d]",
            LogPtr(kTableName), LogPtr(filePath.data()), LogLen(filePath), LogPtr(uri.data()), LogLen(uri));
        return FALSE;
    }
    // Hashing is done by each caller before its row is queued, and so outside the mutex.
    std::optional<std::string> key = RowKey(uri);
    if (!key) {
        LogError("CDeviceDataBase::InsertDataToDB, Exec 2 Failed");
        return FALSE;
    }
    NewRow row;
    // Starts this caller's allowance for waiting, including the time its row spends in the queue.
    row.u64HandedIn = ZRT_GetTimeTick64();
    row.filePath = filePath;
    row.uri = uri;
    row.key = std::move(*key);
    row.bIsToken = bIsToken;
    // The row lives on this stack and only its address is passed on, so Run must not return before
    // InsertRows is done with it. The callback may receive the rows of several callers.
    m_inserts.Run(row, [this](const std::vector<NewRow*>& rows) { InsertRows(rows); });
    return row.bInserted;
}

void CDeviceDataBase::InsertRows(const std::vector<NewRow*>& rows)
{
    const auto earliest = [](const NewRow* pOne, const NewRow* pOther) {
        return pOne->u64HandedIn < pOther->u64HandedIn;
    };
    const std::lock_guard lock(m_mutex);
    // The caller who has waited longest sets the deadline for the group. Rows handed in at ticks
    // 100 and 140 give 100 plus kLockWaitMs. The list must not be empty, as the result of the
    // search is dereferenced.
    WaitForLocksFrom((*std::min_element(rows.begin(), rows.end(), earliest))->u64HandedIn);
    const char* pFailure = nullptr;
    if (!m_pSqlite) {
        pFailure = "CDeviceDataBase::InsertDataToDB, SQLITE3_INTERFACE == NULL";
    } else if (!EnsureTable()) {
        pFailure = "CDeviceDataBase::InsertDataToDB, Exec Failed";
    }
    if (pFailure) {
        // Logs once per row, so that each failed insert leaves a line of its own.
        for (size_t i = 0; i < rows.size(); ++i) {
            LogError("%s", pFailure);
        }
        return;
    }
    // A single row needs no explicit transaction, because SQLite commits a lone statement by
    // itself.
    if (rows.size() > 1 && InsertTogether(rows)) {
        return;
    }
    // Reached for one row or after a rolled-back group. Each row now succeeds or fails without
    // affecting the others.
    for (NewRow* pRow : rows) {
        pRow->bInserted = InsertAlone(*pRow);
    }
}

bool CDeviceDataBase::EnsureTable()
{
    if (!m_bTableKnown) {
        // An existing table spares the write. If the check itself fails, creating is tried as
        // well, which IF NOT EXISTS makes harmless.
        m_bTableKnown = CheckTableIsExist() == TableState::kPresent || Exec(kCreateTable);
    }
    return m_bTableKnown;
}

// Keeps none of the rows unless all of them are committed, so that a row that fails fails alone afterwards.
bool CDeviceDataBase::InsertTogether(const std::vector<NewRow*>& rows)
{
    if (!RunPrepared(m_begin, kBegin)) {
        return false;
    }
    const auto insert = [this](const NewRow* pRow) { return Insert(*pRow); };
    // Stops at the first row that fails. Of three rows where the second repeats a stored URI, the
    // first is rolled back and the third not tried; InsertAlone then stores the first and third.
    if (!std::all_of(rows.begin(), rows.end(), insert) || !RunPrepared(m_commit, kCommit)) {
        // Also needed after a failed commit, which can leave the transaction open and would make
        // the next BEGIN fail.
        Exec(kRollBack);  // fails when SQLite has rolled back already
        return false;
    }
    // Rows are marked only after the commit, so no caller is told of a row that was rolled back.
    for (NewRow* pRow : rows) {
        pRow->bInserted = TRUE;
    }
    return true;
}

BOOL CDeviceDataBase::InsertAlone(const NewRow& row)
{
    if (Insert(row)) {
        return TRUE;
    }
    // Somebody may have dropped the table meanwhile.
    const TableState state = CheckTableIsExist();
    // An unknown state also clears the flag, so the next insert checks again. If the table is
    // present, the row itself was at fault, such as a repeated URI, and there is no second try.
    m_bTableKnown = state == TableState::kPresent;
    if (state == TableState::kAbsent && Exec(kCreateTable)) {
        m_bTableKnown = true;
        // Drops the old statement so that the retry prepares one against the new table.
        m_insert.reset();
        if (Insert(row)) {
            return TRUE;
        }
    }
    LogError("CDeviceDataBase::InsertDataToDB, Exec 2 Failed");
    return FALSE;
}

bool CDeviceDataBase::Insert(const NewRow& row)
{
    CSqlite3Statement& insert = Prepared(m_insert, kInsert);
    const bool bDone =
        insert.Bind(row.filePath).Bind(row.uri).Bind(row.key).Bind(row.bIsToken).Step() == CSqlite3Interface::kDone;
    // Makes the cached statement ready for the next row, whether or not this one went in.
    insert.Reset();
    return bDone;
}

// Tells three outcomes apart: no value for a failure, a row with an empty path for a URI that is
// not stored, and a filled row for a match.
std::optional<CDeviceDataBase::Row> CDeviceDataBase::checkDataFormDB(std::string_view uri)
{
    Row row;
    if (uri.empty()) {
        LogError(
            "CDeviceDataBase::checkDataFormDB, Invalid Param, pTableName[0x%X], pPicPath[0x%X], dwPicPathLen[%d], pUriBuffer[0x%X], dwUriBufferLen[%d]",
            LogPtr(kTableName), LogPtr(row.filePath.data()), LogLen(row.filePath), LogPtr(uri.data()), LogLen(uri));
        return std::nullopt;
    }
    const uint64_t u64Called = ZRT_GetTimeTick64();
    // Computed outside the mutex. A failed hash is not handled until after the lock, where it
    // skips the query and ends in the error at the bottom.
    const std::optional<std::string> key = RowKey(uri);
    const std::lock_guard lock(m_mutex);
    if (!m_pSqlite) {
        LogError("CDeviceDataBase::InsertDataToDB, SQLITE3_INTERFACE Failed");
        return std::nullopt;
    }
    WaitForLocksFrom(u64Called);
    if (key) {
        CSqlite3Statement& lookup = Prepared(m_lookup, kLookup);
        const CScopeExit reset([&] { lookup.Reset(); });  // a row that was read holds a snapshot of the database
        const int iResult = lookup.Bind(*key).Step();
        if (iResult == CSqlite3Interface::kRow) {
            // Copied out before the scope guard resets the statement, which would invalidate the
            // column's text.
            row.filePath = lookup.Text(0);
            row.bIsToken = lookup.Int(1);
            return row;
        }
        // A missing table means that nothing has been stored yet, so it counts as not found and
        // not as a failure.
        if (iResult == CSqlite3Interface::kDone || CheckTableIsExist() == TableState::kAbsent) {
            return row;
        }
    }
    LogError("CDeviceDataBase::InsertDataToDB, GetTable Failed");
    return std::nullopt;
}

BOOL CDeviceDataBase::DeleteDataToDB(std::string_view uri)
{
    if (uri.empty()) {
        LogError(
            "CDeviceDataBase::DeleteDataToDB, Invalid Param, pTableName[0x%X], pUriBuffer[0x%X], dwUriBufferLen[%d]",
            LogPtr(kTableName), LogPtr(uri.data()), LogLen(uri));
        return FALSE;
    }
    const uint64_t u64Called = ZRT_GetTimeTick64();
    const std::optional<std::string> key = RowKey(uri);
    const std::lock_guard lock(m_mutex);
    if (!m_pSqlite) {
        LogError("CDeviceDataBase::DeleteDataToDB, SQLITE3_INTERFACE == NULL");
        return FALSE;
    }
    WaitForLocksFrom(u64Called);
    CSqlite3Statement& remove = Prepared(m_delete, kDelete);
    // Deleting a URI that is not stored also finishes with kDone, so it returns TRUE. A missing
    // table or a failed hash returns FALSE.
    const bool bDone = key && remove.Bind(*key).Step() == CSqlite3Interface::kDone;
    remove.Reset();
    if (!bDone) {
        LogError("CDeviceDataBase::DeleteDataToDB, Exec Failed");
        return FALSE;
    }
    return TRUE;
}

}  // namespace NETQuarn
