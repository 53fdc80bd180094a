// Style rules: phrases that weaken prose (filler, redundant pairs, clichés), found in the
// words of one line, and the phrases the user silenced for good.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace style {

enum class Kind : std::uint8_t { Filler, Redundancy, Cliche };
inline constexpr std::string_view KIND_NAMES[] = {"Filler", "Redundancy", "Clich\u00e9"};

struct Rule {
    std::vector<std::string> words;  // lower-cased, never empty
    std::string phrase;              // as the list writes it
    std::string instead;             // the wording after "=>"; empty: none
    Kind kind = Kind::Filler;
};

struct Rules {
    std::vector<Rule> rules;  // in file order
    // A first word's rules, most words first, file order among equals.
    std::unordered_map<std::string, std::vector<std::size_t>> by_first;
    std::unordered_set<std::string> ignored;  // silenced phrases, lower-cased
    std::string ignore_at;                    // the ignore file; empty: none
};

// A word of a line: lower-cased (U+2019 as U+0027, apostrophes trimmed at its ends) and the
// byte range of the run it came from.
struct Word {
    std::string text;
    std::size_t from = 0, to = 0;
};
void split_words(std::string_view text, std::vector<Word>& out);

// A style list's text into the rules (appended; `by_first` ordered again).
void parse_rules(Rules& r, std::string_view list);
// The ignore file, and for English (a language starting "en") the first readable style
// list: the install's share/tanvo/style-en.txt, then `extra_folder`/style-en.txt.
Rules load_rules(std::string_view language, std::string_view extra_folder = {});

// Words first..last (inclusive) are a phrase of rule `rule`.
struct Hit {
    std::size_t first = 0, last = 0, rule = 0;
};
// The hits of a line's words in order: at each word the longest rule that is not silenced.
void find_hits(const Rules& r, const std::vector<Word>& words, std::vector<Hit>& out);
// Silences a phrase and appends it to the ignore file; false when it couldn't be written.
bool ignore_phrase(Rules& r, std::string_view phrase);
// What a mark of the rule says.
std::string hit_message(const Rule& rule);

}  // namespace style
