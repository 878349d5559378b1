#pragma once

#include "src/Module/ProtocolProc/ProtocolProcObject.h"

namespace NETQuarn {

// Serves every GET that no dialect claims.
class CProtocolProcDownload : public CProtocolProcObject {
public:
    CProtocolProcDownload() : CProtocolProcObject(kTexts) {}

    BOOL Proc(CStorageRequest& request) override;

private:
    static const Texts kTexts;
};

}  // namespace NETQuarn
