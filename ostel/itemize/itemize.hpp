// Character properties for segmentation and itemisation, grapheme clusters and word
// segments (UAX #29), and scripts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ostel/ucd/ucd.hpp"

namespace ostel::itemize {

// A script as four letters, first letter in the most significant byte.
using Script = std::uint32_t;

constexpr Script tag(const char (&s)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

enum class Grapheme_Break : std::uint8_t {
    Other, CR, LF, Control, Extend, ZWJ, Regional_Indicator, Prepend, SpacingMark,
    L, V, T, LV, LVT, Extended_Pictographic,
};

enum class Indic_Conjunct_Break : std::uint8_t { None, Linker, Consonant, Extend };

enum class Word_Break : std::uint8_t {
    Other, CR, LF, Newline, Extend, ZWJ, Regional_Indicator, Format, Katakana, Hebrew_Letter,
    ALetter, Single_Quote, Double_Quote, MidNumLet, MidLetter, MidNum, Numeric, ExtendNumLet,
    WSegSpace, Extended_Pictographic,
};

Script script_of(std::int32_t cp);
Grapheme_Break gcb_class(std::int32_t cp);
Indic_Conjunct_Break incb_class(std::int32_t cp);
Word_Break wb_class(std::int32_t cp);
bool is_extended_pictographic(std::int32_t cp);

// The built tables, for callers that check their content.
std::span<const ucd::Range> script_table();
std::span<const ucd::Range> gcb_table();
std::span<const ucd::Range> incb_table();
std::span<const ucd::Range> wb_table();
std::span<const ucd::Range> wb_pictographic_table();

// Walks text segment by segment; fill text, start at pos 0.
struct Grapheme_Iterator {
    std::string_view text;
    std::size_t pos = 0;
};
struct Word_Iterator {
    std::string_view text;
    std::size_t pos = 0;
};

struct Segment {
    std::size_t start = 0;
    std::size_t end = 0;
    bool ok = false;
};

// The next extended grapheme cluster; ok false at the end of the text.
Segment grapheme_iter_next(Grapheme_Iterator& it);

// The next word segment (words, but also each space run, punctuation mark, emoji).
Segment word_iter_next(Word_Iterator& it);

}  // namespace ostel::itemize
