// Caret moves over UTF-8 text: grapheme clusters and words. Offsets are byte offsets;
// every move returns a cluster or segment boundary, and offsets outside the text are
// clamped (0 at or before the start, the length at or after the end).
#pragma once

#include <cstdint>
#include <string_view>

namespace veska {

// The last grapheme-cluster boundary before `off` (0 when off <= 0; an offset past
// the text counts as its end). Called with off + 1 it snaps off to its cluster's start.
std::int64_t grapheme_prev(std::string_view text, std::int64_t off);
// The next grapheme-cluster boundary after `off` (the text's length at its end).
std::int64_t grapheme_next(std::string_view text, std::int64_t off);
// How many clusters lie wholly before `off`: the index of the cluster holding it.
std::int64_t grapheme_index(std::string_view text, std::int64_t off);
// The end of the next word after `i` (white-space runs are never a stop).
std::int64_t word_next(std::string_view text, std::int64_t i);
// Where the last word that begins before `i` starts; 0 when there is none.
std::int64_t word_prev(std::string_view text, std::int64_t i);
// The word segment holding `i` (white space and punctuation segments included); the
// last segment when i is past them all, (0, 0) for an empty text.
struct Word_Span {
    std::int64_t start = 0, end = 0;
    friend bool operator==(const Word_Span&, const Word_Span&) = default;
};
Word_Span word_at(std::string_view text, std::int64_t i);
// Whether every code point of a word segment counts as white space for word moves
// (a table wider than the White_Space property: it also takes U+200B, U+200E, U+200F
// and U+FEFF). An empty segment is white space.
bool segment_is_space(std::string_view seg);

}  // namespace veska
