#include "src/Module/InfoPublish/UpgradeService.h"

#include <algorithm>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Module/InfoPublish/InfoPublishProtocol.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr DWORD kLastFailureStatus = 1007;
constexpr DWORD kStatusFinalButRunning = 1008;

constexpr BlockReadLog kUpgradeReadLog = {
    "[CInfoPublishSession::ReadData] ZRT_ReadFile fail system err is [%d]",
    "[CInfoPublishSession::ReadData] iNumberOfBytesLeft is %d, iNumberOfBytesRead is %d!",
};

// Only the device's word makes it 100.
constexpr DWORD kProgressAllSent = 99;

}  // namespace

BOOL CUpgradeService::Start()
{
    if (m_unit.HasCallback() &&
        !m_unit.CallHost(NET_QUARN_INFO_PUBLISH_CB_UPGRADE, nullptr, 0, &m_info, sizeof m_info)) {
        LogError("CInfoPublishSession::ProcessUpgrade m_struInfoPublish.fnCB fail");
        return FALSE;
    }
    if (!OpenUpgradeFile()) {
        return FALSE;
    }
    if (!UpgradeLenSend()) {
        LogError("ProcessUpgrade UpgradeLenSend fail");
        return FALSE;
    }
    if (!m_thread.Start([this] { UpgradeSend(); })) {
        LogError("ProcessUpgrade UpgradeSend fail,sysError %d", CoreBase_GetSysLastError());
        return FALSE;
    }
    m_unit.KeepForHost();
    return TRUE;
}

BOOL CUpgradeService::OpenUpgradeFile()
{
    if (!m_file.Open(FieldText(m_info.szUpgradeFile))) {
        return FALSE;
    }
    const auto size = m_file.Size();
    if (!size) {
        LogError("GetSendDataLen::ZRT_FileStat Error");
        LogError("[%d]UpgradeSend::nFileReadLen is %d", m_unit.Index(), -1);
        return FALSE;
    }
    LogInfo("Upload file length: %d", *size);
    m_info.dwFileSize = *size;
    return TRUE;
}

BOOL CUpgradeService::UpgradeLenSend()
{
    if (m_info.dwFileSize == 0) {
        return FALSE;
    }
    return m_unit.Send(PackLength(m_info.dwFileSize)) ||
           Fail(kErrSend, "[%d]UpgradeLenSend send Upgrade len fail!", m_unit.ListenHandle());
}

void CUpgradeService::UpgradeSend()
{
    if (!SendBlocks()) {
        m_unit.SetStateUnlessExit(NET_QUARN_INFO_PUBLISH_STATE_UPGRADE_FAILED);
    }
}

bool CUpgradeService::SendBlocks()
{
    if (!m_file.Select(0, m_info.dwFileSize)) {
        LogError("[%d]UpgradeSend::pDataBuf is Null", m_unit.Index());
        return false;
    }
    while (m_file.Remaining() > 0 && !m_unit.IsExitPosted()) {
        const std::string_view block = m_file.ReadBlock(kUpgradeReadLog);
        if (block.empty() || m_unit.SendBlock(block, [this](int iSent, size_t) { CountSent(iSent); }) !=
                                 INFO_PUBLISH_RECV_UNIT::BlockResult::kSent) {
            return false;
        }
    }
    return true;
}

void CUpgradeService::CountSent(int iSent)
{
    if (iSent <= 0) {
        LogError("CInfoPublishSession::UpgradeSend fail,senden[%d],system err[%d]", iSent, CoreBase_GetSysLastError());
        return;
    }
    m_dwUpgradeSendLen += iSent;
    if (m_unit.RaiseProgress(std::min(Percentage(m_dwUpgradeSendLen, m_info.dwFileSize), kProgressAllSent))) {
        LogInfo("[%d],socket[%d],UpgradeSend: dwUpgradeSendLen[%d], dwUpgradeProgress 2 is %d", m_unit.Index(),
                m_unit.Socket(), m_dwUpgradeSendLen, m_unit.Progress());
    }
}

BOOL CUpgradeService::Process(std::string_view block)
{
    LogDebug("[%d]CInfoPublishSession::ProcessRecvData, UPgrade Status", m_unit.ListenHandle());
    if (block.empty()) {
        LogError("CInfoPublishSession::ProcessUpgrade  pStruData->pMsgContent is NULL,or pStruData->dwContentLen is 0");
        return FALSE;
    }
    if (!ProcessUpgradeStatus(block)) {
        LogError("ProcessUpgrade ProcessUpgradeStatus fail");
        return FALSE;
    }
    return TRUE;
}

BOOL CUpgradeService::ProcessUpgradeStatus(std::string_view block)
{
    const int iListen = m_unit.ListenHandle();
    const auto status = ParseUpgradeStatus(block);
    if (!status) {
        LogError(
            "[%d]CInfoPublishSession::ProcessUpgradeStatus pStruData is NULL or pStruData->pMsgContent is NULL,or pStruData->dwContentLen is 0",
            iListen);
        return FALSE;
    }

    if (m_unit.IsStateFinal()) {
        LogInfo(
            "[%d]CInfoPublishSession::ProcessUpgradeStatus, Final State Kept, iStreamHandle[%d], dwUpgradeStatus[%d], dwStatus[%d]",
            iListen, m_unit.Index(), m_unit.State(), *status);
        return TRUE;
    }
    if (*status == NET_QUARN_INFO_PUBLISH_STATE_UPGRADED) {
        m_unit.ExitWithState(*status, kProgressDone);
        LogInfo("[%d]CInfoPublishSession::ProcessUpgradeStatus, Upgrade success, iStreamHandle[%d]", iListen,
                m_unit.Index());
    } else if (*status == NET_QUARN_INFO_PUBLISH_STATE_UPGRADING) {
        m_unit.SetState(*status);
        LogInfo("[%d]CInfoPublishSession::ProcessUpgradeStatus, iStreamHandle[%d], dwUpgradeStatus[%d]", iListen,
                m_unit.Index(), *status);
    } else if (*status >= NET_QUARN_INFO_PUBLISH_STATE_UPGRADE_FAILED && *status <= kLastFailureStatus) {
        m_unit.ExitWithState(*status);
        LogError("[%d]Upgrade failed state [%d]!", m_unit.Index(), *status);
        return FALSE;
    } else if (*status == kStatusFinalButRunning) {
        m_unit.SetState(*status);
    } else {
        m_unit.PostExit();
        LogError("[%d]Upgrade unknown state with [%d]!", m_unit.Index(), *status);
    }
    return TRUE;
}

}  // namespace NETQuarn
