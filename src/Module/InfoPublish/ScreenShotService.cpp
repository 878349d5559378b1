#include "src/Module/InfoPublish/ScreenShotService.h"

#include <new>

#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr DWORD kMaxPictureLen = 0xA00000;
constexpr size_t kProbeLen = 4;

}  // namespace

BOOL CScreenShotService::Process(std::string_view block)
{
    if (block.empty()) {
        LogError(
            "CInfoPublishSession::ProcessScreenShotRequest pStruData is NULL or pStruData->pMsgContent is NULL or  pStruData->dwContentLen is 0");
        return FALSE;
    }

    // Messages are told apart by length alone, and a receive can cut a picture to any length.
    const size_t missing = m_dwContentLength - m_picture.size();
    if (block.size() == kProbeLen && missing != kProbeLen) {
        return SendScreenShotStatus(false);
    }
    if (const auto request = ParseScreenShotRequest(block); request && missing == 0) {
        m_request = *request;
        return SendScreenShotStatus(true);
    }
    return ProcessScreenShotData(block);
}

BOOL CScreenShotService::ProcessScreenShotData(std::string_view block)
{
    if (m_picture.empty() && !BeginPicture(block.size())) {
        return FALSE;
    }
    if (block.size() > m_dwContentLength - m_picture.size()) {
        LogError(
            "ProcessScreenShot illegal data length. m_pRecvCache[%d].dwDataLen is [%d],m_pRecvCache[%d].dwContentLength is %d!",
            m_unit.Index(), static_cast<int>(m_picture.size()), m_unit.Index(), m_dwContentLength);
        return FALSE;
    }
    m_picture.insert(m_picture.end(), block.begin(), block.end());
    return m_picture.size() < m_dwContentLength || DeliverPicture();
}

BOOL CScreenShotService::BeginPicture(size_t firstBlockLen)
{
    const DWORD dwTotalLen = m_request.dwScreenTotalLen;
    if (dwTotalLen > kMaxPictureLen) {
        return Fail(kErrResource, "ProcessScreenShot (m_pRecvCache[iIndex].dwScreenTotalLen is %d, len invilad!",
                    dwTotalLen);
    }
    if (firstBlockLen > dwTotalLen) {
        LogError("ProcessScreenShot pStruData->dwContentLen is %d, m_pRecvCache[iIndex].dwScreenTotalLen is %d!",
                 static_cast<int>(firstBlockLen), dwTotalLen);
        return FALSE;
    }
    try {
        m_picture.reserve(dwTotalLen);
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource, "ProcessScreenShot m_pRecvCache[iIndex].pDataBuf new fail!");
    }
    m_dwContentLength = dwTotalLen;
    return TRUE;
}

BOOL CScreenShotService::DeliverPicture()
{
    SendScreenShotStatus(false);
    SendScreenShotStatus(true);

    NET_QUARN_SCREEN_SHOT shot = {};
    shot.dwScreenInfo = m_request.dwScreenInfo;
    shot.dwScreenTotalLen = m_dwContentLength;
    shot.pScreenPic = m_picture.data();
    if (m_unit.HasCallback() &&
        !m_unit.CallHost(NET_QUARN_INFO_PUBLISH_CB_SCREEN_SHOT, &shot, sizeof shot, nullptr, 0)) {
        LogError("CInfoPublishSession::ProcessScreenShot m_struInfoPublish.fnCB fail");
        return FALSE;
    }
    return TRUE;
}

BOOL CScreenShotService::SendScreenShotStatus(bool bLongForm)
{
    if (!m_unit.Send(PackScreenShotStatus(kStatusContinue, bLongForm))) {
        LogError("[%d]ProcessScreenShot send screen status fail,err[%d],sysError[%d]!", m_unit.ListenHandle(),
                 CoreBase_GetLastError(), CoreBase_GetSysLastError());
        return FALSE;
    }
    return TRUE;
}

}  // namespace NETQuarn
