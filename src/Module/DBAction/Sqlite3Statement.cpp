#include "src/Module/DBAction/Sqlite3Statement.h"

namespace NETQuarn {

CSqlite3Statement::CSqlite3Statement(const CSqlite3Interface& sqlite, sqlite3* pConnection, std::string_view text)
    : m_api(sqlite.m_api),
      m_iPrepared(m_api.fnPrepare(pConnection, text.data(), static_cast<int>(text.size()), &m_pStatement, nullptr)),
      m_iResult(m_iPrepared)
{}

CSqlite3Statement::~CSqlite3Statement()
{
    m_api.fnFinalize(m_pStatement);
}

CSqlite3Statement& CSqlite3Statement::Bind(std::string_view text)
{
    if (m_iResult == CSqlite3Interface::kOk) {
        m_iResult = m_api.fnBindText(m_pStatement, ++m_iBound, text.data(), static_cast<int>(text.size()), nullptr);
    }
    return *this;
}

CSqlite3Statement& CSqlite3Statement::Bind(int iValue)
{
    if (m_iResult == CSqlite3Interface::kOk) {
        m_iResult = m_api.fnBindInt(m_pStatement, ++m_iBound, iValue);
    }
    return *this;
}

int CSqlite3Statement::Step()
{
    return m_iResult == CSqlite3Interface::kOk ? m_api.fnStep(m_pStatement) : m_iResult;
}

void CSqlite3Statement::Reset()
{
    if (IsPrepared()) {
        m_api.fnReset(m_pStatement);
        m_api.fnClearBindings(m_pStatement);
    }
    m_iResult = m_iPrepared;
    m_iBound = 0;
}

std::string_view CSqlite3Statement::Text(int iColumn) const
{
    const unsigned char* pText = m_api.fnColumnText(m_pStatement, iColumn);
    return pText ? reinterpret_cast<const char*>(pText) : "";
}

int CSqlite3Statement::Int(int iColumn) const
{
    return m_api.fnColumnInt(m_pStatement, iColumn);
}

}  // namespace NETQuarn
