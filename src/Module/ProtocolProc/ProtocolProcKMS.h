#pragma once

#include "src/Module/ProtocolProc/ProtocolProcBase.h"

namespace NETQuarn {

// The key-management dialect: a GET trades a user name and password for a token, and a POST with the token uploads.
class CProtocolProcKMS : public CProtocolProcBase {
public:
    BOOL Proc(CStorageRequest& request) override;

private:
    static BOOL ProcGetToken(CStorageRequest& request);
    BOOL ProcUploadFile(CStorageRequest& request);
};

}  // namespace NETQuarn
