#include "http/Client/ChunkedBody.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "http/HttpText.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kMaxSizeDigits = 8;
constexpr size_t kMaxSizeLineLen = 15;

// Gives the number of hexadecimal digits that the line begins with, or 0 when they do not fit.
size_t ReadSize(std::string_view line, uint32_t& size)
{
    const auto result = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    return result.ec == std::errc() ? result.ptr - line.data() : 0;
}

}  // namespace

bool IsChunkedDataComplete(std::string_view bytes, size_t& walked)
{
    for (;;) {
        std::string_view rest = bytes.substr(walked);
        const size_t lineLen = FindMemory(rest, UTILS_CRLF);
        if (lineLen == kNotFound) {
            return false;
        }
        uint32_t size = 0;
        const bool bSize =
            lineLen > 0 && lineLen <= kMaxSizeDigits && ReadSize(rest.substr(0, lineLen), size) == lineLen;
        rest.remove_prefix(lineLen + UTILS_CRLF.size());
        if (bSize) {
            if (size == 0) {
                return StartsWith(rest, UTILS_CRLF);
            }
            if (size > rest.size()) {
                return false;
            }
            rest.remove_prefix(size);
        }
        walked = bytes.size() - rest.size();
    }
}

bool ParseChunkedData(std::string& bytes)
{
    CByteReader in(bytes);
    for (size_t joined = 0;;) {
        const std::string_view ahead = std::string_view(bytes).substr(in.Position());
        const size_t lineLen = FindMemory(ahead.substr(0, kMaxSizeLineLen + UTILS_CRLF.size()), UTILS_CRLF);
        uint32_t size = 0;
        if (lineLen == kNotFound || ReadSize(in.Bytes(lineLen), size) == 0) {
            return false;
        }
        in.Skip(UTILS_CRLF.size());
        const std::string_view data = in.Bytes(size);
        if (in.Bytes(UTILS_CRLF.size()) != UTILS_CRLF) {
            return false;
        }
        if (size == 0) {
            bytes.resize(joined);
            return true;
        }
        std::memmove(bytes.data() + joined, data.data(), size);
        joined += size;
    }
}

}  // namespace Pellam
