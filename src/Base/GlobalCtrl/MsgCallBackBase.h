#pragma once

#include "runtime/RuntimeMutex.h"
#include "src/Base/Utils/RWLock.h"

namespace Ostrel {

// The core's message-callback object, which lives from its start to its release. Nothing in the library posts messages
// through it.
class CMsgCallBackBase {
public:
    virtual ~CMsgCallBackBase() = default;

    BOOL IsValid() const { return m_rwLock.IsValid() && m_mutex.IsValid(); }

private:
    CRWLock m_rwLock;
    CRuntimeMutex m_mutex;
};

}  // namespace Ostrel
