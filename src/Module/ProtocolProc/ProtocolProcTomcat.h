#pragma once

#include "src/Module/ProtocolProc/ProtocolProcBase.h"

namespace NETQuarn {

// The picture-server dialect: every part of a form is an object. The device is not told the URIs; the host is.
class CProtocolProcTomcat : public CProtocolProcBase {
public:
    BOOL Proc(CStorageRequest& request) override;
};

}  // namespace NETQuarn
