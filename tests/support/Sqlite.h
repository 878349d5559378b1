#pragma once

#include "tests/support/Environment.h"

namespace Testing {

// The entry points of the SQLite library that the service loads, for a peer that opens the database file itself.
struct SqliteEntries {
    struct sqlite3;
    struct sqlite3_stmt;

    template <typename Function>
    static Function* Entry(const char* pName)
    {
        return reinterpret_cast<Function*>(LibraryFunction(SqliteLibrary(), pName));
    }

    int (*const open)(const char*, sqlite3**) = Entry<int(const char*, sqlite3**)>("sqlite3_open");
    int (*const close)(sqlite3*) = Entry<int(sqlite3*)>("sqlite3_close");
    int (*const exec)(sqlite3*, const char*, void*, void*,
                      char**) = Entry<int(sqlite3*, const char*, void*, void*, char**)>("sqlite3_exec");
    int (*const prepare)(sqlite3*, const char*, int, sqlite3_stmt**, const char**) =
        Entry<int(sqlite3*, const char*, int, sqlite3_stmt**, const char**)>("sqlite3_prepare_v2");
    int (*const bindText)(sqlite3_stmt*, int, const char*, int, void (*)(void*)) =
        Entry<int(sqlite3_stmt*, int, const char*, int, void (*)(void*))>("sqlite3_bind_text");
    int (*const bindInt)(sqlite3_stmt*, int, int) = Entry<int(sqlite3_stmt*, int, int)>("sqlite3_bind_int");
    int (*const step)(sqlite3_stmt*) = Entry<int(sqlite3_stmt*)>("sqlite3_step");
    int (*const reset)(sqlite3_stmt*) = Entry<int(sqlite3_stmt*)>("sqlite3_reset");
    int (*const finalize)(sqlite3_stmt*) = Entry<int(sqlite3_stmt*)>("sqlite3_finalize");
};

}  // namespace Testing
