#pragma once

#include "src/Module/ProtocolProc/CentralUrl.h"
#include "src/Module/ProtocolProc/ProtocolProcBase.h"

namespace NETQuarn {

// What downloading and deleting have in common. They serve the URIs of every dialect, so they first find out which
// one the device speaks, and admit it by that dialect's token or signature.
class CProtocolProcObject : public CProtocolProcBase {
protected:
    // Where the two differ only in a text. Log lines are formatted with the processor and the target.
    struct Texts {
        const char* pNoListener;
        const char* pBadToken;
        const char* pFailed;

        const char* pLogBadCentralSignature;
        const char* pLogBadCloudSignature;
        const char* pLogCloudRefusal;    // may be null
        const char* pLogCentralRefusal;  // may be null
        const char* pLogCloudNotFound;
        const char* pLogCentralNotFound;
    };

    explicit CProtocolProcObject(const Texts& texts) : m_texts(texts) {}

    // Fills the storage info, and gives the number of characters of the target that are the object's URI. Nothing when
    // it has refused the request.
    std::optional<size_t> Admit(CStorageRequest& request);

    // The result of Proc for an object that could not be had.
    BOOL ReplyFailure(CStorageRequest& request, DWORD dwError);

private:
    BOOL CheckTargetToken(CStorageRequest& request, std::string_view token);
    void DetectCentral(const CStorageRequest& request);
    bool CheckSignature(const CStorageRequest& request);
    void Log(const char* pLine, const CStorageRequest& request) const;

    const Texts& m_texts;
    std::optional<CentralUrl> m_centralUrl;  // the storage info points into it
};

}  // namespace NETQuarn
