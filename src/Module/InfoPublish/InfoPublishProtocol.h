#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/qips.h"

// The messages that pass between the server and display devices; docs/protocols/publishing.md describes them. There is
// no framing: a block is what one receive delivered.
namespace NETQuarn {

constexpr DWORD INFO_PUBLISH_PACKAGE_REQUEST = 0xaf259;
constexpr DWORD INFO_PUBLISH_SCREEN_SHOT = 0xaf25c;
constexpr DWORD INFO_PUBLISH_IGNORED = 0xaf25d;

constexpr DWORD kFileTypeEndOfMaterials = 5;
constexpr DWORD kFileTypeEndOfDataFiles = 6;

constexpr DWORD kStatusContinue = 1;
constexpr DWORD kStatusMaterialList = 5;

constexpr size_t kStatusReplyLen = 8;

struct StatusReply {
    DWORD dwContentLen;  // in the resume form: the bytes of the next material that the device holds already
    DWORD dwStatus;
    bool bResumeForm;
};

struct ScreenShotRequest {
    DWORD dwScreenInfo;
    DWORD dwScreenTotalLen;
};

// Each gives nothing for a block that does not have the message's length.
std::optional<DWORD> ParseCommand(std::string_view block);
std::optional<NET_QUARN_PUBLISH_PACKAGE_REQ> ConvertSchedulePublish(std::string_view block);
std::optional<StatusReply> ParseStatusReply(std::string_view block);
std::optional<ScreenShotRequest> ParseScreenShotRequest(std::string_view block);
std::optional<DWORD> ParseUpgradeStatus(std::string_view block);

// How many ids a status reply with this content length announces.
DWORD AnnouncedMaterials(DWORD dwContentLen);

// As many ids as were announced and are there, and no more than a list may have.
std::vector<DWORD> ParseMaterialIds(std::string_view bytes, DWORD dwAnnounced);

std::string PackMaterialTotalLen(uint64_t u64Total);
std::string PackFileHeader(const NET_QUARN_PUBLISH_SINGLE_FILE& file);
std::string PackLength(DWORD dwLen);
std::string PackScreenShotStatus(DWORD dwStatus, bool bLongForm);

}  // namespace NETQuarn
