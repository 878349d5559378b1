#pragma once

#include <mutex>

#include "quarn/qips.h"
#include "src/Base/Utils/MemberMgrBase.h"
#include "src/Module/InfoPublish/InfoPublishSession.h"

namespace NETQuarn {

// The table of listeners. Any thread may call it.
class CInfoPublishMgr : public Ostrel::CMemberMgrBase {
public:
    CInfoPublishMgr() : CMemberMgrBase(kCapacity) {}

    // Null while the service is not running.
    static CInfoPublishMgr* GetInstanceMgr();

    Ostrel::CMemberBase* NewMemoryObject(void* pParam) override;

    // The address text has to be terminated.
    int Create(NET_QUARN_INFO_PUBLISH_PARAM* pParam);
    BOOL Destroy(int iHandle);

    // A final value makes these wait for the end of the connection, which they do without any lock.
    BOOL GetUploadState(int iHandle, int iIndex, DWORD* pState);
    BOOL GetProgress(int iHandle, int iIndex, DWORD* pProgress);

private:
    static constexpr DWORD kCapacity = 100;

    BOOL CheckListenPort(const NET_QUARN_HOST_ADDR& address);

    // On success pUnit is null when no connection has had the index yet.
    BOOL FindUnit(int iHandle, int iIndex, CInfoPublishSession::UnitPtr& pUnit);

    std::mutex m_createMutex;  // held from the check of an address until its listener is in the table
};

}  // namespace NETQuarn
