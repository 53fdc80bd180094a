#include "veska/text_moves.hpp"

#include <algorithm>

namespace veska {

namespace {

// Decodes the code point at i (U+FFFD for a broken sequence) and its length.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t* len) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        *len = 1;
        return 0xFFFD;
    }
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            *len = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    *len = n;
    return cp;
}

// Code points that extend the cluster before them.
bool extends(std::uint32_t cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) || (cp >= 0x0591 && cp <= 0x05BD) ||
           (cp >= 0x0610 && cp <= 0x061A) || (cp >= 0x064B && cp <= 0x065F) || (cp >= 0x0900 && cp <= 0x0903) ||
           (cp >= 0x093A && cp <= 0x094F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
           cp == 0x200C || cp == 0x200D || (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F) ||
           (cp >= 0xE0100 && cp <= 0xE01EF);
}

// The end of the cluster that starts at i.
std::size_t cluster_end(std::string_view s, std::size_t i) {
    if (i >= s.size()) return s.size();
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') return i + 2;
    std::size_t len = 0;
    std::uint32_t prev = decode_at(s, i, &len);
    i += len;
    while (i < s.size()) {
        std::uint32_t cp = decode_at(s, i, &len);
        bool joined = prev == 0x200D && cp >= 0x1F000;  // emoji joined by ZWJ
        if (!extends(cp) && !joined) break;
        prev = cp;
        i += len;
    }
    return i;
}

bool is_word_byte(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return true;
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

std::int64_t grapheme_prev(std::string_view text, std::int64_t off) {
    if (off <= 0) return 0;
    auto target = static_cast<std::size_t>(std::min<std::int64_t>(off, static_cast<std::int64_t>(text.size())));
    // A safe place to start: two neighbouring ASCII bytes that are not CR LF.
    std::size_t start = 0;
    std::size_t floor = target > 1024 ? target - 1024 : 0;
    for (std::size_t k = target; k > floor + 1; --k) {
        auto a = static_cast<unsigned char>(text[k - 2]), b = static_cast<unsigned char>(text[k - 1]);
        if (a < 0x80 && b < 0x80 && !(a == '\r' && b == '\n')) {
            start = k - 1;
            break;
        }
    }
    std::size_t last = start;
    for (std::size_t i = start; i < target;) {
        last = i;
        i = cluster_end(text, i);
    }
    return static_cast<std::int64_t>(last);
}

std::int64_t grapheme_next(std::string_view text, std::int64_t off) {
    auto size = static_cast<std::int64_t>(text.size());
    if (off >= size) return size;
    std::int64_t start = grapheme_prev(text, std::max<std::int64_t>(off, 0) + 1);
    return static_cast<std::int64_t>(cluster_end(text, static_cast<std::size_t>(start)));
}

std::int64_t word_prev(std::string_view text, std::int64_t i) {
    if (i <= 0) return 0;
    auto k = static_cast<std::size_t>(std::min<std::int64_t>(i, static_cast<std::int64_t>(text.size())));
    while (k > 0 && !is_word_byte(text, k - 1)) --k;
    while (k > 0 && is_word_byte(text, k - 1)) --k;
    return static_cast<std::int64_t>(k);
}

}  // namespace veska
