#pragma once

#include "quarn/types.h"
#include "runtime/Base.h"
#include "src/Base/Transmit/AcceptQueue.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Ostrel {

// The table and factory of all server links, and the owner of the thread pool that serves their TCP connections. The
// core makes it on first use.
class CServerLinkMgr : public CMemberMgrBase {
public:
    CServerLinkMgr(DWORD dwThreadNum, DWORD dwStackSize);
    ~CServerLinkMgr() override;

    BOOL CheckResource() override;

    // pParam is a SERVER_LINK_COND.
    CMemberBase* NewMemoryObject(void* pParam) override;

    ZRT_HANDLE GetThreadPoolHandle() const { return m_hThreadPool; }
    DWORD GetThreadNum() const { return m_dwThreadNum; }
    CAcceptQueue& AcceptQueue() { return m_acceptQueue; }

private:
    const DWORD m_dwThreadNum;
    ZRT_HANDLE m_hThreadPool = nullptr;
    CAcceptQueue m_acceptQueue;
};

}  // namespace Ostrel
