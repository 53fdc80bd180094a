// Hexadecimal on the wire and in the key files: written in lower case, read in either.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace relay {

std::string hex_encode(std::span<const std::uint8_t> bytes);
// True when the text is exactly two digits for every byte of out (an empty pair is true);
// out may be partly written when it is false.
bool hex_decode_into(std::span<std::uint8_t> out, std::string_view text);
// Whether the text is exactly n hexadecimal digits.
bool is_hex_of(std::string_view text, std::size_t n);

// The text without white space (blanks, tabs, line ends) at either end, and its fields split
// at runs of white space.
std::string_view trim_space(std::string_view text);
std::size_t split_fields(std::string_view text, std::span<std::string_view> out);

// An optional sign and decimal digits, all of the text, within 64 bits.
bool parse_i64(std::string_view text, std::int64_t& out);

}  // namespace relay
