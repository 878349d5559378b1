#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quarn/types.h"
#include "runtime/RuntimeMutex.h"
#include "src/Module/DBAction/Sqlite3Interface.h"

namespace NETQuarn {

// The table that maps each URI that was handed out to the file in which the host stored the object. Both are kept as
// they are given; rows are found by the SHA-256 of their URI. Any thread may call it; calls take turns.
class CDeviceDataBase {
public:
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

    // The first insert creates the table.
    BOOL InsertDataToDB(std::string_view filePath, std::string_view uri, BOOL bIsToken);

    // Nothing when the lookup itself fails.
    std::optional<Row> checkDataFormDB(std::string_view uri);

    // Succeeds also when there is no such row.
    BOOL DeleteDataToDB(std::string_view uri);

private:
    enum class TableState { kPresent, kAbsent, kUnknown };

    BOOL ApplyKey(const std::string& path, std::string_view key);
    BOOL TestWriting();
    void CloseDB();
    TableState CheckTableIsExist();
    bool Exec(const char* pStatement);

    CRuntimeMutex m_mutex;                         // guards the fields below and every use of the connection
    const CSqlite3Interface* m_pSqlite = nullptr;  // null while no database is open
    sqlite3* m_pSqliteDB = nullptr;
};

}  // namespace NETQuarn
