#pragma once

#include <string_view>

#include "src/Module/DBAction/Sqlite3Interface.h"

namespace NETQuarn {

// A statement whose values are bound, so that none of them can change what it does; it is parsed once and may be run
// again after Reset. A failure to prepare or to bind shows in Step.
class CSqlite3Statement {
public:
    CSqlite3Statement(const CSqlite3Interface& sqlite, sqlite3* pConnection, std::string_view text);
    CSqlite3Statement(const CSqlite3Statement&) = delete;
    CSqlite3Statement& operator=(const CSqlite3Statement&) = delete;
    ~CSqlite3Statement();

    // Each fills the next '?'. A text is not copied and has to outlive the statement.
    CSqlite3Statement& Bind(std::string_view text);
    CSqlite3Statement& Bind(int iValue);

    // kRow, kDone or an error.
    int Step();

    // Ends the run, which lets go of what it holds of the database, and forgets the values, so that the next Bind fills
    // the first '?' again.
    void Reset();

    bool IsPrepared() const { return m_iPrepared == CSqlite3Interface::kOk; }

    // Columns of the current row; the text is valid until the next Step.
    std::string_view Text(int iColumn) const;
    int Int(int iColumn) const;

private:
    const CSqlite3Interface::Api& m_api;
    sqlite3_stmt* m_pStatement = nullptr;
    const int m_iPrepared;
    int m_iResult;
    int m_iBound = 0;
};

}  // namespace NETQuarn
