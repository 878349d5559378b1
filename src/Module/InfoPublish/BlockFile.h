#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/types.h"
#include "runtime/OwnedFile.h"

namespace NETQuarn {

// What a reader logs when a block cannot be read: the first line takes the system error, the second the bytes missing
// and the bytes read.
struct BlockReadLog {
    const char* pReadFailed;
    const char* pCutShort;
};

// A material or firmware file, read in the blocks that go to a device through one reused buffer. Not thread-safe.
class CBlockFile {
public:
    // Closes the file before it. Fails with 35.
    BOOL Open(std::string_view path);
    int HandleForLog() const { return static_cast<int>(m_file.Get()); }

    // Fails with 39, also for 4 GiB or more, which no message can announce.
    std::optional<DWORD> Size();

    // Prepares to read the bytes between the two offsets. Fails with 35 (seek) or 41 (buffer).
    BOOL Select(DWORD dwFrom, DWORD dwTo);
    DWORD Remaining() const { return m_dwRemaining; }

    // The next block, valid until the next call; empty, with error 35, when it cannot be read whole.
    std::string_view ReadBlock(const BlockReadLog& log);

private:
    COwnedFile m_file;
    std::vector<char> m_block;
    DWORD m_dwRemaining = 0;
};

}  // namespace NETQuarn
