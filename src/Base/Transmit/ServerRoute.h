#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quarn/types.h"
#include "runtime/JoiningThread.h"
#include "runtime/OwnedSocket.h"
#include "runtime/RuntimeMutex.h"
#include "src/Base/Utils/JobPool.h"

namespace Ostrel {

// How the router reaches its owner. No callback runs under a lock of the router.
struct SERVER_ROUTE_MSG {
    // Builds a client's connection over sockOut, which stays the router's. FALSE drops the route.
    BOOL (*fnCreate)(void* pUserData, ZRT_SOCKET sockOut, const ZRT_ADDR_T* pClientAddr);

    // Sends what the connection wrote. Runs on a pool thread; a client's datagrams come one by one and in order.
    BOOL (*fnSend)(void* pUserData, const BYTE* pBuf, DWORD dwLen, const ZRT_ADDR_T* pClientAddr);

    // Says that a datagram has been sent to the client's sockOut. Not called for the one that made the route.
    BOOL (*fnPost)(void* pUserData, const ZRT_ADDR_T* pClientAddr);

    void* pUserData;
};

// "address:port", by which clients are told apart.
std::string ClientKey(const char* pAddress, WORD wPort);
std::string ClientKey(const ZRT_ADDR_T& address);

// Lets the clients of one public UDP socket each have a datagram socket of their own. A route is a pair of non-blocking
// loopback sockets that are connected to each other: the router holds sockIn, and the client's connection uses sockOut.
class CServerRoute {
public:
    // Each takes two descriptors.
    static constexpr size_t kMaxRoutes = 256;

    CServerRoute();
    CServerRoute(const CServerRoute&) = delete;
    CServerRoute& operator=(const CServerRoute&) = delete;
    virtual ~CServerRoute();

    BOOL Start(const SERVER_ROUTE_MSG* pMsg);

    // Closes every route. No callback follows.
    BOOL Stop();

    // Takes a datagram from the public socket. For one thread at a time.
    BOOL ProcessRecvedClientData(const BYTE* pBuf, DWORD dwLen, const ZRT_ADDR_T* pFrom);

    bool HasRoute(const std::string& key) { return FindActiveRoute(key) != nullptr; }

    // The owner has done with sockOut. What it wrote still goes out, and the client's next datagram makes a new route.
    void RetireRoute(const std::string& key);

private:
    struct SERVER_ROUTE_INFO {
        COwnedSocket sockIn;
        COwnedSocket sockOut;
        ZRT_ADDR_T outAddr = {};
        ZRT_ADDR_T clientAddr = {};

        // Guarded by m_tableLock.
        bool bActive = true;
        DWORD dwLastActivity = 0;
        std::deque<std::vector<BYTE>> output;
        bool bSending = false;  // a job is queued or running for the output
    };
    using RoutePtr = std::shared_ptr<SERVER_ROUTE_INFO>;

    struct SEND_JOB {
        CServerRoute* pRouter;
        RoutePtr pRoute;
    };

    RoutePtr FindActiveRoute(const std::string& key);
    RoutePtr MakeRoute(const std::string& key, const ZRT_ADDR_T& clientAddr);
    BOOL OpenRouteSockets(SERVER_ROUTE_INFO& route);
    BOOL BindToLoopback(ZRT_SOCKET socket, ZRT_ADDR_T& bound);
    bool AddRoute(const std::string& key, const RoutePtr& pRoute);

    void WakeSelectThread();
    void SelectThread();
    void SelectOnce(std::vector<BYTE>& buffer);
    std::vector<RoutePtr> RoutesToWatch();
    void CollectOutput(const RoutePtr& pRoute, std::vector<BYTE>& buffer);
    static void SendOutput(SEND_JOB* pJob);

    CRuntimeMutex m_tableLock;
    std::map<std::string, RoutePtr> m_routes;

    // Fixed while the router runs.
    SERVER_ROUTE_MSG m_owner = {};
    COwnedSocket m_wakeSocket;  // a datagram to it makes the select thread look at the table again
    ZRT_ADDR_T m_wakeAddr = {};

    std::atomic<bool> m_bStop{true};
    CJobPool<SEND_JOB> m_pool;
    CJoiningThread m_thread;
};

}  // namespace Ostrel
