#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace NETQuarn {

// The target of a central-storage download or delete: "/<file id>?range=<start>-<end>&fileformat=<number>". What it
// lacks is empty.
struct CentralUrl {
    std::string fileId;
    std::string rangeStart;
    std::string rangeEnd;
    std::string fileFormat;
};

// Nothing when there is a range without its '-'. Of two fields of one name the first counts.
std::optional<CentralUrl> ParseCentralUrl(std::string_view target);

}  // namespace NETQuarn
