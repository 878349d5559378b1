#include "src/Module/ProtocolProc/ProtocolProcDownload.h"

#include "src/Base/Utils/Text.h"
#include "src/Module/Business/BusinessProc.h"

using namespace Ostrel;

namespace NETQuarn {

const CProtocolProcObject::Texts CProtocolProcDownload::kTexts = {
    "CProtocolProcDownload::Proc GetHttpListen Failed",
    "CProtocolProcDownload::Proc CheckToken Failed",
    "CProtocolProcDownload::Proc GetFile Failed",
    "[0x%X]CProtocolProcDownload::Proc, 5 CheckSign Failed",
    "[0x%X]CProtocolProcDownload::Proc, CheckSign Failed",
    nullptr,
    nullptr,
    "[0x%X]CProtocolProcDownload::Proc, NOT Found URL[%s]",
    "[0x%X]CProtocolProcDownload::Proc, NOT Found Central URL[%s]",
};

BOOL CProtocolProcDownload::Proc(CStorageRequest& request)
{
    const std::optional<size_t> uriLen = Admit(request);
    if (!uriLen) {
        return FALSE;
    }
    auto content = CBusinessProc(request.ListenHandle(), NET_QUARN_SS_URI_PLAIN)
                       .GetFile(request.Target(), *uriLen, m_struStorageInfo);
    if (!content) {
        return ReplyFailure(request, CoreBase_GetLastError());
    }
    return request.Reply(kStatusOk, std::move(content->pData), content->dwLen) &&
           request.SetReplyHeader("Content-Type", "image/jpeg; charset=utf-8");
}

}  // namespace NETQuarn
