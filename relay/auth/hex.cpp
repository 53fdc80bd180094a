/*
 * Converts between bytes and hexadecimal digits and splits and parses the words of handshake
 * messages and key lists. Trimming and splitting return views into the caller's text, which must
 * outlive them.
 */
#include "relay/auth/hex.hpp"

#include <charconv>

namespace relay {

namespace {
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High half first: 0x1F is written as "1f".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool hex_decode_into(std::span<std::uint8_t> out, std::string_view text) {
    if (text.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        int high = digit_value(text[2 * i]), low = digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // Reverses hex_encode: "1f" gives 1 << 4 | 15 = 31.
        out[i] = std::uint8_t(high << 4 | low);
    }
    return true;
}

bool is_hex_of(std::string_view text, std::size_t n) {
    if (text.size() != n) return false;
    for (char c : text)
        if (digit_value(c) < 0) return false;
    return true;
}

std::string_view trim_space(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::size_t split_fields(std::string_view text, std::span<std::string_view> out) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (i == text.size()) break;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        // Fields past the end of out are counted but not stored, so callers can tell too many from
        // enough: "a b c" with two slots returns 3.
        if (count < out.size()) out[count] = text.substr(start, i - start);
        ++count;
    }
    return count;
}

bool parse_i64(std::string_view s, std::int64_t& out) {
    // from_chars accepts a minus sign but no plus, so one plus is removed first; the next line
    // turns down a second.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.starts_with('+')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The end test rejects trailing characters such as "12x"; ec reports values beyond 64 bits.
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace relay
