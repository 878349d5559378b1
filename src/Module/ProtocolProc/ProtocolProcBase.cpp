#include "src/Module/ProtocolProc/ProtocolProcBase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Module/SSListen/SSListenMgr.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

// The peer chooses the number, and each part costs far more memory than it takes bytes on the wire.
constexpr DWORD kMaxParts = 4096;

}  // namespace

std::string_view PartData(const NET_PELLAM_MIME_INFO& part)
{
    return AsBytes(part.pContent, part.dwContentLen);
}

std::optional<MimeParts> CProtocolProcBase::GetMimeData(const CStorageRequest& request)
{
    static constexpr MimeLogLines kLog = {
        "CProtocolProcBase::GetMimeData, NET_HTTPSERVER_GetParamV2 ENUM_HTTP_SERVER_MIME_COUNT Failed, error[%d]",
        "CProtocolProcBase::GetMimeData, dwPicCount == 0",
        "CProtocolProcBase::GetMimeData, New pMime Failed, dwPicCount[%d]",
        "CProtocolProcBase::GetMimeData, NET_HTTPSERVER_GetParamV2 ENUM_HTTP_SERVER_MIME_CONTENT Failed, error[%d]"};
    return ReadParts(request, false, kLog);
}

std::optional<MimeParts> CProtocolProcBase::GetMimeDataCompatible(const CStorageRequest& request,
                                                                  const MimeLogLines& log)
{
    return ReadParts(request, true, log);
}

std::optional<MimeParts> CProtocolProcBase::ReadParts(const CStorageRequest& request, bool bCompatible,
                                                      const MimeLogLines& log)
{
    DWORD dwCount = 0;
    if (!request.GetParam(ENUM_HTTP_SERVER_MIME_COUNT, &dwCount, sizeof dwCount)) {
        LogError(log.pNoCount, CoreBase_GetLastError());
        return std::nullopt;
    }
    if (dwCount == 0) {
        LogError("%s", log.pNoParts);
        return std::nullopt;
    }
    if (dwCount > kMaxParts) {
        Fail(kErrBadData, "CProtocolProcBase::GetMimeData, Too Many Parts, dwPicCount[%u]", dwCount);
        return std::nullopt;
    }

    MimeParts parts;
    try {
        parts.resize(dwCount);
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, log.pNoMemory, dwCount);
        return std::nullopt;
    }
    // The count is only a bound, and a read that fails may have filled some records: each read starts from empty ones,
    // and those that no part filled are dropped.
    const auto read = [&](ENUM_HTTP_SERVER_REQUEST_TYPE enumType) {
        std::fill(parts.begin(), parts.end(), NET_PELLAM_MIME_INFO{});
        return request.GetParam(enumType, parts.data(), parts.size() * sizeof parts.front());
    };
    if ((bCompatible && read(ENUM_HTTP_SERVER_MIME_CONTENT_COMPATIBLE)) || read(ENUM_HTTP_SERVER_MIME_CONTENT)) {
        parts.erase(std::find_if(parts.begin(), parts.end(), [](const auto& part) { return !part.pContent; }),
                    parts.end());
        return parts;
    }
    LogError(log.pNoContent, CoreBase_GetLastError());
    return std::nullopt;
}

CSSListenBase* CProtocolProcBase::GetListen(const CStorageRequest& request)
{
    return GetSSGlobalCtrl()->GetListenMgr()->GetListen(request.ListenHandle());
}

NET_QUARN_SS_STORAGE_INFO& CProtocolProcBase::ResetStorageInfo(BYTE byStorageType)
{
    // Assigning {} would leave the union's bytes beyond its first member unspecified.
    std::memset(&m_struStorageInfo, 0, sizeof m_struStorageInfo);
    m_struStorageInfo.byStorageType = byStorageType;
    return m_struStorageInfo;
}

}  // namespace NETQuarn
