#pragma once

#include <atomic>

#include "quarn/types.h"
#include "runtime/RuntimeMutex.h"

namespace Ostrel {

// A reader/writer lock that favours readers: a waiting writer, which polls every millisecond, keeps none of them out.
// A reader may read-lock again, and the writer may take either lock again. A reader that asks for the write lock waits
// for itself.
class QUARN_API CRWLock {
public:
    CRWLock() = default;
    CRWLock(const CRWLock&) = delete;
    CRWLock& operator=(const CRWLock&) = delete;
    virtual ~CRWLock();

    BOOL IsValid() const { return m_mutex.IsValid(); }

    BOOL ReadLock();
    BOOL ReadUnlock();
    BOOL WriteLock();
    BOOL TryWriteLock();
    BOOL WriteUnlock();

private:
    bool KeepMutexAsWriter();

    CRuntimeMutex m_mutex;  // held by the writer throughout, by a reader only while it counts itself in
    std::atomic<int> m_iReaders{0};
    std::atomic<int> m_iWriters{0};
};

// Holds the read lock (bRead) or the write lock for a scope.
class QUARN_API CRWLockGuard {
public:
    CRWLockGuard(CRWLock* pLock, BOOL bRead);
    CRWLockGuard(const CRWLockGuard&) = delete;
    CRWLockGuard& operator=(const CRWLockGuard&) = delete;
    virtual ~CRWLockGuard();

    BOOL IsLocked() const { return m_bLocked; }

private:
    CRWLock* const m_pLock;
    const BOOL m_bRead;
    const BOOL m_bLocked;
};

}  // namespace Ostrel
