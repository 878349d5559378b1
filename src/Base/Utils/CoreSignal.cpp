#include "src/Base/Utils/CoreSignal.h"

#include "runtime/Sync.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ObjectBase.h"
#include "src/Base/Utils/PrivatePart.h"

namespace Ostrel {

class CCoreSignalPrivate : public CObjectBasePrivate {
public:
    ~CCoreSignalPrivate() override { Destroy(); }

    void Destroy()
    {
        if (m_bCreated) {
            ZRT_SemDestroy(&m_semaphore);
            m_bCreated = false;
        }
    }

    bool m_bCreated = false;
    ZRT_SEM_T m_semaphore;
};

static_assert(sizeof(CCoreSignalPrivate) <= CCoreGlobalCtrlBase::kSignalChunkSize);

CCoreSignal::CCoreSignal()
    : m_pPrivate(NewPrivatePart<CCoreSignalPrivate>(GetCoreGlobalCtrl()->GetSignalPoolIndex(),
                                                    "CCoreSignal::CCoreSignal, new CCoreSignalPrivate exception!!"))
{}

CCoreSignal::~CCoreSignal() = default;

BOOL CCoreSignal::Create()
{
    if (!Destroy()) {
        return FALSE;
    }
    m_pPrivate->m_bCreated = ZRT_SemCreate(&m_pPrivate->m_semaphore, 0) == 0;
    if (!m_pPrivate->m_bCreated) {
        LogError("CCoreSignal::Create, ZRT_SemCreate Failed, syserror[%d]", ZRT_GetSystemLastError());
    }
    return m_pPrivate->m_bCreated;
}

BOOL CCoreSignal::Destroy()
{
    if (!m_pPrivate) {
        return FALSE;
    }
    m_pPrivate->Destroy();
    return TRUE;
}

BOOL CCoreSignal::Post()
{
    if (!m_pPrivate || !m_pPrivate->m_bCreated) {
        return FALSE;
    }
    ZRT_SemPost(&m_pPrivate->m_semaphore);  // refused only at the highest count, where the waiter wakes anyway
    return TRUE;
}

BOOL CCoreSignal::Wait(DWORD dwMilliseconds)
{
    return m_pPrivate && m_pPrivate->m_bCreated && ZRT_SemTimedWait(&m_pPrivate->m_semaphore, dwMilliseconds) == 0;
}

}  // namespace Ostrel
