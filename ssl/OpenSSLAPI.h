#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "ssl/OpenSSLTypes.h"

namespace Ostrel {

// What a call-through answers while its entry is missing. Given is the call's extra last argument.
enum class SSLFallback { Nothing, MinusOne, Null, Given };

template <SSLFallback Fallback, typename Signature>
struct SSLCallThrough;

template <SSLFallback Fallback, typename Result, typename... Params>
struct SSLCallThrough<Fallback, Result(Params...)> {
    static Result Call(Result (*fn)(Params...), Params... args)
    {
        if (fn) {
            return fn(args...);
        }
        if constexpr (Fallback == SSLFallback::MinusOne) {
            return static_cast<Result>(-1);
        } else {
            return Result();
        }
    }
};

template <typename Result, typename... Params>
struct SSLCallThrough<SSLFallback::Given, Result(Params...)> {
    using Answer = std::conditional_t<std::is_void_v<Result>, int, Result>;

    static Answer Call(Result (*fn)(Params...), Params... args, Answer fallback)
    {
        if constexpr (!std::is_void_v<Result>) {
            return fn ? fn(args...) : fallback;
        } else {
            if (fn) {
                fn(args...);
            }
            return fallback;
        }
    }
};

// The entry points of the OpenSSL that was loaded at run time; ssl/OpenSSLFunctions.inc lists them. The table is filled
// once, under the SSL library lock, and any thread may read it afterwards. A call-through takes OpenSSL's arguments
// (nullptr, not 0, for a missing pointer) and neither logs nor sets the last error.
class COpenSSLAPI {
public:
    // Looks every entry up and detects the version. Fails only for a missing handle.
    BOOL LoadAPI(void* hSSLCom, void* hEAYCom);

    // For the log only: the list holds names of several series, so no library has them all.
    BOOL IsAllAPILoaded() const;

    // Asks the library. Leaves *pdwVersion alone on failure.
    BOOL GetOpenSSLVersion(DWORD* pdwVersion) const;
    void PrintOpenSSLVersion() const;

    // What LoadAPI detected, or 0.
    DWORD Version() const { return m_dwOpenSSLVeresion; }
    bool IsLegacy() const { return Version() < kOpenSSL111a; }

    // SSL_get_error consults the thread's error queue, so an earlier failure on any connection would pass for this
    // one's. Call this before each handshake step, read and write. Gives the oldest code in the queue, or 0.
    DWORD ClearErrors() const;

    // Switch options on in the way that the loaded series understands.
    void SetOptions(SSL* pSSL, uint64_t options) const;
    void SetOptions(SSL_CTX* pCtx, uint64_t options) const;

    // SM2 with big-endian keys and C1, C3 and C2 apart. The first byte of pPubKey and pC1 is not read. Outputs count
    // only after TRUE. A key pair is the 32-byte private key followed by the 65-byte public key.
    BOOL SSLTrans_SM2CreateKeyPair(BYTE* pOut) const;
    BOOL SSLTrans_SM2Encrypt(const BYTE* pIn, int iInLen, const BYTE* pPubKey, BYTE* pC1, BYTE* pC3, BYTE* pC2) const;
    BOOL SSLTrans_SM2Decrypt(const BYTE* pC1, const BYTE* pC3, const BYTE* pC2, int iC2Len, const BYTE* pPriKey,
                             BYTE* pOut) const;

    DWORD m_dwOpenSSLVeresion = 0;

#define QUARN_SSL_ENTRY(library, symbol, member, need, signature) std::add_pointer_t<signature> member = nullptr;
#define QUARN_SSL_CALL(library, symbol, member, need, callThrough, fallback, signature)                     \
    QUARN_SSL_ENTRY(library, symbol, member, need, signature)                                               \
    template <typename... Args>                                                                             \
    auto callThrough(Args&&... args) const                                                                  \
    {                                                                                                       \
        return SSLCallThrough<SSLFallback::fallback, signature>::Call(member, std::forward<Args>(args)...); \
    }
#include "ssl/OpenSSLFunctions.inc"
};

// The one table of the process. It is empty until the libraries are loaded, which making any session does.
COpenSSLAPI* GetOpenSSLAPI();

inline const COpenSSLAPI& OpenSSL()
{
    return *GetOpenSSLAPI();
}

// Owns an OpenSSL object, given the entry that frees it.
template <typename T>
struct OpenSSLDeleter {
    void (*fnFree)(T*);
    void operator()(T* pObject) const
    {
        if (fnFree) {
            fnFree(pObject);
        }
    }
};
template <typename T>
using OpenSSLPtr = std::unique_ptr<T, OpenSSLDeleter<T>>;

template <typename T>
OpenSSLPtr<T> Own(T* pObject, void (*fnFree)(T*))
{
    return OpenSSLPtr<T>(pObject, {fnFree});
}

}  // namespace Ostrel
