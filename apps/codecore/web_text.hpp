// Byte classes and small text steps shared by the web scans, checks and formatter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace codecore {

// Not found: the web scans' finds end there.
inline constexpr std::size_t npos = std::string_view::npos;

inline bool web_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool web_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool web_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// ASCII letters lower-cased, every other byte kept.
std::string web_lower(std::string_view s);

struct Quoted {
    std::size_t end = 0;  // the closing quote, or the line feed or text end that came first
    bool closed = false;
};

// The string opened by the quote at `from`, on one line; "\" skips the next byte.
Quoted web_quoted(std::string_view text, std::size_t from);

}  // namespace codecore
