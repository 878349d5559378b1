#pragma once

#include "quarn/types.h"

namespace Pellam {

constexpr DWORD kHttpStatusOk = 200;

// The code with its reason, such as "200 OK". NULL for a code that a reply cannot have.
const char* GetHttpStatusString(DWORD dwStatus);

}  // namespace Pellam
