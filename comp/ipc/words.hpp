// Request texts of the IPC socket: words split in place, whole decimal numbers and UTF-8.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

// Splits at spaces, tabs, CR and LF, cutting the text in place.
inline std::vector<const char*> split_words(char* text) {
    std::vector<const char*> w;
    for (char* p = text; *p;) {
        while (*p && std::strchr(" \t\r\n", *p)) ++p;
        if (!*p) break;
        w.push_back(p);
        while (*p && !std::strchr(" \t\r\n", *p)) ++p;
        if (*p) *p++ = 0;
    }
    return w;
}

// A whole decimal number within lo..hi; false for anything else, null included.
inline bool whole_number(const char* text, long lo, long hi, long* out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The valid UTF-8 sequence at p (n bytes left): its length, and its code point in *cp;
// 0 for a truncated or invalid one (overlongs, surrogates, past U+10FFFF).
inline std::size_t utf8_decode(const unsigned char* p, std::size_t n, char32_t* cp) {
    if (n == 0) return 0;
    const unsigned char c = p[0];
    std::size_t len;
    std::uint32_t v;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c >= 0xc2 && c <= 0xdf)
        len = 2, v = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef)
        len = 3, v = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4)
        len = 4, v = c & 0x07;
    else
        return 0;
    if (n < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xc0) != 0x80) return 0;
        v = (v << 6) | (p[i] & 0x3f);
    }
    if ((len == 3 && (v < 0x800 || (v >= 0xd800 && v <= 0xdfff))) || (len == 4 && (v < 0x10000 || v > 0x10ffff)))
        return 0;
    *cp = v;
    return len;
}

// Whether every byte of the text belongs to a valid UTF-8 sequence.
inline bool valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    char32_t cp;
    while (left > 0) {
        const std::size_t n = utf8_decode(p, left, &cp);
        if (n == 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// The text with every byte that begins no valid UTF-8 sequence replaced by U+FFFD.
inline std::string utf8_repaired(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    char32_t cp;
    while (left > 0) {
        std::size_t n = utf8_decode(p, left, &cp);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            n = 1;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
        }
        p += n;
        left -= n;
    }
    return out;
}

}  // namespace comp
