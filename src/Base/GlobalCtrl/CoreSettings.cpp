// The operations of the core controller that concern its settings, library paths and log tags.
#include "src/Base/GlobalCtrl/CoreSettings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/File.h"
#include "runtime/Module.h"
#include "runtime/Strings.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {
namespace {

constexpr DWORD kConnectTryTimes = 3;

constexpr char kServerCipherList[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-DSS-AES128-GCM-SHA256:"
    "DHE-DSS-AES256-GCM-SHA384:DH-DSS-AES128-GCM-SHA256:DH-DSS-AES256-GCM-SHA384:DH-RSA-AES128-GCM-SHA256:"
    "DH-RSA-AES256-GCM-SHA384:ECDH-ECDSA-AES128-GCM-SHA256:ECDH-ECDSA-AES256-GCM-SHA384:ECDH-RSA-AES128-GCM-SHA256:"
    "ECDH-RSA-AES256-GCM-SHA384:AES128-GCM-SHA256:AES256-GCM-SHA384";
static_assert(sizeof kServerCipherList == 467 + 1);

template <typename T>
BOOL CopyOut(void* pOut, const T& value)
{
    if (!pOut) {
        return FALSE;
    }
    std::memcpy(pOut, &value, sizeof value);
    return TRUE;
}

bool IsProxyID(int iHandle)
{
    return iHandle >= 0 && iHandle < kMaxProxyNum;
}

// The quality-of-service library is installed beside another module, if the process has that. Empty otherwise.
std::string QosLibraryDirectory()
{
    char szModule[ZRT_MAX_PATH];
    ZRT_HANDLE hModule = ZRT_GetLoadedModule("VAZURUDEZ.dll");
    if (!hModule || ZRT_GetModulePath(hModule, szModule, sizeof szModule) != 0) {
        return {};
    }
    const std::string_view module = szModule;
    return std::string(module.substr(0, module.rfind(ZRT_PATH_SEPARATOR) + 1));
}

}  // namespace

void CCoreGlobalCtrlBase::SetDefaults()
{
    const char* const defaultPaths[kBaseDllCount] = {ZRT_DEFAULT_SSL_LIBRARY, ZRT_DEFAULT_CRYPTO_LIBRARY,
                                                     "libiconv2.dll", ZRT_DEFAULT_ZLIB_LIBRARY, "DQXos.dll"};
    for (DWORD dwDll = 0; dwDll < kBaseDllCount; ++dwDll) {
        SetDllPath(dwDll, defaultPaths[dwDll]);
    }
    m_settings = CORE_SETTINGS{};
    m_localAddresses.Reset();
    RemoveLogTags();
    m_dwSharedError = kErrNone;
}

int CCoreGlobalCtrlBase::GetConnectTimeout(DWORD* pTimeout, DWORD* pTryTimes) const
{
    CopyOut(pTimeout, m_settings.dwConnectTimeout.Get());
    CopyOut(pTryTimes, kConnectTryTimes);
    return 0;
}

BOOL CCoreGlobalCtrlBase::GetNagleMode(DWORD* pMode) const
{
    return CopyOut(pMode, m_settings.dwNagleMode.Get());
}

BOOL CCoreGlobalCtrlBase::GetAsyncIOCfg(ASYNC_IO_CFG* pCfg) const
{
    return CopyOut(pCfg, m_settings.struAsyncIOCfg.Get());
}

BOOL CCoreGlobalCtrlBase::GetProxyByID(int iHandle, PROXY_INFO* pProxy) const
{
    if (!IsProxyID(iHandle)) {
        LogError("CCoreGlobalCtrlBase::GetProxyByID, Invalid iHandle[%d]", iHandle);
        return FALSE;
    }
    return CopyOut(pProxy, m_settings.proxyTable.Get()[iHandle]);
}

BOOL CCoreGlobalCtrlBase::SetProxyByID(int iHandle, const PROXY_INFO& proxy)
{
    if (!IsProxyID(iHandle)) {
        return Fail(kErrParameter);
    }
    const std::lock_guard lock(m_settingsLock);
    PROXY_TABLE table = m_settings.proxyTable.Get();
    table[iHandle] = proxy;
    m_settings.proxyTable = table;
    return TRUE;
}

BOOL CCoreGlobalCtrlBase::GetSDKLocalCfg(DWORD dwType, void* pOut) const
{
    if (!pOut) {
        return Fail(kErrParameter);
    }
    switch (dwType) {
    case kLocalCfgTcpPortRange:
        return CopyOut(pOut, m_settings.struTcpPortRange.Get());
    case kLocalCfgUdpPortRange:
        return CopyOut(pOut, m_settings.struUdpPortRange.Get());
    case kLocalCfgIdleRelease:
        return CopyOut(pOut, IDLE_RELEASE_CFG{0, GetIdleBoostReleaseTime(), GetIdlePoolReleaseTime()});
    case kLocalCfgReserved:
        return CopyOut(pOut, uint64_t{0});
    case kLocalCfgProxyTable:
        return CopyOut(pOut, m_settings.proxyTable.Get());
    case kLocalCfgSsl:
        return CopyOut(pOut, m_settings.struSslCfg.Get());
    case kLocalCfgPortMultiplex:
        return CopyOut(pOut, IsPortMultiplex());
    case kLocalCfgShortTimer:
        return CopyOut(pOut, IsShortTimerAllowed());
    default:
        return Fail(kErrParameter, "CCoreGlobalCtrlBase::GetSDKLocalCfg, Invalid dwType[%d]", dwType);
    }
}

const char* CCoreGlobalCtrlBase::GetSSLCipherList() const
{
    return kServerCipherList;
}

BOOL CCoreGlobalCtrlBase::SetDllPath(DWORD dwDll, const char* pPath)
{
    if (dwDll >= kBaseDllCount || !pPath) {
        LogError("CCoreGlobalCtrlBase::SetDllPath, Invalid Param, dwDll[%d], pPath[0x%X]", dwDll, LogPtr(pPath));
        return FALSE;
    }
    const std::lock_guard lock(m_settingsLock);
    ZRT_Strncpy(m_szDllPaths[dwDll], pPath, kDllPathSize - 1);
    return TRUE;
}

void* CCoreGlobalCtrlBase::LoadDSo(DWORD dwDll)
{
    if (dwDll >= kBaseDllCount) {
        return nullptr;
    }
    std::unique_lock lock(m_settingsLock);
    std::string path = m_szDllPaths[dwDll];
    lock.unlock();
    if (dwDll == BASE_DLL_QOS) {
        path.insert(0, QosLibraryDirectory());
        LogInfo("CCoreGlobalCtrlBase::LoadDSo, enumDllType[%d], cTempPath[%s]", dwDll, path.c_str());
    }

    ZRT_HANDLE hModule = ZRT_LoadDSo(path.c_str());
    if (!hModule) {
        LogError("CCoreGlobalCtrlBase::LoadDSo, ZRT_LoadDSo Failed, dwDll[%d], Path[%s] syserror[%d]", dwDll,
                 path.c_str(), ZRT_GetSystemLastError());
        return nullptr;
    }
    LogDebug("CCoreGlobalCtrlBase::LoadDSo, ZRT_LoadDSo Succ, Path[%s], hHandleRet[%d]", path.c_str(), LogPtr(hModule));
    return hModule;
}

BOOL CCoreGlobalCtrlBase::GetLocalMac(BYTE* pMac, const BYTE* pIPv6, DWORD dwIPv4, BOOL bIPv6)
{
    m_localAddresses.GetLocalMac(pMac, pIPv6, dwIPv4, bIPv6, !IsUseLocalIP());
    return TRUE;
}

BOOL CCoreGlobalCtrlBase::AddLogTag(DWORD dwTag)
{
    if (dwTag == 0 || !m_bLocksCreated) {
        return FALSE;
    }
    const std::lock_guard lock(m_tagLock);
    for (auto& entry : m_logTags) {
        if (entry == 0 || entry == dwTag) {
            entry = dwTag;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CCoreGlobalCtrlBase::ClearLogTag()
{
    if (!m_bLocksCreated) {
        return FALSE;
    }
    RemoveLogTags();
    return TRUE;
}

void CCoreGlobalCtrlBase::RemoveLogTags()
{
    const std::lock_guard lock(m_tagLock);
    std::fill(m_logTags.begin(), m_logTags.end(), 0);
}

BOOL CCoreGlobalCtrlBase::IsLogTagOn(DWORD dwTag) const
{
    for (const auto& entry : m_logTags) {
        const DWORD dwEntry = entry.load(std::memory_order_relaxed);
        if (dwEntry == 0 || dwEntry == dwTag) {
            return dwEntry != 0;
        }
    }
    return FALSE;
}

}  // namespace Ostrel
