#pragma once

#include <array>
#include <atomic>

#include "quarn/qss.h"
#include "runtime/RuntimeMutex.h"
#include "src/Base/Utils/MemberMgrBase.h"
#include "src/Module/SSListen/SSListenBase.h"

namespace NETQuarn {

// The table of storage listeners, and the HTTPS files that they share. Any thread may call it.
class CSSListenMgr : public Ostrel::CMemberMgrBase {
public:
    CSSListenMgr() : CMemberMgrBase(kCapacity) {}
    ~CSSListenMgr() override { ShutDown(); }

    Ostrel::CMemberBase* NewMemoryObject(void* pCond) override;

    // The handle of a new, running listener, or -1.
    int Create(const NET_QUARN_SS_LISTEN_PARAM* pParam);
    BOOL Destroy(int iListenHandle) { return FreeIndex(iListenHandle, TRUE); }

    // For the listener's own requests, which keep it alive; takes no lock.
    CSSListenBase* GetListen(int iListenHandle) const;

    // A listener's requests come before its Start has returned and go on while its Stop waits, and at both times the
    // table hides it. So it enters itself here for as long as it serves.
    void SetServing(int iListenHandle, CSSListenBase* pListen) { m_serving[iListenHandle] = pListen; }

    BOOL SetHttpsParam(const NET_QUARN_SS_HTTPS_PARAM* pParam);
    NET_QUARN_SS_HTTPS_PARAM GetHttpsParam();

    static BOOL GenerateStorageUri(NET_QUARN_SS_STORAGE_URI* pSSStorageUri);

private:
    static constexpr int kCapacity = 10;

    BOOL CheckListenPort(const NET_QUARN_HOST_ADDR& address);

    CRuntimeMutex m_mutex;  // guards the HTTPS files and serialises Create; taken before a slot's lock
    NET_QUARN_SS_HTTPS_PARAM m_struHttpsParam = {};
    std::array<std::atomic<CSSListenBase*>, kCapacity> m_serving = {};
};

}  // namespace NETQuarn
