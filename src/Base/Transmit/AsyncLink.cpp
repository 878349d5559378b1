#include "src/Base/Transmit/AsyncLink.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <new>
#include <utility>

#include "src/Base/Transmit/AsyncManager.h"
#include "src/Base/Transmit/TlsStream.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {

namespace {

constexpr DWORD kDefaultRecvBufSize = 0x40000;
constexpr size_t kSendPieceSize = 10240;
constexpr DWORD kRequestRecords = 100000;
constexpr std::chrono::seconds kStopPatience(1);

std::atomic<ZRT_HANDLE> s_hAsyncIOQueue{nullptr};

// The channel whose completion this thread is handling.
thread_local const void* t_pDelivering = nullptr;

// Empty when memory is short.
std::string CopyOf(const BYTE* pBuf, DWORD dwLen)
{
    try {
        return std::string(reinterpret_cast<const char*>(pBuf), dwLen);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

BOOL CreateProtocolAsyncIO()
{
    if (const ZRT_HANDLE hExisting = s_hAsyncIOQueue) {
        LogError("CreateProtocolAsyncIO, Already Create, s_hAsyncIOQueue[%d]", LogPtr(hExisting));
        return FALSE;
    }
    const ZRT_HANDLE hQueue = ZRT_AsyncIO_CreateQueueEx2();
    if (!hQueue) {
        return Fail(kErrResource, "CreateProtocolAsyncIO, ZRT_AsyncIO_CreateQueueEx2 Failed, syserror[%d]",
                    ZRT_GetSystemLastError());
    }
    ZRT_AsyncIO_UsePreMemEx(kRequestRecords, TRUE);
    s_hAsyncIOQueue = hQueue;
    return TRUE;
}

BOOL DestroyProtocolAsyncIO()
{
    const ZRT_HANDLE hQueue = s_hAsyncIOQueue.exchange(nullptr);
    if (!hQueue) {
        LogError("DestroyProtocolAsyncIO, Invalid s_hAsyncIOQueue[%d]", LogPtr(hQueue));
        return FALSE;
    }
    ZRT_AsyncIO_DestroyQueueEx(hQueue);
    return TRUE;
}

ZRT_HANDLE GetProtocolAsyncIO()
{
    return s_hAsyncIOQueue;
}

// One run of a binding, from Start to Stop. Requests name their channel and keep it alive, so a late completion finds
// its buffer intact and cannot be taken for one of a later binding with the same handle or socket number.
struct CLinkAsyncIO::SChannel {
    // Returns whether receiving is to go on. Users tell a close from a reset by the system error.
    bool CallUserRecvCB(BYTE* pData, DWORD dwLen, DWORD dwStatus, DWORD dwSysError = 0)
    {
        try {
            ZRT_SetSystemLastError(dwSysError);
            return pRecvFun(pInfo, pData, dwLen, dwStatus) != FALSE;
        } catch (const std::exception&) {
            return false;
        }
    }

    void EndReceiving()
    {
        std::shared_ptr<SChannel> pLast;  // outlasts the lock
        const std::lock_guard lock(mutex);
        pLast.swap(pWhileReceiving);
        changed.notify_all();
    }

    struct Buffer {
        BYTE* pData = nullptr;
        DWORD dwLen = 0;
    };

    // Where the next bytes go: the user's buffer, once, when the callback has named one.
    Buffer TakeNext()
    {
        const Buffer taken = Next();
        next = {};
        return taken;
    }
    Buffer Next() const { return next.pData ? next : Own(); }
    Buffer Own() const { return {pRecvBuf.get(), dwRecvBufSize}; }

    int iHandle = SDK_INVALID_ID;
    LINK_RECV_CALLBACK pRecvFun = nullptr;
    void* pInfo = nullptr;
    std::unique_ptr<BYTE[]> pRecvBuf;  // null in command mode
    DWORD dwRecvBufSize = 0;
    std::atomic<bool> bDelivering{false};

    // Guarded by the handle's mutex, or set before the receive that uses them is started.
    bool bBound = true;
    bool bCompletedOnce = false;
    Buffer next;
    Buffer posted;                            // of the outstanding receive
    std::atomic<bool> bPostedForeign{false};  // the kernel may write to the user's memory until it completes

    // Counted without the mutex, which a completion takes only while someone waits for one: each side writes its
    // count before it reads the other's, so either the completion sees the waiter or the waiter sees the count.
    std::atomic<DWORD> dwReceives{0};
    std::atomic<int> nReceiveWaiters{0};

    std::mutex mutex;  // guards the rest
    std::condition_variable changed;
    std::shared_ptr<SChannel> pWhileReceiving;  // set from the first stream receive until the last has been handled
    int nSends = 0;
    int nCommands = 0;
};

// A send, which may take many pieces, or a single command. It is counted in its channel and deletes itself.
struct CLinkAsyncIO::SRequest {
    SRequest(std::shared_ptr<SChannel> pOwner, int SChannel::*pCounter) : pChannel(std::move(pOwner)), pCount(pCounter)
    {
        const std::lock_guard lock(pChannel->mutex);
        ++(*pChannel.*pCount);
    }

    ~SRequest()
    {
        const std::lock_guard lock(pChannel->mutex);
        --(*pChannel.*pCount);
        pChannel->changed.notify_all();
    }

    void Release()
    {
        if (--nHolders == 0) {
            delete this;
        }
    }

    const std::shared_ptr<SChannel> pChannel;
    int SChannel::*const pCount;
    std::atomic<int> nHolders{1};
    std::string bytes;
    ZRT_ADDR_T address = {};
};

CLinkAsyncIO::CLinkAsyncIO() = default;
CLinkAsyncIO::~CLinkAsyncIO() = default;

std::shared_ptr<CLinkAsyncIO::SChannel> CLinkAsyncIO::Channel()
{
    const std::lock_guard lock(m_sendMutex);
    return m_pChannel;
}

BOOL CLinkAsyncIO::Start(ZRT_SOCKET socket, BOOL bCmdAsync)
{
    if (m_bBindAsync) {
        return FALSE;
    }
    m_bCmdAsync = bCmdAsync;
    return Start(socket, nullptr, nullptr, 0);
}

BOOL CLinkAsyncIO::Start(ZRT_SOCKET socket, LINK_RECV_CALLBACK pRecvFun, void* pInfo, DWORD dwBufSize)
{
    if (m_bBindAsync) {
        return FALSE;
    }
    if (!m_bCmdAsync && (!pRecvFun || !pInfo)) {
        LogError("[0x%X]CLinkAsyncIO::Start, Invalid Param, pRecvFun[0x%X], pInfo[0x%X]", LogPtr(this),
                 LogPtr(pRecvFun), LogPtr(pInfo));
        return FALSE;
    }
    const auto pChannel = MakeChannel(pRecvFun, pInfo, dwBufSize != 0 ? dwBufSize : kDefaultRecvBufSize);
    if (!pChannel) {
        return FALSE;
    }
    const int iHandle = CAsyncManager::Instance().CreateHandle(this);
    if (iHandle == SDK_INVALID_ID) {
        LogError("[0x%X]CLinkAsyncIO::Start, CreateHandle Failed", LogPtr(this));
        return FALSE;
    }
    if (!BindToQueue(socket, iHandle)) {
        CAsyncManager::Instance().DestoryHandle(iHandle);
        return FALSE;
    }
    pChannel->iHandle = iHandle;
    LogDebug("[0x%X]CLinkAsyncIO::Start, SUCC, m_socketAsyncIO[%d], m_bCmdAsync[%d], m_iAsyncHandle[%d]", LogPtr(this),
             socket, m_bCmdAsync, iHandle);

    const std::lock_guard lock(m_sendMutex);
    m_pChannel = pChannel;
    m_socketAsyncIO = socket;
    m_bBindAsync = true;
    return TRUE;
}

std::shared_ptr<CLinkAsyncIO::SChannel> CLinkAsyncIO::MakeChannel(LINK_RECV_CALLBACK pRecvFun, void* pInfo,
                                                                  DWORD dwBufSize)
{
    try {
        auto pChannel = std::make_shared<SChannel>();
        if (!m_bCmdAsync) {
            pChannel->pRecvFun = pRecvFun;
            pChannel->pInfo = pInfo;
            pChannel->pRecvBuf.reset(new BYTE[dwBufSize]);  // left untouched, it costs an idle link no memory
            pChannel->dwRecvBufSize = dwBufSize;
        }
        return pChannel;
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "[0x%X]CLinkAsyncIO::Start, New m_pRecvBuf Failed, m_dwRecvBufSize[%d], syserror[%d]",
             LogPtr(this), dwBufSize, ZRT_GetSystemLastError());
        return nullptr;
    }
}

bool CLinkAsyncIO::BindToQueue(ZRT_SOCKET socket, int iHandle)
{
    const ZRT_HANDLE hQueue = GetProtocolAsyncIO();
    if (!hQueue) {
        LogError("[0x%X]CLinkAsyncIO::Start, GetProtocolAsyncIO Failed, m_socketAsyncIO[%d], syserror[%d]",
                 LogPtr(this), socket, ZRT_GetSystemLastError());
        return false;
    }
    if (ZRT_AsyncIO_BindIOHandleToQueueEx(socket, hQueue) != 0) {
        return Fail(
            kErrResource,
            "[0x%X]CLinkAsyncIO::Start, ZRT_AsyncIO_BindIOHandleToQueueEx Failed, m_socketAsyncIO[%d], m_hAsyncIOQueue[%d], m_iAsyncHandle[%d], syserror[%d]",
            LogPtr(this), socket, LogPtr(hQueue), iHandle, ZRT_GetSystemLastError());
    }
    return true;
}

BOOL CLinkAsyncIO::Stop()
{
    const auto pChannel = Channel();
    const int iHandle = pChannel ? pChannel->iHandle : SDK_INVALID_ID;
    LogDebug("[0x%X]CLinkAsyncIO::Stop, m_socketAsyncIO[%d], m_iAsyncHandle[%d]", LogPtr(this), m_socketAsyncIO.load(),
             iHandle);
    if (!m_bBindAsync.exchange(false)) {
        LogError("[0x%X]CLinkAsyncIO::Stop, m_bBindAsync is False", LogPtr(this));
        return FALSE;
    }

    SChannel& channel = *pChannel;
    const auto deadline = std::chrono::steady_clock::now() + kStopPatience;
    std::unique_lock counts(channel.mutex);
    channel.changed.wait_until(counts, deadline, [&] { return channel.nSends == 0; });
    counts.unlock();

    // A forgotten socket stays open, so its requests will not come back.
    if (CloseSocket(iHandle)) {
        const bool bFromCallback = t_pDelivering == &channel;
        const auto outstanding = [&] {
            return channel.nSends + channel.nCommands + (channel.pWhileReceiving && !bFromCallback);
        };
        counts.lock();
        if (!channel.changed.wait_until(counts, deadline, [&] { return outstanding() == 0; })) {
            LogError("[0x%X]CLinkAsyncIO::DebugStopStatus, Failed, m_nUnCompCount[%d], m_iAsyncHandle[%d]",
                     LogPtr(this), outstanding(), iHandle);
            // The user's memory must not be written once this returns, and the close makes the receive come back.
            channel.changed.wait(counts, [&] { return !channel.bPostedForeign || !channel.pWhileReceiving; });
        }
        counts.unlock();
    }

    CAsyncManager& manager = CAsyncManager::Instance();
    manager.LockHandle(iHandle);
    channel.bBound = false;
    manager.DestoryHandle(iHandle);
    manager.UnLockHandle(iHandle);
    return TRUE;
}

bool CLinkAsyncIO::CloseSocket(int iHandle)
{
    const std::lock_guard lock(m_sendMutex);
    const ZRT_SOCKET socket = m_socketAsyncIO.exchange(ZRT_INVALID_SOCKET);
    LogDebug("[0x%X]CLinkAsyncIO::Stop, ZRT_CloseSocket, m_socket[%d], m_iAsyncHandle[%d]", LogPtr(this), socket,
             iHandle);
    if (socket == ZRT_INVALID_SOCKET) {
        return false;
    }
    ZRT_CloseSocket(socket, m_bShutDown);
    return true;
}

void CLinkAsyncIO::ForgetSocket()
{
    const std::lock_guard lock(m_sendMutex);
    m_socketAsyncIO = ZRT_INVALID_SOCKET;
}

void CLinkAsyncIO::WaitForCallback()
{
    const auto pChannel = Channel();
    if (pChannel && pChannel->bDelivering && CAsyncManager::Instance().LockHandle(pChannel->iHandle)) {
        CAsyncManager::Instance().UnLockHandle(pChannel->iHandle);
    }
}

bool CLinkAsyncIO::WaitForReceive(DWORD dwTimeout)
{
    const auto pChannel = Channel();
    if (!pChannel || t_pDelivering == pChannel.get()) {
        return false;
    }
    std::unique_lock lock(pChannel->mutex);
    ++pChannel->nReceiveWaiters;
    const DWORD dwBefore = pChannel->dwReceives;
    pChannel->changed.wait_for(lock, std::chrono::milliseconds(dwTimeout),
                               [&] { return pChannel->dwReceives != dwBefore || !pChannel->pWhileReceiving; });
    --pChannel->nReceiveWaiters;
    return pChannel->dwReceives != dwBefore || pChannel->pWhileReceiving;
}

BOOL CLinkAsyncIO::ResumeRecvThread()
{
    if (!m_bBindAsync) {
        LogError("[0x%X]CLinkAsyncIO::ResumeRecvThread, m_bBindAsync is False", LogPtr(this));
        return FALSE;
    }
    const auto pChannel = Channel();
    if (!pChannel->pRecvBuf) {
        LogError("[0x%X]CLinkAsyncIO::ResumeRecvThread, m_pRecvBuf == NULL", LogPtr(this));
        return FALSE;
    }
    std::unique_lock lock(pChannel->mutex);
    if (pChannel->pWhileReceiving) {
        return TRUE;
    }
    pChannel->pWhileReceiving = pChannel;
    pChannel->next = {};
    lock.unlock();

    const Posted posted = PostStreamRecv(*pChannel);
    if (posted != Posted::kStarted) {
        pChannel->EndReceiving();
    }
    if (posted == Posted::kFailed) {
        LogError("[0x%X]CLinkAsyncIO::ResumeRecvThread, AsyncIOPostRecv Failed", LogPtr(this));
    }
    return posted != Posted::kFailed;
}

// Ciphertext always goes to the binding's buffer; the user's buffer then takes the plaintext.
CLinkAsyncIO::Posted CLinkAsyncIO::PostStreamRecv(SChannel& channel)
{
    channel.posted = m_pTls ? channel.Own() : channel.TakeNext();
    channel.bPostedForeign = channel.posted.pData != channel.pRecvBuf.get();
    return AsyncIOPostRecv(channel.posted.pData, channel.posted.dwLen, &channel, AsyncIOCallBack);
}

void CLinkAsyncIO::ReceiveNextInto(BYTE* pBuf, DWORD dwLen)
{
    if (const auto pChannel = pBuf && dwLen ? Channel() : nullptr) {
        pChannel->next = {pBuf, dwLen};
    }
}

CLinkAsyncIO::Posted CLinkAsyncIO::AsyncIOPostRecv(BYTE* pBuf, DWORD dwLen, void* pUser, ZRT_ASYNCIO_CALLBACK fnDone)
{
    const std::lock_guard lock(m_sendMutex);
    const ZRT_SOCKET socket = m_socketAsyncIO;
    if (socket == ZRT_INVALID_SOCKET) {
        return Posted::kNoSocket;
    }
    if (ZRT_AsyncIO_RecvEx(socket, pBuf, dwLen, pUser, fnDone) == 0) {
        return Posted::kStarted;
    }
    m_dwPostError = ZRT_GetSystemLastError();
    Fail(
        kErrRecv,
        "[0x%X]CLinkAsyncIO::AsyncIOPostRecv, ZRT_AsyncIO_RecvEx Failed, m_socketAsyncIO[%d], syserror[%d], m_nUserID[%d]",
        LogPtr(this), socket, m_dwPostError.load(), m_nUserID.load());
    return Posted::kFailed;
}

void CLinkAsyncIO::AsyncIOCallBack(uint32_t dwError, uint64_t nBytes, void* pUser)
{
    SChannel& channel = *static_cast<SChannel*>(pUser);
    const int iHandle = channel.iHandle;
    const DWORD dwLen = static_cast<DWORD>(nBytes);
    ++channel.dwReceives;
    if (channel.nReceiveWaiters > 0) {
        const std::lock_guard lock(channel.mutex);
        channel.changed.notify_all();
    }

    CAsyncManager& manager = CAsyncManager::Instance();
    bool bReceiving = false;
    manager.LockHandle(iHandle);
    if (channel.bBound) {
        CLinkAsyncIO& binding = *manager.GetLinkAsynIOObject(iHandle);
        t_pDelivering = &channel;
        channel.bDelivering = true;
        bReceiving = binding.m_pTls && dwError == 0 && dwLen > 0 ? binding.RecvStreamDataSync(channel, dwLen)
                                                                 : binding.RecvStreamData(channel, dwError, dwLen);
        channel.bDelivering = false;
        t_pDelivering = nullptr;
    }
    manager.UnLockHandle(iHandle);
    if (!bReceiving) {
        channel.EndReceiving();
    }
}

bool CLinkAsyncIO::RecvStreamData(SChannel& channel, DWORD dwError, DWORD dwLen)
{
    const unsigned self = LogPtr(this);
    const ZRT_SOCKET socket = m_socketAsyncIO;
    BYTE* const pBuf = channel.posted.pData;
    channel.bPostedForeign = false;
    const bool bFirst = !std::exchange(channel.bCompletedOnce, true);

    // Windows may abort a request whose thread has ended, and the first receive is started by a thread of the user's.
    if (dwError == ZRT_ERROR_OPERATION_ABORTED && bFirst) {
        const Posted posted = PostStreamRecv(channel);
        if (posted == Posted::kFailed) {
            LogDebug("[0x%X]CLinkAsyncIO::RecvStreamData, AsyncIOPostRecv Failed", self);
            channel.CallUserRecvCB(nullptr, 0, kErrRecv, m_dwPostError);
        }
        return posted == Posted::kStarted;
    }
    if (dwError != 0 || dwLen == 0) {
        if (socket == ZRT_INVALID_SOCKET) {
            return false;
        }
        if (dwError != 0) {
            LogError(
                "[0x%X]CLinkAsyncIO::RecvStreamData, CallUserRecvCB NET_VELK_SOCKETCLOSE_ERROR, m_socketAsyncIO[%d]",
                self, socket);
        } else {
            LogError(
                "[0x%X]CLinkAsyncIO::RecvStreamData, CallUserRecvCB NET_VELK_NETWORK_RECV_ERROR, m_socketAsyncIO[%d]",
                self, socket);
        }
        channel.CallUserRecvCB(pBuf, 0, dwError != 0 ? kErrSocketClosed : kErrRecv, dwError);
        return false;
    }

    if (!channel.CallUserRecvCB(pBuf, dwLen, kErrNone)) {
        LogError("[0x%X]CLinkAsyncIO::RecvStreamData, CallUserRecvCB False, NET_VELK_NOERROR, m_socketAsyncIO[%d]",
                 self, socket);
        return false;
    }
    const Posted posted = channel.bBound ? PostStreamRecv(channel) : Posted::kNoSocket;
    if (posted == Posted::kFailed) {
        LogError(
            "[0x%X]CLinkAsyncIO::RecvStreamData, AsyncIOPostRecv Failed, NET_VELK_NETWORK_RECV_ERROR, m_socketAsyncIO[%d]",
            self, socket);
        if (!channel.CallUserRecvCB(nullptr, 0, kErrRecv, m_dwPostError)) {
            LogError(
                "[0x%X]CLinkAsyncIO::RecvStreamData, CallUserRecvCB NET_VELK_NETWORK_RECV_ERROR Failed, m_socketAsyncIO[%d]",
                self, socket);
        }
    }
    return posted == Posted::kStarted;
}

bool CLinkAsyncIO::RecvStreamDataSync(SChannel& channel, DWORD dwLen)
{
    const unsigned self = LogPtr(this);
    BYTE* const pBuf = channel.pRecvBuf.get();
    channel.bCompletedOnce = true;

    int iState = 0;
    int iPlain = 0;
    // A buffer that the callback named is used up only by the plain text that lands in it.
    for (SChannel::Buffer out = channel.Next();
         (iPlain = m_pTls->Decrypt(pBuf, dwLen, out.pData, out.dwLen, &iState)) > 0; out = channel.Next()) {
        channel.next = {};
        if (!channel.CallUserRecvCB(out.pData, iPlain, kErrNone) || !channel.bBound) {
            return false;
        }
    }
    if (iPlain == 0) {
        LogInfo("[0x%X]CLinkAsyncIO::RecvStreamDataSync, nLength[%d], nStatus[%d]", self, iPlain, iState);
        if (HasSocket()) {
            channel.CallUserRecvCB(pBuf, 0, kErrRecv);
        }
        return false;
    }

    const Posted posted = PostStreamRecv(channel);
    if (posted == Posted::kFailed) {
        LogDebug("[0x%X]CLinkAsyncIO::RecvStreamDataSync, AsyncIOPostRecv Failed", self);
        if (!channel.CallUserRecvCB(nullptr, 0, kErrRecv, m_dwPostError)) {
            LogDebug("[0x%X]CLinkAsyncIO::RecvStreamDataSync, CallUserRecvCB Failed", self);
        }
    }
    return posted == Posted::kStarted;
}

void CLinkAsyncIO::RequestCallBack(uint32_t, uint64_t, void* pUser)
{
    static_cast<SRequest*>(pUser)->Release();
}

size_t CLinkAsyncIO::AsyncIOPostSend(std::string bytes)
{
    const std::lock_guard lock(m_sendMutex);
    const ZRT_SOCKET socket = m_socketAsyncIO;
    SRequest* const pRequest = HasSocket() ? new (std::nothrow) SRequest(m_pChannel, &SChannel::nSends) : nullptr;
    if (!pRequest) {
        return 0;
    }
    pRequest->bytes = std::move(bytes);

    const std::string& data = pRequest->bytes;
    size_t started = 0;
    while (started < data.size()) {
        const size_t piece = std::min(kSendPieceSize, data.size() - started);
        ++pRequest->nHolders;
        if (ZRT_AsyncIO_SendEx(socket, &data[started], static_cast<DWORD>(piece), pRequest, RequestCallBack) != 0) {
            LogError(
                "[0x%X]CLinkAsyncIO::AsyncIOPostSend, ZRT_AsyncIO_SendEx Failed, m_socketAsyncIO[%d], syserror[%d], m_nUserID[%d]",
                LogPtr(this), socket, ZRT_GetSystemLastError(), m_nUserID.load());
            --pRequest->nHolders;
            break;
        }
        started += piece;
    }
    pRequest->Release();
    return started;
}

BOOL CLinkAsyncIO::SendData(const BYTE* pBuf, DWORD dwLen)
{
    if (!pBuf || dwLen == 0) {
        LogError("[0x%X]CLinkAsyncIO::SendData, Invalid Param, pSendBuf[0x%X], uiSendLen[%d]", LogPtr(this),
                 LogPtr(pBuf), dwLen);
        return FALSE;
    }
    return SendData(CopyOf(pBuf, dwLen));
}

BOOL CLinkAsyncIO::SendData(std::string bytes)
{
    const size_t size = bytes.size();
    const size_t started = AsyncIOPostSend(std::move(bytes));
    if (started == 0 || started != size) {
        LogError("[0x%X]CLinkAsyncIO::SendData, Failed, NeedSendLen[%d], RealSendLen[%d]", LogPtr(this),
                 static_cast<DWORD>(size), static_cast<DWORD>(started));
        return FALSE;
    }
    return TRUE;
}

BOOL CLinkAsyncIO::SendCmdDataSync(const BYTE* pBuf, DWORD dwLen)
{
    if (!pBuf || dwLen == 0) {
        LogError("[0x%X]CLinkAsyncIO::SendCmdDataSync, Invalid Param, pSendBuf[0x%X], uiSendLen[%d]", LogPtr(this),
                 LogPtr(pBuf), dwLen);
        return FALSE;
    }
    const size_t started = AsyncIOPostSend(CopyOf(pBuf, dwLen));
    if (started != dwLen) {
        LogError("[0x%X]CLinkAsyncIO::SendCmdDataSync, AsyncIOPostSend, Failed, uiSendLen[%d], nRealSendLen[%d]",
                 LogPtr(this), dwLen, static_cast<DWORD>(started));
        return FALSE;
    }
    return TRUE;
}

BOOL CLinkAsyncIO::RecvCmdDataSync(BYTE* pBuf, DWORD dwLen)
{
    if (!m_bBindAsync) {
        LogError("[0x%X]CLinkAsyncIO::RecvCmdDataSync, m_bBindAsync is False", LogPtr(this));
        return FALSE;
    }
    SRequest* const pRequest = new (std::nothrow) SRequest(Channel(), &SChannel::nCommands);
    const Posted posted = pRequest ? AsyncIOPostRecv(pBuf, dwLen, pRequest, RequestCallBack) : Posted::kFailed;
    if (posted != Posted::kStarted) {
        delete pRequest;
    }
    if (posted == Posted::kFailed) {
        LogError("[0x%X]CLinkAsyncIO::RecvCmdDataSync, AsyncIOPostRecv Failed", LogPtr(this));
    }
    return posted != Posted::kFailed;
}

BOOL CLinkAsyncIO::ConnLinkAsync(const ZRT_ADDR_T* pAddr, int iUserID)
{
    const std::lock_guard lock(m_sendMutex);
    if (!HasSocket()) {
        LogError("[0x%X]CLinkAsyncIO::AsyncIOPostConnect, Invalid m_socketAsyncIO", LogPtr(this));
        return FALSE;
    }
    SRequest* const pRequest = pAddr ? new (std::nothrow) SRequest(m_pChannel, &SChannel::nCommands) : nullptr;
    if (!pRequest) {
        LogError("[0x%X]CLinkAsyncIO::AsyncIOPostConnect, Invalid Param, pCallBack[0x%X], pUserData[0x%X]",
                 LogPtr(this), LogPtr(RequestCallBack), LogPtr(pRequest));
        return FALSE;
    }
    m_nUserID = iUserID;
    pRequest->address = *pAddr;
    if (ZRT_AsyncIO_ConnectEx(m_socketAsyncIO, &pRequest->address, nullptr, 0, pRequest, RequestCallBack) != 0) {
        LogError("[0x%X]CLinkAsyncIO::AsyncIOPostConnect, ZRT_AsyncIO_ConnectEx Failed, syserror[%d], m_nUserID[%d]",
                 LogPtr(this), ZRT_GetSystemLastError(), iUserID);
        delete pRequest;
        return FALSE;
    }
    return TRUE;
}

}  // namespace Ostrel
