#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "runtime/RuntimeMutex.h"
#include "src/Base/GlobalCtrl/CtrlCoreBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Ostrel {

// An object that a controller creates on first use and owns until its release. T has to be complete only where Get is
// called, so a controller can own objects of the layers above it.
//
// Creation runs under a lock of this object's own, never the controller's, and does not happen while the controller's
// last Fini is at work: the threads that Fini joins can neither block on it nor bring a deleted object back.
template <typename T>
class CLazyObject {
public:
    explicit CLazyObject(const CCtrlCoreBase& owner) : m_owner(owner) {}
    CLazyObject(const CLazyObject&) = delete;
    CLazyObject& operator=(const CLazyObject&) = delete;

    // The object, if it exists. For stop and close paths.
    T* Peek() const { return m_pObject.load(std::memory_order_acquire); }

    // The object, made by create() if need be. That returns a std::unique_ptr<T>, or null to be asked again at the
    // next call; it must not call Get itself. A std::bad_alloc from it gives null, error 41 and the log line.
    template <typename Create>
    T* Get(const char* pNoMemoryLine, Create create)
    {
        if (T* pObject = Peek()) {
            return pObject;
        }
        const std::lock_guard lock(m_mutex);
        if (!Peek() && !m_owner.IsReleasing()) {
            try {
                Adopt(create());
            } catch (const std::bad_alloc&) {
                Fail(kErrResource, "%s", pNoMemoryLine);
            }
        }
        return Peek();
    }

    // Get for a handle table, which is built from the arguments and kept only if it passes its CheckResource.
    template <typename... Args>
    T* GetManager(const char* pNoMemoryLine, Args... args)
    {
        return Get(pNoMemoryLine, [&] {
            auto pManager = std::make_unique<T>(args...);
            return pManager->CheckResource() ? std::move(pManager) : nullptr;
        });
    }

    // For ReleaseAllResource. Frees the members of a handle table, which can still be reached while they stop. Where
    // the members of several tables use each other's tables, shut them all down before releasing the first.
    void ShutDown()
    {
        std::unique_lock lock(m_mutex);
        CMemberMgrBase* pTable = m_pTable;
        lock.unlock();
        if (pTable) {
            pTable->ShutDown();
        }
    }

    // For ReleaseAllResource: ShutDown, then deletion. The getters give null by the time the destructor runs.
    void Release()
    {
        ShutDown();
        std::unique_lock lock(m_mutex);
        m_pTable = nullptr;
        const std::unique_ptr<T, void (*)(T*)> pDoomed(m_pObject.exchange(nullptr), m_fnDelete);
        lock.unlock();
    }

private:
    void Adopt(std::unique_ptr<T> pObject)
    {
        if constexpr (std::is_base_of_v<CMemberMgrBase, T>) {
            m_pTable = pObject.get();
        }
        m_fnDelete = [](T* pDoomed) { delete pDoomed; };
        m_pObject.store(pObject.release(), std::memory_order_release);
    }

    const CCtrlCoreBase& m_owner;
    CRuntimeMutex m_mutex;  // guards writes to the fields below
    std::atomic<T*> m_pObject{nullptr};
    CMemberMgrBase* m_pTable = nullptr;
    void (*m_fnDelete)(T*) = nullptr;
};

}  // namespace Ostrel
