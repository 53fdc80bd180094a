// Caret moves over UTF-8 text: grapheme clusters and words.
#pragma once

#include <cstdint>
#include <string_view>

namespace veska {

// The last grapheme-cluster boundary before `off` (0 when off <= 0; an offset past
// the text counts as its end). Called with off + 1 it snaps off to its cluster's start.
std::int64_t grapheme_prev(std::string_view text, std::int64_t off);
// The next grapheme-cluster boundary after `off` (the text's length at its end).
std::int64_t grapheme_next(std::string_view text, std::int64_t off);
// Where the last word that begins before `i` starts; 0 when there is none.
std::int64_t word_prev(std::string_view text, std::int64_t i);

// The text with Unicode white space (the White_Space property) removed at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace veska
