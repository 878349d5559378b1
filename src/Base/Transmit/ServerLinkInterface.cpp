#include "src/Base/Transmit/ServerLinkInterface.h"

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/ServerLinkMgr.h"
#include "src/Base/Transmit/ServerLinkTCP.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberGuard.h"

namespace Ostrel {

namespace {

// Runs the action on a live server link, and returns whether there was one. Every call takes the slot's read lock: the
// write lock would have to wait for the sends of all other connections.
template <typename Action>
bool WithServerLink(int iLinkHandle, Action action)
{
    CServerLinkMgr* const pManager = GetCoreGlobalCtrl()->PeekServerLinkMgr();
    if (!pManager) {
        return Fail(kErrWrongState);
    }
    const CMemberGuard<CServerLinkBase> link(*pManager, iLinkHandle);
    if (link) {
        action(*link);
    }
    return static_cast<bool>(link);
}

}  // namespace

int Interim_CreateServerLink(const SERVER_LINK_COND* pCond)
{
    CCoreGlobalCtrlBase& core = *GetCoreGlobalCtrl();
    CServerLinkMgr* const pManager = core.IsInit() ? core.GetServerLinkMgr() : nullptr;
    if (!pManager) {
        return FailHandle(kErrResource);
    }
    void* const pParam = const_cast<SERVER_LINK_COND*>(pCond);
    return pManager->AllocIndex2(pParam, pParam);
}

BOOL Interim_DestroyServerLink(int iLinkHandle)
{
    CServerLinkMgr* const pManager = GetCoreGlobalCtrl()->PeekServerLinkMgr();
    return pManager ? pManager->FreeIndex(iLinkHandle, TRUE) : Fail(kErrWrongState);
}

BOOL Interim_CloseServerLink(int iLinkHandle)
{
    BOOL bRet = FALSE;
    if (!WithServerLink(iLinkHandle, [&](CServerLinkBase& link) { bRet = link.CloseServer(); })) {
        LogError("Interim_CloseServerLink, GetMember Failed, iLinkHandle[%d]", iLinkHandle);
    }
    return bRet;
}

int Interim_ServerLinkSendData(int iLinkHandle, const SERVER_LINK_SEND* pSend)
{
    if (!pSend) {
        return FailHandle(kErrParameter);
    }
    int iSent = -1;
    if (!WithServerLink(iLinkHandle, [&](CServerLinkBase& link) { iSent = link.SendData(pSend); })) {
        LogError("Interim_ServerLinkSendData, GetMember Failed, iLinkHandle[%d]", iLinkHandle);
    }
    return iSent;
}

int Interim_SetInfo(int iLinkHandle, int iAcceptHandle, DWORD dwCommand, void* pBuf, DWORD dwLen)
{
    int iRet = -1;
    const auto setInfo = [&](CServerLinkBase& link) { iRet = link.SetInfo(iAcceptHandle, dwCommand, pBuf, dwLen); };
    if (!WithServerLink(iLinkHandle, setInfo)) {
        LogTagged(kLogTagLink,
                  "Interim_SetInfo, ReadLockMember Failed, iLinkHandle[%d], iAcceptHandle[%d], dwCommand[%d]",
                  iLinkHandle, iAcceptHandle, dwCommand);
    }
    return iRet;
}

void Interim_ExitRecvThread(int iListenLink, int iStreamLink)
{
    WithServerLink(iListenLink, [&](CServerLinkBase& link) {
        if (auto* const pTcp = dynamic_cast<CServerLinkTCP*>(&link)) {
            pTcp->ExitRecvThread(iStreamLink);
        } else {
            LogError("Interim_ExitRecvThread, GetMember Failed, iListenLink[%d], iStreamLink[%d]", iListenLink,
                     iStreamLink);
        }
    });
}

int CoreBase_CreateServerLink(const SERVER_LINK_COND* pCond)
{
    return Interim_CreateServerLink(pCond);
}

void CoreBase_DestroyServerLink(int iLinkHandle)
{
    Interim_DestroyServerLink(iLinkHandle);
}

void CoreBase_CloseServerLink(int iLinkHandle)
{
    Interim_CloseServerLink(iLinkHandle);
}

int CoreBase_ServerLinkSendData(int iLinkHandle, const SERVER_LINK_SEND* pSend)
{
    return Interim_ServerLinkSendData(iLinkHandle, pSend);
}

void CoreBase_ExitRecvThread(int iListenLink, int iStreamLink)
{
    Interim_ExitRecvThread(iListenLink, iStreamLink);
}

}  // namespace Ostrel
