#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "quarn/types.h"
#include "runtime/Base.h"

struct sqlite3;
struct sqlite3_stmt;

namespace NETQuarn {

// SQLite's entry points, resolved at run time. The library stays loaded until the process ends. Calls give SQLite's own
// results; all but LoadAPI need a LoadAPI that succeeded.
class CSqlite3Interface {
public:
    static constexpr int kOk = 0;
    static constexpr int kRow = 100;
    static constexpr int kDone = 101;
    static constexpr int kNoSuchFunction = -1;

    // Once it has succeeded the module is kept whatever the path, so it may be repeated while other threads query.
    BOOL LoadAPI(const char* pSqlite3LibPath);

    int Open(const char* pPath, sqlite3** ppConnection) const { return m_api.fnOpen(pPath, ppConnection); }
    int Close(sqlite3* pConnection) const { return m_api.fnClose(pConnection); }
    int Key(sqlite3* pConnection, std::string_view key) const;  // kNoSuchFunction unless this SQLite encrypts
    int Exec(sqlite3* pConnection, const char* pStatement) const;
    int GetTable(sqlite3* pConnection, const char* pStatement, char*** pppResult, int* pRows, int* pColumns) const;
    void FreeTable(char** ppResult) const { m_api.fnFreeTable(ppResult); }

    // While another connection holds a lock that a statement needs, SQLite calls fnWait(pContext, tries so far) and
    // tries again as long as it answers non-zero; otherwise the statement fails as busy.
    int BusyHandler(sqlite3* pConnection, int (*fnWait)(void*, int), void* pContext) const
    {
        return m_api.fnBusyHandler(pConnection, fnWait, pContext);
    }

private:
    friend class CSqlite3Statement;

    struct Api {
        int (*fnOpen)(const char*, sqlite3**);
        int (*fnClose)(sqlite3*);
        int (*fnKey)(sqlite3*, const void*, int);
        int (*fnRekey)(sqlite3*, const void*, int);
        int (*fnExec)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
        int (*fnGetTable)(sqlite3*, const char*, char***, int*, int*, char**);
        void (*fnFreeTable)(char**);
        int (*fnPrepare)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
        int (*fnBindText)(sqlite3_stmt*, int, const char*, int, void (*)(void*));
        int (*fnBindInt)(sqlite3_stmt*, int, int);
        int (*fnStep)(sqlite3_stmt*);
        int (*fnReset)(sqlite3_stmt*);
        int (*fnClearBindings)(sqlite3_stmt*);
        const unsigned char* (*fnColumnText)(sqlite3_stmt*, int);
        int (*fnColumnInt)(sqlite3_stmt*, int);
        int (*fnFinalize)(sqlite3_stmt*);
        int (*fnBusyHandler)(sqlite3*, int (*)(void*, int), void*);
    };

    static std::optional<Api> Resolve(ZRT_HANDLE hModule);

    ZRT_HANDLE m_hModule = nullptr;
    Api m_api = {};
};

}  // namespace NETQuarn
