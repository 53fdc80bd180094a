/*
 * Reads settings that apply to one path from configuration text, guesses indentation from a
 * document's own lines, and settles the two into one Indent. editorconfig_apply goes through the
 * text once, expands each section header with expand_braces and applies the keys below it while
 * one of the resulting patterns matches. detect_indent works apart from that, by voting on the
 * steps between neighbouring lines. indent_from_config comes last: configured values win over
 * detected ones, and those over the fallback.
 */
#include "apps/codecore/editorconfig.hpp"

#include <array>
#include <charconv>
#include <string>

#include "apps/codecore/ignore.hpp"

namespace codecore {

namespace {

// Carriage returns are stripped too, so text with CRLF line ends parses the same.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The whole string must be a number: "12px", a leading "+" or a value out of range fails. `out`
// may have been written even when the result is false.
bool integer(std::string_view s, long long& out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size();
}

// 0 stands for a value that is no number from 1 to 16; the callers then leave the earlier setting
// alone.
int small_number(std::string_view v) {
    long long n = 0;
    return integer(v, n) && n >= 1 && n <= 16 ? int(n) : 0;
}

// Any other word, "unset" included, gives Unset and so clears what an earlier section said.
Tri truth(std::string_view v) {
    if (v == "true") return Tri::Yes;
    if (v == "false") return Tri::No;
    return Tri::Unset;
}

}  // namespace

// Each call replaces the first brace group by one of its alternatives and expands the result
// again, so later and nested groups get their turn in the recursion. "{a,b}.{c,d}" becomes
// "a.{c,d}" and "b.{c,d}", and in the end a.c, a.d, b.c, b.d.
bool expand_braces(std::string_view pattern, std::vector<std::string>& out, int depth) {
    // A false from here passes straight up through the recursion, which stops the expansion as
    // soon as one pattern too many is asked for.
    if (out.size() >= brace_expansions_max) return false;
    const std::size_t open = pattern.find('{');
    // The depth limit bounds the recursion; braces left at that point stay in the pattern as plain
    // characters.
    if (open == std::string_view::npos || depth >= 9) {
        out.emplace_back(pattern);
        return true;
    }
    // Finds the brace that closes the first group, counting nested ones. Without it the pattern is
    // kept as it is.
    std::size_t close = std::string_view::npos;
    int level = 0;
    for (std::size_t i = open; i < pattern.size(); ++i) {
        if (pattern[i] == '{') ++level;
        if (pattern[i] == '}' && --level == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string_view::npos) {
        out.emplace_back(pattern);
        return true;
    }
    const std::string_view prefix = pattern.substr(0, open), inner = pattern.substr(open + 1, close - open - 1),
                           suffix = pattern.substr(close + 1);
    auto join = [&](std::string_view piece) {
        std::string s;
        s.reserve(prefix.size() + piece.size() + suffix.size());
        s.append(prefix).append(piece).append(suffix);
        return s;
    };
    // The search starts at 1 so that the first number has at least one character. "{1..3}" gives
    // 1, 2 and 3; a descending, non-numeric or too wide range falls through to the comma split,
    // where "{3..1}" is the single piece "3..1".
    if (std::size_t dots = inner.find("..", 1); dots != std::string_view::npos && dots > 0) {
        long long a = 0, b = 0;
        if (integer(inner.substr(0, dots), a) && integer(inner.substr(dots + 2), b) && b >= a && b - a <= 1000) {
            for (long long n = a; n <= b; ++n)
                if (!expand_braces(join(std::to_string(n)), out, depth + 1)) return false;
            return true;
        }
    }
    std::size_t from = 0;
    level = 0;
    // The loop runs one step past the end to emit the last piece. Commas inside nested braces do
    // not split: "{a,{b,c}}" gives "a" and "{b,c}", and the recursion opens the second.
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i < inner.size() && inner[i] == '{') ++level;
        if (i < inner.size() && inner[i] == '}') --level;
        if (i == inner.size() || (inner[i] == ',' && level == 0)) {
            if (!expand_braces(join(inner.substr(from, i - from)), out, depth + 1)) return false;
            from = i + 1;
        }
    }
    return true;
}

// Keys take effect in the order of the text, so a later matching section overrides an earlier one,
// and keys that are not mentioned keep what `config` held on entry.
bool editorconfig_apply(std::string_view text, std::string_view path, Editor_Config& config) {
    bool root = false, preamble = true, active = false;
    const std::size_t slash = path.rfind('/');
    const std::string_view file_name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::vector<std::string> patterns;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            preamble = false;
            std::string_view pattern = line.substr(1, line.size() - 2);
            // This is tested before the leading slash is removed, so "/a.c" is still matched
            // against the whole path, while "*.c" is tried on the file name alone.
            const bool with_slash = pattern.find('/') != std::string_view::npos;
            if (!pattern.empty() && pattern[0] == '/') pattern.remove_prefix(1);
            patterns.clear();
            (void)expand_braces(pattern, patterns);
            active = false;
            for (const std::string& p : patterns)
                if (glob(p, with_slash ? path : file_name)) {
                    active = true;
                    break;
                }
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq))), value = lower(trim(line.substr(eq + 1)));
        // Before the first section header just the root key counts; inside a section, root has no
        // effect.
        if (preamble) {
            if (key == "root" && value == "true") root = true;
            continue;
        }
        if (!active) continue;
        // An unknown style leaves the current one in place.
        if (key == "indent_style") {
            if (value == "space") config.indent_style = Tri::Yes;
            if (value == "tab") config.indent_style = Tri::No;
            if (value == "unset") config.indent_style = Tri::Unset;
        } else if (key == "indent_size") {
            if (value == "tab")
                config.indent_size = -1;
            else if (value == "unset")
                config.indent_size = 0;
            else if (int n = small_number(value))
                config.indent_size = n;
        } else if (key == "tab_width") {
            if (int n = small_number(value)) config.tab_width = n;
        } else if (key == "trim_trailing_whitespace") {
            config.trim_trailing = truth(value);
        } else if (key == "insert_final_newline") {
            config.final_newline = truth(value);
        }
    }
    return root;
}

// Looks at no more than the first 4000 lines. votes[d] counts how often the depth changed by d
// spaces from one line to the next.
Detected detect_indent(std::string_view text) {
    int tabs = 0, spaces = 0;
    std::array<int, 9> votes{};
    int prev = -1;
    for (int line_no = 0; line_no < 4000 && !text.empty(); ++line_no) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Blank lines say nothing about depth, so they neither count nor replace `prev`.
        if (line.find_first_not_of(" \t\r\f\v") == std::string_view::npos) continue;
        if (line[0] == '\t') {
            ++tabs;
            // A tab line breaks the chain, so no step is measured across it.
            prev = -1;
            continue;
        }
        const int n = int(std::min(line.find_first_not_of(' '), line.size()));
        // An odd number of spaces before a star is typical of the inner lines of a block comment,
        // whose extra space would distort the steps.
        if (n % 2 == 1 && std::size_t(n) < line.size() && line[std::size_t(n)] == '*') continue;
        if (prev >= 0) {
            // Steps in and out both count: depths 0, 4, 0 give votes[4] two votes. Steps of 1 or
            // of more than 8 are dropped.
            const int d = n > prev ? n - prev : prev - n;
            if (d >= 2 && d <= 8) ++votes[std::size_t(d)];
        }
        if (n >= 1) ++spaces;
        prev = n;
    }
    if (tabs == 0 && spaces == 0) return {};
    if (tabs > spaces) return {{false, 4}, true};
    // At a tie 2 beats 3, 4 beats 3, and 2 beats 4. Widths from 5 up need strictly more votes than
    // every smaller one.
    int best = votes[3] > votes[2] ? 3 : 2;
    if (votes[4] > votes[best] || (votes[4] == votes[best] && best == 3)) best = 4;
    for (int w = 5; w <= 8; ++w) {
        bool more = true;
        for (int k = 2; k < w; ++k) more = more && votes[std::size_t(w)] > votes[std::size_t(k)];
        if (more) best = w;
    }
    // Closing two levels at once in a file indented by 4 looks like a step of 8, so any vote for 4
    // wins over 8. The same goes for 6 against 3 and then 2.
    if (best == 8 && votes[4] > 0) best = 4;
    if (best == 6) {
        if (votes[3] > 0)
            best = 3;
        else if (votes[2] > 0)
            best = 2;
    }
    int total = 0;
    for (int v : votes) total += v;
    // Space-indented lines without a usable step between them say nothing about the width.
    if (total == 0) best = 4;
    return {{true, best}, true};
}

// The order of the steps matters: for tabs, tab_width is applied last and overrides indent_size.
// With size 2 and tab width 8 the width is 8 for tabs and 2 for spaces.
Indent indent_from_config(const Editor_Config& c, const Detected& detected, Indent fallback) {
    Indent r = detected.found ? detected.indent : fallback;
    if (c.indent_style == Tri::Yes) r.spaces = true;
    if (c.indent_style == Tri::No) r.spaces = false;
    if (c.indent_size > 0) r.width = c.indent_size;
    // An indent_size of "tab" takes its number from tab_width; without one the detected or
    // fallback width stays.
    if (c.indent_size == -1 && c.tab_width > 0) r.width = c.tab_width;
    if (!r.spaces && c.tab_width > 0) r.width = c.tab_width;
    if (r.width <= 0) r.width = 4;
    return r;
}

}  // namespace codecore
