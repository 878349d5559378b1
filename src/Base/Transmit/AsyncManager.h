#pragma once

#include <atomic>
#include <mutex>

#include "quarn/types.h"
#include "runtime/Sync.h"
#include "src/Base/Utils/NeverDestroyed.h"

namespace Ostrel {

class CLinkAsyncIO;

// Maps small handles to the bindings of the asynchronous-IO queue. Each entry has a re-entrant mutex, which is held
// while the binding's callback runs and outlives the binding. Any thread may call any operation.
class CAsyncManager {
public:
    static constexpr int kTotalNum = 40960;

    // Inline, as every completion asks for it.
    static CAsyncManager& Instance()
    {
        static CNeverDestroyed<CAsyncManager> s_manager;
        return *s_manager;
    }

    CAsyncManager();

    // -1 when the table is full.
    int CreateHandle(CLinkAsyncIO* pObject);

    // Waits for the entry's mutex.
    void DestoryHandle(int iHandle);

    // The result is good while the entry is locked.
    CLinkAsyncIO* GetLinkAsynIOObject(int iHandle) const;

    BOOL LockHandle(int iHandle) { return InRange(iHandle) && ZRT_MutexLock(&m_entries[iHandle].lock) == 0; }
    void UnLockHandle(int iHandle);

private:
    // A line of its own: the worker that serves a socket takes its lock for every completion.
    struct alignas(64) SEntry {
        ZRT_MUTEX_T lock;
        std::atomic<CLinkAsyncIO*> pObject;
    };

    bool InRange(int iHandle) const { return iHandle >= 0 && iHandle < m_iCurrentCap; }
    int FindEntry(CLinkAsyncIO* pObject);
    bool Claim(int iHandle, CLinkAsyncIO* pObject);
    bool Grow();

    // Entries are set up as the capacity grows, so that the memory of the rest is never touched.
    SEntry m_entries[kTotalNum];

    std::mutex m_csLock;  // guards the search, and with it the cursor and the growth
    int m_iCurIndex = 0;
    std::atomic<int> m_iCurrentCap{0};
    std::atomic<int> m_iCurrentCount{0};
    bool m_bInit = false;
};

}  // namespace Ostrel
