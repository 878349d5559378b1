#pragma once

#include <cstddef>
#include <string_view>

#include "quarn/types.h"

namespace Pellam {

constexpr DWORD kHttpStatusOk = 200;
constexpr std::string_view kHttpStatusOkText = "200 OK";
constexpr size_t kMaxHttpStatusTextLen = 35;  // of the longest text

// The code with its reason, such as "200 OK". NULL for a code that a reply cannot have.
const char* GetHttpStatusString(DWORD dwStatus);

// The same text, empty for such a code.
std::string_view HttpStatusText(DWORD dwStatus);

}  // namespace Pellam
