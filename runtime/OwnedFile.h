#pragma once

#include <utility>

#include "runtime/File.h"

// Owns a file handle and closes it, keeping the system error. Not thread-safe.
class COwnedFile {
public:
    COwnedFile() = default;
    explicit COwnedFile(ZRT_FILE hFile) : m_hFile(hFile) {}
    COwnedFile(COwnedFile&& other) noexcept : m_hFile(other.Release()) {}
    COwnedFile& operator=(COwnedFile&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    ~COwnedFile() { Reset(); }

    explicit operator bool() const { return m_hFile != ZRT_INVALID_FILE; }
    ZRT_FILE Get() const { return m_hFile; }

    // The caller becomes the owner.
    ZRT_FILE Release() { return std::exchange(m_hFile, ZRT_INVALID_FILE); }

    void Reset(ZRT_FILE hFile = ZRT_INVALID_FILE)
    {
        const ZRT_FILE hOld = std::exchange(m_hFile, hFile);
        if (hOld != ZRT_INVALID_FILE) {
            const CSystemErrorKeeper keeper;
            ZRT_CloseFile(hOld);
        }
    }

private:
    ZRT_FILE m_hFile = ZRT_INVALID_FILE;
};
