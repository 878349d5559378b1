#pragma once

#include <exception>

#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

// What the exported functions of the storage service share.
namespace NETQuarn {

// Runs the body of an exported function. An exception does not reach the host, who gets the failure and error 41.
template <typename Result, typename Body>
Result Export(const char* pName, Result failure, Body body)
{
    try {
        return body();
    } catch (const std::exception&) {
        Ostrel::Fail(Ostrel::kErrResource, "%s, exception!!", pName);
        return failure;
    }
}

// The same for a function that needs a running service, and fails with 3 without one. The last Fini waits for it.
template <typename Result, typename Body>
Result ExportIfRunning(const char* pName, Result failure, Body body)
{
    const Ostrel::CGatePass pass(GetSSGlobalCtrl()->Calls());
    if (!pass || !GetSSGlobalCtrl()->IsInit()) {
        Ostrel::Fail(Ostrel::kErrNotInitialised);
        return failure;
    }
    return Export(pName, failure, body);
}

// Clears the last error and returns TRUE.
inline BOOL Succeed()
{
    Ostrel::CoreBase_SetLastError(Ostrel::kErrNone);
    return TRUE;
}

}  // namespace NETQuarn
