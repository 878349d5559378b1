#pragma once

#include <string>
#include <string_view>

// The form encoding in which the URI database keeps paths and URIs.
namespace NETQuarn {

// Keeps letters, digits and "-_.~", writes a blank as '+' and every other byte as an escape. The prefix goes in front
// as it is.
std::string FormUrlEncode(std::string_view text, std::string_view prefix = {});

// A byte becomes "%XX" at most.
constexpr size_t kFormUrlMaxGrowth = 3;

// The same, written to pOut, which needs kFormUrlMaxGrowth times the bytes of the text at most. Returns the end of what
// it wrote.
char* FormUrlEncodeTo(char* pOut, std::string_view text);

// Takes any two characters after a '%' for hex digits. A '%' that has fewer behind it stays as it is.
std::string FormUrlDecode(std::string_view text);

}  // namespace NETQuarn
