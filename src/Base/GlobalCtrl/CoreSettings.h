#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <type_traits>

#include "quarn/types.h"

namespace Ostrel {

struct SSL_VERIFY_CERT_INFO;

// Aligned to its size, so that every compiler keeps an atomic one free of locks and of library calls.
struct alignas(4) PORT_RANGE_CFG {
    WORD wStart;
    WORD wEnd;
};

struct IDLE_RELEASE_CFG {
    DWORD dwRes;
    DWORD dwBoostReleaseTime;  // seconds; 0 is off
    DWORD dwPoolReleaseTime;
};

struct ASYNC_IO_CFG {
    DWORD dwSendNum = 2048;
    DWORD dwRecvNum = 2048;
    BYTE byRes[64] = {};
};
static_assert(sizeof(ASYNC_IO_CFG) == 72);

// Non-zero accepts the peer's certificate.
using CERT_VERIFY_CALLBACK = BOOL (*)(int iPreverifyOk, SSL_VERIFY_CERT_INFO* pInfo, void* pUserData);

struct SSL_LOCAL_CFG {
    char szCAPath[256];  // need not be terminated
    CERT_VERIFY_CALLBACK fnCertVerifyCallback;
    void* pUserData;
    BYTE byRes[64];
};
static_assert(sizeof(SSL_LOCAL_CFG) == 336);

// A SOCKS5 proxy.
struct PROXY_INFO {
    char szIP[128];
    WORD wPort;
    BYTE byRes[66];
};
static_assert(sizeof(PROXY_INFO) == 196);

constexpr int kMaxProxyNum = 32;
using PROXY_TABLE = std::array<PROXY_INFO, kMaxProxyNum>;

using USER_LOG_CALLBACK = void (*)(DWORD dwLevel, const char* pFile, DWORD dwLine, const char* pText);

// The types of GetSDKLocalCfg, and what each writes.
constexpr DWORD kLocalCfgTcpPortRange = 0;    // PORT_RANGE_CFG
constexpr DWORD kLocalCfgUdpPortRange = 1;    // PORT_RANGE_CFG
constexpr DWORD kLocalCfgIdleRelease = 2;     // IDLE_RELEASE_CFG
constexpr DWORD kLocalCfgReserved = 13;       // a 64-bit 0
constexpr DWORD kLocalCfgProxyTable = 14;     // PROXY_TABLE
constexpr DWORD kLocalCfgSsl = 20;            // SSL_LOCAL_CFG
constexpr DWORD kLocalCfgPortMultiplex = 21;  // DWORD
constexpr DWORD kLocalCfgShortTimer = 22;     // DWORD

// A value that any thread may read or assign as a whole. Words cost no lock.
template <typename T, bool bWord = sizeof(T) <= sizeof(void*)>
class CSetting {
public:
    CSetting(const T& value = {}) : m_value(value) {}
    CSetting& operator=(const CSetting& other) { return *this = other.Get(); }
    CSetting& operator=(const T& value)
    {
        m_value = value;
        return *this;
    }
    T Get() const { return m_value; }

private:
    std::atomic<T> m_value;
};

template <typename T>
class CSetting<T, false> {
public:
    CSetting& operator=(const CSetting& other) { return *this = other.Get(); }
    CSetting& operator=(const T& value)
    {
        const std::lock_guard lock(m_mutex);
        m_value = value;
        m_dwChanges.fetch_add(1, std::memory_order_release);
        return *this;
    }
    T Get() const
    {
        const std::lock_guard lock(m_mutex);
        return m_value;
    }

    // Counts the assignments, without a lock: a reader that has seen the value may skip reading it again until this
    // moves on.
    DWORD Changes() const { return m_dwChanges.load(std::memory_order_acquire); }

private:
    mutable std::mutex m_mutex;
    T m_value{};
    std::atomic<DWORD> m_dwChanges{0};
};

// The framework-wide settings with their defaults, to which the core's last Fini returns them. No exported call
// changes them. Inside the library, assign: GetCoreGlobalCtrl()->Settings().bPortMultiplex = true.
struct CORE_SETTINGS {
    CSetting<bool> bAsyncIO{true};  // read by the first Init
    CSetting<DWORD> dwConnectTimeout{3500};
    CSetting<DWORD> dwRecvTimeout{5000};
    CSetting<DWORD> dwNagleMode;
    CSetting<bool> bUseLocalIP;
    CSetting<bool> bPortMultiplex;
    CSetting<bool> bTcpPortRange;
    CSetting<bool> bUdpPortRange;
    CSetting<PORT_RANGE_CFG> struTcpPortRange;
    CSetting<PORT_RANGE_CFG> struUdpPortRange;
    CSetting<bool> bShortTimerAllowed;
    CSetting<DWORD> dwIdleBoostReleaseTime{60};  // seconds; 0 is off
    CSetting<DWORD> dwIdlePoolReleaseTime;
    CSetting<DWORD> dwServerLinkThreadNum{128};
    CSetting<DWORD> dwServerLinkStackSize{0x80000};
    CSetting<ASYNC_IO_CFG> struAsyncIOCfg;
    CSetting<SSL_LOCAL_CFG> struSslCfg;
    CSetting<PROXY_TABLE> proxyTable;
    CSetting<USER_LOG_CALLBACK> fnUserLogCallback;
    CSetting<bool> bUserLogCallback;
};

}  // namespace Ostrel
