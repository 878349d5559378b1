// A link in the father's role, and its children.
#include <algorithm>

#include "src/Base/Transmit/Datagram.h"
#include "src/Base/Transmit/KRUDP/KRUDPLink.h"
#include "src/Base/Transmit/KRUDP/RWGuard.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {
namespace {

// Turns a child's handle into its marked entry, and back.
constexpr int FlipMark(int iEntry)
{
    return -2 - iEntry;
}

constexpr bool IsMarked(int iEntry)
{
    return iEntry < SDK_INVALID_ID;
}

constexpr int HandleOf(int iEntry)
{
    return IsMarked(iEntry) ? FlipMark(iEntry) : iEntry;
}

}  // namespace

void CKRUDPLink::FatherDispatch(const KRUDP_LINK_HEAD& head, std::string_view packet, const CPeerAddress& source)
{
    if (head.byCommand == kLinkSyn) {
        ParseNewLink({source, head.wLinkId, ParseLinkCode(packet).value_or(0), ParseLinkSynWindow(packet)});
        return;
    }
    const CRWGuard guard(head.wLinkId);
    CKRUDPLink* pChild = guard.ChildOf<CKRUDPLink>(GetIndex());
    if (pChild && pChild->Peer() == source) {
        pChild->ChildDispatch(head.byCommand, packet);
    }
}

void CKRUDPLink::ChildDispatch(BYTE byCommand, std::string_view packet)
{
    if (byCommand == kLinkHeartbeat) {
        m_silence.Restart();
        SendToPeer(PackLinkHeartbeat(kLinkHeartbeatRet, RemoteLink(), m_dwRecognizeCode).View(),
                   "[%d]CKRUDPLink::SendHeartRet, ZRT_SendTo Failed, m_Socket[%d], Addr[%s:%d], syserror[%d]");
    } else if (byCommand == kLinkData) {
        m_silence.Restart();
        m_poKRStream->PushDateToGetStreamCB(packet);
    } else if (byCommand == kLinkFin) {
        DoFin(packet);
    }
}

// Accepting

void CKRUDPLink::ParseNewLink(const CLIENT& client)
{
    if (AnswerOrReplace(client)) {
        return;
    }
    KRUDP_LINK_NEW cond{};
    cond.iAf = ZRT_AF_INET;
    cond.enumType = ENUM_KRUDP_TYPE_LINK;
    cond.enumMode = ENUM_KRUDP_MODE_SERVER;
    const int iKRUDPHandle = GetKRUDPLinkMgr()->Create(&cond);
    if (iKRUDPHandle == SDK_INVALID_ID) {
        return;
    }
    if (!AddHandle(iKRUDPHandle)) {
        GetKRUDPLinkMgr()->Destroy(iKRUDPHandle);
    } else if (!InitChild(iKRUDPHandle, client)) {
        LogError("[%d]CKRUDPLink::ParseNewLink, InitKRUDP Failed, Destroy iKRUDPHandle[%d]", GetIndex(), iKRUDPHandle);
        DestroyChild(iKRUDPHandle);
    }
}

// Looks for a child at the client's address. One of the same connection answers again, which is reported; one of an
// earlier connection is ended.
bool CKRUDPLink::AnswerOrReplace(const CLIENT& client)
{
    for (const int iEntry : Children()) {
        if (iEntry < 0) {
            continue;
        }
        {
            const CRWGuard guard(iEntry);
            CKRUDPLink* pChild = guard.ChildOf<CKRUDPLink>(GetIndex());
            if (!pChild || pChild->Peer() != client.address) {
                continue;
            }
            if (pChild->CheckSameRemote(client.dwRecognizeCode)) {
                pChild->SendInitAck(client.wLinkId);
                return true;
            }
            pChild->ReportStop();
        }
        DestroyChild(iEntry);
        break;
    }
    return false;
}

bool CKRUDPLink::CheckSameRemote(DWORD dwRecognizeCode) const
{
    if (dwRecognizeCode == m_dwRecognizeCode) {
        return true;
    }
    LogError(
        "[%d]CKRUDPLink::CheckSameRemote, Failed, m_iKRUDPHandle[%d], m_dwRemoteLink[%d], dwRecognizeCode[%u] != m_dwRecognizeCode[%u]",
        GetIndex(), m_iKRUDPHandle.load(), m_dwRemoteLink.load(), dwRecognizeCode, m_dwRecognizeCode.load());
    return false;
}

bool CKRUDPLink::InitChild(int iKRUDPHandle, const CLIENT& client)
{
    // Packets that reach other fathers can name the new handle already, hence the write lock.
    const CRWGuard guard(iKRUDPHandle, MemberLock::kWrite);
    CKRUDPLink* pChild = guard.As<CKRUDPLink>();
    if (!pChild) {
        return false;
    }
    pChild->SetUp(*this, client);
    pChild->SendInitAck(client.wLinkId);
    const bool bInitKRUdp = pChild->CheckKRStreamInit();
    LogDebug("[%d]CKRUDPLink::ParseNewLink, New KRUDP Link iKRUDPHandle[%d], dwRecognizeCode[%d], bInitKRUdp[%d]",
             GetIndex(), iKRUDPHandle, client.dwRecognizeCode, bInitKRUdp);
    return bInitKRUdp;
}

void CKRUDPLink::SetUp(const CKRUDPLink& father, const CLIENT& client)
{
    SetRecvDataCallback(father.m_fnRecvCB, father.m_pUserData);
    m_dwFatherLink = father.GetIndex();
    LogTagged(kLogTagReliableUdp, "[%d]CKRUDPLink::SetFatherLink, m_dwFatherLink[%d]", GetIndex(), m_dwFatherLink);
    m_dwRemoteLink = client.wLinkId;
    m_dwRecognizeCode = client.dwRecognizeCode;
    m_Socket = father.m_Socket;
    SetRemoteIP(client.address);
    if (m_poKRStream) {
        m_poKRStream->SetRemoteLink(client.wLinkId);
        m_poKRStream->SetRecognizeCode(client.dwRecognizeCode);
        m_poKRStream->SetRemoteWindow(client.dwWindow);
        m_poKRStream->SetSocket(m_Socket);
        m_poKRStream->SetRemoteIP(&client.address.Addr());
    }
}

void CKRUDPLink::SetRecvDataCallback(KRUDP_RECV_CB fnRecvCB, void* pUserData)
{
    m_fnRecvCB = fnRecvCB;
    m_pUserData = pUserData;
    if (!m_poKRStream) {
        LogError("[%d]CKRUDPLink::SetRecvDataCallback, NULL == m_poKRStream", GetIndex());
        return;
    }
    m_poKRStream->SetRecvCallback(RecvDataCallback, this);
}

bool CKRUDPLink::CheckKRStreamInit()
{
    if (!m_poKRStream) {
        LogError("[%d]CKRUDPLink::CheckKRStreamInit, NULL == m_poKRStream", GetIndex());
        return false;
    }
    return m_poKRStream->IsReady();
}

void CKRUDPLink::SendInitAck(WORD wClientLink)
{
    const int iLocalLink = m_iKRUDPHandle;
    LogDebug("[%d]CKRUDPLink::SendInitAck, iLocalLink[%d], iRemoteLink[%d]", GetIndex(), iLocalLink, wClientLink);
    const LinkControlPacket synRet = PackLinkSynRet(static_cast<WORD>(iLocalLink), wClientLink, m_dwRecognizeCode);
    const CPeerAddress peer = Peer();
    const int iSize = SendDatagram(m_Socket, synRet.View().data(), Length(synRet.View()), peer.Addr());
    if (iSize != Length(synRet.View())) {
        Fail(kErrSend,
             "[%d]CKRUDPLink::SendInitAck, ZRT_SendTo Failed, iSize[%d], m_Socket[%d], Addr[%s:%d], syserror[%d]",
             GetIndex(), iSize, m_Socket, peer.Ip(), peer.Port(), ZRT_GetSystemLastError());
    }
}

// The child table

CKRUDPLink::ChildTable CKRUDPLink::Children()
{
    const CGuard lock(m_csLock);
    return m_aLinkHandle;
}

bool CKRUDPLink::AddHandle(int iKRUDPHandle)
{
    const CGuard lock(m_csLock);
    if (!lock) {
        LogError("[%d]CKRUDPLink::ParseNewLink, m_csLock Lock Failed, syserror[%d], iKRUDPHandle[%d]", GetIndex(),
                 ZRT_GetSystemLastError(), iKRUDPHandle);
        return false;
    }
    const auto entry = std::find(m_aLinkHandle.begin(), m_aLinkHandle.end(), SDK_INVALID_ID);
    if (entry == m_aLinkHandle.end()) {
        LogError("[%d]CKRUDPLink::ParseNewLink, m_aLinkHandle is Full, Destroy iKRUDPHandle[%d]", GetIndex(),
                 iKRUDPHandle);
        return false;
    }
    *entry = iKRUDPHandle;
    return true;
}

BOOL CKRUDPLink::DeleteAcceptHandle(int iChildHandle)
{
    if (iChildHandle >= 0) {
        const CGuard lock(m_csLock);
        std::replace(m_aLinkHandle.begin(), m_aLinkHandle.end(), iChildHandle, FlipMark(iChildHandle));
    }
    return TRUE;
}

void CKRUDPLink::DeleteHandle(int iKRUDPHandle)
{
    const CGuard lock(m_csLock);
    if (!lock) {
        LogError("[%d]CKRUDPLink::DeleteHandle, Lock m_csLock Failed, syserror[%d], iKRUDPHandle[%d]", GetIndex(),
                 ZRT_GetSystemLastError(), iKRUDPHandle);
        return;
    }
    const auto isChild = [iKRUDPHandle](int iEntry) { return HandleOf(iEntry) == iKRUDPHandle; };
    std::replace_if(m_aLinkHandle.begin(), m_aLinkHandle.end(), isChild, SDK_INVALID_ID);
}

// The entry goes first: while this father is being closed, the child's own Stop cannot reach it.
void CKRUDPLink::DestroyChild(int iKRUDPHandle)
{
    DeleteHandle(iKRUDPHandle);
    GetKRUDPLinkMgr()->Destroy(iKRUDPHandle);
}

void CKRUDPLink::DestroyChildren()
{
    for (const int iEntry : Children()) {
        if (iEntry != SDK_INVALID_ID) {
            DestroyChild(HandleOf(iEntry));
        }
    }
}

// Keep-alive and closing

void CKRUDPLink::CheckDoKeepLive()
{
    const auto isBroken = [this](int iKRUDPHandle) {
        const CRWGuard guard(iKRUDPHandle);
        CKRUDPLink* pChild = guard.ChildOf<CKRUDPLink>(GetIndex());
        return pChild && !pChild->ServerDoKeepAlive();
    };
    const ChildTable children = Children();
    for (int iIndex = 0; iIndex < static_cast<int>(children.size()); ++iIndex) {
        const int iEntry = children[iIndex];
        if (iEntry != SDK_INVALID_ID && (IsMarked(iEntry) || isBroken(iEntry))) {
            LogDebug("[%d]CKRUDPLink::CheckDoKeepLive, Destroy, iAcceptHandle[%d], iHandle[%d], bActiveClose[%d]",
                     GetIndex(), HandleOf(iEntry), iIndex, IsMarked(iEntry));
            DestroyChild(HandleOf(iEntry));
        }
    }
}

// False when the client has been silent for too long.
bool CKRUDPLink::ServerDoKeepAlive()
{
    const DWORD dwNow = ZRT_GetTimeTick();
    if (m_bClosing || m_silence.Check(dwNow) <= kKRUDPServerSilenceLimit) {
        return true;
    }
    LogDebug("[%d]CKRUDPLink::ServerDoKeepAlive, dwNewTimeTick[%d], m_dwKeepLiveTick[%d]", GetIndex(), dwNow,
             m_silence.Since());
    ReportStop();
    return false;
}

int CKRUDPLink::FatherSendFin()
{
    int iResult = 0;
    for (const int iEntry : Children()) {
        if (iEntry < 0) {
            continue;  // a marked child has sent its own
        }
        const CRWGuard guard(iEntry);
        CKRUDPLink* pChild = guard.ChildOf<CKRUDPLink>(GetIndex());
        if (pChild && pChild->ChildSendFin() != 0) {
            iResult = -1;
        }
    }
    return iResult;
}

int CKRUDPLink::ChildSendFin()
{
    m_bClosing = true;
    StopStreams();
    const LinkControlPacket fin = PackLinkFin(kLinkFin, RemoteLink(), m_dwRecognizeCode);
    return SendToPeer(fin.View(),
                      "[%d]CKRUDPLink::SendFin, 1 ZRT_SendTo Failed, m_Socket[%d], Addr[%s:%d], syserror[%d]")
               ? 0
               : -1;
}

}  // namespace Ostrel
