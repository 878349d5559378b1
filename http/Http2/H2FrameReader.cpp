#include "http/Http2/H2FrameReader.h"

#include <utility>

#include "src/Base/Utils/ByteReader.h"

using namespace Ostrel;

namespace Pellam {

CH2FrameReader::Result CH2FrameReader::Read(std::string_view& bytes)
{
    if (std::exchange(m_bHandedOut, false)) {
        m_held.clear();
    }
    if (!Fill(bytes, kH2FrameHeadLen)) {
        return Result::NeedMore;
    }
    CByteReader head(m_held);
    m_dwBodyLen = head.U24BE();
    m_frame = {head.U8(), head.U8(), head.U32BE()};
    if (m_dwBodyLen > kH2MaxPayloadLen) {
        return Result::TooLong;
    }
    if (!Fill(bytes, kH2FrameHeadLen + m_dwBodyLen)) {
        return Result::NeedMore;
    }
    m_frame.payload = std::string_view(m_held).substr(kH2FrameHeadLen);
    m_bHandedOut = true;
    return Result::Frame;
}

bool CH2FrameReader::Fill(std::string_view& bytes, size_t size)
{
    if (m_held.size() < size) {
        const std::string_view taken = bytes.substr(0, size - m_held.size());
        m_held.append(taken);
        bytes.remove_prefix(taken.size());
    }
    return m_held.size() >= size;
}

}  // namespace Pellam
