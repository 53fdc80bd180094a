/*
 * Finds cluster and word boundaries around a byte offset, mostly without segmenting the text from
 * its start. The moves look back about 1024 bytes for a restart point, run an ostel iterator
 * forwards over the substring from there, and add the restart offset back to the segment's bounds,
 * which are relative to that substring. When no restart is found they begin at 0, which costs more
 * but gives the same kind of answer. grapheme_index has to count from the start, so it shortens
 * the work by counting ASCII runs arithmetically. Nothing is kept between calls.
 */
#include "veska/edit/text_moves.hpp"

#include <algorithm>
#include <array>

#include "ostel/itemize/itemize.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska {

namespace {

using ostel::itemize::Grapheme_Iterator;
using ostel::itemize::Word_Iterator;

// Without the cast, bytes from 0x80 up would be negative where char is signed and would pass as
// ASCII.
bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Two neighbouring ASCII bytes that are not CR LF: a cluster boundary lies between them.
bool ascii_pair(std::string_view s, std::size_t r) { return ascii(s[r - 1]) && ascii(s[r]) && !(s[r - 1] == '\r' && s[r] == '\n'); }

// Where cluster segmentation may start for position p: the greatest r in
// max(p - 1024, 1)..p just after an ASCII pair, else 0.
std::size_t grapheme_restart(std::string_view s, std::size_t p) {
    if (p == 0) return 0;
    // p = 3000 searches down to 1976, p = 500 down to 1. The floor is at least 1, so s[r - 1]
    // exists and the unsigned r cannot wrap below zero.
    std::size_t floor = p > 1025 ? p - 1024 : 1;
    for (std::size_t r = p; r >= floor; --r)
        if (r < s.size() && ascii_pair(s, r)) return r;
    return 0;
}

// Characters after which the Unicode word rules may still join the next one.
bool joins_words(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\n' || c == '\v' ||
           c == '\f' || c == '\r' || c == '"' || c == '\'' || c == ',' || c == '.' || c == ':' || c == ';' || c == '_';
}

// A place at or before i where word segmentation may start.
std::size_t word_restart(std::string_view s, std::int64_t i) {
    if (s.empty()) return 0;
    // Offsets at or past the end are taken back to the last byte, so that s[k] below exists.
    i = std::min<std::int64_t>(i, static_cast<std::int64_t>(s.size()) - 1);
    std::int64_t b = std::max<std::int64_t>(i - 1024, 1);
    if (i < b) return 0;
    for (std::int64_t k = i; k >= b; --k) {
        char here = s[static_cast<std::size_t>(k)], c = s[static_cast<std::size_t>(k - 1)];
        // The break must lie between two ASCII bytes, the first of which cannot join what follows,
        // and not inside a run of spaces. In "foo (bar" with i = 6, k = 6 fails because 'b' joins,
        // and k = 5 succeeds after '('.
        if (ascii(here) && ascii(c) && !joins_words(c) && !(c == ' ' && here == ' ')) return static_cast<std::size_t>(k);
    }
    return 0;
}

struct Cp_Range {
    std::int32_t lo, hi;
};
// Must stay sorted by `lo` and free of overlaps, since word_space searches it by bisection.
constexpr std::array<Cp_Range, 12> word_space_ranges{{{0x09, 0x0D},
                                                      {0x20, 0x20},
                                                      {0x85, 0x85},
                                                      {0xA0, 0xA0},
                                                      {0x1680, 0x1680},
                                                      {0x2000, 0x200B},
                                                      {0x200E, 0x200F},
                                                      {0x2028, 0x2029},
                                                      {0x202F, 0x202F},
                                                      {0x205F, 0x205F},
                                                      {0x3000, 0x3000},
                                                      {0xFEFF, 0xFEFF}}};

bool word_space(std::int32_t cp) {
    // Answers small code points without a search; it repeats the table's first four ranges, so the
    // two must agree.
    if (cp < 0x100) return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0;
    // Finds the first range that starts beyond cp; the one before it is the sole candidate. For
    // 0x2005 that is 0x2000..0x200B, a match; 0x200C gets the same range but lies past its end.
    auto it = std::upper_bound(word_space_ranges.begin(), word_space_ranges.end(), cp,
                               [](std::int32_t v, const Cp_Range& r) { return v < r.lo; });
    return it != word_space_ranges.begin() && cp <= std::prev(it)->hi;
}

std::int64_t size_of(std::string_view s) { return static_cast<std::int64_t>(s.size()); }

}  // namespace

bool segment_is_space(std::string_view seg) {
    for (std::size_t k = 0; k < seg.size();) {
        auto d = ostel::ucd::decode_strict(seg, k);
        if (!word_space(d.cp)) return false;
        k += d.size;
    }
    return true;
}

std::int64_t grapheme_next(std::string_view s, std::int64_t i) {
    std::int64_t n = size_of(s);
    if (i >= n) return n;
    auto p = static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, n - 1));
    std::size_t r = grapheme_restart(s, p);
    Grapheme_Iterator it{s.substr(r)};
    for (;;) {
        auto seg = ostel::itemize::grapheme_iter_next(it);
        if (!seg.ok) return n;
        auto end = static_cast<std::int64_t>(r + seg.end);
        // Compared with the caller's i, not the restart, so clusters ending at or before i are
        // passed over. An i inside a cluster yields that cluster's end.
        if (end > i) return end;
    }
}

std::int64_t grapheme_prev(std::string_view s, std::int64_t i) {
    if (i < 1 || s.empty()) return 0;
    std::int64_t n = size_of(s);
    // Restarting from the byte before i puts r below i, so r itself is already a valid answer for
    // `last`.
    auto p = static_cast<std::size_t>(std::min(i, n) - 1);
    std::size_t r = grapheme_restart(s, p);
    Grapheme_Iterator it{s.substr(r)};
    auto last = static_cast<std::int64_t>(r);
    for (;;) {
        auto seg = ostel::itemize::grapheme_iter_next(it);
        if (!seg.ok) break;
        auto start = static_cast<std::int64_t>(r + seg.start);
        if (start >= i) break;
        last = start;
    }
    return last;
}

std::int64_t grapheme_index(std::string_view s, std::int64_t i) {
    std::int64_t m = std::min(i, size_of(s));
    if (m <= 0) return 0;
    auto um = static_cast<std::size_t>(m);
    std::int64_t count = 0;
    std::size_t at = 0;
    while (at < um) {
        // ASCII bytes followed by ASCII (not CR LF) are one cluster each.
        if (at + 1 >= s.size() ? ascii(s[at]) && at + 1 == s.size() : ascii_pair(s, at + 1)) {
            // A byte whose right neighbour forms an ASCII pair with it is a cluster alone, so the
            // run is counted by subtraction. In "ab" followed by a two-byte letter, 'a' is counted
            // here, while 'b' goes to the segmenter because a combining mark could follow it.
            std::size_t run = at;
            while (run < um && (run + 1 == s.size() ? ascii(s[run]) : ascii_pair(s, run + 1))) ++run;
            count += static_cast<std::int64_t>(run - at);
            at = run;
            continue;
        }
        // A stretch up to the next ASCII pair, segmented.
        std::size_t stop = at + 1;
        while (stop < s.size() && !ascii_pair(s, stop)) ++stop;
        Grapheme_Iterator it{s.substr(at, stop - at)};
        for (;;) {
            auto seg = ostel::itemize::grapheme_iter_next(it);
            if (!seg.ok) break;
            // A cluster ending past i holds i and is not counted.
            if (static_cast<std::int64_t>(at + seg.end) > i) return count;
            ++count;
        }
        at = stop;
    }
    return count;
}

std::int64_t word_next(std::string_view s, std::int64_t i) {
    std::int64_t n = size_of(s);
    if (i >= n) return n;
    std::size_t r = word_restart(s, std::max<std::int64_t>(i, 0));
    Word_Iterator it{s.substr(r)};
    for (;;) {
        auto seg = ostel::itemize::word_iter_next(it);
        if (!seg.ok) return n;
        auto end = static_cast<std::int64_t>(r + seg.end);
        if (end <= i) continue;
        // From offset 2 in "ab  cd" the spaces are passed over and the answer is 6. Punctuation is
        // not white space, so a move does stop after it.
        if (segment_is_space(s.substr(r + seg.start, seg.end - seg.start))) continue;
        return end;
    }
}

std::int64_t word_prev(std::string_view s, std::int64_t i) {
    if (i <= 0) return 0;
    std::int64_t c = std::min(i, size_of(s));
    for (;;) {
        if (c <= 0) return 0;
        std::size_t r = word_restart(s, c - 1);
        Word_Iterator it{s.substr(r)};
        std::int64_t found = -1;
        for (;;) {
            auto seg = ostel::itemize::word_iter_next(it);
            if (!seg.ok) break;
            auto start = static_cast<std::int64_t>(r + seg.start);
            if (start >= c) break;
            if (!segment_is_space(s.substr(r + seg.start, seg.end - seg.start))) found = start;
        }
        if (found >= 0) return found;
        if (r == 0) return 0;
        // Everything between r and c was white space, so the search continues before r. As r is
        // less than c, the loop ends. In "a! b" from 3, the first pass sees just the space at 2,
        // the second finds "!" at 1.
        c = static_cast<std::int64_t>(r);
    }
}

Word_Span word_at(std::string_view s, std::int64_t i) {
    std::size_t r = word_restart(s, std::max<std::int64_t>(i, 0));
    Word_Iterator it{s.substr(r)};
    Word_Span last{};
    bool any = false;
    for (;;) {
        auto seg = ostel::itemize::word_iter_next(it);
        if (!seg.ok) break;
        last = {static_cast<std::int64_t>(r + seg.start), static_cast<std::int64_t>(r + seg.end)};
        any = true;
        // The first segment ending past i holds it. When i lies past the text, none does, and the
        // last segment seen is returned after the loop.
        if (last.end > i) return last;
    }
    return any ? last : Word_Span{};
}

}  // namespace veska
