// Spelling: the word lists of a language, the user's own words, the words of a text that
// are not known, and corrections one or two edits away. Words are matched lower-cased;
// words written all in capitals and words of one letter pass.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace spell {

struct Dict {
    std::string lang;                            // "en-GB", …, "off"
    std::unordered_set<std::string_view> words;  // lower-cased; views into `data` or `cloned`
    std::vector<char> data;                      // the word list's bytes (stay put when the record moves)
    std::deque<std::string> cloned;              // words that had to be lower-cased into a copy
    std::vector<std::int32_t> alpha;             // letters outside a–z seen in the list, at most 48
    std::unordered_set<std::string> user;        // the user's own words, lower-cased
    std::string user_at;                         // the user's word list; empty: none

    Dict() = default;
    Dict(Dict&&) noexcept = default;
    Dict& operator=(Dict&&) noexcept = default;
    Dict(const Dict&) = delete;  // `words` points into this record's own bytes
    Dict& operator=(const Dict&) = delete;
};

// The package's copy of a known code ("off", "en-GB", "en-US", "fr", …); empty otherwise.
std::string_view canonical(std::string_view code);
// The word lists tried for a code, in order.
std::vector<std::string> lists(std::string_view code);
// The language: region.conf's last "spelling" line when it names a known code, else from
// the locale (LC_ALL, LC_MESSAGES, LANG): English other than en_US, C, POSIX or none give
// en-GB; en_US gives en-US; another language its code when a word list of it exists, else off.
std::string language();
// The locale's part of `language` for a locale value, with `exists` telling whether a file is there.
std::string language_of_locale(std::string_view locale, bool (*exists)(std::string_view path));

// The dictionary of a code: TANVO_SPELL_DICT, then the code's lists (the first readable
// file ends the search), and the user's words from ~/.config/tanvo/editor/user_dict.txt.
Dict load(std::string_view code);
void load_user(Dict& d);
// The lines of `data` (ASCII capitals already lowered) into `words`.
void load_words(Dict& d);

// The text with what is not prose blanked (inline code, link targets, <…> spans without a
// space, web addresses), every other byte in place.
std::string markdown_mask(std::string_view text);
// The byte ranges of the words of `text` that are not known.
void scan(const Dict& d, std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& out);
void check(const Dict& d, std::string_view text, std::size_t from, std::size_t to,
           std::vector<std::pair<std::size_t, std::size_t>>& out);
bool known(const Dict& d, std::string_view word);

// The texts one edit away: deletions, swaps of neighbours, replacements, insertions.
std::vector<std::string> edits1(const Dict& d, std::string_view word);
// Known words one edit away, then (for words of at most 14 letters, while fewer than six)
// two edits away; at most six, in that order, none twice.
void suggest(const Dict& d, std::string_view word, std::vector<std::string>& out);
// The corrections of a word as written (at most six), capitalised when the word starts
// with a capital A–Z; none without a word list.
std::vector<std::string> suggestions(const Dict& d, std::string_view word);
// A word of the user's, lower-cased, known from now on and written with the others to
// `user_at` (its folder made, the file replaced whole); false when it couldn't be written.
bool keep_user_word(Dict& d, std::string_view word);

}  // namespace spell
