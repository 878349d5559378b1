// What the core controller creates on first use, and the steps of its start and release that belong to higher layers.
// No other file of the core knows those layers.
#include <memory>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/PortPool/PortMultiplexList.h"
#include "src/Base/PortPool/PortPool.h"
#include "src/Base/Transmit/AsyncLink.h"
#include "src/Base/Transmit/KRUDP/KRUDPLinkMgr.h"
#include "src/Base/Transmit/Mqtt/MqttListenMgr.h"
#include "src/Base/Transmit/Mqtt/MqttServerMgr.h"
#include "src/Base/Transmit/Secure/SecureLinkListenMgr.h"
#include "src/Base/Transmit/Secure/SecureServerLinkMgr.h"
#include "src/Base/Transmit/ServerLinkMgr.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/NeverDestroyed.h"
#include "src/Depend/Encrypt/RSAKey.h"
#include "src/Depend/Zlib/ZlibAPI.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLTrans.h"

namespace Ostrel {

namespace {

struct LOCAL_PORTS {
    CTcpPortPool tcpPool;
    CUdpPortPool udpPool;
    CPortMultiplexList TcpPortList;
    CPortMultiplexList UdpPortList;
};

LOCAL_PORTS& LocalPorts()
{
    static CNeverDestroyed<LOCAL_PORTS> s_ports;
    return *s_ports.Get();
}

CPortMultiplexList& PortList(DWORD dwType)
{
    return dwType == 0 ? LocalPorts().TcpPortList : LocalPorts().UdpPortList;
}

}  // namespace

BOOL CCoreGlobalCtrlBase::CreatePortMultiList()
{
    if (!LocalPorts().TcpPortList.CreateLock() || !LocalPorts().UdpPortList.CreateLock()) {
        LogDebug("Create PortMultiplex lock failed");
        return FALSE;
    }
    return TRUE;
}

void CCoreGlobalCtrlBase::DestroyPortMultiList()
{
    LOCAL_PORTS& ports = LocalPorts();
    if (IsPortMultiplex()) {
        if (!ports.TcpPortList.DeleteList()) {
            LogDebug("CCoreGlobalCtrlBase::DestroyPortMultiList, TcpPortList DeleteList Failed");
        } else if (!ports.UdpPortList.DeleteList()) {
            LogDebug("CCoreGlobalCtrlBase::DestroyPortMultiList, UdpPortList DeleteList Failed");
        }
    }
    ports.TcpPortList.DestroyLock();
    ports.UdpPortList.DestroyLock();
    ports.tcpPool.SetRange({});
    ports.udpPool.SetRange({});
}

WORD CCoreGlobalCtrlBase::GetTcpPort(WORD iAf)
{
    LocalPorts().tcpPool.SetRange(m_settings.struTcpPortRange.Get());
    return LocalPorts().tcpPool.GetPort(iAf);
}

WORD CCoreGlobalCtrlBase::GetUdpPort(WORD iAf)
{
    LocalPorts().udpPool.SetRange(m_settings.struUdpPortRange.Get());
    return LocalPorts().udpPool.GetPort(iAf);
}

void CCoreGlobalCtrlBase::ReleaseTcpPort(WORD wPort)
{
    LocalPorts().tcpPool.ReleasePort(wPort);
}

void CCoreGlobalCtrlBase::ReleaseUdpPort(WORD wPort)
{
    LocalPorts().udpPool.ReleasePort(wPort);
}

void CCoreGlobalCtrlBase::ReleasePort(DWORD dwType, WORD wPort)
{
    return dwType == 0 ? ReleaseTcpPort(wPort) : ReleaseUdpPort(wPort);
}

BOOL CCoreGlobalCtrlBase::InsertPortList(DWORD dwType, const PEER_KEY& key, WORD wPort)
{
    return PortList(dwType).InsertNode(wPort, key);
}

BOOL CCoreGlobalCtrlBase::AddPortListAddr(DWORD dwType, const PEER_KEY& key, WORD* pwPort)
{
    return PortList(dwType).GetPort(key, pwPort);
}

BOOL CCoreGlobalCtrlBase::DeletePortList(DWORD dwType, WORD wPort, const PEER_KEY& key, BOOL* pbNodeFreed)
{
    return PortList(dwType).DelAddr(key, wPort, pbNodeFreed);
}

WORD CCoreGlobalCtrlBase::GetPortMultiTotalNum(DWORD dwType)
{
    return PortList(dwType).PortCount();
}

BOOL CCoreGlobalCtrlBase::StartAsyncIO()
{
    return !IsAsyncIO() || CreateProtocolAsyncIO();
}

void CCoreGlobalCtrlBase::StopAsyncIO()
{
    DestroyProtocolAsyncIO();
}

CServerLinkMgr* CCoreGlobalCtrlBase::GetServerLinkMgr()
{
    return m_serverLinkMgr.Get("CCoreGlobalCtrlBase::CreateServerLinkMgr, New CServerLinkMgr Failed", [this] {
        return std::make_unique<CServerLinkMgr>(m_settings.dwServerLinkThreadNum.Get(),
                                                m_settings.dwServerLinkStackSize.Get());
    });
}

CSecureLinkListenMgr* CCoreGlobalCtrlBase::GetSecureLinkServerMgr()
{
    return m_secureListenMgr.GetManager("CCoreGlobalCtrlBase::GetSecureLinkServerMgr, New CSecureLinkListenMgr Failed",
                                        DWORD{kSecureMaxHandles});
}

CSecureServerLinkMgr* CCoreGlobalCtrlBase::GetSecureLinkMgr()
{
    return m_secureLinkMgr.GetManager("CCoreGlobalCtrlBase::GetSecureLinkMgr, New CSecureServerLinkMgr Failed",
                                      DWORD{kSecureMaxHandles});
}

CKRUDPLinkMgr* CCoreGlobalCtrlBase::GetKRUDPLinkMgr()
{
    return m_krudpLinkMgr.GetManager("CCoreGlobalCtrlBase::GetKRUDPLinkMgr, New CKRUDPLinkMgr Failed",
                                     DWORD{kKRUDPMaxHandles});
}

CMqttListenMgr* CCoreGlobalCtrlBase::GetMqttListenMgr()
{
    return m_mqttListenMgr.GetManager("CCoreGlobalCtrlBase::GetMqttListenMgr, New CMqttListenMgr Failed",
                                      CMqttListenMgr::kCapacity);
}

CMqttServerMgr* CCoreGlobalCtrlBase::GetMqttServerMgr()
{
    return m_mqttServerMgr.GetManager("CCoreGlobalCtrlBase::GetMqttServerMgr, New CMqttServerMgr Failed",
                                      CMqttServerMgr::kCapacity);
}

CSSLTrans* CCoreGlobalCtrlBase::GetSSLTransAPI()
{
    return m_sslTrans.Get("CCoreGlobalCtrlBase::GetSSLTransAPI, new SSLTRANSAPI Failed",
                          [] { return std::make_unique<CSSLTrans>(FALSE, FALSE); });
}

// When the libraries cannot be loaded the table stays empty, and its call-throughs give their failure values.
COpenSSLAPI* CCoreGlobalCtrlBase::GetLoadedOpenSSLAPI()
{
    Interim_GetCryptionIns();
    return GetOpenSSLAPI();
}

CRSAKey* CCoreGlobalCtrlBase::GetRSAEncrypt()
{
    return m_rsaKey.Get("CCoreGlobalCtrlBase::GetRSAEncrypt, new CRSAKey Failed", [] {
        auto pKey = std::make_unique<CRSAKey>();
        if (!pKey->Start()) {
            LogError("CCoreGlobalCtrlBase::GetRSAEncrypt, CRSAKey Start Failed");
            pKey.reset();
        }
        return pKey;
    });
}

// A loader whose library was missing stays, and every later call tries again.
CZlibAPI* CCoreGlobalCtrlBase::GetZlibAPI()
{
    CZlibAPI* pZlib = m_zlibAPI.Get("CCoreGlobalCtrlBase::GetZlibAPI, new CZlibAPI Failed", [] {
        auto pLoader = std::make_unique<CZlibAPI>();
        if (!pLoader->LoadZlib()) {
            LogError("CCoreGlobalCtrlBase::GetZlibAPI, LoadZlib Failed");
        }
        return pLoader;
    });
    if (pZlib) {
        pZlib->LoadZlibSilently();
    }
    return pZlib;
}

}  // namespace Ostrel
