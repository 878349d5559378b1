#include "src/Base/Utils/MemberBase.h"

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/PrivatePart.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

static_assert(sizeof(CMemberBasePrivate) <= CCoreGlobalCtrlBase::kSignalChunkSize);

CMemberBase::CMemberBase()
    : m_pPrivate(NewPrivatePart<CMemberBasePrivate>(GetCoreGlobalCtrl()->GetSignalPoolIndex(),
                                                    "CMemberBase::CMemberBase, new CMemberBasePrivate exception!!"))
{
    if (!m_pPrivate) {
        LogError("CMemberBase::CMemberBase, new CMemberBasePrivate Failed");
        Utils_Assert();
    }
}

CMemberBase::~CMemberBase() = default;

BOOL CMemberBase::CheckResource()
{
    if (!m_pPrivate) {
        LogError("CMemberBase::CheckResource, Failed, m_pPrivate[0x%X]", LogPtr(m_pPrivate.get()));
        return FALSE;
    }
    return TRUE;
}

BOOL CMemberBase::Start(void*)
{
    return FALSE;
}

BOOL CMemberBase::Stop()
{
    return FALSE;
}

BOOL CMemberBase::SetIndex(int iIndex)
{
    if (!m_pPrivate) {
        return FALSE;
    }
    m_pPrivate->m_iIndex = iIndex;
    return TRUE;
}

BOOL CMemberBase::MarkClosing()
{
    return m_pPrivate && !m_pPrivate->m_bClosing.exchange(true);
}

}  // namespace Ostrel
