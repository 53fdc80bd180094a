/*
 * Finds listed phrases in a line of text by comparing whole words, so spacing, punctuation and
 * case don't matter. load_rules reads the silenced phrases and, for English, a phrase list, which
 * parse_rules turns into rules indexed by their first word. split_words cuts both the phrases and
 * the text being checked, so the two sides are normalized alike. find_hits then looks up each word
 * in that index and answers with word positions, which a caller turns into bytes through the
 * words' ranges. The hits refer to rules by index, so they are good only with the Rules they were
 * found in. ignore_phrase changes the set that find_hits consults, so the words have to be
 * searched again after it.
 */
#include "apps/style/style.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <format>
#include <fstream>
#include <sstream>

#include "ostel/ucd/category.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace style {

namespace {

// Both apostrophes belong to a word, so "don't" stays one word however it is typed. Those that
// turn out to be quotation marks are trimmed by split_words.
bool word_char(std::int32_t cp) {
    return cp == '\'' || cp == 0x2019 || ostel::ucd::is_letter(cp) || ostel::ucd::is_digit(cp);
}

// Appends one code point as one to four bytes, the first telling the length and the rest carrying
// six bits each. U+00E9 takes two: 0xC0 | 3 is C3, and 0x80 | 0x29 is A9.
void put_utf8(std::string& out, std::int32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// `ok` tells whether the file could be opened, which the text alone can't: an empty file and a
// missing one both give an empty string.
std::string read_text(const std::string& path, bool& ok) {
    std::ifstream f(path, std::ios::binary);
    ok = bool(f);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Empty when neither a configuration folder nor a home is known. Phrases can then be silenced in
// memory but not kept.
std::string ignore_file() {
    std::string config = xdg::env("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = xdg::home();
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/tanvo/style-ignore";
}

}  // namespace

void split_words(std::string_view text, std::vector<Word>& out) {
    out.clear();
    Word w;
    bool in = false;
    // Ends the run that is open, if there is one, at byte `at`. Apostrophes are trimmed from the
    // text but not from the range, and a run of nothing but apostrophes makes no word.
    auto flush = [&](std::size_t at) {
        if (!in) return;
        in = false;
        w.to = at;
        std::string_view t = w.text;
        while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
        while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
        if (!t.empty()) out.push_back({std::string(t), w.from, w.to});
    };
    for (std::size_t i = 0; i < text.size();) {
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
        // Moves on by at least one byte, so the loop ends even if the decoder reports a size of
        // zero.
        const std::size_t n = std::max<std::size_t>(d.size, 1);
        if (word_char(d.cp)) {
            if (!in) {
                in = true;
                w.text.clear();
                w.from = i;
            }
            // Lower-casing can change the length in bytes, so the range is taken from positions in
            // `text`, never from the length of `w.text`.
            put_utf8(w.text, d.cp == 0x2019 ? '\'' : ostel::ucd::simple_lower(d.cp));
        } else {
            flush(i);
        }
        i += n;
    }
    // A word that reaches the end of the line has no character after it to close it.
    flush(text.size());
}

void parse_rules(Rules& r, std::string_view list) {
    // Each list starts as filler: lines above its first heading have that kind, whatever a list
    // parsed before ended with.
    Kind kind = Kind::Filler;
    std::vector<Word> words;
    while (!list.empty()) {
        const std::size_t nl = list.find('\n');
        // Trimming also takes off the carriage return of a CRLF file, which would keep a heading
        // from matching. Without a newline `nl` is npos and the rest of the list is the line.
        std::string_view line = ostel::ucd::trim_white_space(list.substr(0, nl));
        list = nl == std::string_view::npos ? std::string_view() : list.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line == "[filler]") {
            kind = Kind::Filler;
            continue;
        }
        if (line == "[redundancy]") {
            kind = Kind::Redundancy;
            continue;
        }
        if (line == "[clich\u00e9]" || line == "[cliche]") {
            kind = Kind::Cliche;
            continue;
        }
        // Without an arrow the whole line is the phrase. "in order => ordered" gives the phrase
        // "in order" and the wording "ordered".
        const std::size_t arrow = line.find("=>");
        Rule rule{.phrase = std::string(ostel::ucd::trim_white_space(line.substr(0, arrow))), .kind = kind};
        if (arrow != std::string_view::npos) rule.instead = ostel::ucd::trim_white_space(line.substr(arrow + 2));
        split_words(rule.phrase, words);
        // A line such as "=> nothing" has no phrase. It has to be dropped here, as the index below
        // needs a first word.
        if (words.empty()) continue;
        for (Word& w : words) rule.words.push_back(std::move(w.text));
        // The index is noted before the rule is added, when the size is still the position it will
        // get.
        r.by_first[rule.words[0]].push_back(r.rules.size());
        r.rules.push_back(std::move(rule));
    }
    // find_hits takes the first rule that fits, so the longest must come first: "in order to" with
    // three words goes before "in order" with two. The lists are sorted again on each call because
    // new rules were appended at their ends.
    for (auto& [first, list_of] : r.by_first)
        std::ranges::stable_sort(list_of, [&](std::size_t a, std::size_t b) {
            return r.rules[a].words.size() > r.rules[b].words.size();
        });
}

Rules load_rules(std::string_view language, std::string_view extra_folder) {
    Rules r;
    r.ignore_at = ignore_file();
    bool ok = false;
    if (!r.ignore_at.empty()) {
        std::string_view rest;
        const std::string text = read_text(r.ignore_at, ok);
        // `rest` only points into `text`, which has to outlive the loop. A missing ignore file
        // reads as empty and silences nothing.
        rest = text;
        while (!rest.empty()) {
            const std::size_t nl = rest.find('\n');
            const std::string_view line = ostel::ucd::trim_white_space(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            if (!line.empty()) r.ignored.insert(ostel::ucd::lower_case(line));
        }
    }
    const std::string lang = ostel::ucd::lower_case(language);
    // The silenced phrases are loaded by now, so another language still gets them, with no rules.
    if (lang.size() < 2 || !lang.starts_with("en")) return r;
    std::vector<std::string> tries = {prefix::data(prefix::style_phrases)};
    if (!extra_folder.empty()) tries.push_back(std::string(extra_folder) + "/style-en.txt");
    for (const std::string& p : tries) {
        const std::string text = read_text(p, ok);
        // The first list that opens is used alone; the lists aren't merged.
        if (!ok) continue;
        parse_rules(r, text);
        break;
    }
    return r;
}

void find_hits(const Rules& r, const std::vector<Word>& words, std::vector<Hit>& out) {
    out.clear();
    for (std::size_t i = 0; i < words.size();) {
        const auto it = r.by_first.find(words[i].text);
        bool hit = false;
        if (it != r.by_first.end())
            for (std::size_t k : it->second) {
                const Rule& rule = r.rules[k];
                const std::size_t n = rule.words.size();
                if (i + n > words.size()) continue;
                bool same = true;
                // Starts at the second word, since the lookup has matched the first.
                for (std::size_t j = 1; j < n && same; ++j) same = words[i + j].text == rule.words[j];
                // Passing over a silenced rule goes on to the shorter ones: with "in order to"
                // silenced, "in order" can still be found at the same word.
                if (!same || r.ignored.contains(ostel::ucd::lower_case(rule.phrase))) continue;
                out.push_back({i, i + n - 1, k});
                // Goes on after the phrase, so hits never overlap: "very, very" is one hit of two
                // words, not also a hit for each "very".
                i += n;
                hit = true;
                break;
            }
        if (!hit) ++i;
    }
}

bool ignore_phrase(Rules& r, std::string_view phrase) {
    std::string low = ostel::ucd::lower_case(phrase);
    // A phrase that is silenced already isn't appended again. Without an ignore file it is
    // silenced in these rules alone, and the answer is false.
    if (!r.ignored.insert(low).second || r.ignore_at.empty()) return !r.ignore_at.empty();
    std::error_code ec;
    // An error here isn't looked at, because the open below fails if the folder is missing.
    std::filesystem::create_directories(std::filesystem::path(r.ignore_at).parent_path(), ec);
    const int fd = ::open(r.ignore_at.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    low.push_back('\n');
    // The phrase and its newline go out in one write, and a short write counts as a failure.
    const bool ok = ::write(fd, low.data(), low.size()) == ssize_t(low.size());
    // The close comes first in the condition, so the descriptor is closed even when the write
    // failed.
    return ::close(fd) == 0 && ok;
}

std::string hit_message(const Rule& rule) {
    switch (rule.kind) {
        case Kind::Filler:
            return std::format("Filler: \u201c{}\u201d often adds nothing. Try the sentence without it.", rule.phrase);
        case Kind::Redundancy:
            if (!rule.instead.empty())
                return std::format("Redundant: \u201c{}\u201d. \u201c{}\u201d says it.", rule.phrase, rule.instead);
            return std::format("Redundant: \u201c{}\u201d says the same thing twice.", rule.phrase);
        case Kind::Cliche: return std::format("Clich\u00e9: \u201c{}\u201d. Say it your own way.", rule.phrase);
    }
    return {};
}

}  // namespace style
