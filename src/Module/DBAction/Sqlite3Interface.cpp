#include "src/Module/DBAction/Sqlite3Interface.h"

#include "runtime/Module.h"
#include "src/Base/Utils/Logging.h"

using namespace Ostrel;

namespace NETQuarn {

BOOL CSqlite3Interface::LoadAPI(const char* pSqlite3LibPath)
{
    if (!pSqlite3LibPath) {
        LogError("CSqlite3Interface::LoadAPI, pSqlite3LibPath == NULL");
        return FALSE;
    }
    const ZRT_HANDLE hModule = m_hModule ? m_hModule : ZRT_LoadDSo(pSqlite3LibPath);
    if (!hModule) {
        LogError("CSqlite3Interface::LoadAPI, ZRT_LoadDSo Failed, Path[%s], syserror[%d]", pSqlite3LibPath,
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    const std::optional<Api> api = Resolve(hModule);
    if (!api) {
        return FALSE;
    }
    if (!m_hModule) {
        m_hModule = hModule;
        m_api = *api;
    }
    return TRUE;
}

std::optional<CSqlite3Interface::Api> CSqlite3Interface::Resolve(ZRT_HANDLE hModule)
{
    Api api = {};
    ZRT_ResolveDsoSym(hModule, "sqlite3_key", api.fnKey);
    ZRT_ResolveDsoSym(hModule, "sqlite3_rekey", api.fnRekey);
    if (api.fnKey && api.fnRekey) {
        LogError("CSqlite3Interface::LoadAPI, Sqlite3 is Encrypt Version");
    } else {
        LogError("CSqlite3Interface::LoadAPI, Sqlite3 Not Encrypt Version, No sqlite3_key or sqlite3_rekey");
    }

    const auto require = [hModule](const char* pName, auto& fnEntry, const char* pLogMissing) {
        if (!ZRT_ResolveDsoSym(hModule, pName, fnEntry)) {
            LogError("%s", pLogMissing);
        }
        return fnEntry != nullptr;
    };
    if (require("sqlite3_open", api.fnOpen, "CSqlite3Interface::LoadAPI, No sqlite3_open") &&
        require("sqlite3_close", api.fnClose, "CSqlite3Interface::LoadAPI, No sqlite3_close") &&
        require("sqlite3_exec", api.fnExec, "CSqlite3Interface::LoadAPI, No sqlite3_exec") &&
        require("sqlite3_get_table", api.fnGetTable, "CSqlite3Interface::LoadAPI, No sqlite3_get_table") &&
        require("sqlite3_free_table", api.fnFreeTable, "CSqlite3Interface::LoadAPI, No sqlite3_free_table") &&
        require("sqlite3_prepare_v2", api.fnPrepare, "CSqlite3Interface::LoadAPI, No sqlite3_prepare_v2") &&
        require("sqlite3_bind_text", api.fnBindText, "CSqlite3Interface::LoadAPI, No sqlite3_bind_text") &&
        require("sqlite3_bind_int", api.fnBindInt, "CSqlite3Interface::LoadAPI, No sqlite3_bind_int") &&
        require("sqlite3_step", api.fnStep, "CSqlite3Interface::LoadAPI, No sqlite3_step") &&
        require("sqlite3_reset", api.fnReset, "CSqlite3Interface::LoadAPI, No sqlite3_reset") &&
        require("sqlite3_clear_bindings", api.fnClearBindings,
                "CSqlite3Interface::LoadAPI, No sqlite3_clear_bindings") &&
        require("sqlite3_column_text", api.fnColumnText, "CSqlite3Interface::LoadAPI, No sqlite3_column_text") &&
        require("sqlite3_column_int", api.fnColumnInt, "CSqlite3Interface::LoadAPI, No sqlite3_column_int") &&
        require("sqlite3_finalize", api.fnFinalize, "CSqlite3Interface::LoadAPI, No sqlite3_finalize") &&
        require("sqlite3_busy_handler", api.fnBusyHandler, "CSqlite3Interface::LoadAPI, No sqlite3_busy_handler")) {
        return api;
    }
    return std::nullopt;
}

int CSqlite3Interface::Key(sqlite3* pConnection, std::string_view key) const
{
    return m_api.fnKey ? m_api.fnKey(pConnection, key.data(), static_cast<int>(key.size())) : kNoSuchFunction;
}

int CSqlite3Interface::Exec(sqlite3* pConnection, const char* pStatement) const
{
    return m_api.fnExec(pConnection, pStatement, nullptr, nullptr, nullptr);
}

int CSqlite3Interface::GetTable(sqlite3* pConnection, const char* pStatement, char*** pppResult, int* pRows,
                                int* pColumns) const
{
    return m_api.fnGetTable(pConnection, pStatement, pppResult, pRows, pColumns, nullptr);
}

}  // namespace NETQuarn
