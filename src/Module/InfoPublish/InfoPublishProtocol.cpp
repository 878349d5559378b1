#include "src/Module/InfoPublish/InfoPublishProtocol.h"

#include <algorithm>

#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/ByteWriter.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kHeadLen = 32;
constexpr size_t kCommandOffset = 12;
constexpr size_t kUpgradeStatusOffset = 8;
constexpr size_t kPackageRequestLen = 96;
constexpr size_t kScreenShotRequestLen = 56;
constexpr size_t kResumeReplyLen = 32;
constexpr size_t kMaxMaterialIds = 255;

std::optional<DWORD> WordAt(std::string_view block, size_t offset)
{
    CByteReader in(block);
    in.Skip(offset);
    const DWORD dwWord = in.U32BE();
    return in.Ok() ? std::optional(dwWord) : std::nullopt;
}

}  // namespace

std::optional<DWORD> ParseCommand(std::string_view block)
{
    return WordAt(block, kCommandOffset);
}

std::optional<NET_QUARN_PUBLISH_PACKAGE_REQ> ConvertSchedulePublish(std::string_view block)
{
    if (block.size() != kPackageRequestLen) {
        return std::nullopt;
    }
    CByteReader in(block.substr(kHeadLen));
    NET_QUARN_PUBLISH_PACKAGE_REQ request = {};
    request.dwPublishType = in.U32BE();
    request.dwParam1 = in.U32BE();
    request.dwParam2 = in.U32BE();
    in.CopyTo(request.byParam3, sizeof request.byParam3);
    request.dwParam4 = in.U32BE();
    return request;
}

std::optional<StatusReply> ParseStatusReply(std::string_view block)
{
    if (block.size() < kStatusReplyLen) {
        return std::nullopt;
    }
    CByteReader in(block);
    return StatusReply{in.U32BE(), in.U32BE(), block.size() == kResumeReplyLen && in.U32BE() == 0};
}

std::optional<ScreenShotRequest> ParseScreenShotRequest(std::string_view block)
{
    if (block.size() != kScreenShotRequestLen) {
        return std::nullopt;
    }
    CByteReader in(block.substr(kHeadLen));
    return ScreenShotRequest{in.U32BE(), in.U32BE()};
}

std::optional<DWORD> ParseUpgradeStatus(std::string_view block)
{
    return WordAt(block, kUpgradeStatusOffset);
}

DWORD AnnouncedMaterials(DWORD dwContentLen)
{
    return dwContentLen < kStatusReplyLen ? 0 : (dwContentLen - kStatusReplyLen) / sizeof(DWORD);
}

std::vector<DWORD> ParseMaterialIds(std::string_view bytes, DWORD dwAnnounced)
{
    std::vector<DWORD> ids(std::min<size_t>({dwAnnounced, bytes.size() / sizeof(DWORD), kMaxMaterialIds}));
    CByteReader in(bytes);
    for (DWORD& dwId : ids) {
        dwId = in.U32BE();
    }
    return ids;
}

std::string PackMaterialTotalLen(uint64_t u64Total)
{
    return CByteWriter().U32BE(24).U32BE(0).U32BE(1).U32BE(0).U64BE(u64Total).Take();
}

std::string PackFileHeader(const NET_QUARN_PUBLISH_SINGLE_FILE& file)
{
    CByteWriter out;
    out.U32BE(file.dwFileType).U32BE(file.dwId).U32BE(file.dwParam1).U32BE(file.dwParam2).U32BE(file.dwFileLen);
    return out.Zeros(kHeadLen - out.Size()).Take();
}

std::string PackLength(DWORD dwLen)
{
    return CByteWriter().U32BE(dwLen).Take();
}

// The devices expect this mixture of byte orders.
std::string PackScreenShotStatus(DWORD dwStatus, bool bLongForm)
{
    CByteWriter out;
    return (bLongForm ? out.U32LE(16).U32BE(0).U32BE(dwStatus).U32BE(0) : out.U32LE(dwStatus)).Take();
}

}  // namespace NETQuarn
