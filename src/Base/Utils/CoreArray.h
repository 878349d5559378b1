#pragma once

#include <memory>

#include "quarn/types.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {

struct CoreArrayDeleter {
    void operator()(void* pMemory) const { CoreBase_DelArray(pMemory); }
};

// Owns bytes from CoreBase_NewArray.
using CoreArrayPtr = std::unique_ptr<BYTE[], CoreArrayDeleter>;

// Null, with last error 41, when memory is short.
inline CoreArrayPtr NewCoreArray(DWORD dwSize)
{
    return CoreArrayPtr(static_cast<BYTE*>(CoreBase_NewArray(dwSize)));
}

}  // namespace Ostrel
