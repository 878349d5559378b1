#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include <zlib.h>

#include "quarn/types.h"

namespace Ostrel {

// zlib, loaded at run time from the core's library path. The core owns the one instance (GetZlibAPI). Any thread may
// call every operation.
class CZlibAPI {
public:
    // Load the library unless it is loaded; a failure sets last error 161. The second writes no log line of its own.
    BOOL LoadZlib() { return Load(true); }
    BOOL LoadZlibSilently() { return Load(false); }
    bool IsLoaded() const { return m_bLoaded; }

    // Whether the loaded zlib is 1.2.13 or later.
    BOOL CompareVersion();

    // Compares the dot-separated numbers from left to right; text after a number's digits is ignored.
    static bool IsVersionAtLeast(std::string_view version, std::string_view required);

    // zlib's functions. Each returns its last argument when the function is not there.
    uLong Crc32(uLong crc, const Bytef* pData, uInt length, uLong fallback) const;
    int Deflate(z_streamp pStream, int flush, int fallback) const;
    int DeflateEnd(z_streamp pStream, int fallback) const;
    int DeflateInit2(z_streamp pStream, int level, int method, int windowBits, int memLevel, int strategy,
                     const char* pVersion, int streamSize, int fallback) const;
    const z_crc_t* GetCrcTable(const z_crc_t* fallback) const;

    // Unpacks a gzip body of one or more members into plain, which never grows past maxSize. Fails with 11 for bytes
    // that are damaged or cut short, 43 when there is more than maxSize, 41 without memory and 161 without zlib.
    BOOL Gunzip(std::string_view packed, size_t maxSize, std::string& plain) const;

private:
    BOOL Load(bool bLog);
    BOOL LoadAPI();
    BOOL InflateMember(std::string_view& packed, size_t maxSize, std::string& plain) const;

    template <typename Result, typename... Params, typename... Args>
    Result Call(Result (*const& function)(Params...), Result fallback, Args... args) const
    {
        return m_bLoaded && function ? function(args...) : fallback;
    }

    std::once_flag m_versionCopied;
    char m_szCurZlibVersion[256] = {};
    char m_szCurZlibPath[260] = {};

    // Written under the core's zlib-loader lock before m_bLoaded is set, and never after.
    void* m_hZlibCom = nullptr;
    decltype(&crc32) m_fnCrc32 = nullptr;
    decltype(&deflateEnd) m_fnDeflateEnd = nullptr;
    decltype(&deflate) m_fnDeflate = nullptr;
    decltype(&deflateInit2_) m_fnDeflateInit2 = nullptr;
    decltype(&get_crc_table) m_fnGetCrcTable = nullptr;
    decltype(&zlibVersion) m_fnZlibVersion = nullptr;
    decltype(&inflateEnd) m_fnInflateEnd = nullptr;
    decltype(&inflate) m_fnInflate = nullptr;
    decltype(&inflateInit2_) m_fnInflateInit2 = nullptr;
    decltype(&compress) m_fnCompress = nullptr;
    decltype(&uncompress) m_fnUncompress = nullptr;
    std::atomic<bool> m_bLoaded{false};
};

}  // namespace Ostrel
