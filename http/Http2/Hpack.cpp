/*
 * Turns HPACK blocks into fields and fields into blocks. CFieldReader takes one field per Next and
 * changes the table it was given as it goes. UpdateH2DynamicTable runs it over a received block
 * with the caller's table and writes each field back through WriteField in a form that needs no
 * such table. The searches run the same reader over that result with an empty table of their own.
 * Both encoders also write through WriteField.
 */
#include "http/Http2/Hpack.h"

#include <iterator>

#include "http/Http2/Huffman.h"
#include "http/HttpText.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/ByteWriter.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {
namespace {

// Index 1 comes first.
constexpr struct {
    std::string_view name;
    std::string_view value = {};
} kStaticTable[] = {
    {":authority"},
    {":method", "GET"},
    {":method", "POST"},
    {":path", "/"},
    {":path", "/index.html"},
    {":scheme", "http"},
    {":scheme", "https"},
    {":status", "200"},
    {":status", "204"},
    {":status", "206"},
    {":status", "304"},
    {":status", "400"},
    {":status", "404"},
    {":status", "500"},
    {"accept-charset"},
    {"accept-encoding", "gzip, deflate"},
    {"accept-language"},
    {"accept-ranges"},
    {"accept"},
    {"access-control-allow-origin"},
    {"age"},
    {"allow"},
    {"authorization"},
    {"cache-control"},
    {"content-disposition"},
    {"content-encoding"},
    {"content-language"},
    {"content-length"},
    {"content-location"},
    {"content-range"},
    {"content-type"},
    {"cookie"},
    {"date"},
    {"etag"},
    {"expect"},
    {"expires"},
    {"from"},
    {"host"},
    {"if-match"},
    {"if-modified-since"},
    {"if-none-match"},
    {"if-range"},
    {"if-unmodified-since"},
    {"last-modified"},
    {"link"},
    {"location"},
    {"max-forwards"},
    {"proxy-authenticate"},
    {"proxy-authorization"},
    {"range"},
    {"referer"},
    {"refresh"},
    {"retry-after"},
    {"server"},
    {"set-cookie"},
    {"strict-transport-security"},
    {"transfer-encoding"},
    {"user-agent"},
    {"vary"},
    {"via"},
    {"www-authenticate"},
};
// LookUp splits on kFirstIndex and then reads kStaticTable without another check, so a change in
// the number of entries has to stop the build.
static_assert(std::size(kStaticTable) + 1 == CDynamicStable::kFirstIndex);

// How an integer begins: the pattern in the high bits of its first byte, and the mask of the bits that are left for it.
struct Prefix {
    uint8_t pattern;
    uint8_t mask;

    bool Begins(uint8_t first) const { return (first & ~mask) == pattern; }
};

constexpr Prefix kIndexed = {0x80, 0x7F};
constexpr Prefix kIncremental = {0x40, 0x3F};
constexpr Prefix kSizeUpdate = {0x20, 0x1F};
constexpr Prefix kNeverIndexed = {0x10, 0x0F};  // a literal without indexing differs in its pattern only
constexpr Prefix kPlainString = {0x00, 0x7F};

constexpr uint8_t kMoreGroups = 0x80;
constexpr uint8_t kGroupMask = 0x7F;
constexpr unsigned kGroupBits = 7;

// A value that does not fit the prefix fills it with ones, and the rest follows in groups of seven
// bits, lowest first. A length of 300 under the mask 0x7F gives 0x7F, then 300 - 127 = 173 as 0xAD
// and 0x01.
void WriteInteger(CByteWriter& out, Prefix prefix, size_t value)
{
    // A value equal to the mask takes the long form too, since a full prefix announces a group:
    // 127 becomes 0x7F 0x00.
    if (value < prefix.mask) {
        out.U8(static_cast<uint8_t>(prefix.pattern | value));
        return;
    }
    out.U8(prefix.pattern | prefix.mask);
    for (value -= prefix.mask; value > kGroupMask; value >>= kGroupBits) {
        out.U8(static_cast<uint8_t>(kMoreGroups | (value & kGroupMask)));
    }
    out.U8(static_cast<uint8_t>(value));
}

void WriteString(CByteWriter& out, std::string_view text)
{
    WriteInteger(out, kPlainString, text.size());
    out.Bytes(text);
}

// The static entry that has the name and the value, else a literal of that kind.
void WriteField(CByteWriter& out, Prefix literal, std::string_view name, std::string_view value)
{
    // Entries of one name are adjacent, so the walk starts at the lowest and goes on while entries
    // have a value. For ":status" with "404" it goes from 8 to 13 and writes 0x8D. An unknown name
    // gives 0, whose value is empty, so the loop does not run.
    const DWORD dwNameIndex = GetH2StaticIndex(name);
    for (DWORD dwIndex = dwNameIndex; !GetH2StaticValue(dwIndex).empty(); ++dwIndex) {
        if (kStaticTable[dwIndex - 1].name == name && kStaticTable[dwIndex - 1].value == value) {
            WriteInteger(out, kIndexed, dwIndex);
            return;
        }
    }
    WriteInteger(out, literal, dwNameIndex);
    if (dwNameIndex == 0) {
        WriteString(out, name);
    }
    WriteString(out, value);
}

// Walks the fields of a block, and keeps the table up to date with them.
class CFieldReader {
public:
    CFieldReader(std::string_view block, CDynamicStable& table) : m_in(block), m_table(table) {}

    // False at the end of the block, and at a field that cannot be read: Error tells which. A table size update may
    // only come before the block's first field.
    bool Next()
    {
        while (m_in.Left() > 0 && m_dwError == kErrNone) {
            const uint8_t first = m_in.U8();
            if (!kSizeUpdate.Begins(first)) {
                m_bFieldRead = true;
                return ReadField(first);
            }
            Require(!m_bFieldRead && m_table.SetSizeLimit(ReadInteger(first, kSizeUpdate)));
        }
        return false;
    }

    const H2_FIELD& Field() const { return m_field; }
    size_t Index() const { return m_index; }  // by which the field or its name was coded; 0 for a new name
    DWORD Error() const { return m_dwError; }

private:
    // The error stays once it is set, and the input's state is checked along with the condition,
    // so one call after several reads covers them all.
    bool Require(bool bCondition)
    {
        if (!bCondition || !m_in.Ok()) {
            m_dwError = kErrBadData;
        }
        return m_dwError == kErrNone;
    }

    bool ReadField(uint8_t first)
    {
        if (kIndexed.Begins(first)) {
            m_index = ReadInteger(first, kIndexed);
            return Require(LookUp());
        }
        const bool bIncremental = kIncremental.Begins(first);
        // Without indexing, the other patterns have been ruled out by now, so the top three bits
        // are zero and the four-bit prefix fits both remaining kinds of literal.
        m_index = ReadInteger(first, bIncremental ? kIncremental : kNeverIndexed);
        if (!Require(m_index == 0 ? ReadString(m_field.name) : LookUp()) || !Require(ReadString(m_field.value))) {
            return false;
        }
        // A field that is larger than the table is valid: it empties the table.
        if (bIncremental && !m_table.Insert(m_field) && CoreBase_GetLastError() == kErrResource) {
            m_dwError = kErrResource;
        }
        return m_dwError == kErrNone;
    }

    bool LookUp()
    {
        if (m_index > 0 && m_index < CDynamicStable::kFirstIndex) {
            m_field.name = kStaticTable[m_index - 1].name;
            m_field.value = kStaticTable[m_index - 1].value;
            return true;
        }
        const auto entry = m_table.GetField(m_index);
        m_field = entry.value_or(H2_FIELD());
        return entry.has_value();
    }

    // Four groups pass any length or index that a block can hold.
    size_t ReadInteger(uint8_t first, Prefix prefix)
    {
        size_t value = first & prefix.mask;
        bool bMore = value == prefix.mask;
        // A fifth group fails at shift 28, and so does input that has run out. The largest sum,
        // 127 + 2^28 - 1, fits 32 bits. The bytes 0x7F 0xAD 0x01 give 127 + 45 + (1 << 7) = 300.
        for (unsigned shift = 0; bMore && Require(shift < 4 * kGroupBits); shift += kGroupBits) {
            const uint8_t group = m_in.U8();
            value += static_cast<size_t>(group & kGroupMask) << shift;
            bMore = (group & kMoreGroups) != 0;
        }
        return value;
    }

    bool ReadString(std::string& text)
    {
        const uint8_t first = m_in.U8();
        const std::string_view bytes = m_in.Bytes(ReadInteger(first, kPlainString));
        auto decoded = kPlainString.Begins(first) ? std::optional<std::string>(bytes) : DecodeHuffman(bytes);
        if (decoded) {
            text = std::move(*decoded);
        }
        return decoded.has_value();
    }

    CByteReader m_in;
    CDynamicStable& m_table;
    H2_FIELD m_field;
    size_t m_index = 0;
    bool m_bFieldRead = false;
    DWORD m_dwError = kErrNone;
};

// A block that turns out malformed before a match gives the same empty result as one without a
// match.
template <typename Test>
std::optional<std::string> FindValue(std::string_view block, Test test)
{
    // A resolved block holds only static indices and literals that are not inserted, so an empty
    // table is enough.
    CDynamicStable table;
    for (CFieldReader reader(block, table); reader.Next();) {
        if (test(reader)) {
            return reader.Field().value;
        }
    }
    return std::nullopt;
}

}  // namespace

DWORD GetH2StaticIndex(std::string_view name)
{
    for (DWORD i = 0; i < std::size(kStaticTable); ++i) {
        if (kStaticTable[i].name == name) {
            return i + 1;
        }
    }
    return 0;
}

std::string_view GetH2StaticValue(DWORD dwIndex)
{
    return dwIndex > 0 && dwIndex <= std::size(kStaticTable) ? kStaticTable[dwIndex - 1].value : std::string_view();
}

std::optional<std::string> UpdateH2DynamicTable(std::string_view block, CDynamicStable& table)
{
    CFieldReader reader(block, table);
    CByteWriter resolved;
    // The size is tested before each field is read, so the result passes the limit by one field at
    // most. Exactly kH2MaxHeadLen is still accepted.
    while (resolved.Size() <= kH2MaxHeadLen && reader.Next()) {
        WriteField(resolved, kNeverIndexed, reader.Field().name, reader.Field().value);
    }
    const DWORD dwError = resolved.Size() > kH2MaxHeadLen ? kErrBadData : reader.Error();
    if (dwError != kErrNone) {
        Fail(dwError);
        return std::nullopt;
    }
    return resolved.Take();
}

std::optional<std::string> GetH2ValueByName(std::string_view name, std::string_view block)
{
    return FindValue(block, [name](const CFieldReader& reader) { return EqualsNoCase(reader.Field().name, name); });
}

// The index also matches a literal that takes only its name from the entry: 4 finds ":path" with
// "/x", coded as 0x14, but not "/index.html", which WriteField codes as entry 5. Index 0 is
// refused because new names carry it.
std::optional<std::string> GetH2ValueByIndex(DWORD dwIndex, std::string_view block)
{
    return FindValue(block,
                     [dwIndex](const CFieldReader& reader) { return dwIndex != 0 && reader.Index() == dwIndex; });
}

// If the block turns out malformed, the values found up to there are still returned.
std::vector<std::string> GetH2ValuesByName(std::string_view name, std::string_view block)
{
    std::vector<std::string> values;
    CDynamicStable table;
    for (CFieldReader reader(block, table); reader.Next();) {
        if (EqualsNoCase(reader.Field().name, name)) {
            values.push_back(reader.Field().value);
        }
    }
    return values;
}

std::string EncodeH2PseudoField(std::string_view name, std::string_view value)
{
    CByteWriter out;
    WriteField(out, kNeverIndexed, name, value);
    return out.Take();
}

std::string EncodeH2Field(std::string_view name, std::string_view value, CDynamicStable& table)
{
    const H2_FIELD field = {ToLower(name), std::string(value)};
    CByteWriter out;
    WriteField(out, kIncremental, field.name, field.value);
    // Only an incremental literal makes the peer's decoder add an entry. A static index, such as
    // 0x90 for entry 16, must not be inserted here, or the two tables would no longer agree on
    // their indices. WriteField writes at least one byte, so there is a first one to test.
    if (kIncremental.Begins(out.Data()[0])) {
        table.Insert(field);
    }
    return out.Take();
}

}  // namespace Pellam
