#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The chunked transfer coding, without extensions or trailers.
namespace Pellam {

// Whether the bytes hold the last chunk. Start with walked at 0, and pass it back with the same bytes and more: no
// chunk is then walked twice.
bool IsChunkedDataComplete(std::string_view bytes, size_t& walked);

// Replaces the coded bytes by the chunks' data. False when they are malformed; they are then useless.
bool ParseChunkedData(std::string& bytes);

}  // namespace Pellam
