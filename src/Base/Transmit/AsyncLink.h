#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "quarn/types.h"
#include "runtime/AsyncIO.h"
#include "runtime/Socket.h"
#include "runtime/Sync.h"
#include "src/Base/Transmit/LinkTypes.h"

namespace Ostrel {

class CTlsStream;

// The process's one asynchronous-IO queue, which the core creates at its start and destroys at its release.
BOOL CreateProtocolAsyncIO();
BOOL DestroyProtocolAsyncIO();
ZRT_HANDLE GetProtocolAsyncIO();

// Binds one socket to the asynchronous-IO queue. In stream mode it keeps one receive outstanding and hands each result
// to a callback, on the queue's workers and one at a time. In command mode it only starts single requests, whose
// results nobody hears of. Any thread may send.
class QUARN_API CLinkAsyncIO {
public:
    CLinkAsyncIO();
    CLinkAsyncIO(const CLinkAsyncIO&) = delete;
    CLinkAsyncIO& operator=(const CLinkAsyncIO&) = delete;
    virtual ~CLinkAsyncIO();

    // Starts receiving in stream mode.
    virtual BOOL ResumeRecvThread();

    // A dwBufSize of 0 means 256 KB.
    BOOL Start(ZRT_SOCKET socket, LINK_RECV_CALLBACK pRecvFun, void* pInfo, DWORD dwBufSize);
    BOOL Start(ZRT_SOCKET socket, BOOL bCmdAsync);

    // Gives the sends under way a second to finish, closes the socket and waits for a running callback; none follows.
    // The callback itself may call this, and may then destroy the binding.
    BOOL Stop();

    // Waits for a callback that has stopped its own binding and is still running on another thread.
    void WaitForCallback();

    // These keep the bytes until they have gone out, and do not wait for that.
    BOOL SendData(const BYTE* pBuf, DWORD dwLen);
    BOOL SendData(std::string bytes);
    BOOL SendCmdDataSync(const BYTE* pBuf, DWORD dwLen);

    // The buffer has to stay valid until Stop has returned.
    BOOL RecvCmdDataSync(BYTE* pBuf, DWORD dwLen);
    BOOL ConnLinkAsync(const ZRT_ADDR_T* pAddr, int iUserID);

    // Only the receive callback may call this. The next bytes delivered, and only those, go to pBuf instead of the
    // binding's buffer, and the callback is given pBuf. It has to stay valid until that call or until Stop has
    // returned.
    void ReceiveNextInto(BYTE* pBuf, DWORD dwLen);

    // Waits for the outstanding stream receive to complete. False, without waiting out the time, when none is coming:
    // the caller may then read the socket itself.
    bool WaitForReceive(DWORD dwTimeout);

    bool IsBound() const { return m_bBindAsync; }
    bool HasSocket() const { return m_socketAsyncIO != ZRT_INVALID_SOCKET; }
    void ForgetSocket();
    void SetShutDown(BYTE byShutDown) { m_bShutDown = byShutDown == 1; }

    // Received bytes are decrypted with it. Set before Start; it has to outlive Stop.
    void SetTls(CTlsStream* pTls) { m_pTls = pTls; }

private:
    struct SChannel;
    struct SRequest;

    static void AsyncIOCallBack(uint32_t dwError, uint64_t nBytes, void* pUser);
    static void RequestCallBack(uint32_t dwError, uint64_t nBytes, void* pUser);

    enum class Posted { kStarted, kNoSocket, kFailed };

    std::shared_ptr<SChannel> MakeChannel(LINK_RECV_CALLBACK pRecvFun, void* pInfo, DWORD dwBufSize);
    bool BindToQueue(ZRT_SOCKET socket, int iHandle);
    bool CloseSocket(int iHandle);  // false when there was none

    // These return whether another receive was started. A callback may destroy the binding: after one, only the channel
    // can be relied on.
    bool RecvStreamDataSync(SChannel& channel, DWORD dwLen);
    bool RecvStreamData(SChannel& channel, DWORD dwError, DWORD dwLen);

    Posted AsyncIOPostRecv(BYTE* pBuf, DWORD dwLen, void* pUser, ZRT_ASYNCIO_CALLBACK fnDone);
    Posted PostStreamRecv(SChannel& channel);

    // Returns how many of the bytes are on their way.
    size_t AsyncIOPostSend(std::string bytes);

    std::shared_ptr<SChannel> Channel();

    Runtime::CStaticMutex m_sendMutex;  // orders the start of every request against the close; guards m_pChannel
    std::shared_ptr<SChannel> m_pChannel;
    std::atomic<ZRT_SOCKET> m_socketAsyncIO{ZRT_INVALID_SOCKET};
    std::atomic<bool> m_bBindAsync{false};
    std::atomic<bool> m_bShutDown{false};
    CTlsStream* m_pTls = nullptr;
    std::atomic<int> m_nUserID{-1};
    std::atomic<DWORD> m_dwPostError{0};  // the system error of the last receive that could not be started
    BOOL m_bCmdAsync = FALSE;
};

}  // namespace Ostrel
