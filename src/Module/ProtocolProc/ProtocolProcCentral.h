#pragma once

#include "src/Module/ProtocolProc/ProtocolProcSigned.h"

namespace NETQuarn {

// The central-storage dialect, for video data. Only the extended read/write callback can carry it.
class CProtocolProcCentral : public CProtocolProcSigned {
public:
    CProtocolProcCentral() : CProtocolProcSigned(kDialect) {}

private:
    struct Upload;
    static const Dialect kDialect;

    BOOL ProcGetPoolList(CStorageRequest& request) override;
    BOOL ProcGetBestNode(CStorageRequest& request) override;
    BOOL ProcUploadFile(CStorageRequest& request, const MimeParts& parts) override;
    BOOL ReplyNotFound(CStorageRequest& request) const override;

    // Each gives the error code to answer with, if any; otherwise it fills its share of the upload.
    static std::optional<int> CheckUploadMime(const CStorageRequest& request, const MimeParts& parts, Upload& upload);
    static std::optional<int> CheckSource(const MimeParts& parts, Upload& upload);
    static std::optional<int> CheckUploadToken(const CStorageRequest& request, const MimeParts& parts);
    static std::optional<int> CheckData(const MimeParts& parts, Upload& upload);

    // Leaves the value as it is when there is no such part, and fails when the part's is not a number of 32 bits.
    static bool ReadNumber(const MimeParts& parts, const char* pName, DWORD& dwValue);
};

}  // namespace NETQuarn
