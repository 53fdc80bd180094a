// The code bar of a code-mode text area: find, replace and go to line; the caret's line
// and column description; the indentation unit and shifting lines.
#include <algorithm>
#include <charconv>
#include <format>

#include "ostel/ucd/ucd.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_moves.hpp"

namespace veska {

namespace {

// Find and Replace share the query, the match list and the stepping keys. Goto uses none of them,
// so the scanning functions test this before they touch the matches.
bool find_open(const Text_Area_State& s) { return s.code.bar == Code_Bar::Find || s.code.bar == Code_Bar::Replace; }

// Simple lower-case mapping for the alphabets with case: Latin, Greek, Cyrillic,
// Armenian and the full-width Latin letters.
std::int32_t lower_cp(std::int32_t c) {
    // Capitals and small letters alternate in these ranges. Here the capital is the even one:
    // U+0100 gives U+0101, and U+0101 stays as it is.
    auto even_odd = [](std::int32_t v) { return (v & 1) == 0 ? v + 1 : v; };
    // The opposite case, where the capital is odd: U+0139 gives U+013A, and U+013A stays.
    auto odd_even = [](std::int32_t v) { return (v & 1) == 1 ? v + 1 : v; };
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // This must come before the even and odd ranges, which would turn U+0130 into U+0131. Two
    // UTF-8 bytes become one here, so lowered text can be shorter than its source.
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return even_odd(c);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return odd_even(c);
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) return even_odd(c);
    if (c >= 0x531 && c <= 0x556) return c + 48;
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return even_odd(c);
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}

// The branches hold up to 7, 11, 16 and 21 bits of the code point. U+0416 takes the second one:
// 0xC0 | 0x10 and 0x80 | 0x16 give the bytes D0 96.
void put_utf8(std::string& out, std::int32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Larger than any base parse_line_number uses, so its one test of digit against base also
    // rejects characters that are no digits at all.
    return 99;
}

void goto_line(Ui& ui, Node area, Text_Area_State& s) {
    std::int64_t num = 0;
    // Text that does not parse leaves the bar open and the caret where it was.
    if (!parse_line_number(text_view(s.code.goto_text), num) || !s.doc) return;
    code_bar_close(ui, area, s);
    // Lines are typed from 1 and blocks count from 0. With 100 blocks, 250 goes to block 99, while
    // 0 and -5 go to block 0.
    std::int64_t target = num <= 1 ? 0 : std::min(num - 1, std::max<std::int64_t>(area_blocks(s) - 1, 0));
    s.caret = s.anchor = Pos{target, 0};
    s.goal_x = -1;
    Tree& t = ui.tree;
    area_touch(t, area, s);
    if (Scroll_State* sc = t.scrolls.find(area)) {
        float top = block_text_top(t, s, target);
        // Puts the top of the line in the middle of the viewport, within the scroll range: top
        // 1000, viewport 600 and content 5000 give 700. The outer max keeps the upper bound at 0
        // or more when the content is shorter than the viewport, as clamp needs ordered bounds.
        sc->offset.y = std::clamp(top - sc->viewport.y / 2, 0.0f, std::max(sc->content.y - sc->viewport.y, 0.0f));
        mark_paint_dirty(t, area);
    }
}

}  // namespace

// Lowers the text one code point at a time. For each output byte, src receives the offset where
// its source code point starts: the bytes C4 B0 78 (U+0130 and x) become "ix" with src {0, 2, 3}.
std::string find_lower(std::string_view text, std::vector<std::int64_t>* src) {
    std::string out;
    out.reserve(text.size());
    if (src) src->clear();
    for (std::size_t k = 0; k < text.size();) {
        auto d = ostel::ucd::decode_strict(text, k);
        std::size_t before = out.size();
        // A bad byte decodes to U+FFFD, but the text may also hold a real U+FFFD, so the three
        // source bytes tell them apart. A bad byte is copied raw and does not match the real
        // character.
        if (d.cp == 0xFFFD && text.substr(k, 3) != "\xEF\xBF\xBD")
            out += text[k];
        else
            put_utf8(out, lower_cp(d.cp));
        if (src)
            for (std::size_t i = before; i < out.size(); ++i) src->push_back(static_cast<std::int64_t>(k));
        k += std::max<std::size_t>(d.size, 1);
    }
    // One entry past the last byte, so that a match ending at the end of the text can look up its
    // end offset.
    if (src) src->push_back(static_cast<std::int64_t>(text.size()));
    return out;
}

// Accepts a sign, a base prefix and single underscores between digits: "0x1F" is 31, "0z1A" is 22
// and "1_000" is 1000. Writes out only on success.
bool parse_line_number(std::string_view text, std::int64_t& out) {
    std::string_view s = ostel::ucd::trim_white_space(text);
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() >= 2 && s[0] == '0') {
        switch (s[1]) {
            case 'b': base = 2; break;
            case 'o': base = 8; break;
            case 'd': base = 10; break;
            case 'z': base = 12; break;
            case 'x': base = 16; break;
            // Zero marks "no prefix": both characters then stay in the text and the base returns
            // to 10, so "007" reads as 7.
            default: base = 0; break;
        }
        if (base != 0)
            s.remove_prefix(2);
        else
            base = 10;
    }
    // Tested after the prefix is gone, so "0x" and "0x_1" fail as well as "_5".
    if (s.empty() || s.front() == '_' || s.back() == '_') return false;
    unsigned __int128 v = 0;
    bool last_sep = false;
    for (char c : s) {
        if (c == '_') {
            if (last_sep) return false;
            last_sep = true;
            continue;
        }
        last_sep = false;
        int dv = digit_value(c);
        if (dv >= base) return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(dv);
        // Leaving as soon as the value passes 2^63 keeps the 128-bit product from overflowing,
        // however long the text is. 2^63 itself passes, because it is valid after a minus sign.
        if (v > (static_cast<unsigned __int128>(1) << 63)) return false;
    }
    if (!neg && v > static_cast<unsigned __int128>(INT64_MAX)) return false;
    // Negated in 128 bits, since 2^63 does not fit in 64 signed bits while -2^63 does.
    out = neg ? static_cast<std::int64_t>(-static_cast<__int128>(v)) : static_cast<std::int64_t>(v);
    return true;
}

void code_bar_open(Ui& ui, Node, Text_Area_State& s, Code_Bar which) {
    Code_Bar prev = s.code.bar;
    s.code.bar = which;
    s.code.focus_field = true;
    Pos lo = sel_lo(s), hi = sel_hi(s);
    // A new query counts its current match from the start of the selection, so a selected word
    // that becomes the query is itself the first match.
    s.code.search_from = lo;
    if (which == Code_Bar::Find || which == Code_Bar::Replace) {
        s.code.match_valid = false;
        // Matches are looked for inside single blocks, so a selection across blocks could not be
        // found again; the old query then stays.
        if (lo != hi && lo.block == hi.block && s.doc) text_set(s.code.query, document_range_text(*s.doc, lo, hi));
    } else if (which == Code_Bar::Goto && prev != Code_Bar::Goto) {
        // Cleared only on a switch to Goto from another state. Asking for it again while it is
        // open keeps what was typed.
        std::fill(s.code.goto_text.data, s.code.goto_text.data + s.code.goto_text.len, '\0');
        text_set(s.code.goto_text, "");
    }
    request_view(ui.tree, "code_bar_open");
}

void code_bar_close(Ui& ui, Node area, Text_Area_State& s) {
    // Without this return, closing when no bar is open would still pull the focus to the area.
    if (s.code.bar == Code_Bar::None) return;
    s.code.bar = Code_Bar::None;
    s.code.field = no_node;
    s.code.matches.clear();
    s.code.current = -1;
    s.code.match_valid = false;
    set_focus(ui.tree, area, false);
    request_view(ui.tree, "code_bar_close");
    mark_paint_dirty(ui.tree, area);
}

bool code_bar_click(Ui& ui, Node n) {
    Tree& t = ui.tree;
    if (!t.text_areas) return false;
    const Node* area = t.text_areas->ctl_of.find(n);
    if (!area) return false;
    Node a = *area;
    Text_Area_State* s = area_state(t, a);
    const Node_Data* d = node_get(t, n);
    if (!s || !s->code.on || !d || (d->access.role != Role::Button && d->access.role != Role::List_Item))
        return false;
    // Tags from 200 up are left to the caller as not handled, while an unknown tag below 200
    // counts as handled and does nothing.
    if (d->tag >= 200) return false;
    switch (d->tag) {
        case 1: code_find_step(ui, a, *s, -1); break;
        case 2: code_find_step(ui, a, *s, +1); break;
        case 3: code_bar_close(ui, a, *s); break;
        case 4: code_replace_current(ui, a, *s); break;
        case 5: code_replace_all(ui, a, *s); break;
        default: break;
    }
    return true;
}

bool code_bar_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    if (!t.text_areas) return false;
    const Node* area = t.text_areas->ctl_of.find(t.focus);
    if (!area) return false;
    Node a = *area;
    Text_Area_State* s = area_state(t, a);
    if (!s || !s->code.on) return false;
    std::int64_t dir = mods.has(Mod::Shift) ? -1 : 1;
    switch (key) {
        case Key::F3: {
            if (!find_open(*s)) return false;
            auto k = static_cast<std::int64_t>(s->code.matches.size());
            if (k > 0) {
                // The inner remainder is negative when stepping back from the first match, so k is
                // added before the second one: with 5 matches, (5 + -1 % 5) % 5 is 4.
                s->code.current = (k + (s->code.current + dir) % k) % k;
                s->code.select_current = true;
                request_view(t, "code_bar_key");
                code_find_update(t, a, *s);
            }
            return true;
        }
        case Key::Escape:
            code_bar_close(ui, a, *s);
            return true;
        case Key::Enter:
            if (s->code.bar == Code_Bar::Goto) {
                goto_line(ui, a, *s);
                return true;
            }
            if (!find_open(*s)) return false;
            // In field2 Enter replaces, and Ctrl makes it replace all. In any other control of the
            // bar it steps, backwards with Shift.
            if (t.focus != s->code.field2) {
                // The query may have changed since the last scan, and code_find_step returns at
                // once on an empty list, before it would scan.
                code_find_compute(t, *s);
                code_find_step(ui, a, *s, dir);
            } else if (mods.has(Mod::Ctrl)) {
                code_replace_all(ui, a, *s);
            } else {
                code_replace_current(ui, a, *s);
            }
            return true;
        default:
            return false;
    }
}

// Scans the document in portions: scan_next keeps the place between calls, and a changed text or
// query starts again from block 0. The budget is tested between blocks, so a long block is still
// scanned whole.
void code_find_compute(Tree& t, Text_Area_State& s, std::size_t budget) {
    Code_State& c = s.code;
    if (!find_open(s) || !s.doc) return;
    std::string_view query = text_view(c.query);
    if (!c.match_valid || c.match_version != s.doc->version || c.match_query != query) {
        // The text changed under the same query: the current match is the one at the caret,
        // and the caret stays where it is.
        const bool only_doc = c.match_valid && c.match_query == query;
        c.matches.clear();
        c.match_query.assign(query);
        c.match_lower = find_lower(query, nullptr);
        c.match_version = s.doc->version;
        c.match_valid = true;
        c.current = -1;
        c.scan_next = 0;
        // An empty string is found at every offset, so an empty query counts as finished with no
        // matches.
        c.scan_done = query.empty();
        c.scan_ref = only_doc ? s.caret : c.search_from;
        c.scan_select = !only_doc;
    }
    if (c.scan_done) return;
    const std::string& q = c.match_lower;
    std::vector<std::int64_t> src;
    const auto blocks = static_cast<std::int64_t>(s.doc->blocks.size());
    std::size_t looked = 0;
    std::int64_t b = c.scan_next;
    for (; b < blocks && looked < budget; ++b) {
        const std::string& text = s.doc->blocks[static_cast<std::size_t>(b)].text;
        // The extra 1 makes empty blocks use up budget too; otherwise a long run of them would be
        // scanned in one call.
        looked += text.size() + 1;
        std::string low = find_lower(text, &src);
        // The search goes on after the end of each match, so matches do not overlap: "aa" in
        // "aaaa" is found at 0 and 2.
        for (std::size_t at = low.find(q); at != std::string::npos; at = low.find(q, at + std::max<std::size_t>(q.size(), 1))) {
            const std::array<Pos, 2> m{Pos{b, src[at]}, Pos{b, src[at + q.size()]}};
            // Matches arrive in document order, so the first one not before scan_ref is the
            // nearest. The list's size before the push is its index.
            if (c.current < 0 && !(m[0] < c.scan_ref)) c.current = static_cast<std::int64_t>(c.matches.size());
            c.matches.push_back(m);
        }
    }
    c.scanned += looked;
    c.scan_next = b;
    c.scan_done = b >= blocks;
    if (c.scan_done && c.current < 0 && !c.matches.empty()) c.current = 0;  // none after: the first
    // Asks for the selection once per query, so later portions of the scan do not pull the caret
    // back.
    if (c.current >= 0 && c.scan_select) {
        c.select_current = true;
        c.scan_select = false;
    }
    if (!c.scan_done) request_view(t, "code_find_compute");
}

void code_find_update(Tree& t, Node n, Text_Area_State& s) {
    if (!find_open(s) || !s.doc) return;
    code_find_compute(t, s);
    if (!s.code.scan_done) wake_at(t, n, t.now_ms, false);  // the rest in the next turn, after its input
    for (const auto& m : s.code.matches) s.marks.push_back(Mark{m[0], m[1], Mark_Kind::Highlight, {}, {}});
    if (!s.code.matches.empty()) ++s.marks_rev;
    auto k = static_cast<std::int64_t>(s.code.matches.size());
    if (s.code.select_current && s.code.current >= 0 && s.code.current < k) {
        const auto& m = s.code.matches[static_cast<std::size_t>(s.code.current)];
        s.anchor = m[0];
        s.caret = m[1];
        s.goal_x = -1;
        area_touch(t, n, s);
    }
    // Cleared even when no match was selected, so that an old request cannot move the caret in a
    // later pass.
    s.code.select_current = false;
}

// Until the scan is done, k counts only the matches found so far, so a step back from the first
// one goes to the last of those.
void code_find_step(Ui& ui, Node area, Text_Area_State& s, std::int64_t dir) {
    auto k = static_cast<std::int64_t>(s.code.matches.size());
    if (k == 0) return;
    s.code.current = (k + (s.code.current + dir) % k) % k;
    s.code.select_current = true;
    request_view(ui.tree, "code_find_step");
    code_find_update(ui.tree, area, s);
}

void code_replace_current(Ui& ui, Node area, Text_Area_State& s) {
    if (s.readonly || !s.doc) return;
    Tree& t = ui.tree;
    // The list may belong to an older text, and its offsets would then replace the wrong bytes.
    code_find_compute(t, s);
    auto k = static_cast<std::int64_t>(s.code.matches.size());
    if (s.code.current < 0 || s.code.current >= k) return;
    auto m = s.code.matches[static_cast<std::size_t>(s.code.current)];
    ++s.group;
    Pos end = document_replace(s.doc, m[0], m[1], text_view(s.code.replace_text), s.group);
    s.caret = s.anchor = end;
    s.last_edit_ms = -2000;
    mark_layout_dirty(t, area);
    area_changed(ui, area, s);
    // The edit makes this a fresh scan that counts from the caret, now at the end of the new text.
    // Replacing "a" with "aa" therefore moves on and does not match the inserted text again.
    code_find_compute(t, s);
    s.code.select_current = true;
    code_find_update(t, area, s);
}

void code_replace_all(Ui& ui, Node area, Text_Area_State& s) {
    if (s.readonly || !s.doc) return;
    Tree& t = ui.tree;
    code_find_compute(t, s, SIZE_MAX);  // every match, not those found so far
    if (s.code.matches.empty()) return;
    ++s.group;
    // From last to first, so that a replacement does not shift the matches still to come. In "a a"
    // with "bb" for "a", the match at 2 goes first and the one at 0 keeps its offset. The caret
    // ends after the first replacement.
    for (auto it = s.code.matches.rbegin(); it != s.code.matches.rend(); ++it)
        s.caret = document_replace(s.doc, (*it)[0], (*it)[1], text_view(s.code.replace_text), s.group);
    s.anchor = s.caret;
    s.last_edit_ms = -2000;
    mark_layout_dirty(t, area);
    area_touch(t, area, s);
    area_changed(ui, area, s);
    code_find_compute(t, s);
}

void code_describe_caret(Tree& t, Node n, Text_Area_State& s) {
    std::int64_t b = s.caret.block;
    std::string_view text = area_block_text(s, b);
    auto len = static_cast<std::int64_t>(text.size());
    std::int64_t o = std::clamp<std::int64_t>(s.caret.off, 0, len);
    // A restart point near the caret where a cluster boundary is certain.
    std::int64_t p = 0;
    std::int64_t start = std::clamp<std::int64_t>(o - 256, 0, std::max<std::int64_t>(len - 1, 0));
    if (start > 0 && len > 0) {
        std::int64_t limit = start < 1026 ? 1 : start - 1024;
        p = -1;
        // Looks back over about 1,000 bytes for two ASCII bytes in a row, which have a cluster
        // boundary between them unless they are CR LF. If there are none, counting starts at the
        // line's start.
        for (std::int64_t k = start; k >= limit; --k) {
            auto x = static_cast<unsigned char>(text[static_cast<std::size_t>(k - 1)]);
            auto y = static_cast<unsigned char>(text[static_cast<std::size_t>(k)]);
            if (x < 0x80 && y < 0x80 && !(x == '\r' && y == '\n')) {
                p = k;
                break;
            }
        }
        if (p < 0) p = 0;
    }
    std::int64_t before = 0;
    if (p > 0) {
        std::uint64_t stamp = block_stamp(s.doc, &s.doc->blocks[static_cast<std::size_t>(b)]);
        Code_Column& col = s.code.column;
        std::int64_t dist = col.at > p ? col.at - p : p - col.at;
        // The count kept from the last call serves if it belongs to this text and lies nearer to p
        // than the line's start does. Only the clusters between col.at and p are then counted, and
        // added or taken away.
        if (col.doc == s.doc->id && col.stamp == stamp && col.at <= len && dist < p) {
            if (col.at <= p)
                before = col.before + grapheme_index(text.substr(static_cast<std::size_t>(col.at)), p - col.at);
            else
                before = col.before - grapheme_index(text.substr(static_cast<std::size_t>(p)), col.at - p);
        } else {
            before = grapheme_index(text, p);
        }
        col = {s.doc->id, stamp, p, before};
    }
    // With the caret at 5000 in an ASCII line, p is 4744, so the column is 4744 + 256 + 1 = 5001.
    std::int64_t column = before + grapheme_index(text.substr(static_cast<std::size_t>(p)), o - p) + 1;
    // One byte of the buffer is held back for the terminator written below.
    auto end = std::format_to_n(s.code.desc.data(), static_cast<std::ptrdiff_t>(s.code.desc.size() - 1), "Line {}, column {}",
                                b + 1, column);
    *end.out = '\0';
    set_describe(t, n, s.code.desc.data());
}

std::string code_indent_unit(const Text_Area_State& s) {
    // A tab width of 0 or less still gives one space, so an indent is not empty.
    if (s.code.spaces) return std::string(static_cast<std::size_t>(std::max<std::int64_t>(s.code.tab_width, 1)), ' ');
    return "\t";
}

void code_shift_lines(Ui& ui, Node n, Text_Area_State& s, std::int64_t a, std::int64_t b, bool outdent) {
    if (s.readonly || !s.doc) return;
    std::string unit = code_indent_unit(s);
    ++s.group;
    // Read before the edits, because they move both ends of the selection.
    bool had_sel = s.caret != s.anchor;
    a = std::max<std::int64_t>(a, 0);
    b = std::min(b, area_blocks(s) - 1);
    for (std::int64_t i = a; i <= b; ++i) {
        std::string_view line = area_block_text(s, i);
        if (outdent) {
            std::int64_t cut = 0;
            if (!line.empty() && line[0] == '\t') {
                cut = 1;
            } else {
                // Takes what spaces there are, up to one unit: three spaces at a tab width of 4
                // are all cut. A line with no leading white space is skipped.
                while (cut < s.code.tab_width && cut < static_cast<std::int64_t>(line.size()) &&
                       line[static_cast<std::size_t>(cut)] == ' ')
                    ++cut;
            }
            if (cut == 0) continue;
            document_replace(s.doc, Pos{i, 0}, Pos{i, cut}, "", s.group);
            for (Pos* p : {&s.caret, &s.anchor})
                if (p->block == i) p->off = std::max<std::int64_t>(p->off - cut, 0);
        } else {
            // Empty lines inside a range stay empty, but a single empty line does get the unit.
            if (line.empty() && b > a) continue;
            document_replace(s.doc, Pos{i, 0}, Pos{i, 0}, unit, s.group);
            for (Pos* p : {&s.caret, &s.anchor})
                if (p->block == i) p->off += static_cast<std::int64_t>(unit.size());
        }
    }
    // After a shift of several lines the selection covers them whole, up to the start of the next
    // line, or to the end of the last line when none follows.
    if (had_sel && b > a) {
        s.anchor = Pos{a, 0};
        s.caret = b + 1 < area_blocks(s) ? Pos{b + 1, 0} : Pos{b, static_cast<std::int64_t>(area_block_text(s, b).size())};
    }
    s.last_edit_ms = -2000;
    mark_layout_dirty(ui.tree, n);
    area_touch(ui.tree, n, s);
    area_changed(ui, n, s);
}

}  // namespace veska
