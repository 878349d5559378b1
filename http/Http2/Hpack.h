#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/Http2/DynamicStable.h"
#include "quarn/types.h"

// HPACK, RFC 7541. All of it is read. What is written never refers to the dynamic table and is never Huffman-coded.
//
// A received block means something only against the table as it was when the block arrived. So every block goes through
// UpdateH2DynamicTable at once, in the order of arrival, and what is kept and searched is the resolved block that this
// gives: the same fields, written so that they need no table.
namespace Pellam {

// The most that the resolved blocks of one stream may hold. A byte on the wire can stand for four thousand.
constexpr size_t kH2MaxHeadLen = 65536;

// Entries of the static table.
constexpr DWORD kH2IndexMethodGet = 2;
constexpr DWORD kH2IndexMethodPost = 3;
constexpr DWORD kH2IndexPathRoot = 4;
constexpr DWORD kH2IndexPathIndexHtml = 5;

// The lowest index of that lower-case name in the static table, or 0.
DWORD GetH2StaticIndex(std::string_view name);

// The value of a static entry; most have none, which is empty.
std::string_view GetH2StaticValue(DWORD dwIndex);

// Decodes a complete block, applies it to the table and gives the resolved block. Nothing, with error 11, for one that
// is malformed or too large, or with 41; the table is then useless, and the connection with it.
std::optional<std::string> UpdateH2DynamicTable(std::string_view block, CDynamicStable& table);

// Searches in a resolved block: the value of the first field that has that name, in any case, or that is coded with
// that static index.
std::optional<std::string> GetH2ValueByName(std::string_view name, std::string_view block);
std::optional<std::string> GetH2ValueByIndex(DWORD dwIndex, std::string_view block);

// The values of all the fields of that name.
std::vector<std::string> GetH2ValuesByName(std::string_view name, std::string_view block);

// A pseudo-header, such as ":status": the static entry that has that value, else a never-indexed literal.
std::string EncodeH2PseudoField(std::string_view name, std::string_view value);

// Any other header, with its name in lower case: the static entry for "accept-encoding: gzip, deflate", else a literal
// with incremental indexing, which also goes into the encoder's table.
std::string EncodeH2Field(std::string_view name, std::string_view value, CDynamicStable& table);

}  // namespace Pellam
