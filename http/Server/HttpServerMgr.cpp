/*
 * Keeps accepted connections in a fixed table and takes them down, singly or for a whole listener.
 * A single close has two stages: Destroy marks the session under its write lock and puts the
 * handle into a batch, and a pool worker later empties the batch and frees the slots.
 * DestroyByListenHandle does without the pool and works on the calling thread. Both ways may meet
 * at one slot, so both free it through FreeIndexIf with a condition on the session that is in it
 * by then.
 */
#include "http/Server/HttpServerMgr.h"

#include <cstdint>
#include <new>

#include "http/Server/HttpServerSession.h"
#include "src/Base/Utils/MemberGuard.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {

// A constructor cannot return a failure, so a missing pool is only logged here. CheckResource then
// fails, and CheckHandle refuses handles with kErrResource.
CHttpServerMgr::CHttpServerMgr(DWORD dwPoolSize) : CMemberMgrBase(kCapacity)
{
    if (!CreateThreadPool(dwPoolSize)) {
        LogError("CHttpServerMgr::CHttpServerMgr, CreateThreadPool Failed, syserror[%d]", CoreBase_GetSysLastError());
    }
}

CHttpServerMgr::~CHttpServerMgr()
{
    ShutDown();
    if (m_hDestroyPool) {
        CoreBase_DestroyThreadPool(m_hDestroyPool);
    }
}

BOOL CHttpServerMgr::CreateThreadPool(DWORD dwPoolSize)
{
    m_hDestroyPool = CoreBase_CreateThreadPool(DestroyThreadPoolProcess, dwPoolSize);
    if (!m_hDestroyPool) {
        return FALSE;
    }
    LogDebug("CHttpServerMgr::CreateThreadPool, CoreBase_CreateThreadPool Succ, [%d]", dwPoolSize);
    return TRUE;
}

BOOL CHttpServerMgr::CheckResource()
{
    return m_hDestroyPool && CMemberMgrBase::CheckResource();
}

CMemberBase* CHttpServerMgr::NewMemoryObject(void*)
{
    try {
        // The exception is turned into null and a last error, so that running out of memory does
        // not unwind through the table's code.
        return new CHttpServerSession;
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "CHttpServerMgr::NewMemoryObject, new CHttpServerSession Exception!!!");
        return nullptr;
    }
}

BOOL CHttpServerMgr::CheckHandle(int iHandle)
{
    if (!CheckResource()) {
        return Fail(kErrResource);
    }
    // Valid handles run from 0 to 5999; 6000 and -1 are both refused with kErrParameter.
    if (iHandle < 0 || iHandle >= static_cast<int>(kCapacity)) {
        return Fail(kErrParameter, "CHttpServerMgr::CheckHandle, Failed, Invalid iHandle[%d]", iHandle);
    }
    return TRUE;
}

BOOL CHttpServerMgr::Destroy(int iHandle)
{
    if (!CheckHandle(iHandle)) {
        return FALSE;
    }
    CMemberGuard<> session(*this, iHandle, MemberLock::kWrite);
    // An empty slot and a session that is already closing give the same error, so a second Destroy
    // of one connection does not queue its handle again.
    if (!session || !session->MarkClosing()) {
        return Fail(kErrWrongState);
    }
    // The mark is all that needed the lock, and a worker may turn to this handle before AddAndPost
    // has returned.
    session.Release();

    // Those that joined a batch whose post failed were told that they would be destroyed.
    DWORD dwSysError = 0;
    const auto post = [&] {
        const BOOL bPosted = CoreBase_PostWorkToThreadPool(m_hDestroyPool, DestroyThreadPoolProcess, this);
        // The system error is saved at once, before another call can replace it; both failure
        // messages below use this copy.
        dwSysError = bPosted ? 0 : CoreBase_GetSysLastError();
        return bPosted;
    };
    const auto lost = [&](int iLeft) {
        LogError("CHttpServerMgr::Destroy, CoreBase_PostWorkToThreadPool Failed, iHandle[%d], syserror[%d]", iLeft,
                 dwSysError);
    };
    if (m_destroying.AddAndPost(iHandle, post, lost)) {
        return TRUE;
    }
    return Fail(kErrResource,
                "CHttpServerMgr::Destroy, CoreBase_PostWorkToThreadPool Failed, iHandle[%d], syserror[%d]", iHandle,
                dwSysError);
}

void CHttpServerMgr::DestroyThreadPoolProcess(void* pManager)
{
    auto& manager = *static_cast<CHttpServerMgr*>(pManager);
    manager.m_destroying.TakeEach([&](int iHandle) { manager.DestroySession(iHandle); });
}

// While this waited in the pool, the connection's listener may have freed the slot and another connection taken it.
void CHttpServerMgr::DestroySession(int iHandle)
{
    if (!FreeIndexIf(iHandle, [](CMemberBase& session) { return session.IsClosing(); })) {
        LogDebug("CHttpServerMgr::DestroySession, iHandle[%d], Error[%d]", iHandle, CoreBase_GetLastError());
    }
}

BOOL CHttpServerMgr::DestroyByListenHandle(int iListenHandle)
{
    const auto belongs = [iListenHandle](CMemberBase& member) {
        return static_cast<CHttpServerSession&>(member).GetListenHandle() == iListenHandle;
    };

    // All are silenced before the first is waited for, so that slow callbacks end side by side. GetMember passes over
    // the slots whose lock another listener holds for the length of a TLS handshake.
    const int iLimit = GetHandleLimit();
    for (int iHandle = 0; iHandle < iLimit; ++iHandle) {
        // The first GetMember is a look without the lock that spares empty slots the locking. The
        // slot may change until LockMember has it, so the session is fetched again below.
        if (!GetMember(iHandle) || !LockMember(iHandle)) {
            continue;
        }
        auto* pSession = static_cast<CHttpServerSession*>(GetMember(iHandle));
        if (!pSession) {
            LogDebug("CHttpServerMgr::DestroyByListenHandle, GetMember Failed, iHandle[%d]", iHandle);
        } else if (belongs(*pSession)) {
            // The result is ignored on purpose of the next step: a session that Destroy has
            // already marked still gets its link closed by force.
            pSession->MarkClosing();
            if (!pSession->SetLinkForceClose()) {
                LogError("CHttpServerMgr::DestroyByListenHandle, SetLinkForceClose Failed, iHandle[%d]", iHandle);
            }
        }
        UnlockMember(iHandle);
    }
    for (int iHandle = 0; iHandle < iLimit; ++iHandle) {
        if (GetMember(iHandle)) {
            // The condition is tested again, because the slot was unlocked between the two loops
            // and may hold another listener's connection by now.
            FreeIndexIf(iHandle, belongs);
        }
    }
    return TRUE;
}

}  // namespace Pellam
