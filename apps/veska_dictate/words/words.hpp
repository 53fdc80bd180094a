// From the helper's output to the text typed: its segments joined, the user's dictation
// words applied, and its error line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/speechcore/speechcore.hpp"

namespace veska_dictate {

// The vocabulary words joined with ", " and ended by "."; empty without any.
std::string hint_of(const std::vector<speechcore::Dictation_Word>& words);
// The SEG lines' texts: valid UTF-8 only, trimmed, bracketed and parenthesised ones left
// out, joined by one space and ended by one when there is any.
std::string words_of(std::string_view output);
// The phrase's letters and digits, lower-cased; everything else left out.
std::string key_of(std::string_view phrase);
// The text with every entry's phrase replaced by what it writes: a phrase runs over word
// tokens joined by single spaces or hyphens; the longest match wins, then the earlier entry.
std::string words_fixed(std::string_view text, const std::vector<speechcore::Dictation_Word>& words);

// The helper's first ERR line (the settings program reads it too).
using speechcore::error_of;
using speechcore::Helper_Error;

}  // namespace veska_dictate
