#include "src/Base/Utils/RWLock.h"

#include <mutex>

#include "runtime/Thread.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

CRWLock::~CRWLock()
{
    if (m_iReaders != 0 || m_iWriters != 0) {
        Utils_Assert();
    }
}

BOOL CRWLock::ReadLock()
{
    if (!IsValid()) {
        return FALSE;
    }
    const std::lock_guard lock(m_mutex);
    ++m_iReaders;
    return TRUE;
}

BOOL CRWLock::ReadUnlock()
{
    int iReaders = m_iReaders.load(std::memory_order_relaxed);
    do {
        if (iReaders == 0) {
            Utils_Assert();
            return IsValid();
        }
    } while (!m_iReaders.compare_exchange_weak(iReaders, iReaders - 1));
    return TRUE;
}

BOOL CRWLock::WriteLock()
{
    if (!IsValid()) {
        return FALSE;
    }
    for (m_mutex.lock(); !KeepMutexAsWriter(); m_mutex.lock()) {
        ZRT_Sleep(1);
    }
    return TRUE;
}

BOOL CRWLock::TryWriteLock()
{
    return IsValid() && m_mutex.try_lock() && KeepMutexAsWriter();
}

// Entered with the mutex, which it gives back when readers are in the way. If a writer is counted it is this thread,
// and so are all the readers.
bool CRWLock::KeepMutexAsWriter()
{
    const int iWriters = m_iWriters.load(std::memory_order_relaxed);
    if (iWriters == 0 && m_iReaders != 0) {
        m_mutex.unlock();
        return false;
    }
    m_iWriters.store(iWriters + 1, std::memory_order_relaxed);
    return true;
}

BOOL CRWLock::WriteUnlock()
{
    const int iWriters = m_iWriters.load(std::memory_order_relaxed);
    if (iWriters == 0) {
        Utils_Assert();
        return TRUE;
    }
    m_iWriters.store(iWriters - 1, std::memory_order_relaxed);
    m_mutex.unlock();
    return TRUE;
}

CRWLockGuard::CRWLockGuard(CRWLock* pLock, BOOL bRead)
    : m_pLock(pLock), m_bRead(bRead), m_bLocked(pLock && (bRead ? pLock->ReadLock() : pLock->WriteLock()))
{}

CRWLockGuard::~CRWLockGuard()
{
    if (!m_bLocked) {
        return;
    }
    if (m_bRead) {
        m_pLock->ReadUnlock();
    } else {
        m_pLock->WriteUnlock();
    }
}

}  // namespace Ostrel
