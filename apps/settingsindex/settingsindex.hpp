// The settings search index: how a typed word is matched against a setting's label or
// keywords, and how one field of the index text is written. Everything works on bytes;
// callers lower-case both sides first.
#pragma once

#include <string>
#include <string_view>

namespace settingsindex {

// Blanks and hyphens, which comparisons skip.
inline bool loose_sep(char c) {
    return c == ' ' || c == '-';
}
// The characters after which a word (or a sub-word) starts, when what follows is not a blank.
inline bool word_sep(char c) {
    return c == ' ' || c == '&' || c == '(' || c == ',' || c == '-' || c == '/';
}

// Whether `word` starts `text`, blanks and hyphens skipped on both sides. A blank or hyphen
// of the text that falls inside the word is bridged only when at least two more letters of
// the word follow it: "wifi" starts "wi-fi", "dono" starts "do not disturb", "don" does not.
// An empty word starts every text.
bool loose_prefix(std::string_view text, std::string_view word);

struct Word_Cost {
    bool found = false;
    int cost = 0;  // the index of the word of the text it starts (3 more for its singular)
};
// How early in `text` a word starting with `word` stands: 0 when it starts the text, else the
// index of the blank-separated word it starts ("&", "(", ",", "-" and "/" start sub-words of
// the same word). With `plural`, a word of more than 3 bytes ending in "s" also matches as
// its singular, at a cost 3 higher.
Word_Cost word_cost(std::string_view text, std::string_view word, bool plural);

// Appends a TAB and the field, each TAB, LF and CR in it written as a blank.
void write_field(std::string& out, std::string_view field);

}  // namespace settingsindex
