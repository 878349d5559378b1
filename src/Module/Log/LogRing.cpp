#include "src/Module/Log/LogRing.h"

#include <new>

#include "src/Base/Utils/Text.h"

namespace Ostrel {

bool CLogRing::Open()
{
    const std::lock_guard lock(m_lock);
    if (!m_pBytes) {
        m_pBytes.reset(new (std::nothrow) char[kCapacity]);
    }
    m_bOpen = m_pBytes != nullptr;
    return m_bOpen;
}

void CLogRing::Close()
{
    const std::lock_guard lock(m_lock);
    m_bOpen = false;
    m_changed.notify_one();
}

void CLogRing::Free()
{
    const std::lock_guard lock(m_lock);
    m_bOpen = false;
    m_pBytes.reset();
    m_oldest = m_used = 0;
}

LOG_RESULT CLogRing::Push(std::string_view line)
{
    const std::lock_guard lock(m_lock);
    if (!m_bOpen) {
        return kLogWriterStopped;
    }
    if (line.size() >= kCapacity - m_used) {
        return kLogRingFull;
    }
    const size_t position = (m_oldest + m_used) % kCapacity;
    const size_t beforeEnd = line.copy(&m_pBytes[position], kCapacity - position);
    line.copy(&m_pBytes[0], kCapacity, beforeEnd);
    m_pBytes[(position + line.size()) % kCapacity] = '\0';
    m_used += line.size() + 1;
    m_changed.notify_one();
    return kLogOk;
}

std::string_view CLogRing::Pop(char* pLine)
{
    const std::lock_guard lock(m_lock);
    if (m_used == 0) {
        return {};
    }
    size_t length = FieldText(&m_pBytes[m_oldest], kCapacity - m_oldest).copy(pLine, kCapacity);
    if (m_oldest + length == kCapacity) {
        length += FieldText(&m_pBytes[0], kCapacity).copy(pLine + length, kCapacity);
    }
    pLine[length] = '\0';
    m_oldest = (m_oldest + length + 1) % kCapacity;
    m_used -= length + 1;
    return {pLine, length};
}

void CLogRing::WaitForLine()
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_used != 0 || !m_bOpen; });
}

}  // namespace Ostrel
