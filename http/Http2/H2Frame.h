#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/types.h"

// The frames of RFC 7540, for the server and the client alike.
namespace Pellam {

enum ENUM_UTILS_HTTP_FRAME_TYPE : BYTE {
    UTILS_HTTP_FRAME_TYPE_DATA = 0,
    UTILS_HTTP_FRAME_TYPE_HEADERS = 1,
    UTILS_HTTP_FRAME_TYPE_PRIORITY = 2,
    UTILS_HTTP_FRAME_TYPE_RST_STREAM = 3,
    UTILS_HTTP_FRAME_TYPE_SETTINGS = 4,
    UTILS_HTTP_FRAME_TYPE_PUSH_PROMISE = 5,
    UTILS_HTTP_FRAME_TYPE_PING = 6,
    UTILS_HTTP_FRAME_TYPE_GOAWAY = 7,
    UTILS_HTTP_FRAME_TYPE_WINDOW_UPDATE = 8,
    UTILS_HTTP_FRAME_TYPE_CONTINUATION = 9,
};

constexpr BYTE kH2FlagEndStream = 0x01;  // DATA, HEADERS
constexpr BYTE kH2FlagAck = 0x01;        // SETTINGS, PING
constexpr BYTE kH2FlagEndHeaders = 0x04;
constexpr BYTE kH2FlagPadded = 0x08;
constexpr BYTE kH2FlagPriority = 0x20;

// The error codes that are sent or told apart.
constexpr DWORD kH2NoError = 0;
constexpr DWORD kH2RefusedStream = 7;
constexpr DWORD kH2Cancel = 8;
constexpr DWORD kH2ConnectError = 10;

constexpr size_t kH2FrameHeadLen = 9;
constexpr size_t kH2MaxPayloadLen = 16384;

// What a client sends before its first frame.
constexpr std::string_view UTILS_HTTP_VERTWO_SM = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// An ALPN list of "h2" alone.
constexpr BYTE kAlpnH2[] = {2, 'h', '2'};

struct H2_FRAME {
    BYTE byType = 0;
    BYTE byFlags = 0;
    DWORD dwStreamID = 0;           // with its reserved top bit
    std::string_view payload = {};  // not owned

    bool HasFlag(BYTE byFlag) const { return (byFlags & byFlag) != 0; }
    bool CarriesStreamData() const
    {
        return byType == UTILS_HTTP_FRAME_TYPE_DATA || byType == UTILS_HTTP_FRAME_TYPE_HEADERS;
    }
};

// Header and payload, which the caller keeps within kH2MaxPayloadLen.
std::string PackH2Frame(const H2_FRAME& frame);

std::string PackH2GoAwayPayload(DWORD dwLastStreamID, DWORD dwErrorCode);

// The payload of a DATA or HEADERS frame without padding and priority fields. Nothing when those do not fit into it.
std::optional<std::string_view> GetH2FrameContent(const H2_FRAME& frame);

// The answer that a SETTINGS or PING frame is owed, unless it is an answer itself. A PING's shares its payload.
std::optional<H2_FRAME> GetH2Acknowledgement(const H2_FRAME& frame);

}  // namespace Pellam
