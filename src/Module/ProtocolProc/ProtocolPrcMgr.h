#pragma once

#include "src/Module/ProtocolProc/StorageRequest.h"

namespace NETQuarn {

// Picks the dialect of a request by its method and by how its target begins.
class CProtocolPrcMgr {
public:
    // Runs that dialect's processor; the result is as for CProtocolProcBase::Proc.
    static BOOL Proc(CStorageRequest& request);
};

}  // namespace NETQuarn
