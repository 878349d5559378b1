/*
 * Carries the start, the shutdown and the helpers that the kinds of server link have in common.
 * Start copies the settings, registers the callback, then runs the kind's OpenLink,
 * EnlargeBufferSize and StartSever in that order, and marks the link usable at the end. Incoming
 * messages leave through PushDataToCallBack, which keeps standard exceptions of the callback away
 * from the receiving thread. Closing ends in DestorySocket, which can run more than once.
 */
#include "src/Base/Transmit/ServerLinkBase.h"

#include <exception>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

CServerLinkBase::~CServerLinkBase()
{
    // Called directly, because a virtual call would no longer reach the derived class, whose part
    // is already destroyed. A kind with threads has to end them in its own destructor.
    DestorySocket();
}

BOOL CServerLinkBase::CheckResource()
{
    return m_bResource && CMemberBase::CheckResource();
}

void CServerLinkBase::TakeSettings(const SERVER_LINK_COND& cond)
{
    CopyText(m_szIP, cond.szIP ? FieldText(cond.szIP, sizeof(m_szIP)) : "");
    m_wPort = cond.wPort;
    m_iAf = Contains(m_szIP, ":") ? ZRT_AF_INET6 : ZRT_AF_INET;
    m_dwRecTimeOut = cond.dwRecvTimeOut != 0 ? cond.dwRecvTimeOut : GetCoreGlobalCtrl()->GetRecvTimeout();
    m_dwSendTimeOut = cond.dwSendTimeOut;
    m_byManagerMode = cond.byManagerMode;
    m_struExtParam = cond.struExtParam;
}

BOOL CServerLinkBase::Start(void* pParam)
{
    if (!pParam) {
        LogError("[%d]CServerLinkBase::Start, pCond == NULL", GetIndex());
        Utils_Assert();
        return FALSE;
    }
    const auto& cond = *static_cast<const SERVER_LINK_COND*>(pParam);
    TakeSettings(cond);

    // Some transports deliver from the moment they are open.
    SetCallBack(cond.fnCB, cond.pUserData);
    if (!OpenLink()) {
        LogError("[%d]CServerLinkBase::Start, OpenLink Failed, Addr[%s:%d], m_iAf[%d]", GetIndex(), m_szIP, m_wPort,
                 m_iAf);
        return FALSE;
    }
    // The result is not looked at: a link whose buffers could not be enlarged still starts.
    EnlargeBufferSize(cond.dwSendMult, cond.dwRecvMult);
    if (!StartSever()) {
        LogError("[%d]CServerLinkBase::Start, StartSever Failed, Addr[%s:%d], m_iAf[%d]", GetIndex(), m_szIP, m_wPort,
                 m_iAf);
        // OpenLink has succeeded by now, so the link is closed here. After a failed OpenLink,
        // Start closes nothing, and the kind has to clean up itself.
        CloseLink();
        return FALSE;
    }
    m_bResource = true;
    LogTagged(kLogTagLink, "[%d]CServerLinkBase::Start, SUCC, Addr[%s:%d], m_iAf[%d], m_byManagerMode[%d]", GetIndex(),
              m_szIP, m_wPort, m_iAf, m_byManagerMode);
    return TRUE;
}

BOOL CServerLinkBase::Stop()
{
    CloseLink();
    return TRUE;
}

BOOL CServerLinkBase::CloseAcceptHandle(int)
{
    return FALSE;
}

int CServerLinkBase::SetInfo(int, DWORD, void*, DWORD)
{
    return 0;
}

BOOL CServerLinkBase::CloseServer()
{
    return TRUE;
}

BOOL CServerLinkBase::CreateSocket()
{
    return TRUE;
}

void CServerLinkBase::CloseLink()
{
    LogTagged(kLogTagLink, "[%d]CServerLinkBase::CloseLink, Addr[%s:%d], m_iAf[%d], m_byManagerMode[%d]", GetIndex(),
              m_szIP, m_wPort, m_iAf, m_byManagerMode);
    DestorySocket();
}

void CServerLinkBase::DestorySocket()
{
    // Detach leaves m_socket empty, so a second call, such as the destructor's after Stop, returns
    // at the check below.
    const ZRT_SOCKET socket = m_socket.Detach();
    if (socket == ZRT_INVALID_SOCKET) {
        return;
    }
    ShutDownAndClose(socket);
    LogTagged(kLogTagLink,
              "[%d]CServerLinkBase::DestorySocket, sockTemp[%d], Addr[%s:%d], m_iAf[%d], m_byManagerMode[%d]",
              GetIndex(), socket, m_szIP, m_wPort, m_iAf, m_byManagerMode);
}

BOOL CServerLinkBase::GetLocalAddress(ZRT_ADDR_T* pAddr)
{
    if (m_szIP[0] == '\0') {
        // Written back to the member, so later binds and logs show the address in use.
        CopyText(m_szIP, "0.0.0.0");
    }
    if (Utils_MakeAddr(m_iAf, m_szIP, m_wPort, pAddr) != 0) {
        return Fail(
            kErrParameter,
            "[%d]CServerLinkBase::GetLocalAddress, ZRT_MakeAddrByString Failed, syserror[%d], Addr[%s:%d], m_iAf[%d]",
            GetIndex(), ZRT_GetSystemLastError(), m_szIP, m_wPort, m_iAf);
    }
    return TRUE;
}

BOOL CServerLinkBase::SetBuffSize(ZRT_SOCKET socket, DWORD dwSendMult, DWORD dwRecvMult)
{
    if (socket == ZRT_INVALID_SOCKET) {
        return Fail(kErrWrongState, "[%d]CServerLinkBase::SetBuffSize, iSocket == ZRT_INVALID_SOCKET", GetIndex());
    }
    if (!ResizeSocketBuffers(socket, dwSendMult, dwRecvMult)) {
        LogError("[%d]CServerLinkBase::SetBuffSize, ZRT_SetBuffSize, Failed, iSocket[%d], syserror[%d]", GetIndex(),
                 socket, ZRT_GetSystemLastError());
        return FALSE;
    }
    return TRUE;
}

void CServerLinkBase::SetCallBack(SERVER_LINK_CALLBACK fnCB, void* pUserData)
{
    m_fnCB = fnCB;
    m_pUserData = pUserData;
}

BOOL CServerLinkBase::PushDataToCallBack(SERVER_LINK_MSG* pMsg)
{
    try {
        if (m_fnCB) {
            return m_fnCB(m_pUserData, pMsg);
        }
    } catch (const std::exception&) {
        // It costs this message, not the thread and the socket.
    }
    // Reached without a callback and also after a caught exception. In the second case pMsg may
    // already hold part of the callback's answer.
    Utils_Assert();
    return FALSE;
}

}  // namespace Ostrel
