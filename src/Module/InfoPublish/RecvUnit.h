#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "quarn/qips.h"
#include "src/Base/Transmit/ServerLinkTypes.h"
#include "src/Base/Utils/CoreSignal.h"

namespace NETQuarn {

// One device connection, as its connection thread, its send thread and the host's polling threads share it. Every
// connection gets a new one, so a poller that still holds an old unit cannot disturb the next user of its index.
//
// A unit is active until the connection ends, then released, and free once the host has read its final value.
class INFO_PUBLISH_RECV_UNIT {
public:
    enum class BlockResult { kSent, kFailed, kToldToExit };

    INFO_PUBLISH_RECV_UNIT(int iIndex, int iListenHandle, const NET_QUARN_INFO_PUBLISH_PARAM& listen,
                           const Ostrel::SERVER_LINK_MSG& newLink);
    BOOL CreateSignals();

    int Index() const { return m_iIndex; }
    int ListenHandle() const { return m_iListenHandle; }
    int AcceptHandle() const { return m_iAcceptHandle; }
    ZRT_SOCKET Socket() const { return m_socket; }

    bool HasCallback() const { return m_fnCB != nullptr; }
    BOOL CallHost(DWORD dwType, void* pIn, DWORD dwInLen, void* pOut, DWORD dwOutLen) const;

    // One send of at most 5 s; true when all of the message went.
    bool Send(std::string_view message) const;

    // Goes on with the rest after a partial send. onSent hears the result of each send; one below 1 is the failure.
    BlockResult SendBlock(std::string_view block, const std::function<void(int iSent, size_t offered)>& onSent);

    // The device lets the send thread take its next step. Permissions add up.
    void PostContinue();

    // A device that does not answer within 3 s is taken to agree. False when the send thread is to end.
    [[nodiscard]] bool WaitContinue();

    // Ends the send thread's waits, now and later.
    void PostExit();
    bool IsExitPosted() const { return m_bExit; }
    bool WaitExit();

    // What the host reads. The end of an upgrade, success or failure, is final: no setter below changes it, and each
    // returns whether it changed the state.
    DWORD State() const { return m_dwUpgradeStatus; }
    DWORD Progress() const { return m_dwUpgradeProgress; }
    bool IsStateFinal() const;
    bool SetState(DWORD dwState);

    // The device's verdict: sets the state, raises the progress and ends the sending, in one step.
    bool ExitWithState(DWORD dwState, DWORD dwProgress = 0);

    // Sets the state unless the sending was told to end, whose reason it would hide.
    bool SetStateUnlessExit(DWORD dwState);

    // Sets the state unless the connection has ended: the connection thread then has the last word.
    void SetTransferFailure(DWORD dwState);

    // The connection has ended, and the sending has to.
    void MarkEnded();

    // Never goes back, so a late send thread cannot undo the device's 100. Returns whether it moved.
    bool RaiseProgress(DWORD dwProgress);

    // From now on the unit outlives its connection, for the host's final read.
    void KeepForHost() { m_bKeepForHost = true; }

    // Called by the connection thread once nothing uses the socket or the host's records any more.
    void MarkReleased();

    // The host's final read: waits for the release.
    void FreeWhenReleased();
    bool IsFree() const { return m_bFree; }

private:
    int SendOnce(std::string_view bytes) const;
    bool IsStateFinalLocked() const;
    bool RaiseProgressLocked(DWORD dwProgress);

    const int m_iIndex;
    const int m_iListenHandle;
    const NET_QUARN_INFO_PUBLISH_CB m_fnCB;
    void* const m_pUserData;
    const int m_iLinkHandle;
    const int m_iAcceptHandle;
    const ZRT_SOCKET m_socket;

    Ostrel::CCoreSignal m_signalExit;
    Ostrel::CCoreSignal m_signalContinue;
    std::atomic<bool> m_bExit{false};
    bool m_bKeepForHost = false;  // the connection thread's

    mutable std::mutex m_mutex;  // guards writes to the fields below
    std::condition_variable m_released;
    std::atomic<DWORD> m_dwUpgradeStatus{NET_QUARN_INFO_PUBLISH_STATE_NONE};
    std::atomic<DWORD> m_dwUpgradeProgress{0};
    std::atomic<bool> m_bFree{false};
    bool m_bEnded = false;
    bool m_bReleased = false;
};

constexpr DWORD kProgressDone = 100;

// Truncated and at most 100, which is also what nothing out of nothing comes to.
DWORD Percentage(uint64_t u64Done, uint64_t u64Total);

}  // namespace NETQuarn
