#include "src/Module/InfoPublish/RecvUnit.h"

#include "src/Base/Transmit/ServerLinkInterface.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr DWORD kContinueWaitMs = 3000;
constexpr DWORD kExitWaitMs = 5000;

// Success, or one of the device's failures up to the one that lets the firmware go on.
constexpr DWORD kLastFinalUpgradeStatus = 1008;

}  // namespace

INFO_PUBLISH_RECV_UNIT::INFO_PUBLISH_RECV_UNIT(int iIndex, int iListenHandle,
                                               const NET_QUARN_INFO_PUBLISH_PARAM& listen,
                                               const SERVER_LINK_MSG& newLink)
    : m_iIndex(iIndex),
      m_iListenHandle(iListenHandle),
      m_fnCB(listen.fnCB),
      m_pUserData(listen.pUserData),
      m_iLinkHandle(newLink.iLinkHandle),
      m_iAcceptHandle(newLink.iAcceptHandle),
      m_socket(newLink.socket)
{}

BOOL INFO_PUBLISH_RECV_UNIT::CreateSignals()
{
    return m_signalExit.Create() && m_signalContinue.Create();
}

BOOL INFO_PUBLISH_RECV_UNIT::CallHost(DWORD dwType, void* pIn, DWORD dwInLen, void* pOut, DWORD dwOutLen) const
{
    return m_fnCB(m_iIndex, dwType, pIn, dwInLen, pOut, dwOutLen, m_pUserData);
}

int INFO_PUBLISH_RECV_UNIT::SendOnce(std::string_view bytes) const
{
    SERVER_LINK_SEND send = {};
    send.pData = reinterpret_cast<const BYTE*>(bytes.data());
    send.dwDataLen = static_cast<DWORD>(bytes.size());
    send.socket = m_socket;
    return CoreBase_ServerLinkSendData(m_iLinkHandle, &send);
}

bool INFO_PUBLISH_RECV_UNIT::Send(std::string_view message) const
{
    return SendOnce(message) == static_cast<int64_t>(message.size());
}

INFO_PUBLISH_RECV_UNIT::BlockResult INFO_PUBLISH_RECV_UNIT::SendBlock(
    std::string_view block, const std::function<void(int iSent, size_t offered)>& onSent)
{
    do {
        const int iSent = SendOnce(block);
        onSent(iSent, block.size());
        if (iSent <= 0) {
            return BlockResult::kFailed;
        }
        block.remove_prefix(iSent);
    } while (!block.empty() && !WaitExit());
    return block.empty() ? BlockResult::kSent : BlockResult::kToldToExit;
}

void INFO_PUBLISH_RECV_UNIT::PostContinue()
{
    m_signalContinue.Post();
}

bool INFO_PUBLISH_RECV_UNIT::WaitContinue()
{
    if (!m_bExit) {
        m_signalContinue.Wait(kContinueWaitMs);
    }
    return !m_bExit;
}

void INFO_PUBLISH_RECV_UNIT::PostExit()
{
    if (!m_bExit.exchange(true)) {
        m_signalExit.Post();
        m_signalContinue.Post();
    }
}

bool INFO_PUBLISH_RECV_UNIT::WaitExit()
{
    return m_bExit || m_signalExit.Wait(kExitWaitMs);
}

bool INFO_PUBLISH_RECV_UNIT::IsStateFinal() const
{
    const std::lock_guard lock(m_mutex);
    return IsStateFinalLocked();
}

bool INFO_PUBLISH_RECV_UNIT::IsStateFinalLocked() const
{
    const DWORD dwState = m_dwUpgradeStatus;
    return dwState == NET_QUARN_INFO_PUBLISH_STATE_UPGRADED ||
           (dwState >= NET_QUARN_INFO_PUBLISH_STATE_UPGRADE_FAILED && dwState <= kLastFinalUpgradeStatus);
}

bool INFO_PUBLISH_RECV_UNIT::SetState(DWORD dwState)
{
    const std::lock_guard lock(m_mutex);
    if (IsStateFinalLocked()) {
        return false;
    }
    m_dwUpgradeStatus = dwState;
    return true;
}

bool INFO_PUBLISH_RECV_UNIT::ExitWithState(DWORD dwState, DWORD dwProgress)
{
    const std::lock_guard lock(m_mutex);
    if (IsStateFinalLocked()) {
        return false;
    }
    m_dwUpgradeStatus = dwState;
    RaiseProgressLocked(dwProgress);
    PostExit();
    return true;
}

bool INFO_PUBLISH_RECV_UNIT::SetStateUnlessExit(DWORD dwState)
{
    const std::lock_guard lock(m_mutex);
    if (m_bExit || IsStateFinalLocked()) {
        return false;
    }
    m_dwUpgradeStatus = dwState;
    return true;
}

void INFO_PUBLISH_RECV_UNIT::SetTransferFailure(DWORD dwState)
{
    const std::lock_guard lock(m_mutex);
    if (!m_bEnded && !IsStateFinalLocked()) {
        m_dwUpgradeStatus = dwState;
    }
}

void INFO_PUBLISH_RECV_UNIT::MarkEnded()
{
    const std::lock_guard lock(m_mutex);
    m_bEnded = true;
    PostExit();
}

bool INFO_PUBLISH_RECV_UNIT::RaiseProgress(DWORD dwProgress)
{
    const std::lock_guard lock(m_mutex);
    return RaiseProgressLocked(dwProgress);
}

bool INFO_PUBLISH_RECV_UNIT::RaiseProgressLocked(DWORD dwProgress)
{
    if (dwProgress <= m_dwUpgradeProgress) {
        return false;
    }
    m_dwUpgradeProgress = dwProgress;
    return true;
}

void INFO_PUBLISH_RECV_UNIT::MarkReleased()
{
    const std::lock_guard lock(m_mutex);
    m_bReleased = true;
    if (!m_bKeepForHost) {
        m_bFree = true;
    }
    m_released.notify_all();
}

void INFO_PUBLISH_RECV_UNIT::FreeWhenReleased()
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return m_bReleased; });
    m_bFree = true;
}

DWORD Percentage(uint64_t u64Done, uint64_t u64Total)
{
    return u64Done >= u64Total ? kProgressDone : static_cast<DWORD>(u64Done * kProgressDone / u64Total);
}

}  // namespace NETQuarn
