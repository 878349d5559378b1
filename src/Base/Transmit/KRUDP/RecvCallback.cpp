#include "src/Base/Transmit/KRUDP/RecvCallback.h"

#include "runtime/Thread.h"
#include "src/Base/Utils/ScopeExit.h"

namespace Ostrel {

template <typename Test>
bool CRecvCallback::AnyRunning(Test test) const
{
    const RUNNING_CALL* pCall = m_pRunning;
    while (pCall && !test(*pCall)) {
        pCall = pCall->pNext;
    }
    return pCall != nullptr;
}

void CRecvCallback::Set(KRUDP_RECV_CB fnRecvCB, void* pUserData)
{
    std::unique_lock lock(m_mutex);
    m_fnRecvCB = fnRecvCB;
    m_pUserData = pUserData;
    const uint64_t generation = ++m_generation;

    const auto isMine = [](const RUNNING_CALL& call) { return call.dwThreadId == ZRT_Thread_GetSelfId(); };
    const auto isEarlier = [generation](const RUNNING_CALL& call) { return call.generation < generation; };
    if (!AnyRunning(isMine)) {
        m_callEnded.wait(lock, [&] { return !AnyRunning(isEarlier); });
    }
}

void CRecvCallback::Call(KRUDP_RECV_DATA record)
{
    std::unique_lock lock(m_mutex);
    const KRUDP_RECV_CB fnRecvCB = m_fnRecvCB;
    void* const pUserData = m_pUserData;
    if (!fnRecvCB) {
        return;
    }
    RUNNING_CALL call{ZRT_Thread_GetSelfId(), m_generation, m_pRunning};
    m_pRunning = &call;
    const CScopeExit unlink([&] {
        lock.lock();
        RUNNING_CALL** ppLink = &m_pRunning;
        while (*ppLink != &call) {
            ppLink = &(*ppLink)->pNext;
        }
        *ppLink = call.pNext;
        m_callEnded.notify_all();
    });
    lock.unlock();
    fnRecvCB(pUserData, &record);
}

}  // namespace Ostrel
