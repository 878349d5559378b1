#include <gmock/gmock.h>

#include <thread>
#include <vector>

#include "http/Http2/HTTP2DataFormat.h"
#include "tests/core/CoreFixture.h"
#include "tests/http2/H2Wire.h"

using namespace Pellam;
using namespace Testing;

namespace {

// Frame type and stream.
using Events = std::vector<std::pair<int, DWORD>>;

struct Format : CHTTP2DataFormat {
    Format()
        : CHTTP2DataFormat(
              [](const H2_FRAME& frame, void* pUser) {
                  static_cast<Format*>(pUser)->events.emplace_back(frame.byType, frame.dwStreamID);
              },
              this)
    {}

    std::string Request(DWORD stream) const
    {
        NET_PELLAM_HTTP_GENERAL_REQ info = {};
        char value[8] = {};
        if (!GetGeneralInfo(stream, &info)) {
            return "none";
        }
        GetValueByContentName(stream, "X-A", value, sizeof(value));
        return std::to_string(info.byMethod) + " " + info.szURL + " " + value + " " + GetDataByStreamID(stream).value();
    }

    BOOL Set(DWORD type, std::string_view value, std::string_view name = {})
    {
        return SetHttpParam(
            1, {type, name.data(), static_cast<DWORD>(name.size()), value.data(), static_cast<DWORD>(value.size())});
    }

    Events events;
};

const std::string kGetRoot = FromHex("82 84");

using Http2Format = CoreFixture;

TEST_F(Http2Format, GathersInterleavedRequestsAndKeepsThemUntilTheyAreCleared)
{
    const std::string put = FromHex("1203") + "put" + FromHex("1402") + "/p" + FromHex("4003") + "x-a\x01" + "b";
    const std::string wire =
        kH2Preface + H2Frame(kSettings, 0, 0) + H2Frame(kSettings, kAck, 0) +
        H2Frame(kHeaders, kEndHeaders | kPadded | kWithPriority, 1, FromHex("02 0000000010") + put + FromHex("0000")) +
        H2Frame(kHeaders, kEndHeaders | kEndStream, 3, FromHex("1206") + "DELETE" + FromHex("85 be")) +
        H2Frame(kData, kPadded, 1, FromHex("03") + "123456" + FromHex("000000")) + H2Frame(kPing, 0, 0, "12345678") +
        H2Frame(kData, 0, 1, "78") + H2Frame(kData, kEndStream, 1) + H2Frame(kData, kEndStream, 1, "late") +
        H2Frame(kHeaders, kEndHeaders | kEndStream, 5, kGetRoot) + H2Frame(kRstStream, 0, 5, BigEndian(8, 4));
    for (const size_t step : {size_t{1}, size_t{7}, wire.size()}) {
        Format format;
        for (size_t at = 0; at < wire.size(); at += step) {
            ASSERT_TRUE(format.WriteData(wire.substr(at, step), 0));
        }
        EXPECT_EQ(format.events, (Events{{254, 0}, {4, 0}, {1, 3}, {6, 0}, {0, 1}, {1, 5}, {3, 5}}));
        EXPECT_EQ(format.Request(1), "1 /p b 12345678");
        EXPECT_EQ(format.Request(3), "3 /index.html b ");
        EXPECT_EQ(format.Request(5), "none");

        format.ClearStream(1);
        EXPECT_EQ(format.Request(1), "none");
        EXPECT_EQ(format.Request(3), "3 /index.html b ");
    }
}

TEST_F(Http2Format, FailsOnBadFrames)
{
    const std::string opened = kH2Preface + H2Frame(kHeaders, kEndHeaders, 1, kGetRoot);
    std::string crowded = kH2Preface;
    for (uint32_t stream = 1; stream <= 257; stream += 2) {
        crowded += H2Frame(kHeaders, kEndHeaders, stream, kGetRoot);
    }
    const struct {
        const char* name;
        std::string wire;
    } cases[] = {
        {"no preface", "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
        {"frame too long", opened + H2Frame(kData, 0, 1, std::string(16385, 'x')).substr(0, 9)},
        {"padding past the payload", opened + H2Frame(kData, kPadded, 1, FromHex("02 00"))},
        {"priority past the payload", opened + H2Frame(kHeaders, kEndHeaders | kWithPriority, 3, FromHex("0000"))},
        {"data of no stream", opened + H2Frame(kData, kEndStream, 3, "x")},
        {"bad block", opened + H2Frame(kHeaders, kEndHeaders | kEndStream, 3, FromHex("be"))},
        {"continued block", opened + H2Frame(kHeaders, kEndStream, 3, kGetRoot)},
        {"129 streams", crowded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Format format;
        EXPECT_FALSE(format.WriteData(c.wire, 0));
        EXPECT_EQ(LastError(), 11u);
        EXPECT_LE(format.events.size(), 1u);
    }
}

TEST_F(Http2Format, PacksTheLastStatusFirst)
{
    Format format;
    EXPECT_FALSE(format.Set(ENUM_HTTP_SERVER_CONTENT, "no stream yet"));
    ASSERT_TRUE(format.WriteData(kH2Preface + H2Frame(kHeaders, kEndHeaders | kEndStream, 1, kGetRoot), 0));
    EXPECT_TRUE(format.Set(ENUM_HTTP_SERVER_PROTOCOL, LittleEndian(1, 4)));
    EXPECT_TRUE(format.Set(ENUM_HTTP_SERVER_ANY_REPLY, "a/b", "Content-Type"));
    EXPECT_TRUE(format.Set(ENUM_HTTP_SERVER_STATUS, LittleEndian(500, 4)));
    EXPECT_TRUE(format.Set(ENUM_HTTP_SERVER_STATUS, LittleEndian(201, 4)));
    EXPECT_TRUE(format.Set(ENUM_HTTP_SERVER_CONTENT, "body"));

    EXPECT_FALSE(format.Set(ENUM_HTTP_SERVER_PROTOCOL, LittleEndian(0, 4)));
    EXPECT_FALSE(format.Set(ENUM_HTTP_SERVER_STATUS, LittleEndian(418, 4)));
    EXPECT_FALSE(format.Set(ENUM_HTTP_SERVER_CONTENTWITHOUTHEAD, "x"));
    EXPECT_FALSE(format.Set(ENUM_HTTP_SERVER_ANY_REPLY, {}, "Content-Type"));
    EXPECT_EQ(LastError(), 17u);

    const auto reply = format.PullReply(1);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Head(), FromHex("1803") + "201" + FromHex("5f03") + "a/b");
    EXPECT_EQ(reply->Body(), "body");
}

TEST_F(Http2Format, AContainerWakesItsWaitersAndBoundsTheirBodies)
{
    using State = CRWContainer::State;
    CRWContainer streams;
    ASSERT_TRUE(streams.SetCanWrite(1, 4) && streams.SetCanWrite(3));
    EXPECT_TRUE(streams.Push(1, "head", "ab", false));
    EXPECT_FALSE(streams.Push(1, "", "cde", true));
    EXPECT_EQ(LastError(), 43u);
    EXPECT_EQ(streams.Wait(1, 1), State::Open);
    EXPECT_FALSE(streams.Pull(1));

    std::thread receiver([&streams] {
        std::this_thread::sleep_for(Duration(20));
        streams.Push(1, "", "cd", true);
        streams.EraseUnfinished();
    });
    EXPECT_EQ(streams.Wait(3, 0xFFFFFFFF), State::Absent);
    EXPECT_EQ(streams.Wait(1, 0xFFFFFFFF), State::Ready);
    receiver.join();
    EXPECT_EQ(streams.Pull(1)->Body(), "abcd");
    EXPECT_TRUE(streams.IsEmpty());
}

}  // namespace
