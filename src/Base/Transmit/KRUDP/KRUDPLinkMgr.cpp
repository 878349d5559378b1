#include "src/Base/Transmit/KRUDP/KRUDPLinkMgr.h"

#include <algorithm>
#include <exception>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/MemoryMgr/MemoryMgr.h"
#include "src/Base/Transmit/KRUDP/KRUDPLink.h"
#include "src/Base/Transmit/KRUDP/KRUdp.h"
#include "src/Base/Transmit/KRUDP/KRUdpCommand.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {
namespace {

constexpr int kUnitsPerAllocation = 16;

template <typename T>
CMemberBase* NewFromPool(int iPoolIndex, const char* pFailureLine)
{
    T* pObject = new (iPoolIndex) T;
    if (!pObject) {
        LogError("%s", pFailureLine);
    }
    return pObject;
}

}  // namespace

CKRUDPLinkMgr::CKRUDPLinkMgr(DWORD dwTotalNum) : CMemberMgrBase(dwTotalNum)
{
    if (!CreatePools(dwTotalNum)) {
        ReleaseEndpointPool();
        Fail(kErrResource, "CKRUDPLinkMgr::CKRUDPLinkMgr, CreateMemoryPool Failed");
    }
}

CKRUDPLinkMgr::~CKRUDPLinkMgr()
{
    ShutDown();  // the endpoints live in the pool
    ReleaseEndpointPool();
}

bool CKRUDPLinkMgr::CreatePools(DWORD dwTotalNum)
{
    if (CMemoryMgr* pMemory = GetMemoryMgr()) {
        m_nClassKRUdpCommandMemPoolIndex =
            pMemory->CreateMemoryPool(sizeof(CKRUdpCommand), kUnitsPerAllocation, static_cast<int>(dwTotalNum), FALSE);
    }
    if (m_nClassKRUdpCommandMemPoolIndex < 0) {
        return false;
    }
    LogDebug("CKRUDPLinkMgr::CKRUDPLinkMgr, CreateMemoryPool SUCC, m_nClassKRUdpCommandMemPoolIndex[%d]",
             m_nClassKRUdpCommandMemPoolIndex);

    MEMBER_POOL_PARAM param{};
    CKRUDPLinkMgr::GetMemPoolParam(param);
    if (!CreateMemoryPool(param)) {
        return false;
    }
    LogDebug("CKRUDPLinkMgr::CKRUDPLinkMgr, CreateMemoryPool SUCC, MemPoolIndex[%d]", GetMemoryPoolIndex());
    return true;
}

void CKRUDPLinkMgr::ReleaseEndpointPool()
{
    if (m_nClassKRUdpCommandMemPoolIndex >= 0) {
        GetMemoryMgr()->ReleaseMemoryPool(m_nClassKRUdpCommandMemPoolIndex);
        m_nClassKRUdpCommandMemPoolIndex = kHeapPoolIndex;
    }
}

void CKRUDPLinkMgr::GetMemPoolParam(MEMBER_POOL_PARAM& param)
{
    param = {static_cast<DWORD>(std::max(sizeof(CKRUdp), sizeof(CKRUDPLink))), kUnitsPerAllocation};
}

CMemberBase* CKRUDPLinkMgr::NewMemoryObject(void* pParam)
{
    if (!pParam) {
        LogError("CKRUDPLinkMgr::NewMemoryObject, pstLinkNew is NULL");
        return nullptr;
    }
    try {
        return NewObject(*static_cast<const KRUDP_LINK_NEW*>(pParam));
    } catch (const std::exception&) {
        LogError("CKRUDPLinkMgr::NewMemoryObject, Exception!!!!");
        return nullptr;
    }
}

CMemberBase* CKRUDPLinkMgr::NewObject(const KRUDP_LINK_NEW& cond)
{
    if (cond.enumType == ENUM_KRUDP_TYPE_LINK) {
        return NewFromPool<CKRUDPLink>(GetMemoryPoolIndex(), "CKRUDPLinkMgr::NewMemoryObject, New CKRUDPLink Failed");
    }
    if (cond.enumType != ENUM_KRUDP_TYPE_SESSION) {
        LogError("CKRUDPLinkMgr::NewMemoryObject, Invalid enumType[%d]", cond.enumType);
        return nullptr;
    }
    if (!cond.bFatherLink) {
        return NewFromPool<CKRUdp>(GetMemoryPoolIndex(), "CKRUDPLinkMgr::NewMemoryObject, New CKRUdp Failed");
    }
    if (m_nClassKRUdpCommandMemPoolIndex < 0) {
        LogError("CKRUDPLinkMgr::NewMemoryObject, m_nClassKRUdpCommandMemPoolIndex[%d] < 0",
                 m_nClassKRUdpCommandMemPoolIndex);
        Utils_Assert();
    }
    return NewFromPool<CKRUdpCommand>(m_nClassKRUdpCommandMemPoolIndex,
                                      "CKRUDPLinkMgr::NewMemoryObject, new CKRUdpCommand Failed");
}

int CKRUDPLinkMgr::Create(KRUDP_LINK_NEW* pCond)
{
    const int iKRUDPHandle = AllocIndex2(pCond, pCond);
    LogDebug("CKRUDPLinkMgr::Create, iKRUDPHandle[%d]", iKRUDPHandle);
    return iKRUDPHandle;
}

BOOL CKRUDPLinkMgr::Destroy(int iKRUDPHandle)
{
    LogDebug("CKRUDPLinkMgr::Destroy, iKRUDPHandle[%d]", iKRUDPHandle);
    return FreeIndex(iKRUDPHandle, TRUE);
}

CKRUDPLinkMgr* GetKRUDPLinkMgr()
{
    return GetCoreGlobalCtrl()->GetKRUDPLinkMgr();
}

}  // namespace Ostrel
