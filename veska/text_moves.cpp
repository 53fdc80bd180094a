/*
 * Finds where a caret may stop in UTF-8 text, and trims white space. Grapheme moves segment only
 * from a nearby place where a cluster surely begins, then walk forward to the offset, so their
 * cost does not normally grow with the text. Word moves walk from the start of the text. Offsets
 * are bytes; the moves clamp those outside the text.
 */
#include "veska/text_moves.hpp"

#include <algorithm>

#include "ostel/itemize/itemize.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska {

namespace {

using ostel::itemize::Grapheme_Iterator;

// A place at or before `at` where cluster segmentation may start: just after two
// neighbouring ASCII bytes that are not CR LF, searched at most 1024 bytes back.
std::size_t safe_start(std::string_view text, std::size_t at) {
    std::size_t floor = at > 1024 ? at - 1024 : 0;
    for (std::size_t k = at; k > floor + 1; --k) {
        auto a = static_cast<unsigned char>(text[k - 2]), b = static_cast<unsigned char>(text[k - 1]);
        // Apart from CR LF, two ASCII characters never share a cluster, so a boundary lies between
        // them. For "abc" and at = 3 this returns 2, which is before `at`.
        if (a < 0x80 && b < 0x80 && !(a == '\r' && b == '\n')) return k - 1;
    }
    return 0;
}

bool all_space(std::string_view s) {
    // The two multi-byte spaces count only when they are the whole segment.
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }) ||
           s == "\xC2\xA0" || s == "\xE3\x80\x80";
}

bool white_space(std::int32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
    while (!s.empty()) {
        auto d = ostel::ucd::decode_strict(s, 0);
        if (!white_space(d.cp)) break;
        s.remove_prefix(d.size);
    }
    while (!s.empty()) {
        // Find the start of the last code point, then test it.
        std::size_t k = s.size() - 1;
        while (k > 0 && s.size() - k < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
        auto d = ostel::ucd::decode_strict(s, k);
        // The code point must end exactly at the end of the text, otherwise the tail is malformed
        // and stays. For "a" and U+00A0, k steps back to 1 and two bytes go.
        if (k + d.size != s.size() || !white_space(d.cp)) break;
        s.remove_suffix(d.size);
    }
    return s;
}

std::int64_t grapheme_prev(std::string_view text, std::int64_t off) {
    if (off <= 0) return 0;
    auto target = static_cast<std::size_t>(std::min<std::int64_t>(off, static_cast<std::int64_t>(text.size())));
    std::size_t start = safe_start(text, target);
    Grapheme_Iterator it{text.substr(start)};
    std::size_t last = start;
    for (;;) {
        auto seg = ostel::itemize::grapheme_iter_next(it);
        // An offset inside a cluster yields that cluster's start.
        if (!seg.ok || start + seg.start >= target) break;
        last = start + seg.start;
    }
    return static_cast<std::int64_t>(last);
}

std::int64_t grapheme_next(std::string_view text, std::int64_t off) {
    auto size = static_cast<std::int64_t>(text.size());
    if (off >= size) return size;
    auto at = static_cast<std::size_t>(std::max<std::int64_t>(off, 0));
    std::size_t start = safe_start(text, at);
    Grapheme_Iterator it{text.substr(start)};
    for (;;) {
        auto seg = ostel::itemize::grapheme_iter_next(it);
        if (!seg.ok) return size;
        // The first cluster ending beyond `at` contains it, even when `at` lies in its middle.
        if (start + seg.end > at) return static_cast<std::int64_t>(start + seg.end);
    }
}

std::int64_t word_prev(std::string_view text, std::int64_t i) {
    if (i <= 0) return 0;
    auto target = static_cast<std::size_t>(std::min<std::int64_t>(i, static_cast<std::int64_t>(text.size())));
    ostel::itemize::Word_Iterator it{text};
    std::size_t found = 0;
    for (;;) {
        auto seg = ostel::itemize::word_iter_next(it);
        if (!seg.ok || seg.start >= target) break;
        // Segments of white space are skipped: in "foo bar", 7 gives 4, and 4 gives 0.
        if (!all_space(text.substr(seg.start, seg.end - seg.start))) found = seg.start;
    }
    return static_cast<std::int64_t>(found);
}

}  // namespace veska
