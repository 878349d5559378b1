#include "src/Module/InfoPublish/InfoPublishSession.h"

#include <new>

#include "runtime/Socket.h"
#include "src/Base/Transmit/ServerLinkInterface.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Module/InfoPublish/InfoPublishProtocol.h"
#include "src/Module/InfoPublish/PackageService.h"
#include "src/Module/InfoPublish/ScreenShotService.h"
#include "src/Module/InfoPublish/UpgradeService.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr DWORD kSocketBufferSize = 0x40000;
constexpr WORD kKeepAliveIdleSeconds = 60;
constexpr WORD kKeepAliveIntervalSeconds = 10;

}  // namespace

BOOL CInfoPublishSession::Start(void* pParam)
{
    if (!pParam) {
        return Fail(kErrParameter, "[%d]CInfoPublishSession::Start, pParams == NULL", GetIndex());
    }
    m_struInfoPublish = *static_cast<const NET_QUARN_INFO_PUBLISH_PARAM*>(pParam);

    SERVER_LINK_COND cond = {};
    cond.szIP = m_struInfoPublish.struAddress.szIP;
    cond.wPort = m_struInfoPublish.struAddress.wPort;
    cond.byProType = ENUM_TRANSPORT_TCP;
    cond.dwSendMult = kSocketBufferSize;
    cond.dwRecvMult = kSocketBufferSize;
    cond.fnCB = ServerLinkDataCB;
    cond.pUserData = this;
    m_iLinkHandle = CoreBase_CreateServerLink(&cond);
    if (m_iLinkHandle == SDK_INVALID_ID) {
        LogError("[%d]CInfoPublishSession::Start, CoreBase_CreateServerLink Failed, error[%d]", GetIndex(),
                 CoreBase_GetLastError());
        return FALSE;
    }
    return TRUE;
}

BOOL CInfoPublishSession::Stop()
{
    LogInfo("[%d]CInfoPublishSession::Stop, in", GetIndex());
    if (m_iLinkHandle == SDK_INVALID_ID) {
        LogError("[%d]CInfoPublishSession::Stop, Invalid m_iLinkHandle", GetIndex());
        return FALSE;
    }
    CoreBase_DestroyServerLink(std::exchange(m_iLinkHandle, SDK_INVALID_ID));
    LogInfo("[%d]CInfoPublishSession::Stop, out", GetIndex());
    return TRUE;
}

bool CInfoPublishSession::IsListenPortUsed(const NET_QUARN_HOST_ADDR& address) const
{
    const NET_QUARN_HOST_ADDR& own = m_struInfoPublish.struAddress;
    return address.wPort == own.wPort && FieldText(address.szIP) == FieldText(own.szIP);
}

CInfoPublishSession::UnitPtr CInfoPublishSession::GetRecvUnit(int iIndex) const
{
    const std::lock_guard lock(m_unitMutex);
    return iIndex >= 0 && iIndex < kUnitCount ? m_pRecvCache[iIndex] : nullptr;
}

BOOL CInfoPublishSession::ServerLinkDataCB(void* pUserData, SERVER_LINK_MSG* pMsg)
{
    auto* pSession = static_cast<CInfoPublishSession*>(pUserData);
    if (!pMsg) {
        LogError("[%d]CInfoPublishSession::ProcessRecvData, pStruData is NULL", pSession->GetIndex());
        return FALSE;
    }
    try {
        return pSession->ProcessRecvData(*pMsg);
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource);
    }
}

BOOL CInfoPublishSession::ProcessRecvData(SERVER_LINK_MSG& msg)
{
    if (msg.dwMsgType == ENUM_LINK_MSG_NEW) {
        return ProcessNewLink(msg);
    }
    const UnitPtr pUnit = GetRecvUnit(msg.iStreamHandle);
    if (!pUnit) {
        LogError("[%d]CInfoPublishSession::ProcessRecvData, Invalid iIndex[%d]", GetIndex(), msg.iStreamHandle);
        return FALSE;
    }
    if (pUnit->AcceptHandle() != msg.iAcceptHandle) {
        LogError("[%d]CInfoPublishSession::ProcessRecvData, Invalid iIndex1[%d], index2[%d]", GetIndex(),
                 pUnit->AcceptHandle(), msg.iAcceptHandle);
        return FALSE;
    }

    if (msg.dwMsgType == ENUM_LINK_MSG_CLOSED) {
        CoreBase_ExitRecvThread(msg.iLinkHandle, msg.iAcceptHandle);
        ReleaseRecvUnit(*pUnit);
        return TRUE;
    }
    if (msg.dwStatus != kErrNone && msg.dwStatus != kErrRecvTimeout) {
        LogError("[%d]CInfoPublishSession::ProcessRecvData, iIndex[%d], dwStatus[%d]", GetIndex(), pUnit->Index(),
                 msg.dwStatus);
        m_connections[pUnit->Index()].bFailed = true;
        return FALSE;
    }
    return ProcessBlock(*pUnit, AsBytes(msg.pData, msg.dwDataLen));
}

BOOL CInfoPublishSession::ProcessNewLink(SERVER_LINK_MSG& msg)
{
    const UnitPtr pUnit = CreateRecvUnit(msg);
    if (!pUnit) {
        LogInfo("[%d]CInfoPublishSession::ProcessRecvData, CreateRecvUnit Failed", GetIndex());
        return FALSE;
    }
    msg.iStreamHandle = pUnit->Index();
    // Silence never ends a connection, so a device that lost power would keep its unit and its thread for ever.
    ZRT_KeepAliveOn(msg.socket, kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds);
    if (!IsUpgradeMode()) {
        return TRUE;
    }

    // A refused connection gets no closed message.
    Connection& connection = m_connections[pUnit->Index()];
    CScopeExit refuse([&] {
        connection.bFailed = true;
        ReleaseRecvUnit(*pUnit);
    });
    auto pUpgrade = std::make_unique<CUpgradeService>(*pUnit);
    if (!pUpgrade->Start()) {
        return FALSE;
    }
    connection.pService = std::move(pUpgrade);
    refuse.Dismiss();
    return TRUE;
}

BOOL CInfoPublishSession::ProcessBlock(INFO_PUBLISH_RECV_UNIT& unit, std::string_view block)
{
    Connection& connection = m_connections[unit.Index()];
    if (!connection.pService && connection.dwCommand == 0) {
        const auto command = ParseCommand(block);
        if (!command) {
            return FALSE;
        }
        BeginCommand(unit, *command);
    }
    if (connection.pService) {
        return connection.pService->Process(block);
    }
    if (connection.dwCommand != INFO_PUBLISH_IGNORED) {
        LogError("[%d]CInfoPublishSession::ProcessRecvData, Invalid dwCommand[%d], iIndex[%d]", GetIndex(),
                 connection.dwCommand, unit.Index());
        return FALSE;
    }
    return TRUE;
}

void CInfoPublishSession::BeginCommand(INFO_PUBLISH_RECV_UNIT& unit, DWORD dwCommand)
{
    Connection& connection = m_connections[unit.Index()];
    if (dwCommand == INFO_PUBLISH_PACKAGE_REQUEST) {
        LogDebug("[%d]CInfoPublishSession::ProcessRecvData, INFO_PUBLISH_PACKAGE_REQUEST, iIndex[%d]", GetIndex(),
                 unit.Index());
        connection.pService = std::make_unique<CPackageService>(unit);
    } else if (dwCommand == INFO_PUBLISH_SCREEN_SHOT) {
        connection.pService = std::make_unique<CScreenShotService>(unit);
    }
    connection.dwCommand = dwCommand;
}

CInfoPublishSession::UnitPtr CInfoPublishSession::CreateRecvUnit(const SERVER_LINK_MSG& msg)
{
    const std::lock_guard lock(m_unitMutex);
    const auto free = std::find_if(m_pRecvCache.begin(), m_pRecvCache.end(),
                                   [](const UnitPtr& pUnit) { return !pUnit || pUnit->IsFree(); });
    if (free == m_pRecvCache.end()) {
        return nullptr;
    }
    const int iIndex = static_cast<int>(free - m_pRecvCache.begin());
    auto pUnit = std::make_shared<INFO_PUBLISH_RECV_UNIT>(iIndex, GetIndex(), m_struInfoPublish, msg);
    if (!pUnit->CreateSignals()) {
        LogError("CreateRecvUnit m_signalExit create fail!");
        return nullptr;
    }
    return *free = std::move(pUnit);
}

void CInfoPublishSession::ReleaseRecvUnit(INFO_PUBLISH_RECV_UNIT& unit)
{
    Connection connection = std::exchange(m_connections[unit.Index()], {});

    // The verdict waits for the send thread: a device may take the last block and close before that has counted it.
    unit.MarkEnded();
    connection.pService.reset();
    if (connection.bFailed && unit.Progress() != kProgressDone) {
        if (IsUpgradeMode()) {
            LogError("[%d]CInfoPublishSession::ProcessRecvData, 0xFF, iIndex[%d]", GetIndex(), unit.Index());
            unit.SetState(NET_QUARN_INFO_PUBLISH_STATE_UPGRADE_FAILED);
        } else if (connection.dwCommand == INFO_PUBLISH_PACKAGE_REQUEST) {
            LogError("[%d]CInfoPublishSession::ProcessRecvData, INFO_PUBLISH_PACKAGE_REQUEST, iIndex[%d]", GetIndex(),
                     unit.Index());
            unit.SetState(NET_QUARN_INFO_PUBLISH_STATE_CONNECTION_LOST);
        }
    }
    unit.MarkReleased();
}

}  // namespace NETQuarn
