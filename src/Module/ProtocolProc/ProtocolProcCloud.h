#pragma once

#include "src/Module/ProtocolProc/ProtocolProcSigned.h"

namespace NETQuarn {

// The cloud dialect, for pictures.
class CProtocolProcCloud : public CProtocolProcSigned {
public:
    CProtocolProcCloud() : CProtocolProcSigned(kDialect) {}

private:
    struct Upload;
    static const Dialect kDialect;

    BOOL ProcGetPoolList(CStorageRequest& request) override;
    BOOL ProcGetBestNode(CStorageRequest& request) override;
    BOOL ProcUploadFile(CStorageRequest& request, const MimeParts& parts) override;
    BOOL ReplyNotFound(CStorageRequest& request) const override;

    NET_QUARN_HOST_ADDR FindGateway(const CStorageRequest& request, const CSSListenBase& listen) const;

    // The error code to answer with, if any; otherwise it fills the upload.
    static std::optional<int> CheckUploadMime(const CStorageRequest& request, const MimeParts& parts, Upload& upload);
};

}  // namespace NETQuarn
