#include "src/Module/ProtocolProc/ProtocolProcPXB.h"

#include "http/HttpText.h"
#include "src/Module/Business/BusinessProc.h"

namespace NETQuarn {
namespace {

constexpr size_t kMaxFileNameLen = 255;

}  // namespace

BOOL CProtocolProcPXB::Proc(CStorageRequest& request)
{
    const std::string_view body = request.Body();
    const size_t lineLen = Pellam::FindSubString(body, Pellam::UTILS_CRLF);
    if (lineLen == Pellam::kNotFound) {
        return request.LogAndRefuse("CProtocolProcPXB::Proc read file content Failed");
    }
    const auto fileName = GetUrlParam(body.substr(0, lineLen), "filename=", "&", kMaxFileNameLen);
    if (!fileName) {
        return request.LogAndRefuse("CProtocolProcPXB::Proc get filename Failed");
    }

    const std::string_view data = body.substr(lineLen + Pellam::UTILS_CRLF.size());
    const auto uri = CBusinessProc(request.ListenHandle(), NET_QUARN_SS_URI_PLAIN)
                         .SaveFile(*fileName, data, FALSE, NameStorageType(NET_QUARN_SS_STORAGE_PXB));
    return request.Reply(kStatusOk, uri ? std::string_view(*uri) : "fail");
}

}  // namespace NETQuarn
