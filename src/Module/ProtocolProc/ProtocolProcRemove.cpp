#include "src/Module/ProtocolProc/ProtocolProcRemove.h"

#include "src/Base/SSGlobalCtrl/StorageErrors.h"
#include "src/Base/Utils/Logging.h"
#include "src/Module/Business/BusinessProc.h"

using namespace Ostrel;

namespace NETQuarn {

const CProtocolProcObject::Texts CProtocolProcRemove::kTexts = {
    "CProtocolProcRemove::Proc GetListen Failed",
    "CProtocolProcRemove::Proc CheckToken Failed",
    "CProtocolProcRemove::Proc RemoveFile Failed",
    "CProtocolProcRemove::Proc, 5 CheckSign Failed",
    "CProtocolProcRemove::Proc, CheckSign Failed",
    "[0x%X]CProtocolProcRemove::Proc, RemoveFile 1 Failed",
    "[0x%X]CProtocolProcRemove::Proc, RemoveFile 2 Failed",
    "[0x%X]CProtocolProcRemove::Proc, NOT Found URL[%s]",
    "[0x%X]CProtocolProcRemove::Proc, NOT Found Central URL[%s]",
};

BOOL CProtocolProcRemove::Proc(CStorageRequest& request)
{
    const std::optional<size_t> uriLen = Admit(request);
    if (!uriLen) {
        return FALSE;
    }
    if (CBusinessProc(request.ListenHandle(), NET_QUARN_SS_URI_PLAIN)
            .RemoveFile(request.Target(), *uriLen, m_struStorageInfo)) {
        return request.Reply(kStatusOk, "delete file success!");
    }

    const DWORD dwError = CoreBase_GetLastError();
    if (dwError == kErrNoSuchObject) {
        LogError("CProtocolProcRemove::Proc, RemoveFile Failed, NET_VELK_DELETE_PIC_INEXISTED");
    } else {
        LogError("CProtocolProcRemove::Proc, RemoveFile Failed, dwError[%d]", dwError);
    }
    return ReplyFailure(request, dwError);
}

}  // namespace NETQuarn
