#include "src/Module/SSListen/TokenList.h"

#include <iterator>

#include "runtime/Clock.h"

namespace NETQuarn {
namespace {

constexpr int64_t kLifetimeSeconds = 1800;

}  // namespace

bool CTokenList::Add(std::string_view token)
{
    const std::lock_guard lock(m_mutex);
    const int64_t now = Sweep();
    if (const auto earlier = m_byToken.find(token); earlier != m_byToken.end()) {
        Drop(earlier->second);
    } else if (m_byToken.size() >= m_bound) {
        return false;
    }
    const auto entry = m_byTime.emplace_hint(m_byTime.end(), now, token);
    m_byToken.emplace(entry->second, entry);
    return true;
}

bool CTokenList::Contains(std::string_view token)
{
    const std::lock_guard lock(m_mutex);
    Sweep();
    return m_byToken.count(token) != 0;
}

int64_t CTokenList::Sweep()
{
    const int64_t now = ZRT_TimeNow() / ZRT_TimeFromSeconds(1);
    while (!m_byTime.empty() && now - m_byTime.begin()->first > kLifetimeSeconds) {
        Drop(m_byTime.begin());
    }
    while (!m_byTime.empty() && m_byTime.rbegin()->first > now) {
        Drop(std::prev(m_byTime.end()));
    }
    return now;
}

void CTokenList::Drop(IssueTimes::iterator entry)
{
    m_byToken.erase(entry->second);
    m_byTime.erase(entry);
}

}  // namespace NETQuarn
