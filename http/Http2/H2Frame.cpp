#include "http/Http2/H2Frame.h"

#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/ByteWriter.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kPriorityFieldsLen = 5;

}  // namespace

std::string PackH2Frame(const H2_FRAME& frame)
{
    CByteWriter out(kH2FrameHeadLen + frame.payload.size());
    out.U24BE(static_cast<DWORD>(frame.payload.size())).U8(frame.byType).U8(frame.byFlags).U32BE(frame.dwStreamID);
    return out.Bytes(frame.payload).Take();
}

std::string PackH2GoAwayPayload(DWORD dwLastStreamID, DWORD dwErrorCode)
{
    return CByteWriter().U32BE(dwLastStreamID).U32BE(dwErrorCode).Take();
}

std::optional<std::string_view> GetH2FrameContent(const H2_FRAME& frame)
{
    CByteReader in(frame.payload);
    const size_t padLen = frame.HasFlag(kH2FlagPadded) ? in.U8() : 0;
    if (frame.byType == UTILS_HTTP_FRAME_TYPE_HEADERS && frame.HasFlag(kH2FlagPriority)) {
        in.Skip(kPriorityFieldsLen);
    }
    if (!in.Ok() || padLen > in.Left()) {
        return std::nullopt;
    }
    return in.Bytes(in.Left() - padLen);
}

std::optional<H2_FRAME> GetH2Acknowledgement(const H2_FRAME& frame)
{
    const bool bPing = frame.byType == UTILS_HTTP_FRAME_TYPE_PING;
    if (frame.HasFlag(kH2FlagAck) || (!bPing && frame.byType != UTILS_HTTP_FRAME_TYPE_SETTINGS)) {
        return std::nullopt;
    }
    return H2_FRAME{frame.byType, kH2FlagAck, frame.dwStreamID, bPing ? frame.payload : std::string_view()};
}

}  // namespace Pellam
