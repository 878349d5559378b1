#include "src/Depend/Zlib/ZlibAPI.h"

#include <charconv>
#include <climits>
#include <new>

#include "runtime/Module.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {
namespace {

constexpr char kRequiredVersion[] = "1.2.13";
constexpr int kGzipWindowBits = MAX_WBITS + 16;
constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr uInt kInflateStep = 8192;

std::atomic<bool> s_bOldVersionReported{false};

// Takes the next part off a version text. A missing part counts as 0.
unsigned TakeNumber(std::string_view& version)
{
    unsigned number = 0;
    std::from_chars(version.data(), version.data() + version.size(), number);
    const size_t dot = version.find('.');
    version.remove_prefix(dot == std::string_view::npos ? version.size() : dot + 1);
    return number;
}

}  // namespace

BOOL CZlibAPI::Load(bool bLog)
{
    if (m_bLoaded) {
        return TRUE;
    }
    CCoreGlobalCtrlBase* pCore = GetCoreGlobalCtrl();
    if (!pCore->ZlibLock()) {
        return FALSE;
    }
    const CScopeExit unlock([pCore] { pCore->ZlibUnlock(); });
    if (m_bLoaded) {
        return TRUE;
    }

    m_hZlibCom = pCore->LoadDSo(BASE_DLL_ZLIB);
    if (!m_hZlibCom) {
        return bLog ? Fail(kErrLoadZlib, "CZlibAPI::LoadZlib, LoadDSo BASE_DLL_ZLIB Failed, syserror[%d]",
                           ZRT_GetSystemLastError())
                    : Fail(kErrLoadZlib);
    }
    if (!LoadAPI()) {
        return bLog ? Fail(kErrLoadZlib, "CZlibAPI::LoadZlib, LoadAPI Failed") : Fail(kErrLoadZlib);
    }
    ZRT_GetModulePath(m_hZlibCom, m_szCurZlibPath, sizeof(m_szCurZlibPath));
    m_bLoaded = true;
    return TRUE;
}

BOOL CZlibAPI::LoadAPI()
{
    if (!m_hZlibCom) {
        LogError("CZlibAPI::LoadAPI, m_hZlibCom[%d]", LogPtr(m_hZlibCom));
        return FALSE;
    }
    ZRT_ResolveDsoSym(m_hZlibCom, "crc32", m_fnCrc32);
    ZRT_ResolveDsoSym(m_hZlibCom, "deflateEnd", m_fnDeflateEnd);
    ZRT_ResolveDsoSym(m_hZlibCom, "deflate", m_fnDeflate);
    ZRT_ResolveDsoSym(m_hZlibCom, "deflateInit2_", m_fnDeflateInit2);
    ZRT_ResolveDsoSym(m_hZlibCom, "get_crc_table", m_fnGetCrcTable);
    ZRT_ResolveDsoSym(m_hZlibCom, "zlibVersion", m_fnZlibVersion);
    ZRT_ResolveDsoSym(m_hZlibCom, "inflateEnd", m_fnInflateEnd);
    ZRT_ResolveDsoSym(m_hZlibCom, "inflate", m_fnInflate);
    ZRT_ResolveDsoSym(m_hZlibCom, "inflateInit2_", m_fnInflateInit2);
    ZRT_ResolveDsoSym(m_hZlibCom, "compress", m_fnCompress);
    ZRT_ResolveDsoSym(m_hZlibCom, "uncompress", m_fnUncompress);
    return TRUE;
}

BOOL CZlibAPI::CompareVersion()
{
    if (!m_bLoaded || !m_fnZlibVersion) {
        return FALSE;
    }
    const char* pVersion = m_fnZlibVersion();
    std::call_once(m_versionCopied, [&] { CopyText(m_szCurZlibVersion, sizeof(m_szCurZlibVersion) - 1, pVersion); });
    if (IsVersionAtLeast(pVersion, kRequiredVersion)) {
        return TRUE;
    }
    if (!s_bOldVersionReported.exchange(true)) {
        LogInfo(
            "CZlibAPI::CompareVersion, Zlib required [%s] and Later Version, m_fnZlibVersion[%s], m_szCurZlibVersion[%s], m_szCurZlibPath[%s]",
            kRequiredVersion, pVersion, m_szCurZlibVersion, m_szCurZlibPath);
    }
    return FALSE;
}

bool CZlibAPI::IsVersionAtLeast(std::string_view version, std::string_view required)
{
    while (!required.empty()) {
        const unsigned have = TakeNumber(version);
        const unsigned need = TakeNumber(required);
        if (have != need) {
            return have > need;
        }
    }
    return true;
}

uLong CZlibAPI::Crc32(uLong crc, const Bytef* pData, uInt length, uLong fallback) const
{
    return Call(m_fnCrc32, fallback, crc, pData, length);
}

int CZlibAPI::Deflate(z_streamp pStream, int flush, int fallback) const
{
    return Call(m_fnDeflate, fallback, pStream, flush);
}

int CZlibAPI::DeflateEnd(z_streamp pStream, int fallback) const
{
    return Call(m_fnDeflateEnd, fallback, pStream);
}

int CZlibAPI::DeflateInit2(z_streamp pStream, int level, int method, int windowBits, int memLevel, int strategy,
                           const char* pVersion, int streamSize, int fallback) const
{
    return Call(m_fnDeflateInit2, fallback, pStream, level, method, windowBits, memLevel, strategy, pVersion,
                streamSize);
}

const z_crc_t* CZlibAPI::GetCrcTable(const z_crc_t* fallback) const
{
    return Call(m_fnGetCrcTable, fallback);
}

BOOL CZlibAPI::Gunzip(std::string_view packed, size_t maxSize, std::string& plain) const
{
    plain.clear();
    if (!m_bLoaded || !m_fnInflateInit2 || !m_fnInflate || !m_fnInflateEnd) {
        return Fail(kErrLoadZlib);
    }
    if (packed.size() > UINT_MAX) {
        return Fail(kErrBufferTooSmall);
    }
    try {
        do {
            if (!InflateMember(packed, maxSize, plain)) {
                return FALSE;
            }
        } while (StartsWith(packed, kGzipMagic));
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource);
    }
    return TRUE;
}

BOOL CZlibAPI::InflateMember(std::string_view& packed, size_t maxSize, std::string& plain) const
{
    z_stream stream{};
    if (m_fnInflateInit2(&stream, kGzipWindowBits, ZLIB_VERSION, sizeof(stream)) != Z_OK) {
        return Fail(kErrResource);
    }
    const CScopeExit end([&] { m_fnInflateEnd(&stream); });
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());

    for (int status = Z_OK; status != Z_STREAM_END;) {
        char step[kInflateStep];
        stream.next_out = reinterpret_cast<Bytef*>(step);
        stream.avail_out = sizeof(step);
        status = m_fnInflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            return Fail(status == Z_MEM_ERROR ? kErrResource : kErrBadData);
        }
        const size_t count = sizeof(step) - stream.avail_out;
        if (count > maxSize - plain.size()) {
            return Fail(kErrBufferTooSmall);
        }
        plain.append(step, count);
    }
    packed.remove_prefix(packed.size() - stream.avail_in);
    return TRUE;
}

}  // namespace Ostrel
