#pragma once

#include "runtime/ThreadPool.h"
#include "src/Base/Utils/Batch.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Pellam {

// The table of accepted connections, of all listeners. AllocIndex2 takes an HTTP_CONNECTION_PARAM as its start
// argument.
//
// Stopping a connection waits for its callbacks, and those are the usual place to close one. So Destroy only marks it,
// and a pool does the rest: one task destroys the connections that were marked while it waited for a worker.
class CHttpServerMgr : public Ostrel::CMemberMgrBase {
public:
    static constexpr DWORD kCapacity = 6000;

    explicit CHttpServerMgr(DWORD dwPoolSize);
    ~CHttpServerMgr() override;

    BOOL CheckResource() override;
    Ostrel::CMemberBase* NewMemoryObject(void* pParam) override;

    // Errors: 17 outside the table, 12 already closing or gone, 41.
    BOOL Destroy(int iHandle);

    // Destroys a listener's connections on this thread, except those that another thread is already destroying.
    BOOL DestroyByListenHandle(int iListenHandle);

private:
    static void DestroyThreadPoolProcess(void* pManager);

    BOOL CreateThreadPool(DWORD dwPoolSize);
    BOOL CheckHandle(int iHandle);
    void DestroySession(int iHandle);

    ZRT_HANDLE m_hDestroyPool = nullptr;
    Ostrel::CBatch<int> m_destroying;
};

}  // namespace Pellam
