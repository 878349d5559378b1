#include "src/Module/InfoPublish/BlockFile.h"

#include <algorithm>
#include <new>

#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kBlockLen = 36860;
constexpr size_t kSmallBlockLen = 1448;

size_t BlockLen()
{
    DWORD dwSmallPackets = 0;
    CoreBase_GetNagleMode(&dwSmallPackets);
    return dwSmallPackets ? kSmallBlockLen : kBlockLen;
}

}  // namespace

BOOL CBlockFile::Open(std::string_view path)
{
    m_file.Reset(ZRT_OpenFile(std::string(path).c_str(), ZRT_FILE_READ));
    return m_file ? TRUE : Fail(kErrFileOpen);
}

std::optional<DWORD> CBlockFile::Size()
{
    ZRT_FINFO_T info = {};
    if (ZRT_FileStat(m_file.Get(), &info) != 0 || info.u64Size > UINT32_MAX) {
        Fail(kErrFileSize);
        return std::nullopt;
    }
    return static_cast<DWORD>(info.u64Size);
}

BOOL CBlockFile::Select(DWORD dwFrom, DWORD dwTo)
{
    uint64_t u64Position = 0;
    if (dwFrom > dwTo || ZRT_FileSeek(m_file.Get(), dwFrom, ZRT_SEEK_SET, &u64Position) != 0) {
        return Fail(kErrFileOpen);
    }
    try {
        m_block.resize(BlockLen());
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource);
    }
    m_dwRemaining = dwTo - dwFrom;
    return TRUE;
}

std::string_view CBlockFile::ReadBlock(const BlockReadLog& log)
{
    const DWORD dwLen = std::min(static_cast<DWORD>(m_block.size()), m_dwRemaining);
    DWORD dwRead = 0;
    if (ZRT_ReadFile(m_file.Get(), m_block.data(), dwLen, &dwRead) != 0) {
        Fail(kErrFileOpen, log.pReadFailed, CoreBase_GetSysLastError());
        return {};
    }
    if (dwRead != dwLen) {
        Fail(kErrFileOpen, log.pCutShort, dwLen - dwRead, dwRead);
        return {};
    }
    m_dwRemaining -= dwLen;
    return {m_block.data(), dwLen};
}

}  // namespace NETQuarn
