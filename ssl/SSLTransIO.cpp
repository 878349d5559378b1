// Handshakes and the exchange of data, on a socket or through memory BIOs.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "runtime/Clock.h"
#include "src/Base/Utils/Logging.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLTrans.h"

namespace Ostrel {
namespace {

// Twice the 16384 bytes of plaintext that a TLS record may carry, which is what ReadRecord relies
// on to empty a record in one read.
constexpr DWORD kDataBufferSize = 32768;
constexpr int kMaxRecordSize = 16384;

// How long an operation waits for the socket before it tries again, and a long wait before it looks for a detach.
constexpr DWORD kRetryStep = 10;
constexpr DWORD kDetachCheckStep = 100;

// Behind memory BIOs, what OpenSSL answers by itself leaves only when the caller drains it. A peer that keeps asking
// to renegotiate and reads none of the answers would pile them up without end.
constexpr long kMostUnsentAnswers = 0x10000;

int ClampToInt(DWORD dwLen)
{
    // OpenSSL takes lengths as int: 3000000000 becomes 2147483647 here, where a plain cast would
    // turn negative.
    return static_cast<int>(std::min<DWORD>(dwLen, INT_MAX));
}

// What is left of a time-out that began at the given tick.
DWORD TimeLeft(DWORD dwStart, DWORD dwTimeout)
{
    // The unsigned subtraction stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 is 32,
    // which leaves 68 of a time-out of 100. The elapsed time is capped at the time-out, so the
    // result stops at 0 and does not wrap.
    return dwTimeout == ZRT_INFINITE ? dwTimeout : dwTimeout - std::min(ZRT_GetTimeTick() - dwStart, dwTimeout);
}

}  // namespace

// The result of one call with its errors, gathered by Run while the lock is still held, so that
// other calls cannot change them before the caller looks. The error fields are filled in only when
// iResult is not positive.
struct CSSLTrans::Outcome {
    int iResult;
    int iClass;
    DWORD dwSysError;
    DWORD dwSSLError;

    bool Done() const { return iResult > 0; }
    bool WantsRead() const { return iClass == kSSLErrorWantRead; }
    bool WantsWrite() const { return iClass == kSSLErrorWantWrite; }
    bool WouldBlock() const
    {
        // A system call that reports EWOULDBLOCK is also a reason to wait and try again, not a
        // failure.
        return WantsRead() || WantsWrite() || (iClass == kSSLErrorSyscall && dwSysError == ZRT_EWOULDBLOCK);
    }

    // The class does not tell: OpenSSL 3 calls an end without a close notification a protocol error.
    bool Closed() const { return iResult == 0 && !WouldBlock(); }
};

// Runs one operation on the session under m_mutex and turns its result into an Outcome. The
// callback therefore runs with the lock held, and its return value is judged as that of an SSL
// call: above 0 is success.
template <typename Call>
CSSLTrans::Outcome CSSLTrans::Run(Transport transport, Call call)
{
    const std::lock_guard lock(m_mutex);
    // The write BIO decides the mode. Once it is set, socket operations are refused, and without
    // it the memory ones are. A detached session refuses the socket as well.
    const bool bAvailable = transport == Transport::Memory ? m_pWriteBio != nullptr : !m_pWriteBio && !m_bDetached;
    if (!m_pSSL || !bAvailable) {
        // This outcome is neither WouldBlock nor Closed, so callers treat it as a final failure
        // and do not retry.
        return {-1, kSSLErrorSyscall, ZRT_ENOTCONN, 0};
    }
    std::optional<CSigPipeGuard> guard;
    // Writing to a socket that the peer has closed can raise SIGPIPE, which a memory BIO cannot
    // do.
    if (transport == Transport::Socket) {
        guard.emplace();
    }

    const COpenSSLAPI& api = OpenSSL();
    // SSL_get_error also looks at the thread's error queue, so an old entry would make it misjudge
    // this call. The system error is reset for the same reason.
    api.ClearErrors();
    ZRT_SetSystemLastError(0);
    Outcome outcome{call(api), kSSLErrorNone, 0, 0};
    if (!outcome.Done()) {
        // The order counts: the system error is read before another call can overwrite it, and the
        // class is asked for before ClearErrors empties the queue that it depends on.
        outcome.dwSysError = ZRT_GetSystemLastError();
        outcome.iClass = api.SSLTrans_get_error(m_pSSL, outcome.iResult, kSSLErrorProtocol);
        outcome.dwSSLError = api.ClearErrors();
        // Once set, the flag stays. Waiting and a peer's close notification do not set it; after
        // other failures WriteCloseNotify must not call the shutdown.
        m_bBroken = m_bBroken || (!outcome.WouldBlock() && outcome.iClass != kSSLErrorZeroReturn);
    }
    return outcome;
}

// Returns above 0 when the socket is ready, 0 on time-out and below 0 on failure or detach, with
// the system error set.
int CSSLTrans::AwaitSocket(ZRT_SOCKET fdSocket, bool bWritable, DWORD dwTimeout) const
{
    const DWORD dwStart = ZRT_GetTimeTick();
    while (!m_bDetached) {
        // Waiting in steps lets a detach end even an endless wait within about 100 ms. A time-out
        // of 250 is waited as 100, 100 and 50; one of 0 still asks the socket once.
        const DWORD dwStep = std::min(TimeLeft(dwStart, dwTimeout), kDetachCheckStep);
        const int iReady = bWritable ? ZRT_WaitWritable(fdSocket, dwStep) : ZRT_WaitReadable(fdSocket, dwStep);
        if (iReady != 0 || TimeLeft(dwStart, dwTimeout) == 0) {
            return iReady;
        }
    }
    ZRT_SetSystemLastError(ZRT_ENOTCONN);
    return -1;
}

// Leaves the outcome's system error in place for the caller.
void CSSLTrans::LogFailure(const char* pOperation, ZRT_SOCKET fdSocket, const Outcome& outcome) const
{
    LogError(
        "[0x%X]CSSLTrans::%s, Other Error, m_pSSL[0x%X], fdSocket[%d], iResult[%d], iError[%d], sslerror[0x%X], syserror[%d]",
        LogPtr(this), pOperation, LogPtr(m_pSSL), fdSocket, outcome.iResult, outcome.iClass, outcome.dwSSLError,
        outcome.dwSysError);
    // Logging may change the system error, so it is put back afterwards. EWOULDBLOCK becomes 0,
    // because a caller would read it as an invitation to try again.
    ZRT_SetSystemLastError(outcome.dwSysError == ZRT_EWOULDBLOCK ? 0 : outcome.dwSysError);
}

BOOL CSSLTrans::BeginHandshake(const char* pOperation, ZRT_SOCKET fdSocket)
{
    if (!m_pSSL) {
        LogInfo("[0x%X]CSSLTrans::%s, m_pSSL == NULL, fdSocket[%d]", LogPtr(this), pOperation, fdSocket);
        return FALSE;
    }
    // A new buffer drops any plaintext held from before, so the lengths are set along with it. The
    // offset can wait, as ReadRecord sets it before data is held.
    m_pDataBuf = NewCoreArray(kDataBufferSize);
    m_dwDataBufLen = m_pDataBuf ? kDataBufferSize : 0;
    m_dwDataLen = 0;
    if (!m_pDataBuf) {
        LogError("[0x%X]CSSLTrans::%s, New m_pDataBuf Failed, fdSocket[%d]", LogPtr(this), pOperation, fdSocket);
        return FALSE;
    }
    return TRUE;
}

// Must run before the handshake: it ties the session to the socket and sets the server name that
// the handshake is to check.
BOOL CSSLTrans::BindSocket(const char* pOperation, ZRT_SOCKET fdSocket)
{
    if (OpenSSL().SSLTrans_set_fd(m_pSSL, fdSocket, 0) != 1) {
        LogError("[0x%X]CSSLTrans::%s, SSLTrans_set_fd Failed, fdSocket[%d]", LogPtr(this), pOperation, fdSocket);
        return FALSE;
    }
    // SSL_set_fd frees the BIOs it replaces, so the old pointers would dangle. A write BIO left
    // here would also make Run refuse the socket.
    m_pReadBio = nullptr;  // the socket's BIO has replaced any others
    m_pWriteBio = nullptr;
    if (!RequireServerName()) {
        LogError("[0x%X]CSSLTrans::%s, SSLTrans_set1_host Failed, fdSocket[%d]", LogPtr(this), pOperation, fdSocket);
        return FALSE;
    }
    return TRUE;
}

// From here on Run refuses socket operations, so this may come only after the handshake has
// finished on the socket.
BOOL CSSLTrans::SwitchToMemory(const char* pOperation, ZRT_SOCKET fdSocket)
{
    if (!SSL_BIO_set_read_write()) {
        LogError("[0x%X]CSSLTrans::%s, SSL_BIO_set_read_write Failed, fdSocket[%d]", LogPtr(this), pOperation,
                 fdSocket);
        return FALSE;
    }
    return TRUE;
}

BOOL CSSLTrans::FinishHandshake(const char* pOperation, ZRT_SOCKET fdSocket)
{
    // Set only on success. Until then the reads and writes with a time-out, and the plain write,
    // find an invalid socket and refuse.
    m_iSocket = fdSocket;
    LogTagged(kLogTagCrypto, "[0x%X]CSSLTrans::%s, SUCC, m_pSSL[0x%X], fdSocket[%d]", LogPtr(this), pOperation,
              LogPtr(m_pSSL), fdSocket);
    return TRUE;
}

BOOL CSSLTrans::AbandonHandshake()
{
    // The lock keeps the session from being freed while another thread is inside Run.
    const std::lock_guard lock(m_mutex);
    SSLTrans_free();
    return FALSE;
}

BOOL CSSLTrans::SSLTrans_connect(ZRT_SOCKET fdSocket)
{
    if (!m_pSSL) {
        LogInfo("CSSLTrans::SSLTrans_connect, m_pSSL == NULL, fdSocket[%d]", fdSocket);
        return FALSE;
    }
    if (!BeginHandshake(__func__, fdSocket) || !BindSocket(__func__, fdSocket)) {
        return AbandonHandshake();
    }
    // One attempt, in whatever mode the socket is: on a non-blocking one, a handshake that would
    // have to wait counts as failed.
    const Outcome outcome = Run(Transport::Socket, [&](auto& api) { return api.SSLTrans_connect(m_pSSL, -1); });
    if (!outcome.Done()) {
        LogInfo("[0x%X]CSSLTrans::SSLTrans_connect, Failed, fdSocket[%d], iError[%d], sslerror[0x%X], syserror[%d]",
                LogPtr(this), fdSocket, outcome.iClass, outcome.dwSSLError, outcome.dwSysError);
        return AbandonHandshake();
    }
    return FinishHandshake(__func__, fdSocket);
}

BOOL CSSLTrans::SSLTrans_connect_with_timeout(ZRT_SOCKET fdSocket, DWORD dwTimeout)
{
    if (!BeginHandshake(__func__, fdSocket)) {
        return FALSE;
    }
    ZRT_SetNonBlock(fdSocket, TRUE);
    if (!BindSocket(__func__, fdSocket)) {
        return AbandonHandshake();
    }
    SSLTrans_ctrl(kSSLCtrlMode, kSSLModeAutoRetry, nullptr, 0);

    // Empty until the first attempt, which lets the handshake start without a wait. Later turns
    // wait for the direction that the last attempt asked for.
    std::optional<Outcome> outcome;
    // With a time-out of 0 the loop makes no attempt and the connection is given up as timed out.
    for (const DWORD dwStart = ZRT_GetTimeTick(); TimeLeft(dwStart, dwTimeout) > 0;) {
        const int iReady = outcome ? AwaitSocket(fdSocket, outcome->WantsWrite(), dwTimeout) : 1;
        if (iReady < 1) {
            LogWaitFailure(__func__, fdSocket, iReady, dwTimeout);
            return AbandonHandshake();
        }
        outcome = Run(Transport::Socket, [&](auto& api) { return api.SSLTrans_connect(m_pSSL, -1); });
        if (outcome->Done()) {
            return FinishHandshake(__func__, fdSocket);
        }
        if (!outcome->WouldBlock()) {
            LogFailure(__func__, fdSocket, *outcome);
            return AbandonHandshake();
        }
    }
    LogError("[0x%X]CSSLTrans::SSLTrans_connect_with_timeout, Timeout, m_pSSL[0x%X], fdSocket[%d], iTimeout[%d]",
             LogPtr(this), LogPtr(m_pSSL), fdSocket, dwTimeout);
    return AbandonHandshake();
}

void CSSLTrans::LogWaitFailure(const char* pOperation, ZRT_SOCKET fdSocket, int iReady, DWORD dwTimeout) const
{
    // The system error is read only in the other branch, as a time-out does not set one.
    if (iReady == 0) {
        LogError("[0x%X]CSSLTrans::%s, select Timeout, m_pSSL[0x%X], fdSocket[%d], iTimeout[%d]", LogPtr(this),
                 pOperation, LogPtr(m_pSSL), fdSocket, dwTimeout);
    } else {
        LogError("[0x%X]CSSLTrans::%s, select Failed, m_pSSL[0x%X], fdSocket[%d], syserror[%d]", LogPtr(this),
                 pOperation, LogPtr(m_pSSL), fdSocket, ZRT_GetSystemLastError());
    }
}

BOOL CSSLTrans::SSLTrans_accept(ZRT_SOCKET fdSocket)
{
    // A DTLS session accepts on the BIO that its owner has attached.
    if (!BeginHandshake(__func__, fdSocket) || (!m_bDTLS && !BindSocket(__func__, fdSocket))) {
        return AbandonHandshake();
    }
    const Outcome outcome = Run(Transport::Socket, [&](auto& api) { return api.SSLTrans_accept(m_pSSL, -1); });
    if (!outcome.Done()) {
        LogFailure(__func__, fdSocket, outcome);
        return AbandonHandshake();
    }
    // The handshake's last messages must go out through the socket, so the memory BIOs come after
    // it. From then on the caller moves the ciphertext itself.
    return SwitchToMemory(__func__, fdSocket) ? FinishHandshake(__func__, fdSocket) : AbandonHandshake();
}

// Leaves the clean-up to its callers, which must call AbandonHandshake when it returns FALSE.
BOOL CSSLTrans::AcceptWithin(const char* pOperation, ZRT_SOCKET fdSocket, DWORD dwTimeout)
{
    if (!BeginHandshake(pOperation, fdSocket) || !BindSocket(pOperation, fdSocket)) {
        return FALSE;
    }
    ZRT_SetNonBlock(fdSocket, TRUE);

    for (const DWORD dwStart = ZRT_GetTimeTick(); TimeLeft(dwStart, dwTimeout) > 0;) {
        const Outcome outcome = Run(Transport::Socket, [&](auto& api) { return api.SSLTrans_accept(m_pSSL, -1); });
        if (outcome.Done()) {
            return TRUE;
        }
        if (!outcome.WouldBlock()) {
            LogFailure(pOperation, fdSocket, outcome);
            return FALSE;
        }
        // Passing only the time left keeps the whole handshake within dwTimeout, however many
        // waits it takes.
        const int iReady = AwaitSocket(fdSocket, outcome.WantsWrite(), TimeLeft(dwStart, dwTimeout));
        // A wait that ends with 0 is not handled here: no time is left then, so the loop ends and
        // the time-out is logged below it.
        if (iReady < 0) {
            LogWaitFailure(pOperation, fdSocket, iReady, dwTimeout);
            return FALSE;
        }
    }
    LogError("[0x%X]CSSLTrans::%s, Timeout, m_pSSL[0x%X], fdSocket[%d], iTimeout[%d]", LogPtr(this), pOperation,
             LogPtr(m_pSSL), fdSocket, dwTimeout);
    return FALSE;
}

BOOL CSSLTrans::SSLTrans_accept_with_timeout(ZRT_SOCKET fdSocket, DWORD dwTimeout)
{
    const bool bAccepted = AcceptWithin(__func__, fdSocket, dwTimeout) && SwitchToMemory(__func__, fdSocket);
    return bAccepted ? FinishHandshake(__func__, fdSocket) : AbandonHandshake();
}

BOOL CSSLTrans::SSLTrans_SynAccept_with_timeout(ZRT_SOCKET fdSocket, DWORD dwTimeout)
{
    // Unlike SSLTrans_accept_with_timeout, this leaves the session on the socket, so the socket
    // reads and writes go on working and the ones with BIOs are refused.
    return AcceptWithin(__func__, fdSocket, dwTimeout) ? FinishHandshake(__func__, fdSocket) : AbandonHandshake();
}

// One record at a time, so that the count is exact and a reader gets its turns in between.
int CSSLTrans::WriteRecords(const char* pOperation, ZRT_SOCKET fdSocket, const BYTE* pData, int iLen, DWORD dwTimeout)
{
    // m_writeMutex is held for the whole message and keeps two writers' records from mixing. Run
    // takes m_mutex inside it for one record at a time, so a reader can get in; code that needs
    // both must take them in this order.
    const std::lock_guard lock(m_writeMutex);
    int iSent = 0;
    for (bool bWantsRead = false; iSent < iLen;) {
        // The time-out applies to each wait, not to the message as a whole.
        const int iReady = AwaitSocket(fdSocket, !bWantsRead, dwTimeout);
        if (iReady < 1) {
            LogWaitFailure(pOperation, fdSocket, iReady, dwTimeout);
            if (iReady < 0) {
                return -1;
            }
            // A time-out returns the bytes sent so far, possibly 0, with ETIMEDOUT set, so the
            // caller can go on from there. Failures return -1 without a count.
            ZRT_SetSystemLastError(ZRT_ETIMEDOUT);
            break;
        }
        const Outcome outcome = Run(Transport::Socket, [&](auto& api) {
            // 40000 bytes go out as 16384, 16384 and 7232. After a call that has to wait, OpenSSL
            // expects the same data again; iSent has not moved then, so the pointer and length are
            // the same.
            return api.SSLTrans_write(m_pSSL, pData + iSent, std::min(iLen - iSent, kMaxRecordSize), -1);
        });
        if (outcome.Done()) {
            iSent += outcome.iResult;
        } else if (!outcome.WouldBlock()) {
            LogFailure(pOperation, fdSocket, outcome);
            return -1;
        }
        // A write may have to read first, for instance during a renegotiation. After a success the
        // class is none, so the next wait is for writing again.
        bWantsRead = outcome.WantsRead();
    }
    return iSent;
}

int CSSLTrans::SSLTrans_write(const BYTE* pData, DWORD dwLen)
{
    // A null pData is accepted with a length of 0; the loop in WriteRecords then does not run and
    // the result is 0.
    if (m_iSocket == ZRT_INVALID_SOCKET || !m_pSSL || (!pData && dwLen > 0) || dwLen > INT_MAX) {
        LogInfo("[0x%X]CSSLTrans::SSLTrans_write, Invalid Param, m_iSocket[%d], m_pSSL[0x%X]", LogPtr(this), m_iSocket,
                LogPtr(m_pSSL));
        return FailHandle(kErrParameter);
    }
    return WriteRecords(__func__, m_iSocket, pData, static_cast<int>(dwLen), ZRT_INFINITE);
}

int CSSLTrans::SSLTrans_write_with_timeout(ZRT_SOCKET fdSocket, const BYTE* pData, int iLen, int iTimeout)
{
    if (!m_pSSL || m_iSocket == ZRT_INVALID_SOCKET || !pData || iLen < 1) {
        LogError(
            "[0x%X]CSSLTrans::SSLTrans_write_with_timeout, Invalid Param, m_pSSL[0x%X], m_iSocket[%d], pData[0x%X], iLen[%d]",
            LogPtr(this), LogPtr(m_pSSL), m_iSocket, LogPtr(pData), iLen);
        return -1;
    }
    // A negative time-out means an endless wait here, whereas SSLTrans_read_with_timeout takes it
    // as 0.
    return WriteRecords(__func__, fdSocket, pData, iLen, iTimeout < 0 ? ZRT_INFINITE : iTimeout);
}

// OpenSSL hands out one record at most, and the buffer has room for any: nothing decrypted stays behind in the
// connection, where a wait on the socket would not see it.
CSSLTrans::Outcome CSSLTrans::ReadRecord()
{
    // Overwrites the buffer from its start, so it may be called only when m_dwDataLen is 0.
    const Outcome outcome = Run(Transport::Socket, [&](auto& api) {
        return api.SSLTrans_read(m_pSSL, m_pDataBuf.get(), static_cast<int>(m_dwDataBufLen), -1);
    });
    m_dwDataOffset = 0;
    // A failed read gives 0 or less and must leave the buffer marked as empty.
    m_dwDataLen = std::max(outcome.iResult, 0);
    return outcome;
}

// With 100 bytes held and room for 60, one call returns 60 and the next 40. iBufLen must not be
// negative: as a DWORD it would be large and lift the limit.
int CSSLTrans::TakeHeld(BYTE* pBuf, int iBufLen)
{
    const DWORD dwCount = std::min<DWORD>(m_dwDataLen, iBufLen);
    std::memcpy(pBuf, m_pDataBuf.get() + m_dwDataOffset, dwCount);
    m_dwDataOffset += dwCount;
    m_dwDataLen -= dwCount;
    return static_cast<int>(dwCount);
}

int CSSLTrans::SSLTrans_read(BYTE* pBuf, int iBufLen, BOOL* pbAllRead)
{
    if (!m_pSSL || !m_pDataBuf || !pBuf || iBufLen < 0 || !pbAllRead) {
        LogError("[0x%X]CSSLTrans::SSLTrans_read, Invalid Param, m_pSSL[0x%X], pBuf[0x%X], iBufLen[%d]", LogPtr(this),
                 LogPtr(m_pSSL), LogPtr(pBuf), iBufLen);
        ZRT_SetSystemLastError(ZRT_ENOTCONN);
        return -1;
    }
    bool bClosed = false;
    // Held plaintext is handed out first and without touching the socket.
    if (m_dwDataLen == 0) {
        Outcome outcome = ReadRecord();
        if (outcome.WantsRead()) {
            LogDebug("[0x%X]CSSLTrans::SSLTrans_read, SSL_ERROR_WANT_READ, m_iSocket[%d]", LogPtr(this), m_iSocket);
            // The wait's result is not needed, since the second read finds out by itself whether
            // anything has come. This bounds the call to one short wait and two reads.
            AwaitSocket(m_iSocket, false, kRetryStep);
            outcome = ReadRecord();
        }
        // Only negative results fail here. A result of 0 goes on to Closed, which tells an ended
        // connection from an empty one.
        if (outcome.iResult < 0 && !outcome.WouldBlock()) {
            LogFailure(__func__, m_iSocket, outcome);
            return -1;
        }
        bClosed = outcome.Closed();
    }
    const int iCount = TakeHeld(pBuf, iBufLen);
    *pbAllRead = m_dwDataLen == 0;
    // A count of 0 has two meanings that the system error separates: EWOULDBLOCK for nothing yet,
    // 0 for a closed connection.
    ZRT_SetSystemLastError(iCount == 0 && !bClosed ? ZRT_EWOULDBLOCK : 0);
    return iCount;
}

int CSSLTrans::SSLTrans_read_with_timeout(ZRT_SOCKET fdSocket, BYTE* pBuf, int iBufLen, int iTimeout)
{
    if (!m_pSSL || m_iSocket == ZRT_INVALID_SOCKET || !pBuf) {
        LogError("[0x%X]CSSLTrans::SSLTrans_read_with_timeout, Invalid Param, m_pSSL[0x%X], m_iSocket[%d], pBuf[0x%X]",
                 LogPtr(this), LogPtr(m_pSSL), m_iSocket, LogPtr(pBuf));
        return -1;
    }
    if (iBufLen < 1) {
        LogError(
            "[0x%X]CSSLTrans::SSLTrans_read_with_timeout, Buffer Not Enough, iBufLen[%d], iOffset[%d], iResult[%d], fdSocket[%d]",
            LogPtr(this), iBufLen, 0, m_dwDataLen, fdSocket);
        return -1;
    }

    const DWORD dwStart = ZRT_GetTimeTick();
    // Data already held has left the socket, so waiting for the socket first could time out
    // although there is something to return.
    for (bool bWantsWrite = false; m_dwDataLen == 0;) {
        // A negative time-out is raised to 0, which asks the socket once without waiting.
        const int iReady = AwaitSocket(fdSocket, bWantsWrite, TimeLeft(dwStart, std::max(iTimeout, 0)));
        if (iReady < 0) {
            LogWaitFailure(__func__, fdSocket, iReady, iTimeout);
            return -1;
        }
        if (iReady == 0) {
            LogError("[0x%X]CSSLTrans::SSLTrans_read_with_timeout, select time out, fdSocket[%d], iTimeout[%d]",
                     LogPtr(this), fdSocket, iTimeout);
            return 0;
        }
        const Outcome outcome = ReadRecord();
        // A peer's close notification returns 0, as a time-out does.
        if (outcome.iClass == kSSLErrorZeroReturn) {
            return 0;
        }
        if (!outcome.Done() && !outcome.WouldBlock()) {
            LogFailure(__func__, fdSocket, outcome);
            return -1;
        }
        // A read may have to write first, and waiting for the wrong direction could use up the
        // time-out.
        bWantsWrite = outcome.WantsWrite();
    }
    return TakeHeld(pBuf, iBufLen);
}

BOOL CSSLTrans::SSL_BIO_set_read_write()
{
    const std::lock_guard lock(m_mutex);
    // Existing memory BIOs are kept, as replacing them would lose the ciphertext queued in them.
    if (m_pReadBio && m_pWriteBio) {
        return TRUE;
    }
    BIO* pReadBio = m_pSSL ? SSLTrans_BIO_new(SSLTrans_BIO_s_mem()) : nullptr;
    if (!pReadBio) {
        LogInfo("[0x%X]CSSLTrans::SSL_BIO_set_read_write, SSLTrans_bio_mem Recv Failed", LogPtr(this));
        return FALSE;
    }
    BIO* pWriteBio = SSLTrans_BIO_new(SSLTrans_BIO_s_mem());
    if (!pWriteBio) {
        LogInfo("[0x%X]CSSLTrans::SSL_BIO_set_read_write, SSLTrans_bio_mem Send Failed", LogPtr(this));
        // The session has not taken over the first BIO yet, so it must be freed here.
        OpenSSL().SSLTrans_bio_free(pReadBio, 0);
        return FALSE;
    }
    // The session now owns both BIOs and frees the socket's one. The two members only borrow them
    // and must not be freed on their own.
    SSLTrans_set_bio(m_pSSL, pReadBio, pWriteBio);
    m_pReadBio = pReadBio;
    m_pWriteBio = pWriteBio;
    return TRUE;
}

// With *piState below 1 the call feeds pReceived in; otherwise it only reads on from what was fed
// before. It returns a count with state 1, -1 when more ciphertext is needed and 0 when closed or
// failed. For two records in one buffer, a caller passes 0, gets the first, passes the 1 back for
// the second, and then gets -1 with state 0.
int CSSLTrans::SSLTrans_read_with_BIO(const BYTE* pReceived, DWORD dwCount, BYTE* pOut, DWORD dwOutLen, int* piState)
{
    const int iNew = *piState < 1 ? ClampToInt(dwCount) : 0;
    const int iOutLen = ClampToInt(dwOutLen);
    int iTaken = 0;
    bool bFlooded = false;
    const Outcome outcome = Run(Transport::Memory, [&](auto& api) {
        iTaken = iNew > 0 ? api.SSLTrans_bio_write(m_pReadBio, pReceived, iNew, -1) : 0;
        if (iTaken != iNew) {
            return 0;
        }
        // A record that was begun on the socket comes first.
        if (m_dwDataLen > 0) {
            return TakeHeld(pOut, iOutLen);
        }
        // A writer's own ciphertext may be waiting too, in any amount: only a read that adds to it is to blame.
        const long allowed = std::max(PendingOutput(), kMostUnsentAnswers);
        // The limit is taken before this read: with 1000 bytes waiting it is 65536, with 200000
        // waiting it is 200000. A large backlog thus trips it only if the read makes it grow.
        const int iRead = api.SSLTrans_read(m_pSSL, pOut, iOutLen, -1);
        bFlooded = PendingOutput() > allowed;
        return iRead;
    });

    // Tested before the result, so the flood ends the exchange even when the read has produced
    // data.
    if (bFlooded) {
        *piState = 0;
        LogError("[0x%X]CSSLTrans::SSLTrans_read_with_BIO, Too Many Renegotiations, m_iSocket[%d]", LogPtr(this),
                 m_iSocket);
        return 0;
    }
    *piState = outcome.Done() ? 1 : 0;
    if (outcome.Done()) {
        return outcome.iResult;
    }
    // Comes before WouldBlock, because the SSL read did not run in this case and the error class
    // says nothing about it.
    if (iTaken != iNew) {
        LogError("[0x%X]CSSLTrans::SSLTrans_read_with_BIO, SSLTrans_bio_write Failed, iTaken[%d], dwCount[%d]",
                 LogPtr(this), iTaken, dwCount);
    } else if (outcome.WouldBlock()) {
        // The state is already 0, so the next call feeds in new ciphertext.
        return -1;
    } else if (outcome.iClass == kSSLErrorZeroReturn) {
        LogInfo("[0x%X]CSSLTrans::SSLTrans_read_with_BIO, Closed, m_iSocket[%d]", LogPtr(this), m_iSocket);
    } else {
        LogFailure(__func__, m_iSocket, outcome);
    }
    return 0;
}

int CSSLTrans::SSLTrans_write_with_BIO(const BYTE* pData, DWORD dwLen, BYTE* pOut, DWORD dwOutLen)
{
    if (!pData || dwLen < 1 || dwLen > INT_MAX || !pOut || dwOutLen < 1) {
        LogError(
            "[0x%X]CSSLTrans::SSLTrans_write_with_BIO, Invalid Param, pData[0x%X], dwLen[%d], pOut[0x%X], dwOutLen[%d]",
            LogPtr(this), LogPtr(pData), dwLen, LogPtr(pOut), dwOutLen);
        return 0;
    }
    // Encrypting and fetching share one Run, so no other thread can put output between them.
    const Outcome outcome = Run(Transport::Memory, [&](auto& api) {
        const int iWritten = api.SSLTrans_write(m_pSSL, pData, static_cast<int>(dwLen), -1);
        // The BIO gives its bytes in the order they went in, so output already waiting comes
        // first. What does not fit in pOut stays there for DrainOutput.
        return iWritten < 1 ? iWritten : api.SSLTrans_bio_read(m_pWriteBio, pOut, ClampToInt(dwOutLen), -1);
    });
    if (!outcome.Done()) {
        LogFailure(__func__, m_iSocket, outcome);
        return 0;
    }
    return outcome.iResult;
}

// Takes no lock, as callbacks inside Run use it; the caller must hold m_mutex. Without a write BIO
// it reports 0.
long CSSLTrans::PendingOutput() const
{
    constexpr int kBioCtrlPending = 10;
    return m_pWriteBio ? OpenSSL().SSLTrans_bio_ctrl(m_pWriteBio, kBioCtrlPending, 0, nullptr, 0) : 0;
}

BOOL CSSLTrans::HasOutput()
{
    const std::lock_guard lock(m_mutex);
    return PendingOutput() > 0;
}

BOOL CSSLTrans::WriteCloseNotify()
{
    const Outcome outcome = Run(Transport::Memory, [&](auto& api) {
        if (m_bBroken || m_bSaidClose) {
            // A repeated call succeeds without a second shutdown, and a broken session fails
            // without one, as OpenSSL forbids SSL_shutdown after a fatal error.
            return m_bBroken ? -1 : 1;
        }
        // A first call writes the alert and reads nothing: 0 while the peer's has not come, 1 once it has. A second
        // would read, and take records from the reader.
        const int iResult = api.SSLTrans_shutdown(m_pSSL, -1);
        m_bSaidClose = iResult >= 0;
        // Run takes 0 for a failure and would mark the session as broken, so a sent alert is
        // reported as 1. The alert itself waits in the write BIO until the caller drains it.
        return iResult == 0 ? 1 : iResult;
    });
    return outcome.Done();
}

BOOL CSSLTrans::DrainOutput(std::string& ciphertext)
{
    // Held from the count to the read, so that the amount cannot change in between.
    const std::lock_guard lock(m_mutex);
    const long pending = PendingOutput();
    if (pending < 1) {
        return TRUE;
    }
    const size_t offset = ciphertext.size();
    try {
        // Appends behind what the string already holds: with 10 bytes there and 50 waiting, it
        // grows to 60 and the read starts at offset 10.
        ciphertext.resize(offset + pending);
    } catch (const std::bad_alloc&) {
        // A failed resize leaves the string as it was, and nothing has been read from the BIO, so
        // the output is still there for another try.
        return Fail(kErrResource, "[0x%X]CSSLTrans::DrainOutput, exception!!", LogPtr(this));
    }
    return SSLTrans_BIO_read(m_pWriteBio, &ciphertext[offset], static_cast<int>(pending)) == pending;
}

}  // namespace Ostrel
