#include "src/Base/Utils/MultiThreadControl.h"

#include <atomic>
#include <mutex>

#include "runtime/RuntimeMutex.h"
#include "runtime/Thread.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ObjectBase.h"
#include "src/Base/Utils/PrivatePart.h"

namespace Ostrel {

class CMultiThreadControlPrivate : public CObjectBasePrivate {
public:
    CMultiThreadControlPrivate()
    {
        if (!m_mutex.IsValid()) {
            LogError("CMultiThreadControlPrivate::CMultiThreadControlPrivate, ZRT_MutexCreate Failed, syserror[%d]",
                     ZRT_GetSystemLastError());
        }
    }

    void WaitWhile(const std::atomic<bool>& bFlag) const
    {
        constexpr DWORD kPollInterval = 5;
        while (bFlag && m_bEnabled) {
            ZRT_Sleep(kPollInterval);
        }
    }

    // Makes the worker's step into its hold and the withdrawal of the request exclude each other.
    CRuntimeMutex m_mutex;
    std::atomic<bool> m_bEnabled{true};
    std::atomic<bool> m_bHoldRequested{false};
    std::atomic<bool> m_bHeld{false};
};

static_assert(sizeof(CMultiThreadControlPrivate) <= CCoreGlobalCtrlBase::kThreadCtrlChunkSize);

CMultiThreadControl::CMultiThreadControl()
    : m_pPrivate(NewPrivatePart<CMultiThreadControlPrivate>(
          GetCoreGlobalCtrl()->GetThreadCtrlPoolIndex(),
          "CMultiThreadControl::CMultiThreadControl, new CMultiThreadControlPrivate exception!!"))
{}

CMultiThreadControl::~CMultiThreadControl() = default;

BOOL CMultiThreadControl::IsValid() const
{
    return m_pPrivate && m_pPrivate->m_mutex.IsValid();
}

void CMultiThreadControl::Suspend()
{
    if (IsValid()) {
        m_pPrivate->m_bEnabled = true;
        m_pPrivate->m_bHoldRequested = true;
    }
}

void CMultiThreadControl::Resume()
{
    if (!IsValid() || !m_pPrivate->m_bEnabled) {
        return;
    }
    std::unique_lock lock(m_pPrivate->m_mutex);
    if (m_pPrivate->m_bHoldRequested.exchange(false)) {
        lock.unlock();
        m_pPrivate->WaitWhile(m_pPrivate->m_bHeld);
    }
}

void CMultiThreadControl::Disable()
{
    if (IsValid()) {
        m_pPrivate->m_bEnabled = false;
        m_pPrivate->m_bHoldRequested = false;
    }
}

void CMultiThreadControl::CheckPoint()
{
    if (!IsValid() || !m_pPrivate->m_bEnabled) {
        return;
    }
    std::unique_lock lock(m_pPrivate->m_mutex);
    if (m_pPrivate->m_bHoldRequested && !m_pPrivate->m_bHeld) {
        m_pPrivate->m_bHeld = true;
        lock.unlock();
        m_pPrivate->WaitWhile(m_pPrivate->m_bHoldRequested);
        m_pPrivate->m_bHeld = false;
    }
}

}  // namespace Ostrel
