/*
 * Runs a routine on its own thread and ties that thread to one object through m_hThread. Start
 * passes a heap copy of the routine to RunRoutine, which frees it. A valid handle refuses a second
 * Start until Join clears it or a move hands it on.
 */
#include "runtime/JoiningThread.h"

#include <memory>
#include <new>
#include <utility>

namespace {

using Routine = std::function<void()>;

uint32_t RunRoutine(void* pArgument)
{
    const std::unique_ptr<Routine> pRoutine(static_cast<Routine*>(pArgument));
    (*pRoutine)();
    return 0;
}

}  // namespace

CJoiningThread::CJoiningThread(CJoiningThread&& other) noexcept
    : m_hThread(std::exchange(other.m_hThread, ZRT_INVALID_THREAD))
{}

CJoiningThread& CJoiningThread::operator=(CJoiningThread&& other) noexcept
{
    if (this != &other) {
        // Ends the tie to the present thread first, as overwriting its handle would leave nobody
        // to wait for it.
        Join();
        m_hThread = std::exchange(other.m_hThread, ZRT_INVALID_THREAD);
    }
    return *this;
}

bool CJoiningThread::Start(std::function<void()> routine, uint32_t dwStackSize)
{
    if (Joinable() || !routine) {
        return false;
    }
    auto* pRoutine = new (std::nothrow) Routine(std::move(routine));
    if (!pRoutine) {
        return false;
    }
    // Suspended, so that the routine finds its own handle in place.
    const ZRT_HANDLE hThread = ZRT_Thread_Create(RunRoutine, pRoutine, dwStackSize, 1);
    if (hThread == ZRT_INVALID_THREAD) {
        // No thread was made, so RunRoutine will not take over the copy and it must be freed here.
        delete pRoutine;
        return false;
    }
    m_hThread = hThread;
    ZRT_Thread_Resume(hThread);
    return true;
}

void CJoiningThread::Join()
{
    // The handle stays in place during the wait: the routine may still ask IsSelf.
    if (IsSelf()) {
        ZRT_Thread_Detach(m_hThread);
    } else if (Joinable()) {
        ZRT_Thread_Wait(m_hThread);
    } else {
        return;
    }
    m_hThread = ZRT_INVALID_THREAD;
}
