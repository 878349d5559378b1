#include "http/Client/H2Session.h"

#include "http/Client/H2ClientMgr.h"
#include "http/Client/ReplyReading.h"
#include "http/HttpText.h"
#include "runtime/Clock.h"
#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseTimer.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr DWORD kMaxUsers = 128;
constexpr DWORD kMaxIdleTime = 300000;
constexpr DWORD kRecvBufferSize = 32768;
constexpr size_t kMaxHeadLen = kMaxReplyHeadLen - 1;
constexpr DWORD kStatusSwitchingProtocols = 101;
constexpr DWORD kOneSettingLen = 6;

// A server that shares no protocol with the list may end the handshake (RFC 7301), which would leave no way to tell it
// from a broken one. So the list names the protocol to fall back to as well.
constexpr std::string_view kAlpnList = "\x02h2\x08http/1.1";

constexpr std::string_view kUpgradeRequest =
    "GET / HTTP/1.1\r\nConnection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\nHTTP2-Settings: AAAFBAAAAAAAAAAFBAAAAAAA\r\n\r\n";
static_assert(kUpgradeRequest.size() == 111);

bool CheckUpgradeReply(std::string_view head)
{
    return ReadStatusCode(head) == kStatusSwitchingProtocols && FindHttpHeader(head, "Connection") == "Upgrade" &&
           FindHttpHeader(head, "Upgrade") == "h2c";
}

}  // namespace

BOOL CH2Session::Start(void* pParams)
{
    if (!pParams) {
        return Fail(kErrResource, "[%d]CH2Session::Start, Invalid Param, m_bInit[%d], pParams[0x%X]", GetIndex(), TRUE,
                    LogPtr(pParams));
    }
    m_info = *static_cast<const HTTP_CONNECT_INFO*>(pParams);
    if (m_info.address.size() > kMaxAddressLen) {
        return Fail(kErrParameter, "[%d]CH2Session::Start, Invalid pDevIP[%s]", GetIndex(), m_info.address.c_str());
    }
    m_info.alpn = kAlpnList;
    LINK_CREATE_COND cond = m_info.MakeLinkCond();
    cond.struExtParam.byMemoryBIO = m_info.bHttps;

    // Queued sends would have no time-out, and a server that pings without reading could pile them up for ever.
    cond.struExtParam.byLinkMode = LINK_MODE_SESSION;
    cond.struExtParam.bySyncSend = 1;
    if (!m_link.CreateGeneralLink(&cond, TRUE)) {
        LogError("[%d]CH2Session::CreateLink, CreateGeneralLink failed, error[%d], syserror[%d]", GetIndex(),
                 CoreBase_GetLastError(), CoreBase_GetSysLastError());
        return FALSE;
    }
    return TRUE;
}

BOOL CH2Session::Stop()
{
    if (m_iHeartbeatProxy != SDK_INVALID_ID) {
        CoreBase_UnRigisterTimerProxy(m_iHeartbeatProxy, GetIndex());
    }
    return m_link.Stop();
}

H2Support CH2Session::DoH2Test()
{
    if (!m_link.HasCreateLink()) {
        Fail(kErrWrongState, "[%d]CH2Session::DoH2Test, HasCreateLink Failed", GetIndex());
        return H2Support::Unknown;
    }
    std::string received;
    if (const H2Support support = Negotiate(received); support != H2Support::Ready) {
        return support;
    }

    Lock lock(m_lock);
    if (!SendSM()) {
        return H2Support::Unknown;
    }
    if (!m_info.bHttps) {
        m_iLastStreamID = 1;  // the upgrade request's own
        if (!ProHttpDataCB(received)) {
            return H2Support::Unknown;
        }
    }
    lock.unlock();

    if (!m_link.StartRecvThread(ProHttpDataCBStatic, this, kRecvBufferSize) || !m_link.EnableRecvCallBack(TRUE) ||
        !m_link.ResumeRecvThread(TRUE)) {
        Fail(kErrResource, "[%d]CH2Session::DoH2Test, StartRecvThread Failed, Error[%d], syserror[%d]", GetIndex(),
             CoreBase_GetLastError(), CoreBase_GetSysLastError());
        return H2Support::Unknown;
    }
    RegisterToHeartbeatProxy();

    lock.lock();
    m_dwIdleSince = ZRT_GetTimeTick();
    m_bReady = true;
    return H2Support::Ready;
}

// After an upgrade, leaves the server's first frame and whatever came behind it in `received`.
H2Support CH2Session::Negotiate(std::string& received)
{
    if (m_info.bHttps) {
        return IsALPNContainH2() ? H2Support::Ready : H2Support::Absent;
    }
    if (const Lock lock(m_lock); !SendNakeData(kUpgradeRequest)) {
        return H2Support::Unknown;
    }
    return RecvH1Header(received);
}

bool CH2Session::IsALPNContainH2()
{
    DWORD dwAlpnSelected = 0;
    const BOOL bKnown =
        m_link.GetLinkParam(GET_LINK_PARAM_ALPN_SELECTED, nullptr, 0, &dwAlpnSelected, sizeof(dwAlpnSelected));
    LogDebug("CH2Session::IsALPNContainH2, GET_LINK_PARAM_ALPN_SELECTED, dwAlpnSelected[%d]", dwAlpnSelected);
    return bKnown && dwAlpnSelected == 1;
}

// Fails with 10 once the receive time-out has passed.
BOOL CH2Session::RecvWithin(DWORD dwStart, std::string& received, size_t most)
{
    const DWORD dwUsed = ZRT_GetTimeTick() - dwStart;
    return dwUsed < m_info.dwRecvTimeOut
               ? AppendFromLink(m_link.GetLink(), received, most, m_info.dwRecvTimeOut - dwUsed)
               : Fail(kErrRecvTimeout);
}

H2Support CH2Session::RecvH1Header(std::string& received)
{
    const DWORD dwStart = ZRT_GetTimeTick();
    std::optional<HTTP_HEAD_INFO> info;
    while (!(info = GetHttpHeadInfo(received))) {
        if (received.size() == kMaxHeadLen) {
            Fail(kErrBufferTooSmall);
            return H2Support::Absent;
        }
        if (RecvWithin(dwStart, received, kMaxHeadLen - received.size())) {
            continue;
        }
        if (CoreBase_GetLastError() != kErrRecvTimeout) {
            return H2Support::Absent;
        }
        LogError("CH2Session::RecvH1Header, Timeout, m_dwRecvTimeOut[%d]", m_info.dwRecvTimeOut);
        return H2Support::Unknown;
    }
    if (info->bChunked || !CheckUpgradeReply(received)) {
        return H2Support::Absent;
    }
    received.erase(0, info->dwHeadLen);
    return RecvSM(received) ? H2Support::Ready : H2Support::Unknown;
}

BOOL CH2Session::RecvSM(std::string& received)
{
    const DWORD dwStart = ZRT_GetTimeTick();
    const auto fill = [&](size_t size) {
        while (received.size() < size) {
            if (!RecvWithin(dwStart, received, size - received.size())) {
                return false;
            }
        }
        return true;
    };
    if (!fill(kH2FrameHeadLen)) {
        return FALSE;
    }
    CH2FrameReader reader;
    std::string_view bytes = received;
    reader.Read(bytes);
    const BYTE byType = reader.Frame().byType;
    const DWORD dwLen = reader.AnnouncedLen();
    if (byType != UTILS_HTTP_FRAME_TYPE_SETTINGS || (dwLen != 0 && dwLen != kOneSettingLen)) {
        return Fail(kErrBadData, "CH2Session::RecvSM, Invalid Data, Type[%d], Len[%d]", byType, dwLen);
    }
    if (!fill(kH2FrameHeadLen + dwLen)) {
        LogError("CH2Session::RecvSM, Recv Frame value time out, m_dwRecvTimeOut[%d], bUsedTime[%d]",
                 m_info.dwRecvTimeOut, ZRT_GetTimeTick() - dwStart);
        return FALSE;
    }
    return TRUE;
}

BOOL CH2Session::SendSM()
{
    if (!SendNakeData(UTILS_HTTP_VERTWO_SM)) {
        LogError("CH2Session::SendSM, SendNakeData Failed, UTILS_HTTP_VERTWO_SM");
        return FALSE;
    }
    if (!SendNakeData(PackH2Frame({UTILS_HTTP_FRAME_TYPE_SETTINGS}))) {
        LogError("CH2Session::SendSM, SendNakeData Failed, UTILS_HTTP_VERTWO_FRAME");
        return FALSE;
    }
    return TRUE;
}

bool CH2Session::IsCanReuse() const
{
    return m_bReady && !m_bEnded && !IsClosing() && m_dwUsers < kMaxUsers && m_iLastStreamID <= kLastReusedStreamID &&
           ZRT_GetTimeTick() - m_dwIdleSince < kMaxIdleTime;
}

bool CH2Session::AddUserIfReusable(const HTTP_CONNECT_INFO& info)
{
    if (info.address != m_info.address || !info.SharesConnectionWith(m_info)) {
        return false;
    }
    const Lock lock(m_lock);
    if (!IsCanReuse()) {
        return false;
    }
    ++m_dwUsers;
    return true;
}

void CH2Session::RemoveUser()
{
    const Lock lock(m_lock);
    --m_dwUsers;
    m_dwIdleSince = ZRT_GetTimeTick();
}

bool CH2Session::MarkReleasedIfUnused()
{
    const Lock lock(m_lock);
    if (m_dwUsers > 0) {
        return false;
    }
    MarkClosing();
    return true;
}

BOOL CH2Session::RegisterToHeartbeatProxy()
{
    const int iProxy = m_pool.GetHeartbeatProxy();
    if (iProxy == SDK_INVALID_ID) {
        return FALSE;
    }
    const TIMER_PROXY_MEMBER member = {static_cast<DWORD>(GetIndex()), this, HeartbeatProxy};
    if (!CoreBase_RigisterTimerProxy(iProxy, &member)) {
        LogError("[%d]CH2Session::RegisterToHeartbeatProxy, CoreBase_RigisterTimerProxy FAILED", GetIndex());
        return FALSE;
    }
    m_iHeartbeatProxy = iProxy;
    return TRUE;
}

void CH2Session::HeartbeatProxy(void* pUserData)
{
    static_cast<CH2Session*>(pUserData)->DoHeartbeat();
}

// Freeing the session waits for this callback, so another thread has to do that.
void CH2Session::DoHeartbeat()
{
    const Lock lock(m_lock, std::try_to_lock);
    if (lock && m_dwUsers == 0 && (m_bEnded || ZRT_GetTimeTick() - m_dwIdleSince > kMaxIdleTime) && MarkClosing()) {
        m_pool.PostToReleasePool(GetIndex());
    }
}

}  // namespace Pellam
