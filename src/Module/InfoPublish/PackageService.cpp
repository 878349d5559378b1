#include "src/Module/InfoPublish/PackageService.h"

#include <new>
#include <utility>

#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Module/InfoPublish/InfoPublishProtocol.h"

using namespace Ostrel;

namespace NETQuarn {

BOOL CPackageService::Process(std::string_view block)
{
    if (block.empty()) {
        LogError("[%d]CInfoPublishSession::ProcessSchedulePublish, Invalid Param, pStruData[0x%X]",
                 m_unit.ListenHandle(), LogPtr(block.data()));
        return FALSE;
    }
    if (!m_bRequestStarted) {
        return ProcessRequest(block);
    }
    if (m_sender) {
        ProcessReply(block);
    }
    return TRUE;
}

BOOL CPackageService::ProcessRequest(std::string_view block)
{
    const int iListen = m_unit.ListenHandle();
    auto request = ConvertSchedulePublish(block);
    if (!request) {
        LogError("[%d]CInfoPublishSession::ProcessSchedulePublish, Invalid dwContentLen[%d], iIndex[%d]", iListen,
                 static_cast<int>(block.size()), m_unit.Index());
        return TRUE;
    }
    if (!m_unit.HasCallback()) {
        m_bRequestStarted = true;
        return TRUE;
    }

    const bool bSchedule = request->dwPublishType == NET_QUARN_PUBLISH_TYPE_SCHEDULE;
    NET_QUARN_PUBLISH_FILE_LIST files = {};
    m_unit.KeepForHost();
    LogInfo("[%d]CInfoPublishSession::ProcessSchedulePublish fnCB in, iIndex[%d]", iListen, m_unit.Index());
    if (!m_unit.CallHost(NET_QUARN_INFO_PUBLISH_CB_PACKAGE, &*request, sizeof *request, &files, sizeof files)) {
        LogError("[%d]CInfoPublishSession::ProcessSchedulePublish m_struInfoPublish.fnCB fail, iIndex[%d]", iListen,
                 m_unit.Index());
        return FALSE;
    }
    LogInfo("[%d]CInfoPublishSession::ProcessSchedulePublish fnCB out, iIndex[%d]", iListen, m_unit.Index());

    m_bRequestStarted = StartSendThread(files, bSchedule);
    return m_bRequestStarted;
}

BOOL CPackageService::StartSendThread(const NET_QUARN_PUBLISH_FILE_LIST& files, bool bSchedule)
{
    m_sender.emplace(m_unit, files, bSchedule);
    if (m_thread.Start([this] { m_sender->Run(); })) {
        return TRUE;
    }
    LogError(m_sender->Lines().pCreateFailed, m_unit.ListenHandle(), m_unit.Index(), CoreBase_GetSysLastError());
    return FALSE;
}

void CPackageService::ProcessReply(std::string_view block)
{
    if (m_bListPending) {
        if (!PraseMaterialList(block)) {
            LogError("[%d]CInfoPublishSession::ProcessSchedulePublish, 2 PraseMaterialList Failed, iIndex[%d]",
                     m_unit.ListenHandle(), m_unit.Index());
        }
        return;
    }
    const auto reply = ParseStatusReply(block);
    if (!reply) {
        return;
    }

    if (reply->bResumeForm) {
        m_sender->SetResumeOffset(reply->dwContentLen);
    }
    if (reply->dwStatus == kStatusContinue) {
        m_unit.PostContinue();
    } else if (reply->bResumeForm) {
        m_unit.ExitWithState(reply->dwStatus);
        LogError(
            "[%d]CInfoPublishSession::ProcessSchedulePublish, INNER_NETPARAM_CONTINUOUS_TRANSMISSION_INFO m_signalExit.post in, dwStatus[%d]",
            m_unit.ListenHandle(), reply->dwStatus);
    } else if (reply->dwStatus == kStatusMaterialList) {
        m_sender->AnnounceMaterials(AnnouncedMaterials(reply->dwContentLen));
        m_bListPending = true;
        if (block.size() > kStatusReplyLen) {
            LogDebug("[%d]CInfoPublishSession::ProcessSchedulePublish, dwContentLen[%d], iIndex[%d]",
                     m_unit.ListenHandle(), static_cast<int>(block.size()), m_unit.Index());
            if (!PraseMaterialList(block.substr(kStatusReplyLen))) {
                LogError("[%d]CInfoPublishSession::ProcessSchedulePublish, PraseMaterialList Failed, iIndex[%d]",
                         m_unit.ListenHandle(), m_unit.Index());
            }
        }
    } else {
        m_unit.ExitWithState(reply->dwStatus);
        LogError("[%d]CInfoPublishSession::ProcessSchedulePublish, m_signalExit Post, iIndex[%d], dwStatus[%d]",
                 m_unit.ListenHandle(), m_unit.Index(), reply->dwStatus);
    }
}

bool CPackageService::PraseMaterialList(std::string_view ids)
{
    m_bListPending = false;
    LogInfo("CInfoPublishSession: prase Material List,pStruData->dwContentLen is [%d]", static_cast<int>(ids.size()));
    try {
        m_sender->SetMaterialList(ids);
    } catch (const std::bad_alloc&) {
        m_unit.PostExit();
        Fail(kErrResource, "m_pRecvCache[iIndex].pMaterialList new fail, system err[%d]", CoreBase_GetSysLastError());
        return false;
    }
    m_unit.PostContinue();
    return true;
}

}  // namespace NETQuarn
