#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "quarn/types.h"
#include "runtime/JoiningThread.h"
#include "runtime/Sync.h"
#include "src/Base/TimerProxy/TimerProxyInterface.h"
#include "src/Base/Utils/Batch.h"
#include "src/Base/Utils/CoreSignal.h"
#include "src/Base/Utils/MemberBase.h"

namespace Ostrel {

// One timer proxy: a table of slots, an exchange thread that visits them once a cycle, and that thread's pool, on which
// the callbacks run. Any thread may call any operation while it holds the proxy's handle.
//
// A callback runs under its slot's re-entrant mutex and may take m_ProxyLock from there; nobody waits for a callback
// while holding m_ProxyLock.
class CTimerProxy : public CMemberBase {
public:
    explicit CTimerProxy(DWORD dwTotalNum);
    ~CTimerProxy() override;

    // Takes a TIMER_PROXY_PARAM. The thread starts with the first registration.
    BOOL Start(void* pParam) override;
    BOOL Stop() override;

    BOOL RigisterCommandIndex(const TIMER_PROXY_MEMBER* pMember);
    BOOL UnRigisterCommandIndex(DWORD nSessionIndex);

    // Calls a registered slot once more without waiting for the cycle, on the same pool and under the same mutex as
    // its cycle's calls. A call that is running already is followed by another. Nothing happens while the thread has no
    // pool. Never waits, so any thread may call it, a callback of the proxy included. Slots that are asked for while
    // the pool has not yet begun the calls asked for before are called by the same task.
    void CallSoon(DWORD nSessionIndex);

    // Ends the thread for good and waits for the running callbacks. Only the first caller does so, and gets true.
    bool EndExchange();

private:
    // What the exchange thread needs of a slot; it never waits for the slot's mutex.
    struct SlotWork {
        DWORD dwSlot;
        CTimerProxy* pProxy;
        std::atomic<bool> bTaken;  // by a registration, which writes the slot's record and then sets bRegistered
        std::atomic<bool> bRegistered;
        std::atomic<bool> bBusy;   // from the post to the pool until the task has run or was dropped
        std::atomic<bool> bAgain;  // CallSoon asked for a call that has not started yet
    };

    struct ArrayDeleter {
        void operator()(void* pTable) const;
    };
    template <typename T>
    using Table = std::unique_ptr<T[], ArrayDeleter>;
    template <typename T>
    Table<T> NewTable() const;

    BOOL AllocResource();

    BOOL AddProxyCycle();
    void DelProxyCycle();

    bool StartExchange();  // m_ProxyLock held
    void SetPool(ZRT_HANDLE hPool);
    void ExchangeThread(ZRT_HANDLE hPool, DWORD dwCycleStart);
    bool WaitForCycle(DWORD dwCycleStart);
    void PostSlots(ZRT_HANDLE hPool);
    bool Post(SlotWork& work);
    static void ProxyWork(void* pSlotWork);
    static void CallSlotAgainAndAgain(SlotWork& work);
    void CallSlot(SlotWork& work);
    void CallAskedSlots();

    const DWORD m_dwTotalNum;
    BOOL m_bInitResource = FALSE;
    TIMER_PROXY_PARAM m_param{};  // after Start only the exchange thread changes it, and only the cycle

    Table<TIMER_PROXY_MEMBER> m_pMemberInfo;  // while registered, each is guarded by its m_pMemberLock
    Table<SlotWork> m_pMemberProccess;
    Table<ZRT_MUTEX_T> m_pMemberLock;
    DWORD m_dwMemberLocks = 0;  // how many of them were created

    ZRT_MUTEX_T m_ProxyLock;  // guards the count and the thread
    bool m_bProxyLock = false;
    DWORD m_dwRegistered = 0;
    CJoiningThread m_exchangeThread;
    std::mutex m_poolLock;  // guards m_hPool, which the exchange thread makes and destroys
    ZRT_HANDLE m_hPool = nullptr;

    // The slots that CallSoon asked for, and the pool task that calls them, which ProxyWork tells from a slot by its
    // address.
    CBatch<SlotWork*> m_asked;
    SlotWork m_askedWork{0xFFFFFFFF, this, {false}, {false}, {false}, {false}};
    CCoreSignal m_semExit;

    std::atomic<DWORD> m_dwRunningCallbacks{0};
    std::atomic<bool> m_bStop{false};
};

}  // namespace Ostrel
