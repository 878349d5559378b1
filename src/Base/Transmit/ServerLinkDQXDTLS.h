#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "quarn/types.h"
#include "src/Base/Transmit/DtlsConnection.h"
#include "src/Base/Transmit/ServerLinkDQX.h"
#include "src/Base/Transmit/ServerRoute.h"
#include "src/Base/Utils/JobPool.h"
#include "ssl/SSLTransInterface.h"

namespace Ostrel {

// A DTLS server on the DQX socket. The receive thread passes datagrams to the router, which gives each client a socket
// of its own; handshakes, reads and callbacks run on the link's pool. A client's records reach the callback one by one
// and in the order of their arrival, with no lock held. The callback must not destroy the link.
class CServerLinkDQXDTLS : public CServerLinkDQX {
public:
    static constexpr size_t kMaxPeers = 128;

    ~CServerLinkDQXDTLS() override;

    BOOL Start(void* pParam) override;
    BOOL Stop() override;

    // One record, of at most 16384 bytes, to a client whose handshake has finished.
    int SendData(const SERVER_LINK_SEND* pSend) override;
    BOOL OpenLink() override;

private:
    // Shared, so that a job or a sender that is late meets a closed connection, never that of the slot's next client.
    struct DTLS_INFO {
        DTLS_INFO(const ZRT_ADDR_T& clientAddr, ZRT_SOCKET socket, OpenSSLPtr<SSL> pSSL, OpenSSLPtr<BIO> pBio);

        const ZRT_ADDR_T address;
        const std::string key;
        const ZRT_SOCKET sockOut;  // open until the route is retired
        const DWORD dwArrival;
        CDtlsConnection connection;
        std::atomic<bool> bEstablished{false};

        // The announced datagrams that no job has answered for. While there are any, exactly one job serves the
        // client; the accept job is the first.
        std::atomic<DWORD> dwUnread{1};
    };
    using PeerPtr = std::shared_ptr<DTLS_INFO>;

    struct INTER_DTLS_LINK_MSG {
        enum Kind { kAccept, kData };

        CServerLinkDQXDTLS* pServer;
        Kind kind;
        PeerPtr pPeer;
    };

    enum class TurnEnd {
        kDrained,
        kTimeUp,  // records may be left
        kOver,    // the connection has ended, or the link stops
    };

    // The router's callbacks.
    static BOOL ServerDTLSCreate(void* pUserData, ZRT_SOCKET sockOut, const ZRT_ADDR_T* pClientAddr);
    static BOOL PostDataToDTLSStatic(void* pUserData, const ZRT_ADDR_T* pClientAddr);
    static BOOL SendServerDTLSDataStatic(void* pUserData, const BYTE* pBuf, DWORD dwLen, const ZRT_ADDR_T* pClientAddr);

    static void DTLSThreadPoolProcess(INTER_DTLS_LINK_MSG* pMsg);
    static int DTLSVerifyCallback(int iPreverified, X509_STORE_CTX* pStore);

    BOOL CreateSSLCTX();
    BOOL DestroySSLCTX();
    BOOL OpenPublicSocket();
    BOOL StartRouter();
    void ReleaseClients();

    void RecvData() override;
    void LogRecvEvent(RecvEvent event, int iResult) override;
    void RouteDatagram(const BYTE* pData, DWORD dwLen, const ZRT_ADDR_T& from);
    BOOL CreateServerDTLSLocal(ZRT_SOCKET sockOut, const ZRT_ADDR_T* pClientAddr);

    bool AcceptClient(const PeerPtr& pPeer);
    CDtlsConnection::RESULT Await(DTLS_INFO& peer, CDtlsConnection::RESULT (CDtlsConnection::*fnStep)(), DWORD dwStart);
    void ServeClient(const PeerPtr& pPeer);
    TurnEnd DeliverRecords(const PeerPtr& pPeer);
    bool PostDataJob(const PeerPtr& pPeer);
    void Retire(const PeerPtr& pPeer, bool bNotify);

    // Gives the client a free slot, if there is one.
    bool GetFreeDtlsInfo(const PeerPtr& pPeer);

    // Finds established clients only.
    PeerPtr GetDtlsInfo(const std::string& key);

    // Fixed while any of the link's threads runs.
    SSLTransPtr m_pSession;
    std::unique_ptr<CServerRoute> m_pServerRoute;

    std::mutex m_csMapLock;  // guards m_peers; no other lock is taken under it
    std::array<PeerPtr, kMaxPeers> m_peers;

    std::atomic<bool> m_bStop{false};
    CJobPool<INTER_DTLS_LINK_MSG> m_pool;
};

}  // namespace Ostrel
