#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "quarn/qss.h"
#include "src/Module/ProtocolProc/StorageRequest.h"

namespace NETQuarn {

// The refusal of every failed signature or user check.
constexpr char kAuthorizationFail[] = "authorization fail";

// The parts of a multipart body. Their data is valid during the request.
using MimeParts = std::vector<NET_PELLAM_MIME_INFO>;

std::string_view PartData(const NET_PELLAM_MIME_INFO& part);

// The base of the dialects' processors. One is made for each request.
class CProtocolProcBase {
public:
    CProtocolProcBase() { ResetStorageInfo(NET_QUARN_SS_STORAGE_NONE); }
    virtual ~CProtocolProcBase() = default;

    // TRUE when the reply is filled, if only with one of the dialect's errors; FALSE for status 500 with the request's
    // error text.
    virtual BOOL Proc(CStorageRequest& request) = 0;

protected:
    // The lines that GetMimeData logs. The first and the last are formatted with the last error, the third with the
    // number of parts.
    struct MimeLogLines {
        const char* pNoCount;
        const char* pNoParts;
        const char* pNoMemory;
        const char* pNoContent;
    };

    // At least one part, or nothing. The compatible form also takes bodies that lack the CR LF before a boundary, and
    // leaves it in a part's data where it is there.
    static std::optional<MimeParts> GetMimeData(const CStorageRequest& request);
    static std::optional<MimeParts> GetMimeDataCompatible(const CStorageRequest& request, const MimeLogLines& log);

    // The request's listener, as the listen manager knows it.
    static CSSListenBase* GetListen(const CStorageRequest& request);

    // Zeroes the record, names the dialect in it and returns it.
    NET_QUARN_SS_STORAGE_INFO& ResetStorageInfo(BYTE byStorageType);

    // The same for a record that nothing has written since the constructor zeroed it.
    NET_QUARN_SS_STORAGE_INFO& NameStorageType(BYTE byStorageType)
    {
        m_struStorageInfo.byStorageType = byStorageType;
        return m_struStorageInfo;
    }

    // What a host that refused has left in the record. Trust only the codes that the dialect knows.
    int HostErrorCode() const { return static_cast<int>(m_struStorageInfo.unionInfo.struRefusal.dwErrorCode); }

    NET_QUARN_SS_STORAGE_INFO m_struStorageInfo;

private:
    static std::optional<MimeParts> ReadParts(const CStorageRequest& request, bool bCompatible,
                                              const MimeLogLines& log);
};

}  // namespace NETQuarn
