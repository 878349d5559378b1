#pragma once

#include <atomic>
#include <memory>

#include "quarn/types.h"
#include "src/Base/Utils/ObjectBase.h"

namespace Ostrel {

class CMemberBasePrivate : public CObjectBasePrivate {
public:
    std::atomic<int> m_iIndex{SDK_INVALID_ID};
    std::atomic<bool> m_bClosing{false};
};

// A member of a handle table (CMemberMgrBase). Its private part is pooled: delete it before the core's last Fini.
class QUARN_API CMemberBase : public CObjectBase {
public:
    CMemberBase();
    CMemberBase(const CMemberBase&) = delete;
    CMemberBase& operator=(const CMemberBase&) = delete;
    ~CMemberBase() override;

    virtual BOOL CheckResource();

    // Runs under the slot's write lock, with the index set. Threads that it starts and that look the member up wait
    // until it returns, so it must not wait for them. After a failure the member is deleted, outside the lock, without
    // a Stop.
    virtual BOOL Start(void* pParam);

    // Runs with the slot to itself but without its lock: see CMemberMgrBase::FreeIndex.
    virtual BOOL Stop();

    // The member's handle; -1 while it is in no table.
    int GetIndex() const { return m_pPrivate ? m_pPrivate->m_iIndex.load() : SDK_INVALID_ID; }
    BOOL SetIndex(int iIndex);

    // The closing mark, which makes CMemberGuard refuse the member. It is never taken back; MarkClosing is TRUE for
    // the one caller that set it. FreeIndex sets it too, so a long call can poll it to give way.
    BOOL MarkClosing();
    BOOL IsClosing() const { return m_pPrivate && m_pPrivate->m_bClosing.load(); }

private:
    std::unique_ptr<CMemberBasePrivate> m_pPrivate;
};

}  // namespace Ostrel
