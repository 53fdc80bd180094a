// Finds a query in text line by line and builds the replaced text. searcher_make prepares a
// Searcher, find_in_text splits the text and lets find_in_line collect hits by byte column, and
// replaced_text walks those hits again, asking replacement for each new piece. Matching writes to
// the capture buffer inside the Searcher even when it is passed as const, which is why threads
// can't share one. The define must precede pcre2.h, whose function names are mapped to the 8-bit
// library by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "apps/codecore/search.hpp"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace codecore {

// Backtracking steps one match attempt may take before it is given up.
constexpr std::uint32_t regex_match_limit = 1'000'000;

struct Regex {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
};

// The PCRE2 free functions accept null, so this also cleans up an expression that searcher_make
// left half built.
void Regex_Free::operator()(Regex* r) const {
    if (!r) return;
    pcre2_match_data_free(r->data);
    pcre2_match_context_free(r->context);
    pcre2_code_free(r->code);
    delete r;
}

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Counting every byte from 0x80 as a word character means that no word boundary falls inside a
// UTF-8 sequence.
bool word_char(unsigned char c) {
    return c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c >= 0x80;
}

enum class Regex_Result { Match, None, Gave_Up };

// Group 0 of the expression against `subject`, as [s, e) within it.
Regex_Result regex_match(const Regex& r, std::string_view subject, std::size_t& s, std::size_t& e) {
    int rc = pcre2_match(r.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, r.data,
                         r.context);
    if (rc == PCRE2_ERROR_NOMATCH) return Regex_Result::None;
    // Other negative codes, the match limit among them, are not "no match". A code of 0 counts as
    // a match: it only says that there were more groups than the buffer holds, and group 0 is
    // still set.
    if (rc < 0) return Regex_Result::Gave_Up;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(r.data);
    s = ov[0];
    e = ov[1];
    return Regex_Result::Match;
}

// The caller guarantees that the pattern fits at `at`; the folding loop doesn't check the line's
// end.
bool equal_at(std::string_view line, std::size_t at, std::string_view pattern, bool match_case) {
    if (match_case) return line.compare(at, pattern.size(), pattern) == 0;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (fold(line[at + i]) != fold(pattern[i])) return false;
    return true;
}

}  // namespace

// Builds into a local and moves it out last, so each early return leaves `out` empty.
bool searcher_make(std::string_view query, Search_Options options, Searcher& out) {
    out = {};
    if (query.empty()) return false;
    Searcher s{std::string(query), options, nullptr};
    if (options.is_regex) {
        // PCRE2_MATCH_INVALID_UTF lets the subject hold malformed UTF-8, as any project file may,
        // instead of failing the match. The query itself must still be valid UTF-8 to compile.
        std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (options.match_case ? 0 : PCRE2_CASELESS);
        int err = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(query.data()), query.size(), flags, &err, &offset, nullptr);
        if (!code) return false;
        // Ownership is taken right after compiling, so that the returns below free the code too.
        s.regex.reset(new Regex{code, nullptr, nullptr});
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT it still matches, slower
        s.regex->data = pcre2_match_data_create(search_groups, nullptr);
        s.regex->context = pcre2_match_context_create(nullptr);
        if (!s.regex->data || !s.regex->context) return false;
        pcre2_set_match_limit(s.regex->context, regex_match_limit);
    }
    out = std::move(s);
    return true;
}

// An end is a boundary unless word characters stand on both sides of it. "cat" in "concat" fails,
// because "n" and "c" meet at column 3; in "a.cat" it passes. The line's own ends always count as
// boundaries.
bool word_bounded(std::string_view line, int from, int to) {
    auto at = [&](int i) { return static_cast<unsigned char>(line[static_cast<std::size_t>(i)]); };
    const int len = static_cast<int>(line.size());
    if (from > 0 && from < len && word_char(at(from - 1)) && word_char(at(from))) return false;
    if (to > 0 && to < len && word_char(at(to - 1)) && word_char(at(to))) return false;
    return true;
}

// A full `hits` is not a failure: it returns true. The cap counts what the vector held before this
// line too.
bool find_in_line(const Searcher& s, std::string_view line, int line_no, std::vector<Hit>& hits,
                  std::size_t cap) {
    if (hits.size() >= cap) return true;
    if (s.regex) {
        std::size_t offset = 0;
        while (offset <= line.size() && hits.size() < cap) {
            std::size_t b = 0, e = 0;
            Regex_Result r = regex_match(*s.regex, line.substr(offset), b, e);
            if (r == Regex_Result::Gave_Up) return false;
            if (r == Regex_Result::None) break;
            // An empty match is no hit, but the search has to move on by a byte or it would loop
            // forever. "x*" on "abx" skips columns 0 and 1 this way, then hits [2, 3).
            if (b == e) {
                offset += b + 1;
                continue;
            }
            // The match ran on the rest of the line, so its columns are shifted back by the
            // offset.
            int from = static_cast<int>(offset + b), to = static_cast<int>(offset + e);
            if (!s.options.whole_word || word_bounded(line, from, to)) hits.push_back({line_no, from, to});
            offset += e;
        }
        return true;
    }
    const std::string_view p = s.pattern;
    std::size_t at = 0;
    while (at + p.size() <= line.size() && hits.size() < cap) {
        std::size_t found = std::string_view::npos;
        if (s.options.match_case) {
            found = line.find(p, at);
        } else {
            for (std::size_t i = at; i + p.size() <= line.size(); ++i)
                if (equal_at(line, i, p, false)) {
                    found = i;
                    break;
                }
        }
        if (found == std::string_view::npos) break;
        int from = static_cast<int>(found), to = static_cast<int>(found + p.size());
        // After a rejected match it restarts one byte later, not past the match, as a valid one
        // may overlap it: whole-word "a-a" in "xa-a-a" fails at 1 and succeeds at 3.
        if (s.options.whole_word && !word_bounded(line, from, to)) {
            at = found + 1;
            continue;
        }
        hits.push_back({line_no, from, to});
        // Accepted hits don't overlap: "aa" occurs twice in "aaaa" and once in "aaa".
        at = found + p.size();
    }
    return true;
}

bool find_in_text(const Searcher& s, std::string_view text, std::vector<Hit>& hits, std::size_t cap) {
    int line_no = 0;
    std::size_t start = 0;
    while (hits.size() < cap) {
        std::size_t nl = text.find('\n', start);
        // A carriage return before the line feed stays in the line. A text ending in a line feed
        // has an empty last line.
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!find_in_line(s, line, line_no, hits, cap)) return false;
        if (nl == std::string_view::npos) break;
        start = nl + 1;
        ++line_no;
    }
    return true;
}

// A Hit stores no captures, so the expression is run again from the hit's start to get them. With
// "(\w+)=(\w+)" on "a=b", "$2=$1" gives "b=a". If that run finds nothing, `with` is used
// unexpanded.
std::string replacement(const Searcher& s, std::string_view line, const Hit& hit, std::string_view with) {
    if (!s.regex || with.find('$') == std::string_view::npos) return std::string(with);
    std::size_t b = 0, e = 0;
    std::string_view subject = line.substr(std::min<std::size_t>(static_cast<std::size_t>(hit.from), line.size()));
    if (regex_match(*s.regex, subject, b, e) != Regex_Result::Match) return std::string(with);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.regex->data);
    const std::uint32_t groups = pcre2_get_ovector_count(s.regex->data);
    std::uint32_t captures = 0;
    pcre2_pattern_info(s.regex->code, PCRE2_INFO_CAPTURECOUNT, &captures);
    std::string out;
    for (std::size_t i = 0; i < with.size(); ++i) {
        char c = with[i];
        // A "$" at the very end has nothing to refer to and is copied like any other character.
        if (c != '$' || i + 1 == with.size()) {
            out.push_back(c);
            continue;
        }
        char next = with[i + 1];
        if (next == '$') {
            out.push_back('$');
            ++i;
        } else if (next >= '0' && next <= '9') {
            // One digit only: "$12" is group 1 followed by "2". A group that the expression lacks,
            // or that took no part in the match, adds nothing.
            std::uint32_t g = static_cast<std::uint32_t>(next - '0');
            if (g <= captures && g < groups && ov[2 * g] != PCRE2_UNSET)
                out.append(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
            ++i;
        } else {
            out.push_back('$');
        }
    }
    return out;
}

// `copied` marks how much of the original has been written out or replaced. Replacing "b" with "X"
// in "ab\nab" writes "a", "X", then from offset 2 "\na" and "X". The hits must be sorted and
// belong to this text.
std::string replaced_text(const Searcher& s, std::string_view text, const std::vector<Hit>& hits,
                          std::string_view with) {
    std::string out;
    out.reserve(text.size());
    std::size_t line_start = 0, copied = 0;
    int line_no = 0;
    for (const Hit& h : hits) {
        while (line_no < h.line) {
            const std::size_t nl = text.find('\n', line_start);
            // The text has fewer lines than the hit claims, so the rest is kept as it is.
            if (nl == std::string_view::npos) return out.append(text.substr(copied));
            line_start = nl + 1;
            ++line_no;
        }
        const std::size_t nl = text.find('\n', line_start);
        const std::string_view line =
            text.substr(line_start, nl == std::string_view::npos ? std::string_view::npos : nl - line_start);
        // Columns are clamped to the line, so a hit can't reach into the next one.
        const std::size_t from = line_start + std::min<std::size_t>(std::size_t(h.from), line.size());
        const std::size_t to = line_start + std::min<std::size_t>(std::size_t(h.to), line.size());
        if (from < copied) continue;  // overlapping hits are not part of a find's output
        out.append(text.substr(copied, from - copied));
        out += replacement(s, line, h, with);
        copied = to;
    }
    return out.append(text.substr(copied));
}

}  // namespace codecore
