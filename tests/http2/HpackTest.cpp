#include "http/Http2/Hpack.h"

#include <gmock/gmock.h>

#include <numeric>
#include <utility>
#include <vector>

#include "http/Http2/Huffman.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/Bytes.h"

using namespace Pellam;
using Testing::FromHex;
using Testing::ToHex;

namespace {

using Hpack = Testing::CoreFixture;

struct Step {
    std::vector<H2_FIELD> fields;
    size_t tableSize;
};

// The blocks are searched only after the last one has been decoded, when the table has moved on.
void ExpectSeries(const std::vector<const char*>& blocks, const std::vector<Step>& steps, size_t tableLimit)
{
    CDynamicStable table;
    table.SetSizeLimit(tableLimit);
    std::vector<std::string> resolved;
    for (size_t i = 0; i < blocks.size(); ++i) {
        resolved.push_back(UpdateH2DynamicTable(FromHex(blocks[i]), table).value());
        EXPECT_EQ(table.GetSize(), steps[i].tableSize) << i;
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        for (const H2_FIELD& field : steps[i].fields) {
            EXPECT_EQ(GetH2ValueByName(field.name, resolved[i]), field.value) << i;
        }
    }
}

TEST_F(Hpack, DecodesTheRequestsOfRfc7541)
{
    const H2_FIELD authority = {":authority", "www.example.com"};
    const std::vector<Step> steps = {
        {{{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, authority}, 57},
        {{authority, {"Cache-Control", "no-cache"}}, 110},
        {{{":scheme", "https"}, {":path", "/index.html"}, authority, {"custom-key", "custom-value"}}, 164},
    };
    ExpectSeries({"828684410f7777772e6578616d706c652e636f6d", "828684be58086e6f2d6361636865",
                  "828785bf400a637573746f6d2d6b65790c637573746f6d2d76616c7565"},
                 steps, 4096);
    ExpectSeries({"828684418cf1e3c2e5f23a6ba0ab90f4ff", "828684be5886a8eb10649cbf",
                  "828785bf408825a849e95ba97d7f8925a849e95bb8e8b4bf"},
                 steps, 4096);

    // Pseudo-headers are found by the static index of their name as well, whether indexed or literal.
    CDynamicStable table;
    const std::string block = UpdateH2DynamicTable(FromHex("828684410f7777772e6578616d706c652e636f6d"), table).value();
    EXPECT_EQ(GetH2ValueByIndex(kH2IndexMethodGet, block), "GET");
    EXPECT_EQ(GetH2ValueByIndex(1, block), "www.example.com");
    EXPECT_EQ(GetH2ValueByIndex(kH2IndexPathIndexHtml, block), std::nullopt);
}

TEST_F(Hpack, DecodesTheResponsesOfRfc7541WhileEntriesAreEvicted)
{
    const H2_FIELD cache = {"cache-control", "private"};
    const H2_FIELD date = {"date", "Mon, 21 Oct 2013 20:13:21 GMT"};
    const H2_FIELD location = {"location", "https://www.example.com"};
    ExpectSeries({"488264025885aec3771a4b6196d07abe941054d444a8200595040b8166e082a62d1bff6e919d29ad171863c78f0b97c8e9ae"
                  "82ae43d3",
                  "4883640effc1c0bf",
                  "88c16196d07abe941054d444a8200595040b8166e084a62d1bffc05a839bd9ab77ad94e7821dd7f2e6c7b335dfdfcd5b3960"
                  "d5af27087f3672c1ab270fb5291f9587316065c003ed4ee5b1063d5007"},
                 {{{{":status", "302"}, cache, date, location}, 222},
                  {{{":status", "307"}, cache, date, location}, 222},
                  {{{":status", "200"},
                    cache,
                    {"date", "Mon, 21 Oct 2013 20:13:22 GMT"},
                    location,
                    {"content-encoding", "gzip"},
                    {"set-cookie", "foo=ASDJKHQKBZXOQWEOPIUAXQWEOIU; max-age=3600; version=1"}},
                   215}},
                 256);

    CDynamicStable table;
    ASSERT_EQ(table.Insert({"small", std::string(163, 's')}), CDynamicStable::kFirstIndex);
    ASSERT_EQ(table.Insert({"large", std::string(3963, 'l')}), CDynamicStable::kFirstIndex);
    EXPECT_EQ(table.GetSize(), 4000u);
    EXPECT_EQ(table.GetField(CDynamicStable::kFirstIndex)->name, "large");
    EXPECT_FALSE(table.GetField(CDynamicStable::kFirstIndex + 1));
}

TEST_F(Hpack, KeepsOutOfTheTableWhatIsNotIndexedOrTooLarge)
{
    const H2_FIELD small = {"a", "b"};
    const std::string huge = "400168 7fe11e" + ToHex(std::string(4064, 'x'));
    ExpectSeries({"040c2f73616d706c652f70617468", "100870617373776f726406736563726574", "4001610162", "20 3fe11f",
                  "4001610162", huge.c_str()},
                 {{{{":path", "/sample/path"}}, 0},
                  {{{"password", "secret"}}, 0},
                  {{small}, 34},
                  {{}, 0},
                  {{small}, 34},
                  {{{"h", std::string(4064, 'x')}}, 0}},
                 4096);
}

TEST_F(Hpack, DecodesEveryHuffmanSymbol)
{
    std::string all(256, '\0');
    std::iota(all.begin(), all.end(), '\0');
    EXPECT_EQ(
        DecodeHuffman(FromHex(
            "ffc7fffd8fffffe2fffffe3fffffe4fffffe5fffffe6fffffe7fffffe8ffffeafffffff3fffffa7fffffabffffffdfffffebfffffecf"
            "ffffedfffffeefffffefffffff0ffffff1ffffff2fffffffbfffffcffffffd3fffffd7fffffdbfffffdffffffe3fffffe7fffffebfff"
            "ffed4fe3f9ffaffcabf1febfafefe7fdfd2cbb00089969b71d79fb9f7fff20ffbff3ff50ddbd7f061c58f265cd9f469d5af66dddbf87"
            "1e5f9cff7ff7fffc3ff9ffe45fff4719242cb34e6e9d68a6a3d7dac426defe3cfaf7fffbfe7ffbffdffffffcfffe6ffff4bfff9ffffa"
            "3fffd3ffff53fffd5ffffb3fffeb7fffdaffffb7ffff73fffeeffffdeffffebffffbfffffd9ffffdbfffebffffe0ffffeeffffc3ffff"
            "8bffff1ffffe4fffee7fffb1ffff97fffd9ffffcdffff9fffffbffffdafffeeffff4ffffb7fffee7fffe8ffffd3fffdeffffd5fffeef"
            "fffbdffffe1fffdfffff7fffff5ffffecffff07fff87fffe0ffff17fffedffff87ffff77fffeffffeaffff8bfffe3ffff93ffff87fff"
            "cbffff37ffff1fffff83ffffe1fffebfffe3ffff3fffff2ffffa3ffffd9fffff17ffffc7fffff27ffffdefffffbffffff2fffff8ffff"
            "fb7fff97fff8fffffe6fffffc1fffff87ffffe7fffffc5ffffe5fffe4ffff2fffffd1fffff4ffffffefffffe3fffffc9fffff97fffb3"
            "ffffcffffb7fffcdffff4ffff9ffffd1ffffcffffeaffffafffffddffffeffffff4fffff5fffffabffffa7ffffd7fffff9bffffecfff"
            "ffb7fffff3fffffe8fffffd3fffffabfffff5fffffff7ffffecfffffdbfffffbbfffff7ffffff0fffffbbf")),
        all);
}

TEST_F(Hpack, RefusesMalformedBlocks)
{
    const struct {
        const char* name;
        std::string block;
    } cases[] = {
        {"index 0", FromHex("80")},
        {"index past the table", FromHex("be")},
        {"name index past the table", FromHex("7e 0161")},
        {"cut integer", FromHex("ff 80")},
        {"endless integer", FromHex("ff ffffffffffffffffff 01")},
        {"no name", FromHex("40")},
        {"no value", FromHex("40 0161")},
        {"cut value", FromHex("41 05 6162")},
        {"enormous length", FromHex("41 7fffffff7f")},
        {"table above the limit", FromHex("3fe21f")},
        {"size update after a field", FromHex("82 20")},
        {"size update between fields", FromHex("82 3fe11f 84")},
        {"padding of zeros", FromHex("41 81 00")},
        {"a byte of padding", FromHex("41 81 ff")},
        {"end-of-string symbol", FromHex("41 84 ffffffff")},
        {"one large entry again and again", FromHex("41 7fe10d") + std::string(1888, 'x') + std::string(40, '\xbe')},
    };
    for (const auto& c : cases) {
        CDynamicStable table;
        Ostrel::CoreBase_SetLastError(0);
        EXPECT_FALSE(UpdateH2DynamicTable(c.block, table)) << c.name;
        EXPECT_EQ(LastError(), 11u) << c.name;
    }
}

TEST_F(Hpack, EncodesWithoutDynamicReferences)
{
    const std::pair<const char*, DWORD> names[] = {
        {"authorization", 23},
        {"access-control-allow-origin", 20},
        {"strict-transport-security", 56},
        {":status", 8},
        {"www-authenticate", 61},
        {"Authorization", 0},
    };
    for (const auto& [name, index] : names) {
        EXPECT_EQ(GetH2StaticIndex(name), index) << name;
    }
    EXPECT_EQ(ToHex(EncodeH2PseudoField(":status", "404")), "8d");
    EXPECT_EQ(ToHex(EncodeH2PseudoField(":status", "301")), "1803" + ToHex("301"));
    EXPECT_EQ(ToHex(EncodeH2PseudoField(":method", "PUT")), "1203" + ToHex("PUT"));
    EXPECT_EQ(ToHex(EncodeH2PseudoField(":path", "http")), "1404" + ToHex("http"));

    CDynamicStable table;
    EXPECT_EQ(ToHex(EncodeH2Field("Accept-Encoding", "gzip, deflate", table)), "90");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ToHex(EncodeH2Field("X-A", "B", table)), "4003" + ToHex("x-a") + "0142");
    }
    EXPECT_EQ(table.GetSize(), 72u);
    EXPECT_EQ(ToHex(EncodeH2Field("authorization", std::string(127, 'a'), table).substr(0, 4)), "577f0061");
    EXPECT_EQ(ToHex(EncodeH2Field("strict-transport-security", std::string(255, 'a'), table).substr(0, 5)),
              "787f800161");
}

}  // namespace
