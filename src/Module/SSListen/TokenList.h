#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace NETQuarn {

// The tokens that one listener has issued. A token can be used any number of times, for 1800 seconds of the calendar
// clock; one that lies in the future, after the clock was set back, has expired too. Any thread may call it.
class CTokenList {
public:
    // The most unexpired tokens that the list holds at a time.
    explicit CTokenList(size_t bound) : m_bound(bound) {}
    size_t Bound() const { return m_bound; }

    // False, and the list as it was, when it already holds its bound of unexpired tokens; a token that it holds
    // already is issued again in its own place. Throws std::bad_alloc.
    bool Add(std::string_view token);

    bool Contains(std::string_view token);

private:
    using IssueTimes = std::multimap<int64_t, std::string>;

    // Drops what has expired and returns the time.
    int64_t Sweep();
    void Drop(IssueTimes::iterator entry);

    const size_t m_bound;
    std::mutex m_mutex;  // guards both containers
    IssueTimes m_byTime;
    std::map<std::string_view, IssueTimes::iterator> m_byToken;  // the keys point into m_byTime
};

}  // namespace NETQuarn
