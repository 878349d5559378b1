#pragma once

#include <cstring>
#include <optional>
#include <string_view>

#include "http/HttpText.h"
#include "quarn/types.h"

namespace Pellam {

// The arguments of one NET_HTTPSERVER_SetParamV2 call. Either pointer may be NULL.
struct HTTP_REPLY_PARAM {
    DWORD dwCmdType;
    const void* lpName;
    DWORD dwNameLen;
    const void* lpValue;
    DWORD dwValueLen;

    std::string_view Name() const { return BufferText(lpName, dwNameLen); }
    std::string_view Text() const { return BufferText(lpValue, dwValueLen); }
    std::string_view Bytes() const { return {static_cast<const char*>(lpValue), lpValue ? dwValueLen : 0}; }

    std::optional<DWORD> Number() const
    {
        DWORD dwValue = 0;
        if (Bytes().size() != sizeof(dwValue)) {
            return std::nullopt;
        }
        std::memcpy(&dwValue, lpValue, sizeof(dwValue));
        return dwValue;
    }
};

// The arguments of one NET_HTTPSERVER_GetParamV2 call.
struct HTTP_REQUEST_PARAM {
    DWORD dwCmdType;
    const void* lpName;
    DWORD dwNameLen;
    void* lpValue;
    DWORD dwValueLen;

    std::string_view Name() const { return BufferText(lpName, dwNameLen); }
};

}  // namespace Pellam
