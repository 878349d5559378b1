#include "src/Module/ProtocolProc/CentralUrl.h"

#include <map>
#include <vector>

namespace NETQuarn {
namespace {

constexpr size_t kMaxSplits = 64;
constexpr size_t npos = std::string_view::npos;

std::vector<std::string_view> SplitString(std::string_view text, std::string_view delimiters)
{
    std::vector<std::string_view> pieces;
    for (size_t end; pieces.size() < kMaxSplits && (end = text.find_first_of(delimiters)) != npos;) {
        pieces.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    pieces.push_back(text);
    return pieces;
}

}  // namespace

std::optional<CentralUrl> ParseCentralUrl(std::string_view target)
{
    std::map<std::string_view, std::string_view> fields;
    for (const std::string_view piece : SplitString(target, "?&")) {
        if (!piece.empty()) {
            const size_t equals = piece.find('=');
            fields.emplace(piece.substr(0, equals), equals == npos ? "" : piece.substr(equals + 1));
        }
    }

    // The path is the field that sorts first, since '/' comes before letters and digits.
    CentralUrl url;
    const std::string_view path = fields.empty() ? "" : fields.begin()->first;
    const size_t slash = path.find('/');
    url.fileId = slash == npos ? fields[""] : path.substr(slash + 1);
    url.fileFormat = fields["fileformat"];

    if (const auto range = fields.find("range"); range != fields.end()) {
        const size_t dash = range->second.find('-');
        if (dash == npos) {
            return std::nullopt;
        }
        url.rangeStart = range->second.substr(0, dash);
        url.rangeEnd = range->second.substr(dash + 1);
    }
    return url;
}

}  // namespace NETQuarn
