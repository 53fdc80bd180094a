// Text search for the code editor's project search and replace: plain (ASCII case folded
// or exact), whole words, or regular expressions (PCRE2 with JIT and a match limit, so a
// pattern that backtracks badly ends one text's search). A Searcher belongs to one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace codecore {

struct Search_Options {
    bool match_case = false;
    bool whole_word = false;
    bool is_regex = false;
};

struct Hit {
    int line = 0;  // 0-based line of the searched text
    int from = 0;  // byte columns within that line, from < to
    int to = 0;
};

struct Regex;  // the compiled expression and its capture buffer
struct Regex_Free {
    void operator()(Regex* r) const;
};

struct Searcher {
    std::string pattern;
    Search_Options options;
    std::unique_ptr<Regex, Regex_Free> regex;  // regular-expression mode only
};

inline constexpr int search_groups = 10;  // capture groups kept, 0 the whole match

// False (and `out` empty) when the query is empty or, as an expression, does not compile.
bool searcher_make(std::string_view query, Search_Options options, Searcher& out);

// Word characters are "$", "_", ASCII letters and digits and every byte from 0x80.
bool word_bounded(std::string_view line, int from, int to);

// Append the line's matches until `hits` holds `cap`. False when the expression engine
// gave up on the line (match limit); the hits found before stay.
bool find_in_line(const Searcher& s, std::string_view line, int line_no, std::vector<Hit>& hits,
                  std::size_t cap);
// The same over a text of LF-ended lines (the part after the last LF is a line too).
bool find_in_text(const Searcher& s, std::string_view text, std::vector<Hit>& hits, std::size_t cap);

// The text that replaces one hit on `line`: `with` itself in plain mode or without "$";
// for an expression "$$" is "$", "$d" capture group d (nothing when there is none), and
// any other "$" stays.
std::string replacement(const Searcher& s, std::string_view line, const Hit& hit, std::string_view with);
// The text with each of its hits (in text order, as find_in_text gives them) replaced.
std::string replaced_text(const Searcher& s, std::string_view text, const std::vector<Hit>& hits,
                          std::string_view with);

}  // namespace codecore
