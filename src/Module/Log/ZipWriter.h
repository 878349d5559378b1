#pragma once

#include <string>

namespace Ostrel {

class CZlibAPI;

// Writes one zip file with minizip, over the run-time's files and the zlib that was loaded at run time. One thread
// makes and uses it, and has only one at a time. minizip needs about 70 KB of stack.
class CZipWriter {
public:
    explicit CZipWriter(const CZlibAPI& zlib);
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;
    ~CZipWriter();

    // Fails when the file exists.
    bool Create(const std::string& path);

    // Returns whether the whole file went in. One that cannot be opened gets no entry.
    bool Add(const std::string& path, const std::string& entryName);

    // Returns whether the archive is sound. One that is not, as on a full disk, is deleted.
    bool Close();

private:
    std::string m_path;
    void* m_hZip = nullptr;
    bool m_bDamaged = false;
};

}  // namespace Ostrel
