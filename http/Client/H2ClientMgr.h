#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <tuple>

#include "http/Client/H2Session.h"
#include "http/Client/HttpConnectInfo.h"
#include "runtime/Base.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Pellam {

// The pool of HTTP/2 connections that all clients share. A session stays while it has users, so the handle that Create
// gives is good until the matching Destroy. Any thread may call any operation.
//
// Lock order: m_createLock, a slot's lock, a session's lock, m_lock.
class CH2ClientMgr : public Ostrel::CMemberMgrBase {
public:
    static constexpr DWORD kCapacity = 6000;

    explicit CH2ClientMgr(DWORD dwCapacity = kCapacity) : CMemberMgrBase(dwCapacity), m_dwCapacity(dwCapacity) {}
    ~CH2ClientMgr() override;

    BOOL CheckResource() override;
    Ostrel::CMemberBase* NewMemoryObject(void* pParam) override;

    // Counts the caller as a user of a session that fits, or of a new one. When it gives -1, `support` tells whether
    // the server is known to have no HTTP/2.
    int Create(const HTTP_CONNECT_INFO& info, H2Support& support);
    void Destroy(int iHandle);

    H2Outcome SendWithRecv(int iHandle, const H2_STREAM_REQUEST& request, CH2BuffStorage& reply);

    // For the sessions. The first gives -1 when the timer proxy cannot be made.
    int GetHeartbeatProxy();
    BOOL PostToReleasePool(int iHandle);

private:
    using Server = std::tuple<std::string, WORD, bool>;

    static void ReleaseThreadPoolProcess(void* pHandle);
    BOOL FreeIfReleased(int iHandle);

    int Reuse(const HTTP_CONNECT_INFO& info, H2Support& support);
    int Open(const HTTP_CONNECT_INFO& info, H2Support& support);
    BOOL ReleaseUnusedSession();
    bool IsNotSupportH2(const HTTP_CONNECT_INFO& info);
    void AddNotSupportH2(const HTTP_CONNECT_INFO& info);
    BOOL CreateThreadPool();

    const DWORD m_dwCapacity;
    std::mutex m_createLock;  // held while a connection is being opened

    std::mutex m_lock;                  // guards the members below
    std::deque<Server> m_notSupportH2;  // oldest first
    int m_iHeartbeatProxy = SDK_INVALID_ID;
    ZRT_HANDLE m_hReleasePool = nullptr;
};

}  // namespace Pellam
