#include "src/Base/Transmit/Socks5Stream.h"

#include "src/Base/Transmit/LinkBase.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {

bool CSocks5Stream::Send(std::string_view message)
{
    const int iLen = static_cast<int>(message.size());
    return m_link.SendData(reinterpret_cast<const BYTE*>(message.data()), iLen, 0) == iLen || Fail(kErrSend);
}

std::optional<std::string> CSocks5Stream::Receive(DWORD dwCount, DWORD dwTimeout)
{
    std::string bytes(dwCount, '\0');
    DWORD dwReceived = 0;
    if (!m_link.RecvData(reinterpret_cast<BYTE*>(bytes.data()), dwCount, &dwReceived, dwTimeout, FALSE) ||
        dwReceived != dwCount) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<SOCKS5_ADDRESS> CSocks5Stream::ReceiveAddress(BYTE byCode, DWORD dwLongestName, DWORD dwHeadTimeout)
{
    const std::string headBytes = Receive(4, dwHeadTimeout).value_or("");
    CByteReader head(headBytes);
    if (head.U8() != kSocksVersion || head.U8() != byCode) {
        return std::nullopt;
    }
    head.Skip(1);
    const BYTE byType = head.U8();

    const auto hostSize = ReceiveHostSize(byType, dwLongestName);
    const auto rest = hostSize ? Receive(*hostSize + sizeof(WORD)) : std::nullopt;
    if (!rest) {
        return std::nullopt;
    }
    CByteReader in(*rest);
    return SOCKS5_ADDRESS{byType, std::string(in.Bytes(*hostSize)), in.U16BE()};
}

std::optional<DWORD> CSocks5Stream::ReceiveHostSize(BYTE byType, DWORD dwLongestName)
{
    if (byType == kSocksAddressIPv4) {
        return sizeof(ZRT_ADDR_T::dwIPv4);
    }
    if (byType == kSocksAddressIPv6) {
        return sizeof(ZRT_ADDR_T::byIPv6);
    }
    const auto length = byType == kSocksAddressName ? Receive(1) : std::nullopt;
    if (!length || CByteReader(*length).U8() > dwLongestName) {
        return std::nullopt;
    }
    return CByteReader(*length).U8();
}

}  // namespace Ostrel
