#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "src/Base/Transmit/LinkInterface.h"

namespace Pellam {

// Appends what one read gives: at most that many bytes, and nothing after the time-out. Fails with the link's error.
BOOL AppendFromLink(Ostrel::CLinkBase* pLink, std::string& bytes, size_t most, DWORD dwTimeOut);

// The number behind the first space of a reply's head, or 0.
DWORD ReadStatusCode(std::string_view head);

}  // namespace Pellam
