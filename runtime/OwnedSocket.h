/*
 * Reset is the one place that closes: the destructor and move assignment go through it, while
 * Release gives the socket up unclosed. A moved-from object is therefore empty and closes nothing.
 */
#pragma once

#include <utility>

#include "runtime/Socket.h"

// Owns a socket and closes it, keeping the system error. Not thread-safe.
class COwnedSocket {
public:
    COwnedSocket() = default;
    explicit COwnedSocket(ZRT_SOCKET socket) : m_socket(socket) {}
    COwnedSocket(COwnedSocket&& other) noexcept : m_socket(other.Release()) {}
    COwnedSocket& operator=(COwnedSocket&& other) noexcept
    {
        // Moving an object to itself is harmless: Release empties it first, so Reset finds nothing
        // to close and puts the socket back.
        Reset(other.Release());
        return *this;
    }
    ~COwnedSocket() { Reset(); }

    explicit operator bool() const { return m_socket != ZRT_INVALID_SOCKET; }
    ZRT_SOCKET Get() const { return m_socket; }

    // The caller becomes the owner.
    ZRT_SOCKET Release() { return std::exchange(m_socket, ZRT_INVALID_SOCKET); }

    void Reset(ZRT_SOCKET socket = ZRT_INVALID_SOCKET)
    {
        const ZRT_SOCKET old = std::exchange(m_socket, socket);
        if (old != ZRT_INVALID_SOCKET) {
            const CSystemErrorKeeper keeper;
            ZRT_CloseSocket(old);
        }
    }

private:
    ZRT_SOCKET m_socket = ZRT_INVALID_SOCKET;
};
