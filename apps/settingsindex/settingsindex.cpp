/*
 * Matches a typed word against setting texts and writes index fields. `word_cost` tries the start
 * of the text and then each place where a word or sub-word begins, asking `loose_prefix` at each
 * one and keeping the cheapest match.
 */
#include "apps/settingsindex/settingsindex.hpp"

#include <algorithm>
#include <climits>

namespace settingsindex {

namespace {

std::size_t skip_seps(std::string_view s, std::size_t i) {
    while (i < s.size() && loose_sep(s[i])) ++i;
    return i;
}

}  // namespace

bool loose_prefix(std::string_view text, std::string_view word) {
    std::size_t i = 0, j = 0;
    bool matched = false;
    while (true) {
        // Noted before skipping, as afterwards both positions are past the separators.
        bool text_sep = i < text.size() && loose_sep(text[i]);
        bool word_sep_here = j < word.size() && loose_sep(word[j]);
        i = skip_seps(text, i);
        j = skip_seps(word, j);
        if (j == word.size()) return true;
        if (i == text.size()) return false;
        if (text_sep && !word_sep_here && matched) {
            // The count includes the letter about to be compared: at the blank in "do not", "dono"
            // has "no" left and goes on, "don" has only "n" and fails.
            auto rest =
                std::count_if(word.begin() + std::ptrdiff_t(j), word.end(), [](char c) { return !loose_sep(c); });
            if (rest < 2) return false;
        }
        if (text[i] != word[j]) return false;
        ++i;
        ++j;
        matched = true;
    }
}

Word_Cost word_cost(std::string_view text, std::string_view word, bool plural) {
    std::string_view stem = word;
    if (plural && word.size() > 3 && word.back() == 's') stem = word.substr(0, word.size() - 1);
    const bool has_stem = stem.size() != word.size();
    if (text.empty()) return {false, INT_MAX};
    if (loose_prefix(text, word)) return {true, 0};
    int cost = has_stem && loose_prefix(text, stem) ? 3 : INT_MAX;
    int index = 0;
    for (std::size_t p = 0; p + 1 < text.size(); ++p) {
        // Counts only the last blank of a run, so "one  two" puts "two" at index 1.
        if (text[p] == ' ' && text[p + 1] != ' ') ++index;
        if (!word_sep(text[p]) || text[p + 1] == ' ') continue;
        std::string_view rest = text.substr(p + 1);
        // Later exact matches can only cost more, so the search ends here; a singular found
        // earlier may still be cheaper, such as 3 against index 4.
        if (loose_prefix(rest, word)) return {true, std::min(cost, index)};
        if (has_stem && loose_prefix(rest, stem) && index + 3 < cost) cost = index + 3;
    }
    return {cost != INT_MAX, cost};
}

void write_field(std::string& out, std::string_view field) {
    out.push_back('\t');
    for (char c : field) out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

}  // namespace settingsindex
