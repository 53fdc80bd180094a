// Hyphenation with Liang's patterns from libhyphen dictionaries ("hyph_de_DE.dic"), found
// for a book's language and loaded once per process.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bookcore {

struct Hyphenator {
    // The pattern's letters ("." a word edge) → its levels, one more than the letters.
    std::unordered_map<std::string, std::vector<std::uint8_t>> patterns;
    int left_min = 2, right_min = 3;
    int longest = 0;  // characters in the longest pattern
};

// The dictionary of this text; none when it holds no pattern.
std::optional<Hyphenator> hyphen_parse(std::string_view text);
std::optional<Hyphenator> hyphen_load(const std::string& path);
// The dictionary of a language ("de-AT", "en"), searched in $TANVO_HYPHEN_DIR and then
// /usr/share/hyphen on first use and kept for the process; null when there is none or the
// language holds anything but letters, digits, "-" and "_".
const Hyphenator* hyphenator_for(std::string_view language);

struct Hyphenated {
    std::string text;                    // with soft hyphens (U+00AD)
    std::vector<std::int32_t> offsets;   // input byte offsets before which one was inserted
};
// Inserts soft hyphens into the words of `text`, except words starting inside a protected
// byte range [first, second), words with capitals and words before a digit or soft hyphen.
Hyphenated hyphenate(const Hyphenator& h, std::string_view text, std::span<const std::pair<int, int>> protect);

}  // namespace bookcore
