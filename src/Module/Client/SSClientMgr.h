#pragma once

#include "quarn/qss.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace NETQuarn {

// The table of storage clients. Any thread may call it. A call holds its client's slot write-locked throughout, also
// while it waits for the back-end; the slot of the client's HTTP client is locked inside that.
class CSSClientMgr : public Ostrel::CMemberMgrBase {
public:
    CSSClientMgr() : CMemberMgrBase(kCapacity) {}

    Ostrel::CMemberBase* NewMemoryObject(void* pCond) override;

    // The handle of a new client, or -1.
    int Create(const NET_QUARN_SS_CLIENT_PARAM* pParam);

    // Waits for a running call on the client.
    BOOL Destroy(LONG lHandle) { return FreeIndex(lHandle, TRUE); }

    // A handle that names no client has the table's error, except that the last two always give 17.
    BOOL SetParam(LONG lHandle, const char* pName, const char* pValue);
    BOOL SetTimeout(LONG lHandle, DWORD dwSendTimeout, DWORD dwRecvTimeout);
    BOOL DoUpload5(LONG lHandle, char* pUrl, DWORD dwUrlLen, const char* pContent, DWORD dwContentLen);
    BOOL DoUpload3(LONG lHandle, char* pUrl, DWORD dwUrlLen);
    BOOL DoDelete2(LONG lHandle, const char* pUrl);
    BOOL DoDownload4(LONG lHandle, const char* pUrl, char** ppContent, DWORD* pLength);

private:
    static constexpr int kCapacity = 2048;
};

}  // namespace NETQuarn
