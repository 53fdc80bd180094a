// The inline scanner as the rules state it, searching afresh at every position: slow on
// long lines, and the yardstick the scanner is compared with on short random ones.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "veska/rich/markdown.hpp"

namespace veska::reference {
namespace {

// A string shorter than the prefix compares unequal, because substr clamps the count, so callers
// need no length check.
bool starts(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Decides whether a target is used as written or gets a scheme put before it. The match is
// case-sensitive.
bool md_has_scheme(std::string_view s) {
    return starts(s, "https://") || starts(s, "http://") || starts(s, "mailto:");
}

bool email_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' || c == '+' ||
           c == '-' || c == '.' || c == '_';
}

// The closing parenthesis is not in this set, because md_autolink_len decides on it by counting
// pairs.
bool trailing_punct(char c) {
    return std::string_view(".,;:!?'").find(c) != std::string_view::npos;
}

// A len of 0 means no address; start is an index into the text that was passed in.
struct Email {
    std::size_t len = 0;
    std::size_t start = 0;
};

Email md_email_at(std::string_view t, std::size_t at, std::size_t lowest) {
    std::size_t s = at;
    while (s > lowest && email_byte(t[s - 1])) --s;
    if (s == at) return {};
    char first = t[s];
    bool ok_first = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
                    (first >= '0' && first <= '9') || first == '_';
    if (!ok_first) return {};
    std::size_t e = at + 1;
    while (e < t.size() && email_byte(t[e])) ++e;
    while (e > at + 1 && trailing_punct(t[e - 1])) --e;
    std::string_view domain = t.substr(at + 1, e - (at + 1));
    if (domain.size() < 3 || domain.find('.') == std::string_view::npos) return {};
    return Email{e - s, s};
}

// Returns the number of bytes the link takes from i, or 0 when none starts there.
std::size_t md_autolink_len(std::string_view t, std::size_t i) {
    // A link may not begin inside a word, an address or a path, so "xwww.a.b" has none at index 1.
    if (i > 0) {
        char c = t[i - 1];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
            c == '/')
            return 0;
    }
    std::string_view rest = t.substr(i);
    std::size_t prefix = starts(rest, "https://") ? 8 : starts(rest, "http://") ? 7 : starts(rest, "www.") ? 4 : 0;
    if (prefix == 0) return 0;
    std::size_t n = 0;
    while (n < rest.size()) {
        // Unsigned, so that bytes of 0x80 and above count as part of the link and not as control
        // characters.
        auto c = static_cast<unsigned char>(rest[n]);
        if (c <= 0x20 || c == '"' || c == '<' || c == '>') break;
        ++n;
    }
    while (n > prefix && trailing_punct(rest[n - 1])) --n;
    for (;;) {
        if (n <= prefix || rest[n - 1] != ')') break;
        std::string_view cand = rest.substr(0, n);
        auto open = std::count(cand.begin(), cand.end(), '(');
        auto close = std::count(cand.begin(), cand.end(), ')');
        if (close <= open) break;
        --n;
    }
    if (n <= prefix) return 0;
    if (rest.substr(prefix, n - prefix).find('.') == std::string_view::npos) return 0;
    return n;
}

// Returns the length with both brackets, 5 for "[^ab]", or 0. The label must be non-empty and hold
// no space. i must not pass the end of t, or the unsigned subtraction wraps.
std::size_t md_footnote_len(std::string_view t, std::size_t i) {
    if (t.size() - i < 4 || t[i] != '[' || t[i + 1] != '^') return 0;
    std::size_t rb = t.find(']', i);
    if (rb == std::string_view::npos || rb <= i + 2) return 0;
    if (t.substr(i, rb - i).find(' ') != std::string_view::npos) return 0;
    return rb - i + 1;
}

// The state of one pass over t. Bytes from start up to the current position are read but not yet
// emitted; attrs is what they will carry. The views are not owned here.
struct Scan {
    std::string_view t;
    Attr_Set attrs;
    std::string_view href;
    Md_Sink sink;
    std::size_t start = 0;
};

// text and href are views, and href often points into a string that dies soon after the call, so a
// sink that keeps either must copy it before returning.
void emit(Scan& s, std::string_view text, Attr_Set attrs, std::string_view href, bool marker) {
    s.sink.piece(s.sink.state, Md_Piece{.text = text, .attrs = attrs, .marker = marker, .href = href});
}

// Emits the pending plain text with the current attributes, so it has to run before a rule changes
// them.
void flush(Scan& s, std::size_t to) {
    if (to > s.start) emit(s, s.t.substr(s.start, to - s.start), s.attrs, s.href, false);
    s.start = to;
}

// Tries the rules in a fixed order at each byte. The first that applies flushes the pending text,
// emits its own pieces and advances; if none does, the byte stays pending. The pieces, markers
// included, join up to the whole input in order.
void scan(Scan& s) {
    const std::string_view t = s.t;
    const std::size_t n = t.size();
    const Attr_Set link = attr_bit(Attr::Link);
    std::size_t i = 0;
    // Moves both positions, so that bytes a rule has emitted are not flushed a second time.
    auto advance = [&](std::size_t to) { s.start = i = to; };
    while (i < n) {
        char c = t[i];
        // Escapes.
        if (c == '\\' && i + 1 < n) {
            flush(s, i);
            emit(s, t.substr(i, 1), s.attrs, s.href, true);
            // The escaped byte is emitted at once and skipped, so no rule sees it. A backslash at
            // the very end stays plain text.
            emit(s, t.substr(i + 1, 1), s.attrs, s.href, false);
            advance(i + 2);
            continue;
        }
        // Code spans.
        if (c == '`') {
            // Nothing between the backticks is parsed, backslashes included. Without a closing
            // one, the backtick is left as text.
            std::size_t j = t.find('`', i + 1);
            if (j != std::string_view::npos) {
                flush(s, i);
                Attr_Set a = s.attrs | attr_bit(Attr::Code);
                emit(s, t.substr(i, 1), a, s.href, true);
                emit(s, t.substr(i + 1, j - i - 1), a, s.href, false);
                emit(s, t.substr(j, 1), a, s.href, true);
                advance(j + 1);
                continue;
            }
        }
        // Paired delimiters.
        if (n - i >= 2) {
            static constexpr std::pair<std::string_view, Attr> pairs[] = {
                {"**", Attr::Bold}, {"~~", Attr::Strike}, {"==", Attr::Highlight}};
            bool toggled = false;
            for (auto [delim, attr] : pairs) {
                if (t.substr(i, 2) != delim) continue;
                bool on = has_attr(s.attrs, attr);
                // An opener needs a non-space after it, a closer a non-space before it. When
                // neither holds, the byte falls through, and a "*" can still count as single
                // emphasis.
                bool can = on ? (i > 0 && t[i - 1] != ' ') : (i + 2 < n && t[i + 2] != ' ');
                if (can) {
                    flush(s, i);
                    // Toggled before the marker goes out, so an opening marker carries the
                    // attribute and a closing one does not.
                    s.attrs ^= attr_bit(attr);
                    emit(s, t.substr(i, 2), s.attrs, s.href, true);
                    advance(i + 2);
                    toggled = true;
                }
                break;
            }
            if (toggled) continue;
        }
        // Underline tags.
        if (n - i >= 3 && t.substr(i, 3) == "<u>") {
            flush(s, i);
            // Set, not toggled: a repeated "<u>" changes nothing and one "</u>" ends it. Both tags
            // must be tested before the angle links, which consume any other "<".
            s.attrs |= attr_bit(Attr::Underline);
            emit(s, t.substr(i, 3), s.attrs, s.href, true);
            advance(i + 3);
            continue;
        }
        if (n - i >= 4 && t.substr(i, 4) == "</u>") {
            flush(s, i);
            s.attrs &= static_cast<Attr_Set>(~attr_bit(Attr::Underline));
            emit(s, t.substr(i, 4), s.attrs, s.href, true);
            advance(i + 4);
            continue;
        }
        // Angle links; any other "<" is plain.
        if (c == '<') {
            std::size_t gt = t.find('>', i + 1);
            if (gt != std::string_view::npos && gt != i + 1) {
                std::string_view inner = t.substr(i + 1, gt - i - 1);
                std::string target;
                bool is_link = false;
                if (inner.find_first_of(" \t") == std::string_view::npos) {
                    if (md_has_scheme(inner)) {
                        target = inner;
                        is_link = true;
                    } else if (std::size_t at = inner.find('@'); at != std::string_view::npos && at > 0) {
                        Email e = md_email_at(inner, at, 0);
                        if (e.len == inner.size() && e.start == 0) {
                            target = "mailto:" + std::string(inner);
                            is_link = true;
                        }
                    }
                }
                if (is_link) {
                    flush(s, i);
                    Attr_Set a = s.attrs | link;
                    emit(s, t.substr(i, 1), a, target, true);
                    emit(s, inner, a, target, false);
                    emit(s, t.substr(gt, 1), a, target, true);
                    advance(gt + 1);
                    continue;
                }
            }
            // Only the bracket is passed over, as pending text; what follows it is scanned by the
            // usual rules.
            ++i;
            continue;
        }
        // Single emphasis.
        if (c == '*' || c == '_') {
            bool on = has_attr(s.attrs, Attr::Italic);
            bool can;
            // Both characters share one attribute, so "_" can close what "*" opened, as in "*a_".
            // The extra tests for "_" want a space or the end of the text on its outer side, which
            // keeps "a_b" plain.
            if (!on) {
                can = i + 1 < n && t[i + 1] != ' ';
                if (c == '_') can = can && (i == 0 || t[i - 1] == ' ');
            } else {
                can = i > 0 && t[i - 1] != ' ';
                if (c == '_') can = can && (i + 1 >= n || t[i + 1] == ' ');
            }
            if (can) {
                flush(s, i);
                s.attrs ^= attr_bit(Attr::Italic);
                emit(s, t.substr(i, 1), s.attrs, s.href, true);
                advance(i + 1);
                continue;
            }
        }
        // Footnote references read as their label in square brackets.
        if (std::size_t fl = md_footnote_len(t, i); fl > 0) {
            flush(s, i);
            emit(s, t.substr(i, 1), s.attrs, s.href, false);
            emit(s, t.substr(i + 1, 1), s.attrs, s.href, true);
            // For "[^12]" fl is 5, so the label is the 2 bytes from i + 2. Only the "^" is a
            // marker. Being tried before links, "[^1](u)" reads as a footnote followed by plain
            // "(u)".
            emit(s, t.substr(i + 2, fl - 3), s.attrs, s.href, false);
            emit(s, t.substr(i + fl - 1, 1), s.attrs, s.href, false);
            advance(i + fl);
            continue;
        }
        // Links.
        if (c == '[') {
            // The first "]" and the first ")" after it count, with no nesting or escapes:
            // "[a[b](u)" is one link labelled "a[b".
            std::size_t rb = t.find(']', i + 1);
            if (rb != std::string_view::npos && rb + 1 < n && t[rb + 1] == '(') {
                std::size_t rp = t.find(')', rb + 2);
                if (rp != std::string_view::npos) {
                    std::string_view url = t.substr(rb + 2, rp - rb - 2);
                    flush(s, i);
                    Attr_Set a = s.attrs | link;
                    emit(s, t.substr(i, 1), a, url, true);
                    // The label gets its own pass with a copy of the attributes, so emphasis
                    // opened inside ends with the label. It holds no "]", so the recursion goes no
                    // deeper than one level.
                    Scan inner{.t = t.substr(i + 1, rb - i - 1), .attrs = a, .href = url, .sink = s.sink};
                    scan(inner);
                    emit(s, t.substr(rb, rp - rb + 1), a, url, true);
                    advance(rp + 1);
                    continue;
                }
            }
        }
        // Inside a label the link attribute is already set, so bare addresses there keep the
        // label's own target.
        if (!has_attr(s.attrs, Attr::Link)) {
            // Autolinks.
            if (std::size_t al = md_autolink_len(t, i); al > 0) {
                flush(s, i);
                std::string_view url = t.substr(i, al);
                std::string target = md_has_scheme(url) ? std::string(url) : "https://" + std::string(url);
                emit(s, url, s.attrs | link, target, false);
                advance(i + al);
                continue;
            }
            // E-mail addresses.
            if (c == '@') {
                Email e = md_email_at(t, i, s.start);
                if (e.len > 0) {
                    // The address begins before i, so only the pending text ahead of it is flushed
                    // as plain.
                    flush(s, e.start);
                    std::string_view addr = t.substr(e.start, e.len);
                    emit(s, addr, s.attrs | link, "mailto:" + std::string(addr), false);
                    advance(e.start + e.len);
                    continue;
                }
            }
        }
        ++i;
    }
    // Emits the plain tail. Attributes still open here simply end, without a marker.
    flush(s, n);
}

}  // namespace

inline void markdown_scan(std::string_view text, Md_Sink sink) {
    Scan s{.t = text, .attrs = 0, .href = {}, .sink = sink};
    scan(s);
}

}  // namespace veska::reference
