/*
 * Gives the crypto tests their byte helpers and a fixture with the shared crypto object. In and
 * Out view a string as raw bytes without copying, so the string must outlive the call that uses
 * the pointer. Sized collects output whose length is reported by the operation. Sm2Encrypt and
 * Sm2Decrypt both go through one private helper, which turns failure into an empty optional.
 */
#pragma once

#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLTransInterface.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/Bytes.h"

namespace Testing {

inline const BYTE* In(const std::string& bytes)
{
    return reinterpret_cast<const BYTE*>(bytes.data());
}

inline BYTE* Out(std::string& bytes)
{
    return reinterpret_cast<BYTE*>(bytes.data());
}

inline int Len(const std::string& bytes)
{
    return static_cast<int>(bytes.size());
}

inline std::string Flipped(std::string bytes, size_t position)
{
    // Changes the lowest bit of one byte in a copy. A position past the end throws.
    bytes.at(position) ^= 1;
    return bytes;
}

// An output whose length the operation reports.
struct Sized {
    std::string room = std::string(2048, '\0');
    DWORD length = 0;

    BYTE* Data() { return Out(room); }
    // Meaningful once an operation has set length; before that it is empty.
    std::string Bytes() const { return room.substr(0, length); }
};

struct KeyPair {
    Sized pub;
    Sized pri;
};

// For the operations that need no connection.
class OneShotFixture : public CoreFixture {
protected:
    // A fatal failure here keeps the test body from running, so tests can use crypto without
    // checking it.
    void SetUp() override { ASSERT_NE(crypto, nullptr); }

    std::optional<std::string> Sm2Encrypt(const std::string& plain, const std::string& key, int room) const
    {
        return Sm2(&Ostrel::CSSLTransInterface::SSLTrans_SM2Encrypt, plain, key, room);
    }
    std::optional<std::string> Sm2Decrypt(const std::string& cipher, const std::string& key, int room) const
    {
        return Sm2(&Ostrel::CSSLTransInterface::SSLTrans_SM2Decrypt, cipher, key, room);
    }

    Ostrel::CSSLTransInterface* const crypto = Ostrel::Interim_GetCryptionIns();

private:
    std::optional<std::string> Sm2(BOOL (Ostrel::CSSLTransInterface::*operation)(Ostrel::SSL_SM2_PARAM*),
                                   const std::string& input, const std::string& key, int room) const
    {
        // The fill makes any write by a failed operation visible.
        std::string output(room, '?');
        Ostrel::SSL_SM2_PARAM param{0, In(input), Len(input), Out(output), room, In(key)};
        if (!(crypto->*operation)(&param)) {
            EXPECT_EQ(output, std::string(room, '?')) << "a failure wrote to the output";
            return std::nullopt;
        }
        // The field goes in as the room available and comes back as the length written.
        return output.substr(0, param.iOutputBufLen);
    }
};

}  // namespace Testing
