#include <gtest/gtest.h>

#include <vector>

#include "src/Base/Transmit/Mqtt/MqttFrameReader.h"
#include "tests/mqtt/Device.h"

namespace Testing {
namespace {

using Ostrel::CMqttFrameReader;
using Result = CMqttFrameReader::Result;

TEST(MqttFrameReader, FindsTheSameFramesHoweverTheStreamIsCut)
{
    std::vector<std::string> sent;
    std::string stream;
    for (const size_t size : {0, 1, 127, 128, 16383, 16384, 2097151, 2097152, 0}) {
        sent.push_back(Packet{0x32, RandomBytes(size)});
        stream += sent.back();
    }
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{32768}, stream.size()}) {
        SCOPED_TRACE(piece);
        CMqttFrameReader reader;
        std::vector<std::string> found;
        for (size_t offset = 0; offset < stream.size(); offset += piece) {
            std::string_view input = std::string_view(stream).substr(offset, piece);
            for (Ostrel::SMqttFrame frame; reader.Next(input, frame) == Result::kFrame;) {
                std::string header = Byte(frame.byHeader) + "....";
                header.resize(1 + Ostrel::EncodeRemainLength(Raw(header) + 1, static_cast<DWORD>(frame.body.size())));
                EXPECT_EQ(frame.dwHeaderLen, header.size());
                found.push_back(header + std::string(frame.body));
            }
        }
        EXPECT_TRUE(found == sent);
    }
}

}  // namespace
}  // namespace Testing
