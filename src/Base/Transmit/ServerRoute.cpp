#include "src/Base/Transmit/ServerRoute.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "runtime/Clock.h"
#include "src/Base/Transmit/Datagram.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {

namespace {

constexpr int kMaxThreads = 32;
constexpr DWORD kThreadIdleTime = 60000;
constexpr DWORD kSelectTimeout = 1000;
constexpr DWORD kPauseAfterFailure = 10;
constexpr DWORD kRetiredRouteLife = 5000;
constexpr int kMaxDatagram = 32768;

// A route holds this much of a burst in either direction, and so many datagrams for the pool.
constexpr DWORD kSocketBufferSize = 256 * 1024;
constexpr size_t kMaxQueuedOutput = 1024;

// So that one busy connection does not keep the select thread from the others.
constexpr int kMaxReadsPerPass = 64;

COwnedSocket NewDatagramSocket()
{
    COwnedSocket socket(ZRT_CreateSocket(ZRT_AF_INET, ZRT_SOCK_DGRAM, 0));
    if (socket) {
        ZRT_SetNonBlock(socket.Get(), TRUE);
        ZRT_SetUdpConnReset(socket.Get(), FALSE);
        ZRT_SetBuffSize(socket.Get(), 0, kSocketBufferSize);
    }
    return socket;
}

// From then on the socket takes datagrams from this address only. It never waits.
bool ConnectTo(const COwnedSocket& socket, const ZRT_ADDR_T& address)
{
    return ZRT_ConnectWithTimeOut(socket.Get(), &address, ZRT_INFINITE) == 0;
}

}  // namespace

std::string ClientKey(const char* pAddress, WORD wPort)
{
    return Format("%s:%d", pAddress, wPort);
}

std::string ClientKey(const ZRT_ADDR_T& address)
{
    char szAddress[ZRT_ADDR_STRING_LEN] = {};
    ZRT_GetAddrStringEx(&address, szAddress, sizeof(szAddress));
    return ClientKey(szAddress, ZRT_GetAddrPort(&address));
}

CServerRoute::CServerRoute()
{
    if (!m_tableLock.IsValid()) {
        Fail(kErrParameter, "CServerRoute::CServerRoute, ZRT_MutexCreate Failed, syserror[%d]",
             ZRT_GetSystemLastError());
    }
}

CServerRoute::~CServerRoute()
{
    Stop();
}

BOOL CServerRoute::Start(const SERVER_ROUTE_MSG* pMsg)
{
    if (!m_tableLock.IsValid()) {
        LogError("[0x%X]CServerRoute::Start, m_bInitLock is False", LogPtr(this));
        return FALSE;
    }
    if (!pMsg) {
        LogError("[0x%X]CServerRoute::Start, pMsg == NULL", LogPtr(this));
        return FALSE;
    }
    m_owner = *pMsg;
    m_wakeSocket = NewDatagramSocket();
    if (!m_wakeSocket || !BindToLoopback(m_wakeSocket.Get(), m_wakeAddr)) {
        return Fail(kErrCreateSocket, "[0x%X]CServerRoute::Start, Create m_wakeSocket Failed, syserror[%d]",
                    LogPtr(this), ZRT_GetSystemLastError());
    }
    if (!m_pool.Create(kMaxThreads, kThreadIdleTime, SendOutput)) {
        return Fail(kErrResource, "[0x%X]CServerRoute::Start, ZRT_ThreadPoolFlex_Create Failed, syserror[%d]",
                    LogPtr(this), ZRT_GetSystemLastError());
    }
    m_bStop = false;
    return m_thread.Start([this] { SelectThread(); }) ||
           Fail(kErrResource, "[0x%X]CServerRoute::Start, ZRT_Thread_Create Failed", LogPtr(this));
}

BOOL CServerRoute::Stop()
{
    if (!m_tableLock.IsValid()) {
        LogError("[0x%X]CServerRoute::Stop, m_bInitLock is False", LogPtr(this));
        return FALSE;
    }
    m_bStop = true;
    WakeSelectThread();
    m_thread.Join();
    m_pool.Destroy();
    m_wakeSocket.Reset();

    const std::lock_guard lock(m_tableLock);
    const int nCount = static_cast<int>(m_routes.size());
    m_routes.clear();
    LogDebug("[0x%X]CServerRoute::Stop, Finish, nCount[%d]", LogPtr(this), nCount);
    return TRUE;
}

BOOL CServerRoute::ProcessRecvedClientData(const BYTE* pBuf, DWORD dwLen, const ZRT_ADDR_T* pFrom)
{
    const std::string key = ClientKey(*pFrom);
    const auto forward = [&](const SERVER_ROUTE_INFO& route) {
        return SendDatagram(route.sockIn.Get(), pBuf, static_cast<int>(dwLen), route.outAddr);
    };

    if (const RoutePtr pRoute = FindActiveRoute(key)) {
        if (forward(*pRoute) < 0) {
            return Fail(
                kErrSend,
                "[0x%X]CServerRoute::ProcessRecvedClientData, ZRT_SendTo Failed, sockIn[%d], syserror[%d], Addr[%s]",
                LogPtr(this), pRoute->sockIn.Get(), ZRT_GetSystemLastError(), key.c_str());
        }
        if (m_owner.fnPost && !m_owner.fnPost(m_owner.pUserData, pFrom)) {
            LogError("[0x%X]CServerRoute::ProcessRecvedClientData, m_fnPostDTLSServerDataCb Failed, Addr[%s]",
                     LogPtr(this), key.c_str());
        }
        return TRUE;
    }

    const RoutePtr pRoute = MakeRoute(key, *pFrom);
    if (!pRoute) {
        LogError("[0x%X]CServerRoute::ProcessRecvedClientData, MakeRoute Failed, Addr[%s]", LogPtr(this), key.c_str());
        return FALSE;
    }
    LogDebug("[0x%X]CServerRoute::ProcessRecvedClientData, MakeRoute SUCC, Addr[%s]", LogPtr(this), key.c_str());
    const int iSent = forward(*pRoute);
    if (iSent < 0) {
        return Fail(kErrSend, "[0x%X]CServerRoute::ProcessRecvedClientData, ZRT_SendTo Failed, syserror[%d], Addr[%s]",
                    LogPtr(this), ZRT_GetSystemLastError(), key.c_str());
    }
    LogDebug("[0x%X]CServerRoute::ProcessRecvedClientData, ZRT_SendTo Succ, strKeyAddr[%s], iSendLength[%d]",
             LogPtr(this), key.c_str(), iSent);
    return TRUE;
}

void CServerRoute::RetireRoute(const std::string& key)
{
    const std::lock_guard lock(m_tableLock);
    if (const RoutePtr pRoute = FindActiveRoute(key)) {
        pRoute->bActive = false;
        pRoute->dwLastActivity = ZRT_GetTimeTick();
    }
}

CServerRoute::RoutePtr CServerRoute::FindActiveRoute(const std::string& key)
{
    const std::lock_guard lock(m_tableLock);
    const auto entry = m_routes.find(key);
    return entry != m_routes.end() && entry->second->bActive ? entry->second : nullptr;
}

CServerRoute::RoutePtr CServerRoute::MakeRoute(const std::string& key, const ZRT_ADDR_T& clientAddr)
{
    const auto pRoute = std::make_shared<SERVER_ROUTE_INFO>();
    pRoute->clientAddr = clientAddr;
    if (!m_owner.fnCreate || !OpenRouteSockets(*pRoute) || !AddRoute(key, pRoute)) {
        return nullptr;
    }
    const BOOL bCreated = m_owner.fnCreate(m_owner.pUserData, pRoute->sockOut.Get(), &clientAddr);
    if (bCreated) {
        LogDebug("[0x%X]CServerRoute::MakeRoute, SUCC, sockIn[%d], sockOut[%d], Addr[%s]", LogPtr(this),
                 pRoute->sockIn.Get(), pRoute->sockOut.Get(), key.c_str());
    } else {
        const std::lock_guard lock(m_tableLock);
        m_routes.erase(key);
    }
    WakeSelectThread();
    return bCreated ? pRoute : nullptr;
}

BOOL CServerRoute::OpenRouteSockets(SERVER_ROUTE_INFO& route)
{
    route.sockIn = NewDatagramSocket();
    if (!route.sockIn) {
        return Fail(kErrCreateSocket, "[0x%X]CServerRoute::MakeRoute, ZRT_CreateSocket routeIn Failed, syserror[%d]",
                    LogPtr(this), ZRT_GetSystemLastError());
    }
    route.sockOut = NewDatagramSocket();
    if (!route.sockOut) {
        return Fail(kErrCreateSocket, "[0x%X]CServerRoute::MakeRoute, ZRT_CreateSocket routeOut Failed, syserror[%d]",
                    LogPtr(this), ZRT_GetSystemLastError());
    }
    ZRT_ADDR_T inAddr = {};
    if (!BindToLoopback(route.sockIn.Get(), inAddr) || !BindToLoopback(route.sockOut.Get(), route.outAddr)) {
        return FALSE;
    }
    if (!ConnectTo(route.sockIn, route.outAddr) || !ConnectTo(route.sockOut, inAddr)) {
        return Fail(kErrConnect, "[0x%X]CServerRoute::MakeRoute, ZRT_ConnectWithTimeOut Failed, syserror[%d]",
                    LogPtr(this), ZRT_GetSystemLastError());
    }
    return TRUE;
}

BOOL CServerRoute::BindToLoopback(ZRT_SOCKET socket, ZRT_ADDR_T& bound)
{
    if (ZRT_MakeAddrByString(ZRT_AF_INET, "127.0.0.1", 0, &bound) != 0) {
        return Fail(kErrParameter, "CServerRoute::MakeRoute, ZRT_MakeAddrByString Failed, syserror[%d]",
                    ZRT_GetSystemLastError());
    }
    if (ZRT_Bind(socket, &bound) != 0) {
        return Fail(kErrBind, "[0x%X]CServerRoute::MakeRoute, ZRT_Bind Failed, syserror[%d]", LogPtr(this),
                    ZRT_GetSystemLastError());
    }
    if (ZRT_GetAddrBySockFd(socket, &bound, nullptr) != 0) {
        return Fail(kErrResource, "[0x%X]CServerRoute::MakeRoute, ZRT_GetAddrBySockFd Failed, syserror[%d]",
                    LogPtr(this), ZRT_GetSystemLastError());
    }
    return TRUE;
}

// A retired route gives way: the client's own, or the oldest when the table is full.
bool CServerRoute::AddRoute(const std::string& key, const RoutePtr& pRoute)
{
    const std::lock_guard lock(m_tableLock);
    if (m_routes.size() >= kMaxRoutes && m_routes.count(key) == 0) {
        const auto rank = [dwNow = ZRT_GetTimeTick()](const auto& entry) {
            return std::pair(!entry.second->bActive, dwNow - entry.second->dwLastActivity);
        };
        const auto oldest = std::max_element(m_routes.begin(), m_routes.end(),
                                             [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
        if (oldest->second->bActive) {
            return Fail(kErrTableFull);
        }
        m_routes.erase(oldest);
    }
    m_routes[key] = pRoute;
    return true;
}

void CServerRoute::WakeSelectThread()
{
    if (m_wakeSocket) {
        ZRT_SendTo(m_wakeSocket.Get(), "", 1, &m_wakeAddr);
    }
}

void CServerRoute::SelectThread()
{
    std::vector<BYTE> buffer;
    while (!m_bStop) {
        try {
            buffer.resize(kMaxDatagram);
            SelectOnce(buffer);
        } catch (const std::bad_alloc&) {
            ZRT_Sleep(kPauseAfterFailure);
        }
    }
}

void CServerRoute::SelectOnce(std::vector<BYTE>& buffer)
{
    // Holding the routes keeps their sockets open during the wait.
    const std::vector<RoutePtr> routes = RoutesToWatch();
    std::vector<ZRT_POLL_T> entries;
    entries.reserve(routes.size() + 1);
    for (const RoutePtr& pRoute : routes) {
        entries.push_back({pRoute->sockIn.Get(), ZRT_POLL_READ});
    }
    entries.push_back({m_wakeSocket.Get(), ZRT_POLL_READ});

    if (ZRT_Poll(entries.data(), static_cast<uint32_t>(entries.size()), kSelectTimeout) < 0) {
        return ZRT_Sleep(kPauseAfterFailure);
    }
    if (entries.back().wReady) {
        ZRT_Recv(m_wakeSocket.Get(), buffer.data(), kMaxDatagram);
    }
    for (size_t i = 0; i < routes.size() && !m_bStop; ++i) {
        if (entries[i].wReady) {
            CollectOutput(routes[i], buffer);
        }
    }
}

std::vector<CServerRoute::RoutePtr> CServerRoute::RoutesToWatch()
{
    const std::lock_guard lock(m_tableLock);
    const DWORD dwNow = ZRT_GetTimeTick();
    std::vector<RoutePtr> routes;
    routes.reserve(m_routes.size());
    for (auto entry = m_routes.begin(); entry != m_routes.end();) {
        if (!entry->second->bActive && dwNow - entry->second->dwLastActivity > kRetiredRouteLife) {
            entry = m_routes.erase(entry);
        } else {
            routes.push_back((entry++)->second);
        }
    }
    return routes;
}

void CServerRoute::CollectOutput(const RoutePtr& pRoute, std::vector<BYTE>& buffer)
{
    for (int i = 0; i < kMaxReadsPerPass; ++i) {
        const int iLen = ZRT_Recv(pRoute->sockIn.Get(), buffer.data(), kMaxDatagram);
        if (iLen < 1) {
            break;
        }
        const std::lock_guard lock(m_tableLock);
        if (pRoute->output.size() < kMaxQueuedOutput) {
            pRoute->output.emplace_back(buffer.begin(), buffer.begin() + iLen);
        }
    }

    std::unique_lock lock(m_tableLock);
    if (std::exchange(pRoute->bSending, true)) {
        return;
    }
    lock.unlock();
    CScopeExit drop([&] {
        lock.lock();
        pRoute->output.clear();
        pRoute->bSending = false;
    });
    if (m_pool.Post({this, pRoute})) {
        drop.Dismiss();
    }
}

// One job at a time serves a route. A job for each datagram would let them overtake one another.
void CServerRoute::SendOutput(SEND_JOB* pJob)
{
    CServerRoute& router = *pJob->pRouter;
    SERVER_ROUTE_INFO& route = *pJob->pRoute;
    std::unique_lock lock(router.m_tableLock);
    while (!route.output.empty()) {
        const std::vector<BYTE> datagram = std::move(route.output.front());
        route.output.pop_front();
        lock.unlock();
        if (router.m_owner.fnSend) {
            router.m_owner.fnSend(router.m_owner.pUserData, datagram.data(), static_cast<DWORD>(datagram.size()),
                                  &route.clientAddr);
        }
        lock.lock();
    }
    route.bSending = false;
}

}  // namespace Ostrel
