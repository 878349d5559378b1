#pragma once

#include "src/Module/ProtocolProc/ProtocolProcBase.h"

namespace NETQuarn {

// The form-post dialect: a line that names the file, then the object. The reply is its URI.
class CProtocolProcPXB : public CProtocolProcBase {
public:
    BOOL Proc(CStorageRequest& request) override;
};

}  // namespace NETQuarn
