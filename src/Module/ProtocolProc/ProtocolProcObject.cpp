#include "src/Module/ProtocolProc/ProtocolProcObject.h"

#include "runtime/Strings.h"
#include "src/Base/SSGlobalCtrl/Generators.h"
#include "src/Base/SSGlobalCtrl/StorageErrors.h"
#include "src/Base/Utils/Logging.h"
#include "src/Module/ProtocolProc/CentralErrors.h"
#include "src/Module/ProtocolProc/CloudErrors.h"
#include "src/Module/ProtocolProc/ProtocolProcCentral.h"
#include "src/Module/ProtocolProc/ProtocolProcCloud.h"
#include "src/Module/ProtocolProc/Targets.h"
#include "src/Module/SSListen/SSListenBase.h"

using namespace Ostrel;

namespace NETQuarn {

std::optional<size_t> CProtocolProcObject::Admit(CStorageRequest& request)
{
    const std::string_view target = request.Target();
    const size_t tokenField = target.find(kTokenField);
    const bool bHasToken = tokenField != std::string_view::npos;
    if (bHasToken && !CheckTargetToken(request, target.substr(tokenField + kTokenField.size()))) {
        return std::nullopt;
    }
    DetectCentral(request);

    if (!request.Listener().IsNonSafeProtocolAllowed() &&
        !(request.Header("Authorization") ? CheckSignature(request) : bHasToken)) {
        request.Refuse(kAuthorizationFail);
        return std::nullopt;
    }
    if (!bHasToken) {
        return target.size();
    }
    return tokenField == 0 ? 0 : tokenField - 1;  // without the separator
}

BOOL CProtocolProcObject::CheckTargetToken(CStorageRequest& request, std::string_view token)
{
    CSSListenBase* pListen = GetListen(request);
    if (!pListen) {
        return request.Refuse(m_texts.pNoListener);
    }
    if (!pListen->CheckToken(token, kTokenLen)) {
        return request.Refuse(m_texts.pBadToken);
    }
    ResetStorageInfo(NET_QUARN_SS_STORAGE_KMS);
    return TRUE;
}

void CProtocolProcObject::DetectCentral(const CStorageRequest& request)
{
    if (request.Header("Storage-Type") == "central storage") {
        m_centralUrl = ParseCentralUrl(request.Target());
    }
    if (m_centralUrl) {
        auto& central = ResetStorageInfo(NET_QUARN_SS_STORAGE_CENTRAL).unionInfo.struCentral;
        central.pFileName = m_centralUrl->fileId.data();
        central.pBeginTime = m_centralUrl->rangeStart.data();
        central.pEndTime = m_centralUrl->rangeEnd.data();
        central.dwSourceDataType = ZRT_Atoi32(m_centralUrl->fileFormat.c_str());
    }
}

bool CProtocolProcObject::CheckSignature(const CStorageRequest& request)
{
    if (m_centralUrl) {
        if (!CProtocolProcCentral().CheckSign(request)) {
            Log(m_texts.pLogBadCentralSignature, request);
            return false;
        }
        return true;
    }
    if (!CProtocolProcCloud().CheckSign(request)) {
        Log(m_texts.pLogBadCloudSignature, request);
        return false;
    }
    ResetStorageInfo(NET_QUARN_SS_STORAGE_CLOUD);
    return true;
}

BOOL CProtocolProcObject::ReplyFailure(CStorageRequest& request, DWORD dwError)
{
    const int iCode = HostErrorCode();
    switch (m_struStorageInfo.byStorageType) {
    case NET_QUARN_SS_STORAGE_CLOUD: {
        const bool bHostsCode = IsCloudErrorCode(iCode);
        Log(bHostsCode ? m_texts.pLogCloudRefusal : m_texts.pLogCloudNotFound, request);
        return ReplyCloudError(request, bHostsCode ? iCode : kCloudNotFound);
    }
    case NET_QUARN_SS_STORAGE_CENTRAL: {
        const bool bHostsCode = IsCentralErrorCode(iCode) && request.Header("Authorization");
        Log(bHostsCode ? m_texts.pLogCentralRefusal : m_texts.pLogCentralNotFound, request);
        return ReplyCentralError(request, bHostsCode ? iCode : kCentralNotFound);
    }
    default:
        return request.Refuse(dwError == kErrNoSuchObject ? "picture inexisted" : m_texts.pFailed);
    }
}

void CProtocolProcObject::Log(const char* pLine, const CStorageRequest& request) const
{
    if (pLine) {
        LogError(pLine, LogPtr(this), request.LoggableTarget().c_str());
    }
}

}  // namespace NETQuarn
