#include "src/Module/ProtocolProc/ProtocolPrcMgr.h"

#include <algorithm>
#include <iterator>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Module/ProtocolProc/ProtocolProcCentral.h"
#include "src/Module/ProtocolProc/ProtocolProcCloud.h"
#include "src/Module/ProtocolProc/ProtocolProcDownload.h"
#include "src/Module/ProtocolProc/ProtocolProcKMS.h"
#include "src/Module/ProtocolProc/ProtocolProcPXB.h"
#include "src/Module/ProtocolProc/ProtocolProcRemove.h"
#include "src/Module/ProtocolProc/ProtocolProcTomcat.h"
#include "src/Module/ProtocolProc/Targets.h"
#include "src/Module/SSListen/SSListenBase.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

template <typename Processor>
BOOL Run(CStorageRequest& request)
{
    return Processor().Proc(request);
}

struct Route {
    BYTE byMethod;
    std::string_view prefix;
    BOOL (*fnRun)(CStorageRequest&);
    bool bUnsafe = false;  // the dialect has no way to say who is asking
};

// The first match wins.
constexpr Route kRoutes[] = {
    {ENUM_HTTP_METHOD_GET, kKmsTokenPath, Run<CProtocolProcKMS>},
    {ENUM_HTTP_METHOD_GET, kCloudPoolListPath, Run<CProtocolProcCloud>},
    {ENUM_HTTP_METHOD_GET, kCloudBestNodePath, Run<CProtocolProcCloud>},
    {ENUM_HTTP_METHOD_GET, kCentralPoolListPath, Run<CProtocolProcCentral>},
    {ENUM_HTTP_METHOD_GET, kCentralBestNodePath, Run<CProtocolProcCentral>},
    {ENUM_HTTP_METHOD_GET, "", Run<CProtocolProcDownload>},
    {ENUM_HTTP_METHOD_POST, kTomcatUploadPath, Run<CProtocolProcTomcat>, true},
    {ENUM_HTTP_METHOD_POST, kPxbUploadPath, Run<CProtocolProcPXB>, true},
    {ENUM_HTTP_METHOD_POST, kKmsUploadPath, Run<CProtocolProcKMS>},
    {ENUM_HTTP_METHOD_POST, kCloudUploadPath, Run<CProtocolProcCloud>},
    {ENUM_HTTP_METHOD_POST, kCentralUploadPath, Run<CProtocolProcCentral>},
    {ENUM_HTTP_METHOD_DELETE, "", Run<CProtocolProcRemove>},
};

}  // namespace

BOOL CProtocolPrcMgr::Proc(CStorageRequest& request)
{
    if (!request.ReadRequestLine()) {
        LogError("CProtocolPrcMgr::Proc, NET_HTTPSERVER_GetParamV2 Failed, ENUM_HTTP_SERVER_GENERAL_REQ");
        return request.Refuse("CProtocolPrcMgr::Proc, NET_HTTPSERVER_GetParamV2 Failed");
    }
    const BYTE byMethod = request.Method();
    if (byMethod != ENUM_HTTP_METHOD_GET && byMethod != ENUM_HTTP_METHOD_POST && byMethod != ENUM_HTTP_METHOD_DELETE) {
        LogError("CProtocolPrcMgr::Proc, Invalid byMethod[%d]", byMethod);
        return FALSE;
    }

    const std::string_view target = request.Target();
    const Route* pRoute = std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& route) {
        return route.byMethod == byMethod && StartsWith(target, route.prefix);
    });
    if (pRoute == std::end(kRoutes)) {
        LogError("CProtocolPrcMgr::Proc, new fail or unkown protocol.");
        return request.Refuse("CProtocolPrcMgr::Proc new fail or unkown protocol.");
    }
    if (pRoute->bUnsafe && !request.Listener().IsNonSafeProtocolAllowed()) {
        LogError("CProtocolPrcMgr::Proc, recv nonsafety protocol in security-mode");
        return request.Refuse("protocol unsafe");
    }
    if (!pRoute->fnRun(request)) {
        LogError("CProtocolPrcMgr::Proc, Proc Failed");
        return FALSE;
    }
    return TRUE;
}

}  // namespace NETQuarn
