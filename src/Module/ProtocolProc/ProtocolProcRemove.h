#pragma once

#include "src/Module/ProtocolProc/ProtocolProcObject.h"

namespace NETQuarn {

// Serves every DELETE.
class CProtocolProcRemove : public CProtocolProcObject {
public:
    CProtocolProcRemove() : CProtocolProcObject(kTexts) {}

    BOOL Proc(CStorageRequest& request) override;

private:
    static const Texts kTexts;
};

}  // namespace NETQuarn
