#include "src/Module/ProtocolProc/ProtocolProcTomcat.h"

#include <new>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Module/Business/BusinessProc.h"
#include "src/Module/SSListen/SSListenBase.h"

using namespace Ostrel;

namespace NETQuarn {

BOOL CProtocolProcTomcat::Proc(CStorageRequest& request)
{
    const std::optional<MimeParts> parts = GetMimeData(request);
    if (!parts) {
        const DWORD dwError = CoreBase_GetLastError();
        LogError("CProtocolProcTomcat::Proc, GetMimeData Failed, error[%d]", dwError);
        return request.Refuse(Format("CProtocolProcTomcat::Proc GetMimeData Failed, error[%d]", dwError));
    }
    std::vector<char> uris;
    try {
        uris.resize(parts->size() * NET_QUARN_SS_URI_LEN);
    } catch (const std::bad_alloc&) {
        Fail(kErrResource);
        return request.LogAndRefuse(
            Format("CProtocolProcTomcat::Proc, new pURLs Failed, dwPicCount[%d]", static_cast<int>(parts->size())));
    }

    const CBusinessProc business(request.ListenHandle(), NET_QUARN_SS_URI_PLAIN);
    NameStorageType(NET_QUARN_SS_STORAGE_TOMCAT);
    char* pUri = uris.data();
    for (const NET_PELLAM_MIME_INFO& part : *parts) {
        const auto uri = business.SaveFile(FieldText(part.szFileName), PartData(part), FALSE, m_struStorageInfo);
        if (!uri) {
            return request.Reply(kStatusOk, "UploadResult: Result=0");
        }
        CopyText(pUri, NET_QUARN_SS_URI_LEN, *uri);
        pUri += NET_QUARN_SS_URI_LEN;
    }

    const CSSListenBase* pListen = GetListen(request);
    if (!pListen) {
        return request.LogAndRefuse("CProtocolProcTomcat::Proc, GetListen Failed");
    }
    pListen->SendUploadUrlMsg(request.Target(), uris);
    return request.Reply(kStatusOk, "UploadResult: Result=1");
}

}  // namespace NETQuarn
