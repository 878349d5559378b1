#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "runtime/Sync.h"

namespace Ostrel {

// A socket that several threads use while another may want to close it. The system hands a closed socket's number out
// again at once, so the closer first detaches the socket, which waits until no thread is using it.
class CSharedSocket {
public:
    // Release wakes nobody, so a receiver waits at most this many milliseconds at a time and gives up once IsOpen is
    // false.
    static constexpr DWORD kWaitSlice = 250;

    // Decides how the user is woken. A handshake runs inside OpenSSL, which only notices a real shutdown.
    enum Role { kQuery, kReceive, kSend, kHandshake };

    // Keeps the socket open for a scope. False when there is none, or when it is on its way out.
    class CUse {
    public:
        CUse(CSharedSocket& owner, Role role);
        CUse(const CUse&) = delete;
        CUse& operator=(const CUse&) = delete;
        ~CUse();

        explicit operator bool() const { return m_socket != ZRT_INVALID_SOCKET; }
        ZRT_SOCKET Get() const { return m_socket; }

    private:
        CSharedSocket& m_owner;
        const Role m_role;
        ZRT_SOCKET m_socket = ZRT_INVALID_SOCKET;
    };

    void Attach(ZRT_SOCKET socket);
    bool IsOpen() const { return m_socket != ZRT_INVALID_SOCKET && !m_bInterrupted; }

    // The bare number: for log lines, and while no other thread can close the socket, as during a start.
    ZRT_SOCKET Get() const { return m_socket; }

    // Wakes the users and admits no new ones. A socket without users is not touched.
    void Interrupt();

    // Interrupts, waits for the users, and hands the open socket to one caller; others get ZRT_INVALID_SOCKET. The
    // caller must not be a user itself.
    ZRT_SOCKET Detach();

    // The same for a socket that is to live on: its users are waited for, but nothing is shut down.
    ZRT_SOCKET Release();

private:
    Runtime::CStaticMutex m_mutex;  // guards m_users and the writes to the atomics
    std::condition_variable_any m_unused;
    std::array<int, kHandshake + 1> m_users{};
    int m_nReleasing = 0;  // the threads that wait for the users to leave, whom the last of them wakes
    std::atomic<ZRT_SOCKET> m_socket{ZRT_INVALID_SOCKET};
    std::atomic<bool> m_bInterrupted{false};
};

// Closes a socket after giving the peer a moment to learn of its shutdown.
void ShutDownAndClose(ZRT_SOCKET socket);

// The size that a buffer setting asks for: up to 1023 multiplies the current size, more is the size in bytes.
DWORD WantedBufferSize(DWORD dwValue, int iCurrent);

// Sizes a socket's buffers: 0 keeps a size, up to 1023 multiplies it, more is the size in bytes. The sizes that were
// asked of the system are left in the arguments.
bool ResizeSocketBuffers(ZRT_SOCKET socket, DWORD& dwSend, DWORD& dwRecv);

}  // namespace Ostrel
