#include "src/Module/Business/StorageBase.h"

#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
#include "src/Base/Utils/Logging.h"
#include "src/Module/SSListen/SSListenMgr.h"

using namespace Ostrel;

namespace NETQuarn {

const CSSListenBase* CStorageBase::GetListen(const char* pLogMissing) const
{
    const CSSListenBase* pListen = GetSSGlobalCtrl()->GetListenMgr()->GetListen(m_iListenHandle);
    if (!pListen) {
        LogError(pLogMissing, LogPtr(this), m_iListenHandle);
    }
    return pListen;
}

BOOL CStorageBase::DoSaveFile(SaveCall& call, NET_QUARN_SS_STORAGE_INFO& info) const
{
    const auto* pListen = GetListen("[0x%X]CStorageBase::DoSaveFile, GetListen Failed, m_iListenHandle[%d]");
    return pListen && pListen->DoSaveFileCallback(call, info);
}

std::optional<FileContent> CStorageBase::DoReadFile(std::string_view name, std::string_view uri,
                                                    NET_QUARN_SS_STORAGE_INFO& info) const
{
    const auto* pListen = GetListen("[0x%X]CStorageBase::DoReadFile, GetListen Failed, m_iListenHandle[%d]");
    return pListen ? pListen->DoReadFileCallback(std::string(name), std::string(uri), info) : std::nullopt;
}

BOOL CStorageBase::DoDeleteFile(std::string_view uri, NET_QUARN_SS_STORAGE_INFO& info) const
{
    const auto* pListen = GetListen("[0x%X]CStorageBase::DoDeleteFile, GetListen Failed, m_iListenHandle[%d]");
    return pListen && pListen->DoDeleteFileCallback(std::string(uri), info);
}

}  // namespace NETQuarn
