#include "src/Base/Transmit/SharedSocket.h"

#include <algorithm>
#include <climits>

#include "runtime/Thread.h"

namespace Ostrel {

namespace {

constexpr DWORD kLeastSizeInBytes = 1024;
constexpr DWORD kShutDownPause = 5;

}  // namespace

CSharedSocket::CUse::CUse(CSharedSocket& owner, Role role) : m_owner(owner), m_role(role)
{
    const std::lock_guard lock(owner.m_mutex);
    if (owner.IsOpen()) {
        m_socket = owner.m_socket;
        ++owner.m_users[role];
    }
}

CSharedSocket::CUse::~CUse()
{
    if (m_socket == ZRT_INVALID_SOCKET) {
        return;
    }
    const CSystemErrorKeeper keeper;
    const std::lock_guard lock(m_owner.m_mutex);
    --m_owner.m_users[m_role];
    if (m_owner.m_nReleasing > 0) {
        m_owner.m_unused.notify_all();
    }
}

void CSharedSocket::Attach(ZRT_SOCKET socket)
{
    const std::lock_guard lock(m_mutex);
    m_socket = socket;
    m_bInterrupted = false;
}

void CSharedSocket::Interrupt()
{
    const std::lock_guard lock(m_mutex);
    if (m_bInterrupted.exchange(true)) {
        return;
    }
    if (m_users[kHandshake] > 0) {
        ZRT_ShutDown(m_socket, ZRT_SHUT_RDWR);
    }
    if (m_users[kSend] > 0) {
        ZRT_ShutDown(m_socket, ZRT_SHUT_WR);
    }
    if (m_users[kReceive] > 0) {
        ZRT_WakeSocket(m_socket);
    }
}

ZRT_SOCKET CSharedSocket::Detach()
{
    Interrupt();
    return Release();
}

ZRT_SOCKET CSharedSocket::Release()
{
    std::unique_lock lock(m_mutex);
    m_bInterrupted = true;
    ++m_nReleasing;
    m_unused.wait(lock, [this] { return m_users == decltype(m_users){}; });
    --m_nReleasing;
    return m_socket.exchange(ZRT_INVALID_SOCKET);
}

void ShutDownAndClose(ZRT_SOCKET socket)
{
    ZRT_ShutDown(socket, ZRT_SHUT_RDWR);
    ZRT_Sleep(kShutDownPause);
    ZRT_CloseSocket(socket);
}

DWORD WantedBufferSize(DWORD dwValue, int iCurrent)
{
    const uint64_t size = dwValue < kLeastSizeInBytes ? uint64_t{dwValue} * static_cast<DWORD>(iCurrent) : dwValue;
    return static_cast<DWORD>(std::min<uint64_t>(size, INT_MAX));
}

bool ResizeSocketBuffers(ZRT_SOCKET socket, DWORD& dwSend, DWORD& dwRecv)
{
    // Setting even the present size would switch the system's own tuning off.
    if (dwSend == 0 && dwRecv == 0) {
        return true;
    }
    int iSend = 0;
    int iRecv = 0;
    ZRT_GetBuffSize(socket, &iSend, &iRecv);
    dwSend = WantedBufferSize(dwSend, iSend);
    dwRecv = WantedBufferSize(dwRecv, iRecv);
    return ZRT_SetBuffSize(socket, dwSend, dwRecv) == 0;
}

}  // namespace Ostrel
