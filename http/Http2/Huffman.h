#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Pellam {

// The code of RFC 7541, Appendix B. Nothing for the end-of-string symbol, and for padding that is not up to seven ones.
std::optional<std::string> DecodeHuffman(std::string_view coded);

}  // namespace Pellam
