#include "src/Base/Transmit/LinkInterface.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <type_traits>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/LinkMcast.h"
#include "src/Base/Transmit/LinkTCP.h"
#include "src/Base/Transmit/LinkTCPSSL.h"
#include "src/Base/Transmit/LinkTCPSocks5.h"
#include "src/Base/Transmit/LinkTCPSocks5Server.h"
#include "src/Base/Transmit/LinkTCPTLS.h"
#include "src/Base/Transmit/LinkUDP.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

namespace {

struct SLinkKind {
    DWORD enumLinkType;
    DWORD dwSize;
    CLinkBase* (*fnCreate)(int iPoolIndex, const LINK_CREATE_COND& cond);
    bool bPoolOnly;
};

template <typename T>
constexpr SLinkKind Kind(DWORD enumLinkType, bool bPoolOnly = false)
{
    static_assert(sizeof(T) <= CCoreGlobalCtrlBase::kLinkChunkSize);
    return {enumLinkType, sizeof(T),
            [](int iPoolIndex, [[maybe_unused]] const LINK_CREATE_COND& cond) -> CLinkBase* {
                if constexpr (std::is_same_v<T, CLinkTCPSocks5>) {
                    return new (iPoolIndex) T(cond.byProxyID);
                } else {
                    return new (iPoolIndex) T;
                }
            },
            bPoolOnly};
}

constexpr SLinkKind kLinkKinds[] = {
    Kind<CLinkTCP>(ENUM_LINK_TCP),                              //
    Kind<CLinkUDP>(ENUM_LINK_UDP),                              //
    Kind<CLinkMcast>(ENUM_LINK_MCAST),                          //
    Kind<CLinkTCPSocks5>(ENUM_LINK_SOCKS5),                     //
    Kind<CLinkTCPSocks5Server>(ENUM_LINK_SOCKS5_SERVER, true),  //
    Kind<CLinkTCPSSL>(ENUM_LINK_SSL),                           //
    Kind<CLinkTCPTLS>(ENUM_LINK_TLS),                           //
};

CLinkBase* NewLink(const LINK_CREATE_COND& cond, BOOL bUseMemPool)
{
    const auto pKind = std::find_if(std::begin(kLinkKinds), std::end(kLinkKinds), [&](const SLinkKind& kind) {
        return kind.enumLinkType == cond.enumLinkType && (bUseMemPool || !kind.bPoolOnly);
    });
    try {
        if (pKind == std::end(kLinkKinds)) {
            LogError("Link_CreateLinkEx, Invalid enumLinkType[%d], bUseMemPool[%d]", cond.enumLinkType, bUseMemPool);
        } else if (CLinkBase* pLink =
                       pKind->fnCreate(bUseMemPool ? GetCoreGlobalCtrl()->GetLinkPoolIndex() : kHeapPoolIndex, cond)) {
            return pLink;
        }
        Fail(kErrResource, "Link_CreateLinkEx, new CLink Failed!, enumLinkType[%d]", cond.enumLinkType);
    } catch (const std::exception&) {
        Fail(kErrResource, "Link_CreateLinkEx, new CLink exception!!, bUseMemPool[%d], enumLinkType[%d]", bUseMemPool,
             cond.enumLinkType);
    }
    return nullptr;
}

LINK_CONNECT_COND ConnectCond(const LINK_CREATE_COND& cond, const char* pLocalIP)
{
    LINK_CONNECT_COND connect = {};
    connect.pServerIP = cond.pServerIP;
    connect.wServerPort = cond.wServerPort;
    connect.pMcastIP = cond.pMcastIP;
    connect.wMcastPort = cond.wMcastPort;
    connect.pLocalIP = pLocalIP;
    connect.dwConnectTimeout = cond.dwConnectTimeout;
    connect.dwRecvTimeout = cond.dwRecvTimeout;
    connect.dwSendTimeout = cond.dwSendTimeout;
    connect.dwCommand = cond.dwCommand;
    connect.dwServerMode = cond.dwServerMode;
    connect.socket = cond.socket;
    connect.struExtParam = cond.struExtParam;
    return connect;
}

// The types that a LINK_COND passes on. No link exists for 11, 12 and 15: creation refuses them.
bool KeepsItsType(DWORD enumLinkType)
{
    constexpr DWORD kKept[] = {11, 12, ENUM_LINK_SOCKS5, 15, ENUM_LINK_SSL};
    return std::find(std::begin(kKept), std::end(kKept), enumLinkType) != std::end(kKept);
}

bool CoreRuns()
{
    return GetCoreGlobalCtrl()->IsInit();
}

int NoteShortSend(CLinkBase* pLink, int iSent, int iLen, DWORD dwTimeout)
{
    if (iSent < 0 || iSent < iLen) {
        Fail(kErrSend, "Link_SendDataByLink Failed, pLink[0x%X], iSendLen[%d] != uiSendLen[%d], dwTimeout[%d]",
             LogPtr(pLink), iSent, iLen, dwTimeout);
    }
    return iSent;
}

}  // namespace

CLinkBase* Link_CreateLinkEx(const LINK_CREATE_COND* pCond, BOOL bUseMemPool, const char* pLocalIP)
{
    if (!pCond) {
        Fail(kErrParameter);
        return nullptr;
    }
    CLinkBase* const pLink = NewLink(*pCond, bUseMemPool);
    if (!pLink) {
        return nullptr;
    }
    const LINK_CONNECT_COND connect = ConnectCond(*pCond, pLocalIP);
    if (!pLink->Start(&connect)) {
        LogError("Link_CreateLinkEx, Start Failed, enumLinkType[%d], pLink[0x%X]", pCond->enumLinkType, LogPtr(pLink));
        delete pLink;
        return nullptr;
    }
    LogTagged(kLogTagLink, "Link_CreateLinkEx, SUCC, pLink[0x%X]", LogPtr(pLink));
    return pLink;
}

void Link_DestoryLink(CLinkBase* pLink)
{
    if (!pLink) {
        LogTagged(kLogTagLink, "Link_DestoryLink, pLink == NULL");
        return Utils_Assert();
    }
    pLink->Stop();
    LogTagged(kLogTagLink, "Link_DestoryLink, SUCC, pLink[0x%X]", LogPtr(pLink));
    delete pLink;
}

void Link_CloseLinkSocket(CLinkBase* pLink)
{
    if (!pLink) {
        LogTagged(kLogTagLink, "Link_CloseLinkSocket, pLink == NULL");
        return Utils_Assert();
    }
    pLink->CloseLink();
}

BOOL Link_RecvData(CLinkBase* pLink, BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout, BOOL bReturnOnData)
{
    if (pLink && pLink->RecvData(pBuf, dwBufLen, pdwRecvLen, dwTimeout, bReturnOnData)) {
        return TRUE;
    }
    LogTagged(kLogTagLink, "Link_RecvData Failed, pLink[0x%X], dwTimeout[%d]", LogPtr(pLink), dwTimeout);
    return FALSE;
}

int Link_SendDataByLink(CLinkBase* pLink, const BYTE* pBuf, int iLen, DWORD dwTimeout)
{
    return NoteShortSend(pLink, pLink && iLen >= 0 ? pLink->SendData(pBuf, iLen, dwTimeout) : -1, iLen, dwTimeout);
}

int Link_SendGatheredByLink(CLinkBase* pLink, const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout)
{
    const int64_t i64Len = ZRT_SendBufsLength(pBufs, dwCount);
    const int iSent = pLink && i64Len >= 0 ? pLink->SendGathered(pBufs, dwCount, dwTimeout) : -1;
    return NoteShortSend(pLink, iSent, static_cast<int>(i64Len), dwTimeout);
}

BOOL Link_GetLinkParam(CLinkBase* pLink, DWORD dwParam, void* lpIn, DWORD dwInLen, void* lpOut, DWORD dwOutLen)
{
    if (!pLink) {
        Utils_Assert();
        return FALSE;
    }
    return pLink->GetLinkParam(dwParam, lpIn, dwInLen, lpOut, dwOutLen);
}

DWORD Link_GetMaxLinkSize()
{
    DWORD dwMax = 0;
    for (const SLinkKind& kind : kLinkKinds) {
        dwMax = std::max(dwMax, kind.dwSize);
    }
    return dwMax;
}

CLinkBase* Interim_CreateLinkByIPEx(const char* szIP, WORD wPort, const LINK_COND* pLinkCond, DWORD dwCommand)
{
    if (!pLinkCond) {
        Fail(kErrParameter, "Interim_CreateLinkByIPEx pLinkCond is NULL");
        return nullptr;
    }
    LINK_CREATE_COND cond = {};
    cond.pServerIP = szIP;
    cond.wServerPort = wPort;
    cond.enumLinkType = KeepsItsType(pLinkCond->enumLinkType) ? pLinkCond->enumLinkType : DWORD{ENUM_LINK_TCP};
    cond.dwConnectTimeout = pLinkCond->dwConnectTimeout;
    cond.dwRecvTimeout = pLinkCond->dwRecvTimeout;
    cond.dwSendTimeout = pLinkCond->dwSendTimeout;
    cond.dwCommand = dwCommand;
    cond.byProxyID = pLinkCond->byProxyID;
    cond.dwUserID = pLinkCond->dwUserID;
    cond.struExtParam = pLinkCond->struExtParam;
    cond.struExtParam.dwUserID = pLinkCond->dwUserID;

    CLinkBase* const pLink = Link_CreateLinkEx(&cond, TRUE, nullptr);
    if (!pLink) {
        LogTagged(kLogTagLink, "Interim_CreateLinkByIPEx, Link_CreateLinkEx Failed, enumLinkType[%d]",
                  cond.enumLinkType);
    }
    return pLink;
}

void Interim_DestroyLink(CLinkBase* pLink)
{
    Link_DestoryLink(pLink);
}

CLinkBase* CoreBase_CreateLinkEx(const LINK_CREATE_COND* pCond, BOOL bUseMemPool, const char* pLocalIP)
{
    return CoreRuns() ? Link_CreateLinkEx(pCond, bUseMemPool, pLocalIP) : nullptr;
}

void CoreBase_CloseLink(CLinkBase* pLink)
{
    if (CoreRuns()) {
        Link_CloseLinkSocket(pLink);
    }
}

void CoreBase_DestroyLink(CLinkBase* pLink)
{
    if (CoreRuns()) {
        Link_DestoryLink(pLink);
    }
}

int CoreBase_SendDataByLink(CLinkBase* pLink, const BYTE* pBuf, int iLen, DWORD dwTimeout)
{
    return CoreRuns() ? Link_SendDataByLink(pLink, pBuf, iLen, dwTimeout) : -1;
}

BOOL CoreBase_RecvDataByLink(CLinkBase* pLink, BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, BOOL bReturnOnData)
{
    return CoreRuns() && Link_RecvData(pLink, pBuf, dwBufLen, pdwRecvLen, 0, bReturnOnData);
}

BOOL CoreBase_RecvDataByLinkWithTimeout(CLinkBase* pLink, BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen,
                                        const LINK_RECV_PARAM* pParam)
{
    return CoreRuns() && pParam &&
           Link_RecvData(pLink, pBuf, dwBufLen, pdwRecvLen, pParam->dwTimeout, pParam->bReturnOnData);
}

}  // namespace Ostrel
