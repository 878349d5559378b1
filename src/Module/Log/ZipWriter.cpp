#include "src/Module/Log/ZipWriter.h"

#include <memory>
#include <new>
#include <utility>

#include <minizip/zip.h>

#include "runtime/OwnedFile.h"
#include "src/Depend/Zlib/ZlibAPI.h"

namespace {

// The zlib of the writer that this thread has.
thread_local const Ostrel::CZlibAPI* t_pZlib = nullptr;

}  // namespace

// minizip is linked statically and zlib not at all. These stand in for the functions that minizip calls.
extern "C" {

uLong crc32(uLong crc, const Bytef* buf, uInt len)
{
    return t_pZlib->Crc32(crc, buf, len, 0);
}

int deflate(z_streamp strm, int flush)
{
    return t_pZlib->Deflate(strm, flush, Z_STREAM_ERROR);
}

int deflateEnd(z_streamp strm)
{
    return t_pZlib->DeflateEnd(strm, Z_STREAM_ERROR);
}

int deflateInit2_(z_streamp strm, int level, int method, int windowBits, int memLevel, int strategy,
                  const char* version, int stream_size)
{
    return t_pZlib->DeflateInit2(strm, level, method, windowBits, memLevel, strategy, version, stream_size,
                                 Z_STREAM_ERROR);
}

const z_crc_t* get_crc_table()
{
    return t_pZlib->GetCrcTable(nullptr);
}

}  // extern "C"

namespace Ostrel {
namespace {

constexpr uint32_t kBlockSize = 0x300000;
constexpr int kMemoryLevel = 8;

static_assert(ZLIB_FILEFUNC_SEEK_SET == ZRT_SEEK_SET && ZLIB_FILEFUNC_SEEK_CUR == ZRT_SEEK_CUR &&
              ZLIB_FILEFUNC_SEEK_END == ZRT_SEEK_END);

ZRT_FILE FileOf(voidpf pStream)
{
    return static_cast<COwnedFile*>(pStream)->Get();
}

zlib_filefunc64_def RuntimeFileFunctions()
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = [](voidpf, const void* pPath, int) -> voidpf {
        COwnedFile file(ZRT_OpenFile(static_cast<const char*>(pPath),
                                     ZRT_FILE_READ | ZRT_FILE_WRITE | ZRT_FILE_CREATE | ZRT_FILE_EXCLUSIVE));
        return file ? new (std::nothrow) COwnedFile(std::move(file)) : nullptr;
    };
    functions.zread_file = [](voidpf, voidpf pStream, void* pBuffer, uLong size) -> uLong {
        uint32_t dwDone = 0;
        ZRT_ReadFile(FileOf(pStream), pBuffer, static_cast<uint32_t>(size), &dwDone);
        return dwDone;
    };
    functions.zwrite_file = [](voidpf, voidpf pStream, const void* pBuffer, uLong size) -> uLong {
        uint32_t dwDone = 0;
        ZRT_WriteFile(FileOf(pStream), pBuffer, static_cast<uint32_t>(size), &dwDone);
        return dwDone;
    };
    functions.ztell64_file = [](voidpf, voidpf pStream) -> ZPOS64_T {
        uint64_t position = 0;
        return ZRT_FileSeek(FileOf(pStream), 0, ZRT_SEEK_CUR, &position) == 0 ? position : ~ZPOS64_T{0};
    };
    functions.zseek64_file = [](voidpf, voidpf pStream, ZPOS64_T offset, int origin) -> long {
        return ZRT_FileSeek(FileOf(pStream), static_cast<int64_t>(offset), static_cast<uint32_t>(origin), nullptr);
    };
    functions.zclose_file = [](voidpf, voidpf pStream) -> int {
        const std::unique_ptr<COwnedFile> pFile(static_cast<COwnedFile*>(pStream));
        return ZRT_CloseFile(pFile->Release());
    };
    functions.zerror_file = [](voidpf, voidpf) { return 0; };
    return functions;
}

}  // namespace

CZipWriter::CZipWriter(const CZlibAPI& zlib)
{
    t_pZlib = &zlib;
}

CZipWriter::~CZipWriter()
{
    Close();
    t_pZlib = nullptr;
}

bool CZipWriter::Create(const std::string& path)
{
    m_path = path;
    zlib_filefunc64_def functions = RuntimeFileFunctions();
    m_hZip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    return m_hZip != nullptr;
}

bool CZipWriter::Add(const std::string& path, const std::string& entryName)
{
    const COwnedFile file(ZRT_OpenFile(path.c_str(), ZRT_FILE_READ));
    const std::unique_ptr<char[]> pBlock(new (std::nothrow) char[kBlockSize]);
    if (m_bDamaged || !file || !pBlock) {
        return false;
    }

    const zip_fileinfo info{};
    if (zipOpenNewFileInZip3(m_hZip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                             Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY, nullptr,
                             0) != ZIP_OK) {
        m_bDamaged = true;
        return false;
    }

    bool bRead = true;
    for (uint32_t dwDone = kBlockSize; dwDone == kBlockSize && !m_bDamaged;) {
        bRead = ZRT_ReadFile(file.Get(), pBlock.get(), kBlockSize, &dwDone) == 0;
        m_bDamaged = zipWriteInFileInZip(m_hZip, pBlock.get(), dwDone) != ZIP_OK;
    }
    m_bDamaged |= zipCloseFileInZip(m_hZip) != ZIP_OK;
    return bRead && !m_bDamaged;
}

bool CZipWriter::Close()
{
    if (!m_hZip) {
        return false;
    }
    m_bDamaged |= zipClose(std::exchange(m_hZip, nullptr), nullptr) != ZIP_OK;
    if (m_bDamaged) {
        ZRT_DeleteFile(m_path.c_str());
    }
    return !m_bDamaged;
}

}  // namespace Ostrel
