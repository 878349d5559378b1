#include "src/Base/Transmit/ServerLinkMgr.h"

#include <exception>

#include "runtime/ThreadPool.h"
#include "src/Base/Transmit/ServerLinkKinds.h"
#include "src/Base/Transmit/ServerLinkTCP.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

namespace {

constexpr DWORD kMaxServerLinks = 20480;
constexpr int kLinksPerAllocation = 16;
constexpr DWORD kThreadIdleTime = 60000;

}  // namespace

CServerLinkMgr::CServerLinkMgr(DWORD dwThreadNum, DWORD dwStackSize)
    : CMemberMgrBase(kMaxServerLinks), m_dwThreadNum(dwThreadNum)
{
    if (!CreateMemoryPool({LargestServerLinkSize(), kLinksPerAllocation})) {
        Fail(kErrResource, "CServerLinkMgr::CServerLinkMgr, CreateMemoryPool Failed");
        return;
    }
    LogDebug("CServerLinkMgr::CServerLinkMgr, CreateMemoryPool SUCC, MemPoolIndex[%d]", GetMemoryPoolIndex());
    m_hThreadPool = ZRT_ThreadPoolFlex_Create(static_cast<int>(dwThreadNum), kThreadIdleTime,
                                              CServerLinkTCP::TCPLinkProc, static_cast<int>(dwStackSize));
    if (!m_hThreadPool) {
        LogError("CServerLinkMgr::CServerLinkMgr, ZRT_ThreadPoolFlex_Create Failed, syserror[%d]",
                 ZRT_GetSystemLastError());
    }
}

CServerLinkMgr::~CServerLinkMgr()
{
    // The pool's threads leave their connections only when those server links stop.
    ShutDown();
    if (m_hThreadPool) {
        ZRT_ThreadPoolFlex_Destroy(m_hThreadPool);
    }
}

BOOL CServerLinkMgr::CheckResource()
{
    return m_hThreadPool && CMemberMgrBase::CheckResource();
}

CMemberBase* CServerLinkMgr::NewMemoryObject(void* pParam)
{
    if (!pParam) {
        LogError("CServerLinkMgr::NewMemoryObject, pCond == NULL");
        Utils_Assert();
        return nullptr;
    }
    const BYTE byProType = static_cast<const SERVER_LINK_COND*>(pParam)->byProType;
    const SServerLinkKind* pKind = FindServerLinkKind(byProType);
    if (!pKind) {
        LogError("CServerLinkMgr::NewMemoryObject, Invalid byProType[%d]", byProType);
        return nullptr;
    }
    try {
        return pKind->fnCreate(GetMemoryPoolIndex());
    } catch (const std::exception&) {
        Fail(kErrResource, "CServerLinkMgr::NewMemoryObject, new CServerLinkBase exception!!, byProType[%d]",
             byProType);
        return nullptr;
    }
}

}  // namespace Ostrel
