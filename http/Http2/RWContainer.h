#pragma once

#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "http/Http2/H2BuffStorage.h"

namespace Pellam {

// The open streams of one direction of one HTTP/2 connection, at most 128. One thread fills a stream while another
// waits for it: every operation takes the container's lock, under which no other is taken but the log's.
class CRWContainer {
public:
    enum class State {
        Absent,  // never opened, or taken or erased since
        Open,
        Ready,  // complete
    };

    // Opens a stream, whose body may grow to maxBodyLen. Error 41 when no slot is free.
    BOOL SetCanWrite(DWORD dwStreamID, size_t maxBodyLen = std::numeric_limits<size_t>::max());

    // Appends to the stream's header block and body. A ready stream ignores it. Errors: 12 the stream is absent, 43 the
    // body would pass its limit or the block kH2MaxHeadLen, 41.
    BOOL Push(DWORD dwStreamID, std::string_view head, std::string_view body, bool bReady);

    State GetState(DWORD dwStreamID) const;

    // Sleeps while the stream is open, for that long at most. Erasing a stream is the way to fail it: that ends the
    // wait with Absent.
    State Wait(DWORD dwStreamID, DWORD dwTimeOut) const;

    // Takes a ready stream out.
    std::optional<CH2BuffStorage> Pull(DWORD dwStreamID);

    // Copies of what a ready stream holds; it stays.
    std::optional<std::string> PeekHead(DWORD dwStreamID) const;
    std::optional<std::string> PeekBody(DWORD dwStreamID) const;

    void EraseByStreamID(DWORD dwStreamID);

    // For a connection that has ended: the streams that are complete can still be taken.
    void EraseUnfinished();

    void Reset();
    bool IsEmpty() const;

private:
    struct Slot {
        DWORD dwStreamID;
        size_t maxBodyLen;
        bool bReady;
        CH2BuffStorage storage;
    };

    // These need the lock. Find gives the number of slots for an absent stream.
    size_t Find(DWORD dwStreamID) const;
    State StateOf(DWORD dwStreamID) const;

    template <typename Test>
    void EraseIf(Test test);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Slot> m_slots;  // guarded by m_lock
};

}  // namespace Pellam
