/*
 * Reads markdown one line at a time. markdown_line finds the block kind and where the body starts;
 * markdown_scan then walks the body once from left to right and hands a sink text and marker
 * pieces with their attributes and link target. markdown_block is one user of that scan: its sink
 * drops the markers and gathers text and runs into a new block at the end of the document. The
 * searches of a scan are remembered in Finder objects, which hold good for one text only, so every
 * Scan has its own.
 */
#include "veska/rich/markdown.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "veska/edit/text_moves.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska {

namespace {

// substr stops at the end of s, so a text shorter than the prefix just compares unequal.
bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

// The length of a "1. " marker at the start of s, or 0.
std::int64_t markdown_numbered(std::string_view s) {
    // For "12. x" d stops at 2 and the result is 4, the space included. "12." at the end of a line
    // and "12.x" both give 0.
    std::size_t d = 0;
    while (d < s.size() && s[d] >= '0' && s[d] <= '9') ++d;
    if (d == 0 || s.size() - d < 2) return 0;
    if (s[d] == '.' && s[d + 1] == ' ') return static_cast<std::int64_t>(d + 2);
    return 0;
}

// The comparison is exact, so a scheme in capitals does not count.
bool md_has_scheme(std::string_view s) {
    return starts(s, "https://") || starts(s, "http://") || starts(s, "mailto:");
}

bool email_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' || c == '+' ||
           c == '-' || c == '.' || c == '_';
}

bool trailing_punct(char c) { return std::string_view(".,;:!?'").find(c) != std::string_view::npos; }

struct Email {
    std::size_t len = 0;
    std::size_t start = 0;
};

Email md_email_at(std::string_view t, std::size_t at, std::size_t lowest) {
    std::size_t s = at;
    while (s > lowest && email_byte(t[s - 1])) --s;
    if (s == at) return {};
    // "%", "+", "-" and "." may stand inside the local part but not begin it.
    char first = t[s];
    bool ok_first = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9') ||
                    first == '_';
    if (!ok_first) return {};
    std::size_t e = at + 1;
    while (e < t.size() && email_byte(t[e])) ++e;
    while (e > at + 1 && trailing_punct(t[e - 1])) --e;
    std::string_view domain = t.substr(at + 1, e - (at + 1));
    // The shortest domain taken has three bytes with a dot among them, such as "a.b".
    if (domain.size() < 3 || domain.find('.') == std::string_view::npos) return {};
    return Email{e - s, s};
}

constexpr std::size_t npos = std::string_view::npos;

// The first byte at or after a position that `is` accepts. The scan asks with positions
// that only grow, so the answer is remembered: a line of many "<" or "[" is searched once,
// not once for each of them.
struct Finder {
    bool (*is)(char) = nullptr;
    std::size_t from = npos;  // where the remembered search began
    std::size_t at = npos;    // what it found; npos when nothing up to the end
    std::size_t find(std::string_view t, std::size_t p) {
        // Search again when nothing is remembered, when p lies before the old start, or when p has
        // passed the hit. If a search from 2 found 9, positions 2 to 9 all answer 9, and 10 starts
        // anew. A remembered miss holds for every later position, which keeps a line without the
        // byte from being read again and again.
        if (from == npos || p < from || (at != npos && p > at)) {
            from = p;
            at = npos;
            for (std::size_t k = p; k < t.size(); ++k)
                if (is(t[k])) {
                    at = k;
                    break;
                }
        }
        return at;
    }
};

// Counts of "(" and ")" before a position, moved along with it.
struct Paren_Count {
    // The counts cover the bytes in [0, pos). Moving costs the distance between the two positions,
    // in either direction, so nearby questions are cheap.
    std::size_t pos = 0;
    std::int64_t open = 0, close = 0;
    void to(std::string_view t, std::size_t p) {
        for (; pos < p; ++pos) {
            open += t[pos] == '(';
            close += t[pos] == ')';
        }
        while (pos > p) {
            --pos;
            open -= t[pos] == '(';
            close -= t[pos] == ')';
        }
    }
};

bool autolink_stop(char c) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and a URL
    // would end at its first non-ASCII letter.
    return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '<' || c == '>';
}

// What `md_autolink_len` needs of the text after a position, kept between calls: many
// candidates share one stretch up to the next stop byte, and each would scan it again.
struct Autolinks {
    Finder stop{autolink_stop}, dot{[](char c) { return c == '.'; }};
    Paren_Count before_start, before_end;
    // A stop found in a text is never npos, since it is capped at the text's length, so this start
    // value forces the first computation.
    std::size_t stop_at = npos;  // the stop position the next two belong to
    std::size_t trimmed = 0;     // it, less the trailing punctuation
    std::size_t closers = 0;     // the run of ")" that ends there
};

std::size_t md_autolink_len(std::string_view t, std::size_t i, Autolinks& a) {
    if (i > 0) {
        char c = t[i - 1];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
            c == '/')
            return 0;
    }
    std::string_view rest = t.substr(i);
    std::size_t prefix = starts(rest, "https://") ? 8 : starts(rest, "http://") ? 7 : starts(rest, "www.") ? 4 : 0;
    if (prefix == 0) return 0;
    const std::size_t stop = std::min(a.stop.find(t, i), t.size());
    // The trimmed end and the closing parentheses depend on the stop alone, so candidates before
    // the same stop share them.
    if (a.stop_at != stop) {
        a.stop_at = stop;
        a.trimmed = stop;
        while (a.trimmed > 0 && trailing_punct(t[a.trimmed - 1])) --a.trimmed;
        a.closers = 0;
        while (a.closers < a.trimmed && t[a.trimmed - 1 - a.closers] == ')') ++a.closers;
    }
    // Trailing punctuation goes; then closing parentheses while they outnumber the opening
    // ones, never into the prefix.
    const std::size_t floor = i + prefix;
    // Trimming starts from the stop and knows nothing of i, so it may have gone back past the
    // prefix; the floor corrects that.
    std::size_t end = std::max(a.trimmed, floor);
    if (end > floor && a.closers > 0) {
        a.before_start.to(t, i);
        a.before_end.to(t, end);
        const std::int64_t open = a.before_end.open - a.before_start.open;
        const std::int64_t close = a.before_end.close - a.before_start.close;
        if (close > open) end -= std::min({a.closers, end - floor, static_cast<std::size_t>(close - open)});
    }
    if (end <= floor) return 0;
    if (std::size_t dot = a.dot.find(t, floor); dot == npos || dot >= end) return 0;
    return end - i;
}

// The searches of one scan (see Finder).
struct Finders {
    Finder close_angle{[](char c) { return c == '>'; }};
    Finder blank{[](char c) { return c == ' ' || c == '\t'; }};
    Finder space{[](char c) { return c == ' '; }};
    // Two finders for the same byte, because they are asked from different positions and one alone
    // would keep throwing away its own answer.
    Finder first_at{[](char c) { return c == '@'; }}, second_at{[](char c) { return c == '@'; }};
    Finder not_email{[](char c) { return !email_byte(c) && c != '@'; }};
    Finder close_bracket{[](char c) { return c == ']'; }};
    Finder close_paren{[](char c) { return c == ')'; }};
    Autolinks autolinks;
};

// Gives the length of a "[^label]" reference at i, or 0. The label needs at least one byte and may
// not hold a space: "[^1]" gives 4, "[^]" and "[^a b]" give 0.
std::size_t md_footnote_len(std::string_view t, std::size_t i, Finders& f) {
    if (t.size() - i < 4 || t[i] != '[' || t[i + 1] != '^') return 0;
    std::size_t rb = f.close_bracket.find(t, i + 1);
    if (rb == npos || rb <= i + 2) return 0;
    if (f.space.find(t, i) < rb) return 0;
    return rb - i + 1;
}

// The text between "<" at i and the ">" at gt names a link: a URL with a scheme, or an
// e-mail address and nothing else. Empty when it does not.
std::string md_angle_link(std::string_view t, std::size_t i, std::size_t gt, Finders& f) {
    std::string_view inner = t.substr(i + 1, gt - i - 1);
    if (f.blank.find(t, i + 1) < gt) return {};
    if (md_has_scheme(inner)) return std::string(inner);
    // An address is e-mail bytes around one "@"; anything else rules it out without a look.
    std::size_t at = f.first_at.find(t, i + 1);
    // These remembered searches rule out most text cheaply, before md_email_at walks over it and a
    // string is built.
    if (at >= gt || at == i + 1 || f.not_email.find(t, i + 1) < gt || f.second_at.find(t, at + 1) < gt) return {};
    Email e = md_email_at(inner, at - i - 1, 0);
    if (e.len != inner.size() || e.start != 0) return {};
    return "mailto:" + std::string(inner);
}

struct Scan {
    std::string_view t;
    Attr_Set attrs;
    std::string_view href;
    Md_Sink sink;
    // Plain text from here up to the scan position has been read but not yet emitted. It waits so
    // that it can go out as one piece, and so that an address can still reach back into it.
    std::size_t start = 0;
    Finders find;
};

void emit(Scan& s, std::string_view text, Attr_Set attrs, std::string_view href, bool marker) {
    // The views are good for the length of this call: some link targets are strings that die right
    // after it, so a sink that keeps one must copy it.
    s.sink.piece(s.sink.state, Md_Piece{.text = text, .attrs = attrs, .marker = marker, .href = href});
}

void flush(Scan& s, std::size_t to) {
    if (to > s.start) emit(s, s.t.substr(s.start, to - s.start), s.attrs, s.href, false);
    // Moves on even when nothing was pending, so the same bytes cannot be emitted twice.
    s.start = to;
}

// The order of the tests matters: each takes its bytes before a later, looser one sees them. A
// byte that no test claims stays pending as plain text.
void scan(Scan& s) {
    const std::string_view t = s.t;
    const std::size_t n = t.size();
    const Attr_Set link = attr_bit(Attr::Link);
    std::size_t i = 0;
    // Both positions move together, or the markup just emitted would be flushed again as plain
    // text.
    auto advance = [&](std::size_t to) { s.start = i = to; };
    while (i < n) {
        char c = t[i];
        // Escapes.
        if (c == '\\' && i + 1 < n) {
            flush(s, i);
            emit(s, t.substr(i, 1), s.attrs, s.href, true);
            emit(s, t.substr(i + 1, 1), s.attrs, s.href, false);
            advance(i + 2);
            continue;
        }
        // Code spans.
        if (c == '`') {
            std::size_t j = t.find('`', i + 1);
            // Nothing inside a code span is read as markup, so its content goes out as one piece.
            // A backquote with no partner falls through and stays plain.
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
                // An opener needs a byte other than a space after it, a closer one before it, so
                // the "==" in "2 == 3" stays plain. No closer is looked for in advance: an opened
                // attribute lasts until it is toggled or the text ends.
                bool can = on ? (i > 0 && t[i - 1] != ' ') : (i + 2 < n && t[i + 2] != ' ');
                if (can) {
                    flush(s, i);
                    s.attrs ^= attr_bit(attr);
                    // Comes after the toggle, so an opening marker carries the new attribute and a
                    // closing one no longer does.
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
            std::size_t gt = s.find.close_angle.find(t, i + 1);
            if (gt != std::string_view::npos && gt != i + 1) {
                std::string_view inner = t.substr(i + 1, gt - i - 1);
                std::string target = md_angle_link(t, i, gt, s.find);
                if (!target.empty()) {
                    flush(s, i);
                    Attr_Set a = s.attrs | link;
                    emit(s, t.substr(i, 1), a, target, true);
                    emit(s, inner, a, target, false);
                    emit(s, t.substr(gt, 1), a, target, true);
                    advance(gt + 1);
                    continue;
                }
            }
            // Just the "<" is passed over; what follows it is still scanned for markup.
            ++i;
            continue;
        }
        // Single emphasis.
        if (c == '*' || c == '_') {
            // Star and underscore share the italic bit, so either can close what the other opened.
            bool on = has_attr(s.attrs, Attr::Italic);
            bool can;
            if (!on) {
                can = i + 1 < n && t[i + 1] != ' ';
                // Underscores also need a space or the edge of the text on their outer side, which
                // leaves names such as "snake_case" alone.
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
        if (std::size_t fl = md_footnote_len(t, i, s.find); fl > 0) {
            flush(s, i);
            emit(s, t.substr(i, 1), s.attrs, s.href, false);
            emit(s, t.substr(i + 1, 1), s.attrs, s.href, true);
            emit(s, t.substr(i + 2, fl - 3), s.attrs, s.href, false);
            emit(s, t.substr(i + fl - 1, 1), s.attrs, s.href, false);
            advance(i + fl);
            continue;
        }
        // Links.
        if (c == '[') {
            std::size_t rb = s.find.close_bracket.find(t, i + 1);
            // The first "]" and the first ")" count, with no nesting, so a URL written this way
            // cannot hold a ")".
            if (rb != std::string_view::npos && rb + 1 < n && t[rb + 1] == '(') {
                std::size_t rp = s.find.close_paren.find(t, rb + 2);
                if (rp != std::string_view::npos) {
                    std::string_view url = t.substr(rb + 2, rp - rb - 2);
                    flush(s, i);
                    Attr_Set a = s.attrs | link;
                    emit(s, t.substr(i, 1), a, url, true);
                    // The label gets a Scan of its own, since remembered positions belong to one
                    // text. It holds no "]", so it can contain no further link and the recursion
                    // goes one level deep. Emphasis opened in the label ends with it, as the outer
                    // attributes are untouched.
                    Scan inner{.t = t.substr(i + 1, rb - i - 1), .attrs = a, .href = url, .sink = s.sink};
                    scan(inner);
                    emit(s, t.substr(rb, rp - rb + 1), a, url, true);
                    advance(rp + 1);
                    continue;
                }
            }
        }
        // Text that is already part of a link is not linked a second time.
        if (!has_attr(s.attrs, Attr::Link)) {
            // Autolinks.
            if (std::size_t al = md_autolink_len(t, i, s.find.autolinks); al > 0) {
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
    flush(s, n);
}

struct Doc_Build {
    Document* doc = nullptr;
    std::string_view source;  // the scanned text
    Block block;
    std::int64_t flushed = 0;
    Attr_Set attrs = 0;
    Href href;
    std::string_view href_view;  // the piece's view `href` was last taken from, when it lies in `source`
    bool have = false;
};

bool inside(std::string_view outer, std::string_view v) {
    // std::less orders pointers into different strings reliably, which the built-in "<" does not
    // promise.
    std::less<const char*> before;
    return !v.empty() && !before(v.data(), outer.data()) && !before(outer.data() + outer.size(), v.data() + v.size());
}

// Every piece of a link carries its URL: a view into the source, the same view each time,
// which is recognised without reading it again. The runs share one copy.
void md_doc_emit(void* state, const Md_Piece& piece) {
    auto* b = static_cast<Doc_Build*>(state);
    // Markers leave no text in the block, and skipping them here also keeps their style from
    // cutting a run.
    if (piece.marker) return;
    auto len = static_cast<std::int64_t>(b->block.text.size());
    const bool same_view =
        !b->href_view.empty() && piece.href.data() == b->href_view.data() && piece.href.size() == b->href_view.size();
    const bool same_href = same_view || b->href == piece.href;
    // The finished run takes the old style and target, so this must come before they are replaced.
    // Neighbouring pieces with equal style and target stay in one run.
    if (b->have && (piece.attrs != b->attrs || !same_href) && b->flushed < len) {
        b->block.runs.push_back(Run{.end = len, .attrs = b->attrs, .href = b->href});
        b->flushed = len;
    }
    b->attrs = piece.attrs;
    if (!same_href) b->href = Href(piece.href);
    // Kept only for views into the source, which outlives the scan. A target built for a single
    // call is freed, and a later one could have the same address and length but other text.
    b->href_view = inside(b->source, piece.href) ? piece.href : std::string_view{};
    b->have = true;
    b->block.text.append(piece.text);
}

}  // namespace

// Sorts a line by its first bytes after the indent; the first test that matches wins, and a line
// matching none stays a Paragraph. Where body is set, it counts from the start of the whole line,
// indent included.
Md_Line markdown_line(std::string_view line) {
    Md_Line r;
    const auto len = static_cast<std::int64_t>(line.size());
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    std::string_view rest = line.substr(indent);
    const auto ind = static_cast<std::int64_t>(indent);
    // Two spaces make one level of nesting: four give 2, and an odd one is ignored.
    const auto depth = static_cast<std::uint8_t>((indent / 2) & 0xFF);

    if (starts(rest, "![")) {
        std::size_t k = rest.find("](", 2);
        if (k != std::string_view::npos) {
            std::size_t close = rest.find(')', k + 2);
            // An image must be alone on its line. With other text after the ")" the line goes on
            // to the later tests.
            if (close != std::string_view::npos && ostel::ucd::trim_white_space(rest.substr(close + 1)).empty()) {
                r.meta.kind = Block_Kind::Image;
                r.meta.src = std::string(rest.substr(k + 2, close - k - 2));
                r.alt = rest.substr(2, k - 2);
                r.body = len;
                return r;
            }
        }
    }
    // Must come before the table test, as "|---|" also starts with a pipe, and before bullets, as
    // "- | -" starts like one.
    if (table_sep_line(rest)) {
        r.meta.kind = Block_Kind::Table_Sep;
        r.body = len;
        return r;
    }
    if (starts(rest, "|")) {
        r.meta.kind = Block_Kind::Table;
        r.body = ind;
        return r;
    }
    if (starts(rest, "```")) {
        // Only the flag and the language are set; the kind stays Paragraph, so callers have to
        // look at fence.
        r.fence = true;
        r.lang = trim(rest.substr(3));
        r.body = len;
        return r;
    }
    if (rest == "---" || rest == "***" || rest == "___") {
        r.meta.kind = Block_Kind::Rule;
        r.rule = true;
        r.body = len;
        return r;
    }
    if (starts(rest, "#")) {
        std::size_t n = 0;
        while (n < rest.size() && rest[n] == '#') ++n;
        // For "## Hi" n is 2 and the body starts 3 bytes past the indent. Seven marks, or "#tag"
        // with no space, leave a paragraph.
        if (n <= 6 && n < rest.size() && rest[n] == ' ') {
            r.meta.kind = Block_Kind::Heading;
            r.meta.level = static_cast<std::uint8_t>(n);
            r.body = ind + static_cast<std::int64_t>(n) + 1;
        }
        return r;
    }
    if (starts(rest, "> ")) {
        r.meta.kind = Block_Kind::Quote;
        r.body = ind + 2;
        return r;
    }
    // A bare ">" is an empty quote line, which the test above misses for want of a space.
    if (rest == ">") {
        r.meta.kind = Block_Kind::Quote;
        r.body = len;
        return r;
    }
    // Tested before bullets, since a task also starts with "- ". The byte at 3 is the one between
    // the brackets.
    if (starts(rest, "- [ ] ") || starts(rest, "- [x] ") || starts(rest, "- [X] ")) {
        r.meta.kind = Block_Kind::Task;
        r.meta.checked = rest[3] != ' ';
        r.meta.depth = depth;
        r.body = ind + 6;
        return r;
    }
    if (starts(rest, "- ") || starts(rest, "* ") || starts(rest, "+ ")) {
        r.meta.kind = Block_Kind::Bullet;
        r.meta.depth = depth;
        r.body = ind + 2;
        return r;
    }
    if (std::int64_t m = markdown_numbered(rest); m > 0) {
        r.meta.kind = Block_Kind::Numbered;
        r.meta.depth = depth;
        r.body = ind + m;
        return r;
    }
    return r;
}

bool table_sep_line(std::string_view line) {
    std::string_view t = trim(line);
    if (t.size() < 3) return false;
    // The pipe is required, which leaves a bare "---" to be read as a rule.
    if (t.find('-') == std::string_view::npos || t.find('|') == std::string_view::npos) return false;
    return t.find_first_not_of("-:| ") == std::string_view::npos;
}

// Gives each cell as a [from, to) range of offsets into text, trimmed of spaces. In "| a | b |"
// the outer pipes go, leaving 1 to 8, and the cells are (2,3) and (6,7). A backslash does not
// protect a pipe. There is always at least one cell, an empty one for an empty text.
std::vector<std::pair<std::int64_t, std::int64_t>> table_cells(std::string_view text) {
    std::vector<std::pair<std::int64_t, std::int64_t>> cells;
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::size_t end = text.size();
    while (end > pos && text[end - 1] == ' ') --end;
    if (pos < end && text[pos] == '|') ++pos;
    if (end > pos && text[end - 1] == '|') --end;
    auto add = [&](std::size_t from, std::size_t to) {
        while (from < to && text[from] == ' ') ++from;
        while (to > from && text[to - 1] == ' ') --to;
        if (from == to) from = to;
        cells.emplace_back(static_cast<std::int64_t>(from), static_cast<std::int64_t>(to));
    };
    std::size_t cell_start = pos;
    for (std::size_t i = pos; i < end; ++i) {
        if (text[i] == '|') {
            add(cell_start, i);
            cell_start = i + 1;
        }
    }
    // The last cell has no pipe after it once the outer one is dropped, so it is added here.
    add(cell_start, std::max(end, cell_start));
    return cells;
}

std::vector<std::uint8_t> table_sep_align(std::string_view line) {
    std::vector<std::uint8_t> out;
    if (!table_sep_line(line)) return out;
    std::string_view t = trim(line);
    for (auto [from, to] : table_cells(t)) {
        std::string_view cell = trim(t.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
        std::uint8_t a = 0;
        if (!cell.empty()) {
            bool first = cell.front() == ':', last = cell.back() == ':';
            // 1 is a colon in front, 3 a colon at the end, 2 both and 0 neither: "|:-|-:|" gives 1
            // and 3. The order of the results is that of table_cells.
            a = first && last ? 2 : first ? 1 : last ? 3 : 0;
        }
        out.push_back(a);
    }
    return out;
}

void markdown_scan(std::string_view text, Attr_Set attrs, std::string_view href, Md_Sink sink) {
    Scan s{.t = text, .attrs = attrs, .href = href, .sink = sink};
    scan(s);
}

std::string_view href_at(const Document& doc, std::int64_t block, std::int64_t off) {
    if (block < 0 || block >= static_cast<std::int64_t>(doc.blocks.size())) return {};
    const Block& b = doc.blocks[static_cast<std::size_t>(block)];
    if (b.runs.empty()) return {};
    auto len = static_cast<std::int64_t>(b.text.size());
    // An offset at the end of the text reads the last byte, so a caret just behind a link still
    // finds it; an empty text gives 0.
    off = std::clamp<std::int64_t>(off, 0, std::max<std::int64_t>(len - 1, 0));
    const Run* hit = &b.runs.back();
    for (const auto& run : b.runs) {
        // A run's end is exclusive: with ends 2 and 5, offset 2 belongs to the second run. The
        // view returned points into that run's target and must not outlive it.
        if (run.end > off || run.end == len) {
            hit = &run;
            break;
        }
    }
    return has_attr(hit->attrs, Attr::Link) ? std::string_view(hit->href) : std::string_view();
}

// The source should be a single line without its line feed: its bytes are copied as they are, and
// a block's text never holds one.
void markdown_block(Document* doc, std::string_view source, const Block_Meta& meta) {
    Doc_Build b{.doc = doc, .source = source};
    b.block.kind = meta.kind;
    b.block.level = meta.level;
    b.block.depth = meta.depth;
    b.block.checked = meta.checked;
    b.block.lang = meta.lang;
    b.block.src = meta.src;
    markdown_scan(source, 0, {}, Md_Sink{.state = &b, .piece = md_doc_emit});
    auto len = static_cast<std::int64_t>(b.block.text.size());
    // The sink closes a run when the next style arrives, so the last stretch is still open here. A
    // wholly plain block therefore has one plain run at this point, and is normalized before it
    // joins the document.
    if (b.flushed < len) b.block.runs.push_back(Run{.end = len, .attrs = b.attrs, .href = b.href});
    runs_normalize(doc, &b.block);
    doc->blocks.push_back(std::move(b.block));
}

}  // namespace veska
