// The glob matcher runs over the name once per pattern element, keeping the set of name
// positions the elements so far can end at: no backtracking, so no pattern can make it
// exponential.
#include "apps/codecore/ignore.hpp"

#include <cstdint>

namespace codecore {

namespace {

enum class Tok : std::uint8_t { Char, Any, Class, Star, Deep, Deep_Slash, Deep_End };

struct Token {
    Tok kind = Tok::Char;
    unsigned char c = 0;
    bool negate = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;  // Class
};

// A class at p[i] == '['; false when it never closes (the '[' is then literal).
bool parse_class(std::string_view p, std::size_t& i, Token& out) {
    // `i` is left alone until the closing `]` is found, so on failure the caller can go on from
    // the `[` itself.
    std::size_t j = i + 1;
    Token t{.kind = Tok::Class};
    if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        t.negate = true;
        ++j;
    }
    // A `]` in first place is a member and not the end: `[]a]` holds `]` and `a`, while `[]` never
    // closes.
    bool first = true;
    while (j < p.size()) {
        if (!first && p[j] == ']') {
            i = j + 1;
            out = std::move(t);
            return true;
        }
        unsigned char lo = 0;
        if (p[j] == '\\' && j + 1 < p.size()) {
            lo = static_cast<unsigned char>(p[j + 1]);
            j += 2;
        } else {
            lo = static_cast<unsigned char>(p[j]);
            ++j;
        }
        // A `-` right before `]` makes no range: `[a-]` gives the pairs (a, a) and (-, -), while
        // `[a-z]` gives the one pair (a, z).
        if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
            t.ranges.emplace_back(lo, static_cast<unsigned char>(p[j + 1]));
            j += 2;
        } else {
            t.ranges.emplace_back(lo, lo);
        }
        first = false;
    }
    return false;
}

std::vector<Token> tokens(std::string_view p) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '*') {
            if (i + 1 < p.size() && p[i + 1] == '*') {
                // The end is tested first, since `p[i + 2]` exists only when the pattern goes on.
                if (i + 2 == p.size()) {
                    out.push_back({.kind = Tok::Deep_End});
                    i += 2;
                } else if (p[i + 2] == '/') {
                    out.push_back({.kind = Tok::Deep_Slash});
                    i += 3;
                } else {
                    out.push_back({.kind = Tok::Deep});
                    i += 2;
                }
            } else {
                out.push_back({.kind = Tok::Star});
                ++i;
            }
        } else if (c == '?') {
            out.push_back({.kind = Tok::Any});
            ++i;
        } else if (c == '[') {
            Token t;
            if (parse_class(p, i, t)) {
                out.push_back(std::move(t));
            } else {
                out.push_back({.kind = Tok::Char, .c = '['});
                ++i;
            }
        } else if (c == '\\' && i + 1 < p.size()) {
            out.push_back({.kind = Tok::Char, .c = static_cast<unsigned char>(p[i + 1])});
            i += 2;
        } else {
            out.push_back({.kind = Tok::Char, .c = static_cast<unsigned char>(c)});
            ++i;
        }
    }
    return out;
}

// Decides for the kinds that take exactly one byte. The star kinds span any number of bytes, so
// `glob` handles them itself.
bool one(const Token& t, unsigned char c) {
    switch (t.kind) {
        case Tok::Char: return c == t.c;
        case Tok::Any: return c != '/';
        case Tok::Class: {
            // Comes before the ranges, so that neither `[!a]` nor a range that spans `/` can match
            // it.
            if (c == '/') return false;
            bool in = false;
            for (auto [lo, hi] : t.ranges) in = in || (c >= lo && c <= hi);
            return in != t.negate;
        }
        default: return false;
    }
}

}  // namespace

// The whole name must match. With `*.c` and `a.c`, the star reaches positions 0 to 3, `.` leaves
// only 2, and `c` leaves 3, which is the name's length.
bool glob(std::string_view pattern, std::string_view name) {
    const std::vector<Token> toks = tokens(pattern);
    const std::size_t n = name.size();
    // at[i]: the elements so far can end at name position i.
    std::vector<char> at(n + 1, 0), next(n + 1, 0);
    at[0] = 1;
    for (const Token& t : toks) {
        // After a swap `next` holds an older set, and the one-byte case below only writes ones, so
        // stale positions would survive without this.
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        switch (t.kind) {
            case Tok::Star: {
                bool run = false;  // some start since the last "/" was reachable
                for (std::size_t i = 0; i <= n; ++i) {
                    // A `/` cuts off the starts before it. The reset comes before `at[i]` is
                    // added, so a start right after the slash still counts.
                    if (i > 0 && name[i - 1] == '/') run = false;
                    run = run || at[i];
                    next[i] = run;
                }
                break;
            }
            case Tok::Deep:
            case Tok::Deep_End: {
                bool run = false;
                for (std::size_t i = 0; i <= n; ++i) {
                    run = run || at[i];
                    next[i] = run;
                }
                break;
            }
            case Tok::Deep_Slash: {
                bool run = false;  // some position before i was reachable
                for (std::size_t i = 0; i <= n; ++i) {
                    // Either the token stands for nothing, or it ends just past a `/` with a start
                    // before it. From position 0 of `x/y/b` it reaches 0, 2 and 4.
                    next[i] = at[i] || (run && i > 0 && name[i - 1] == '/');
                    run = run || at[i];
                }
                break;
            }
            default:
                for (std::size_t i = 0; i < n; ++i)
                    if (at[i] && one(t, static_cast<unsigned char>(name[i]))) next[i + 1] = 1;
        }
        at.swap(next);
        for (char v : at) any = any || v;
        // An empty set can never fill again, so the rest of the pattern need not run.
        if (!any) return false;
    }
    return at[n] != 0;
}

// The order of the steps matters: `!/out/` first loses its `!`, then its last slash (folders
// only), then is found to be anchored, and is stored as `out`.
void ignore_add(Ignore_Rules& rules, std::string_view base, std::string_view text) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        // A space after a backslash stays, and so does the backslash, which `glob` reads as an
        // escape.
        while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\'))
            line.remove_suffix(1);
        if (line.empty()) continue;
        Ignore_Rule r{.base = std::string(base)};
        if (line[0] == '!') {
            if (line.size() == 1) continue;
            r.negate = true;
            line.remove_prefix(1);
        } else if (line.size() >= 2 && line[0] == '\\' && (line[1] == '!' || line[1] == '#')) {
            line.remove_prefix(1);
        }
        if (line == "/" || (line.ends_with('/') && !(line.size() >= 2 && line[line.size() - 2] == '\\'))) {
            line.remove_suffix(1);
            r.dir_only = true;
        }
        // Tested after the trailing slash is gone but before the leading one goes: `build/` stays
        // unanchored, while `/build` and `a/b` are anchored.
        r.anchored = line.find('/') != std::string_view::npos;
        if (!line.empty() && line[0] == '/') line.remove_prefix(1);
        // A line holding just `/` is empty by now and adds no rule.
        if (line.empty()) continue;
        r.pattern = std::string(line);
        rules.rules.push_back(std::move(r));
    }
}

// Only `path` itself is tried, not the folders above it.
bool ignored(const Ignore_Rules& rules, std::string_view path, bool is_dir) {
    bool result = false;
    for (const Ignore_Rule& r : rules.rules) {
        if (r.negate != result) continue;  // cannot change the answer
        if (r.dir_only && !is_dir) continue;
        std::string_view subject = path;
        if (!r.base.empty()) {
            // The byte after the base must be `/`, so base `src` does not take in `src2/a`. The
            // size test comes first and keeps that index in range.
            if (path.size() <= r.base.size() + 1 || !path.starts_with(r.base) || path[r.base.size()] != '/') continue;
            subject = path.substr(r.base.size() + 1);
        }
        // An unanchored pattern sees the last component alone, so `*.o` works at every depth below
        // the base.
        if (!r.anchored)
            if (std::size_t slash = subject.rfind('/'); slash != std::string_view::npos)
                subject = subject.substr(slash + 1);
        if (glob(r.pattern, subject)) result = !r.negate;
    }
    return result;
}

}  // namespace codecore
