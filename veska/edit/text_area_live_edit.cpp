// The editing commands of live-markdown text areas: lists and tables continued by Enter,
// list lines indented and cells visited by Tab, markers wrapped around the selection,
// links, block prefixes and fenced code blocks.
#include <algorithm>

#include "veska/rich/rich_edit.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/input/input.hpp"
#include "veska/run/url.hpp"

namespace veska {

namespace {

std::int64_t line_len(const Text_Area_State& s, std::int64_t b) {
    return static_cast<std::int64_t>(area_block_text(s, b).size());
}

// True for lines inside a fence and for the closing fence line, but false for the opening one,
// because area_live_fences stores the state before each line toggles it. A block index out of
// range gives false.
bool in_fence(Text_Area_State& s, std::int64_t b) {
    std::span<const std::uint8_t> f = area_live_fences(s);
    return b >= 0 && b < std::ssize(f) && f[static_cast<std::size_t>(b)] != 0;
}

// A line made only of spaces, or an empty one, counts its whole length. Tabs are not counted.
std::int64_t leading_spaces(std::string_view line) {
    std::size_t k = line.find_first_not_of(' ');
    return static_cast<std::int64_t>(k == std::string_view::npos ? line.size() : k);
}

// The leading decimal digits after the leading spaces, plus one, in decimal: as long as
// the digits are, never overflowing.
std::string number_after(std::string_view line) {
    // Traced: "  199. x" gives "200"; "09" loses its zero, and the carry then makes it "10"; "0"
    // or no digits at all gives "1".
    auto from = static_cast<std::size_t>(leading_spaces(line));
    std::size_t to = from;
    while (to < line.size() && line[to] >= '0' && line[to] <= '9') ++to;
    std::string n(line.substr(from, to - from));
    std::size_t zeros = n.find_first_not_of('0');
    n.erase(0, zeros == std::string::npos ? n.size() : zeros);
    // Adds one by hand: trailing nines turn to zeros from the right, and k stops just after the
    // digit that takes the carry. k is 0 when there is no such digit, so a new leading 1 is
    // needed.
    std::size_t k = n.size();
    while (k > 0 && n[k - 1] == '9') n[--k] = '0';
    if (k == 0)
        n.insert(n.begin(), '1');
    else
        ++n[k - 1];
    return n;
}

// What a line's list or quote marker is, and what the line after it begins with.
struct Live_Prefix {
    // A view into the line given to live_prefix, so it must be read before the document is edited.
    // `next` owns its text and can be used in the edit itself.
    std::string_view marker;
    std::string next;
    // Set for bullets, numbers and tasks but not for quotes: Tab indents only list lines, while
    // Enter continues quotes too.
    bool list = false;
};

// Each level of depth stands for two spaces of indent. A bullet keeps its own character: with
// depth 1 and body 4, "  * item" continues as "  * ". A number goes up by one, and a task
// continues unchecked whatever its own state. Other kinds leave the marker empty, which live_key
// takes as nothing to continue.
Live_Prefix live_prefix(std::string_view line) {
    Md_Line ml = markdown_line(line);
    Live_Prefix p;
    auto body = static_cast<std::size_t>(ml.body);
    auto pad = static_cast<std::size_t>(2 * ml.meta.depth);
    switch (ml.meta.kind) {
        case Block_Kind::Bullet:
            p.next = std::string(pad, ' ') + std::string(line.substr(pad, body - pad));
            break;
        case Block_Kind::Numbered:
            p.next = std::string(pad, ' ') + number_after(line) + ". ";
            break;
        case Block_Kind::Task:
            p.next = std::string(pad, ' ') + "- [ ] ";
            break;
        case Block_Kind::Quote:
            p.marker = line.substr(0, body);
            p.next = "> ";
            return p;
        default:
            return p;
    }
    // The marker starts at offset 0 and so includes the indent, which lets live_key compare its
    // length directly with the caret offset and the line length.
    p.marker = line.substr(0, body);
    p.list = true;
    return p;
}

void select(Tree& t, Node n, Text_Area_State& s, Pos anchor, Pos caret) {
    s.anchor = anchor;
    s.caret = caret;
    area_touch(t, n, s);
}

// Selects the whole content of the next or previous cell. Past the last cell, Tab adds a row
// below; before the first, Shift+Tab changes nothing, yet the key still counts as handled.
bool table_tab(Ui& ui, Node n, Text_Area_State& s, bool back) {
    std::int64_t b = sel_lo(s).block;
    std::string_view line = area_block_text(s, b);
    auto cells = table_cells(line);
    auto target = table_cell_at(line, s.caret.off) + (back ? -1 : 1);
    if (target >= 0 && target < std::ssize(cells)) {
        auto [from, to] = cells[static_cast<std::size_t>(target)];
        select(ui.tree, n, s, Pos{b, from}, Pos{b, to});
    } else if (!back) {
        Pos end{b, line_len(s, b)};
        area_replace(ui, n, s, end, end, "\n" + table_empty_row(std::ssize(cells)), false);
        select(ui.tree, n, s, Pos{b + 1, 2}, Pos{b + 1, 2});
        s.last_edit_ms = -2000.0;
    }
    return true;
}

// Moves every list line of the selection by two spaces and skips the other lines. All edits share
// one undo group, and no line is added or removed, so the block range stays valid throughout.
bool list_tab(Ui& ui, Node n, Text_Area_State& s, bool back) {
    Pos lo = sel_lo(s), hi = sel_hi(s);
    ++s.group;
    bool changed = false;
    for (std::int64_t b = lo.block; b <= hi.block; ++b) {
        std::string_view line = area_block_text(s, b);
        if (!live_prefix(line).list) continue;
        if (!back) {
            document_replace(s.doc, Pos{b, 0}, Pos{b, 0}, "  ", s.group);
            // The ends of the selection stay on the same characters as the text shifts under them.
            for (Pos* p : {&s.caret, &s.anchor})
                if (p->block == b) p->off += 2;
        } else if (line.size() >= 2 && line.substr(0, 2) == "  ") {
            document_replace(s.doc, Pos{b, 0}, Pos{b, 2}, "", s.group);
            // An end inside the removed spaces would go negative, as 1 - 2 does, so it stops at 0.
            for (Pos* p : {&s.caret, &s.anchor})
                if (p->block == b) p->off = std::max<std::int64_t>(p->off - 2, 0);
        } else {
            continue;
        }
        changed = true;
    }
    if (changed) rich_changed(ui, n, s);
    return true;
}

// Enter never splits a row: the new one goes below the whole line, wherever the caret is. On an
// empty row the line is cleared instead, which is how the user leaves the table.
bool table_enter(Ui& ui, Node n, Text_Area_State& s) {
    std::int64_t b = s.caret.block;
    std::string_view line = area_block_text(s, b);
    auto cells = table_cells(line);
    if (table_row_empty(line)) {
        area_replace(ui, n, s, Pos{b, 0}, Pos{b, line_len(s, b)}, "", false);
    } else {
        Pos end{b, line_len(s, b)};
        area_replace(ui, n, s, end, end, "\n" + table_empty_row(std::ssize(cells)), false);
        select(ui.tree, n, s, Pos{b + 1, 2}, Pos{b + 1, 2});
    }
    s.last_edit_ms = -2000.0;  // typing after it is an undo step of its own
    return true;
}

// An empty selection becomes the word at the caret.
void select_word_if_empty(Text_Area_State& s) {
    // The anchor goes to the start of the word and the caret to its end. No redraw or change is
    // signalled here; callers do that through rich_changed after their edit.
    if (s.caret != s.anchor) return;
    Word_Span w = word_at(area_block_text(s, s.caret.block), s.caret.off);
    s.anchor = Pos{s.caret.block, w.start};
    s.caret = Pos{s.caret.block, w.end};
}

// "[", the selection (or the word at the caret) and "](url)", with "url" selected.
void link_around(Ui& ui, Node n, Text_Area_State& s, std::string_view open) {
    select_word_if_empty(s);
    Pos lo = sel_lo(s), hi = sel_hi(s);
    // A link must fit on one line, so a selection across blocks is left alone, before an undo
    // group is opened.
    if (lo.block != hi.block) return;
    std::string_view line = area_block_text(s, lo.block);
    std::string_view sel = line.substr(static_cast<std::size_t>(lo.off), static_cast<std::size_t>(hi.off - lo.off));
    std::string text = std::string(open) + std::string(sel) + "](url)";
    ++s.group;
    document_replace(s.doc, lo, hi, text, s.group);
    // The 2 skips "](". With "docs" selected at offset 4 and "[" as the opening, the address
    // starts at 4 + 1 + 4 + 2 = 11, and the selection runs from 11 to 14, ready to be typed over.
    std::int64_t at = lo.off + static_cast<std::int64_t>(open.size() + sel.size()) + 2;
    s.anchor = Pos{lo.block, at};
    s.caret = Pos{lo.block, at + 3};
    rich_changed(ui, n, s);
}

bool exactly_ctrl(Mods m) {
    return m.has(Mod::Ctrl) && !m.has(Mod::Shift) && !m.has(Mod::Alt);
}

}  // namespace

// Returns true when the key was handled here and false when it is left to the caller. Tab and
// Enter do nothing special inside fenced code, where markers are plain text.
bool live_key(Ui& ui, Node n, Text_Area_State& s, Key key, Mods mods) {
    if (!s.doc || s.doc->blocks.empty()) return false;
    const bool ctrl = mods.has(Mod::Ctrl), shift = mods.has(Mod::Shift);
    Pos lo = sel_lo(s), hi = sel_hi(s);
    std::string_view line = area_block_text(s, lo.block);
    switch (key) {
        case Key::Tab: {
            if (ctrl || s.readonly || in_fence(s, lo.block)) return false;
            if (markdown_line(line).meta.kind == Block_Kind::Table) return table_tab(ui, n, s, shift);
            if (live_prefix(line).list) return list_tab(ui, n, s, shift);
            return false;
        }
        case Key::Enter: {
            if (ctrl || s.readonly || lo != hi || in_fence(s, lo.block)) return false;
            // Shift+Enter on a table row returns false without touching the table.
            if (markdown_line(line).meta.kind == Block_Kind::Table) return !shift && table_enter(ui, n, s);
            Live_Prefix p = live_prefix(line);
            // With the caret inside the marker, as at offset 1 of "- item", there is no item text
            // before it to continue from.
            if (p.marker.empty() || s.caret.off < std::ssize(p.marker)) return false;
            std::int64_t b = s.caret.block;
            // A line that is nothing but its marker is cleared, which ends the list or quote.
            // Otherwise the line splits at the caret: "- ab" and "cd" become "- ab" and "- cd".
            if (p.marker.size() == line.size())
                area_replace(ui, n, s, Pos{b, 0}, Pos{b, line_len(s, b)}, "", false);
            else
                area_replace(ui, n, s, s.caret, s.caret, "\n" + p.next, false);
            s.last_edit_ms = -2000.0;
            return true;
        }
        case Key::B:
        case Key::I:
        case Key::E: {
            if (!exactly_ctrl(mods)) return false;
            std::string_view m = key == Key::B ? "**" : key == Key::I ? "*" : "`";
            // A read-only area is refused inside live_wrap, so the key counts as handled there
            // even though nothing changes.
            live_wrap(ui, n, s, m, m);
            return true;
        }
        case Key::K:
            if (!exactly_ctrl(mods) || s.readonly) return false;
            link_around(ui, n, s, "[");
            return true;
        default:
            return false;
    }
}

// Works as a toggle: markers at the ends inside the selection are removed, then markers just
// outside it are looked for, and only if neither is found are new ones added. The text without its
// markers stays selected, so repeating the command undoes it.
void live_wrap(Ui& ui, Node n, Text_Area_State& s, std::string_view open, std::string_view close) {
    if (s.readonly || !s.doc || s.doc->blocks.empty()) return;
    select_word_if_empty(s);
    Pos lo = sel_lo(s), hi = sel_hi(s);
    if (lo.block != hi.block) return;
    ++s.group;
    std::string_view line = area_block_text(s, lo.block);
    // Copied, because the text is put back into the same line it is read from.
    std::string sel(line.substr(static_cast<std::size_t>(lo.off), static_cast<std::size_t>(hi.off - lo.off)));
    auto lo_n = static_cast<std::int64_t>(open.size()), lc = static_cast<std::int64_t>(close.size());
    std::int64_t from, to;
    // The length test keeps one marker from counting as both ends: a selected "*" starts and ends
    // with "*" but is no pair.
    if (std::ssize(sel) >= lo_n + lc && sel.starts_with(open) && sel.ends_with(close)) {
        document_replace(s.doc, lo, hi, sel.substr(open.size(), sel.size() - open.size() - close.size()), s.group);
        from = lo.off;
        // Both markers came off inside the selection: "**bc**" at 2 to 8 leaves "bc" at 2 to 8 - 2
        // - 2 = 4.
        to = hi.off - lo_n - lc;
    } else if (lo.off >= lo_n && hi.off + lc <= std::ssize(line) &&
               line.substr(static_cast<std::size_t>(lo.off - lo_n), open.size()) == open &&
               line.substr(static_cast<std::size_t>(hi.off), close.size()) == close) {
        document_replace(s.doc, Pos{lo.block, lo.off - lo_n}, Pos{lo.block, hi.off + lc}, sel, s.group);
        from = lo.off - lo_n;
        // Only the opening marker lies before the text, so both ends move back by its length
        // alone: "bc" at 4 to 6 moves to 2 to 4.
        to = hi.off - lo_n;
    } else {
        document_replace(s.doc, lo, hi, std::string(open) + sel + std::string(close), s.group);
        from = lo.off + lo_n;
        to = hi.off + lo_n;
    }
    s.anchor = Pos{lo.block, from};
    s.caret = Pos{lo.block, to};
    rich_changed(ui, n, s);
}

void live_link(Ui& ui, Node n, Text_Area_State& s, bool image) {
    if (s.readonly || !s.doc || s.doc->blocks.empty()) return;
    link_around(ui, n, s, image ? "![" : "[");
}

// Works in two passes: the first collects the lines that may change and checks whether all of them
// already have the wanted kind, the second rewrites their markers. The decision must cover the
// whole selection first, since a mixed one is made uniform rather than stripped.
void live_prefix_set(Ui& ui, Node n, Text_Area_State& s, const Block_Meta& meta, bool toggle) {
    if (s.readonly || !s.doc || s.doc->blocks.empty()) return;
    Pos lo = sel_lo(s), hi = sel_hi(s);
    std::vector<std::int64_t> blocks;
    bool all_match = true;
    for (std::int64_t b = lo.block; b <= hi.block && b < area_blocks(s); ++b) {
        std::string_view line = area_block_text(s, b);
        Md_Line ml = markdown_line(line);
        // Both tests are needed: in_fence is false for an opening fence line, which ml.fence
        // catches. Code lines keep their text and use up no list number.
        if (ml.fence || in_fence(s, b)) continue;
        blocks.push_back(b);
        all_match =
            all_match && ml.meta.kind == meta.kind && (meta.kind != Block_Kind::Heading || ml.meta.level == meta.level);
    }
    if (blocks.empty()) return;
    // Headings toggle even when the caller did not ask for it, but only at the same level; another
    // level replaces the old one.
    bool remove = all_match && (toggle || meta.kind == Block_Kind::Heading);
    std::string number = "0";  // the number before the first numbered line
    // Numbering carries on from a numbered line just above the selection. The whole line is kept,
    // since number_after reads only its leading digits: "4. x" makes the first new number 5.
    if (std::string_view before = area_block_text(s, lo.block - 1);
        lo.block > 0 && markdown_line(before).meta.kind == Block_Kind::Numbered)
        number = before;
    ++s.group;
    for (std::int64_t b : blocks) {
        std::string_view line = area_block_text(s, b);
        Md_Line ml = markdown_line(line);
        std::int64_t indent = leading_spaces(line);
        // The range replaced is the indent plus the old marker, so a heading turned into a bullet
        // does not keep its "#". A paragraph has no marker to replace.
        std::int64_t end = ml.meta.kind == Block_Kind::Paragraph ? indent : ml.body;
        std::string repl(static_cast<std::size_t>(indent), ' ');
        if (!remove) {
            switch (meta.kind) {
                case Block_Kind::Heading:
                    repl.append(std::clamp<std::size_t>(meta.level, 1, 6), '#').append(" ");
                    break;
                case Block_Kind::Bullet:
                    repl += "- ";
                    break;
                case Block_Kind::Numbered:
                    number = number_after(number);
                    repl += number + ". ";
                    break;
                case Block_Kind::Task:
                    // A task that is already checked stays checked when the selection around it is
                    // turned into tasks.
                    repl += ml.meta.kind == Block_Kind::Task && ml.meta.checked ? "- [x] " : "- [ ] ";
                    break;
                case Block_Kind::Quote:
                    repl += "> ";
                    break;
                default:
                    break;
            }
        }
        // A line that already has the right prefix gets no edit.
        if (line.substr(0, static_cast<std::size_t>(end)) == repl) continue;
        document_replace(s.doc, Pos{b, 0}, Pos{b, end}, repl, s.group);
        auto len = static_cast<std::int64_t>(repl.size());
        // Ends move with the text and never land inside the new marker: offset 3 in a paragraph
        // becomes 5 after "- " is added, and offset 1 in "## T" made "# T" goes to 1 + 2 - 3 = 0,
        // raised to 2.
        for (Pos* p : {&s.caret, &s.anchor})
            if (p->block == b) p->off = std::max(p->off + len - end, len);
    }
    rich_changed(ui, n, s);
}

// Puts fences around the selected lines, or removes the pair around the first of them when it is
// in a fenced block or on a fence line.
void live_fence(Ui& ui, Node n, Text_Area_State& s) {
    if (s.readonly || !s.doc || s.doc->blocks.empty()) return;
    Pos lo = sel_lo(s), hi = sel_hi(s);
    ++s.group;
    if (!in_fence(s, lo.block) && !fence_line(area_block_text(s, lo.block))) {
        // The closing fence goes in first: the opening one adds a line above and would make
        // hi.block stale.
        Pos end{hi.block, line_len(s, hi.block)};
        document_replace(s.doc, end, end, "\n```", s.group);
        document_replace(s.doc, Pos{lo.block, 0}, Pos{lo.block, 0}, "```\n", s.group);
        ++s.caret.block;
        ++s.anchor.block;
    } else {
        // Only lines that are fences go: with no opening fence above, nothing is removed.
        std::int64_t open = -1;
        // A fence line that is not itself in a fence is an opening one. Starting from a closing
        // fence, the walk therefore passes it and goes on up to its partner.
        for (std::int64_t b = lo.block; b >= 0 && open < 0; --b)
            if (fence_line(area_block_text(s, b)) && !in_fence(s, b)) open = b;
        if (open < 0) return;
        std::int64_t close = -1;
        for (std::int64_t b = open + 1; b < area_blocks(s) && close < 0; ++b)
            if (fence_line(area_block_text(s, b))) close = b;
        if (close >= 0) {
            // The closing fence goes before the opening one, so that `open` is still right
            // afterwards. Deleting from the end of the line above takes the line break too. With
            // fences at 3 and 5 and the caret in 4, the caret ends in 3.
            Pos before{close - 1, line_len(s, close - 1)};
            document_replace(s.doc, before, Pos{close, line_len(s, close)}, "", s.group);
            for (Pos* p : {&s.caret, &s.anchor}) {
                if (p->block == close)
                    *p = before;
                else if (p->block > close)
                    --p->block;
            }
        }
        if (open + 1 < area_blocks(s)) {
            document_replace(s.doc, Pos{open, 0}, Pos{open + 1, 0}, "", s.group);
            for (Pos* p : {&s.caret, &s.anchor}) {
                if (p->block == open)
                    *p = Pos{open, 0};
                else if (p->block > open)
                    --p->block;
            }
        } else if (close < 0) {
            return;
        }
    }
    // The block shifts above adjust lines but not every offset, so both ends are brought within
    // the edited document before rich_changed is told.
    s.caret = pos_clamp(*s.doc, s.caret);
    s.anchor = pos_clamp(*s.doc, s.anchor);
    rich_changed(ui, n, s);
}

bool live_press(Ui& ui, Node n, Node_Data& d, Text_Area_State& s, Vec2 pos, Mods mods) {
    Tree& t = ui.tree;
    std::int64_t b = 0;
    Block_Span span;
    float x = area_hit_line(t, n, d, s, pos, b, span);
    // Left of a task's text: its box.
    if (x < 0 && !s.readonly && area_display_kind(t, s, b) == Block_Kind::Task) {
        std::string_view line = area_block_text(s, b);
        // The character between the brackets sits three before the text: in "- [ ] " the body
        // starts at 6 and the box is at 3. Anything but a space counts as checked. One character
        // replaces another, so the caret needs no shift.
        std::int64_t box = markdown_line(line).body - 3;
        if (box >= 0 && box < std::ssize(line)) {
            bool checked = line[static_cast<std::size_t>(box)] != ' ';
            ++s.group;
            document_replace(s.doc, Pos{b, box}, Pos{b, box + 1}, checked ? " " : "x", s.group);
            rich_changed(ui, n, s);
            return true;
        }
    }
    if (!mods.has(Mod::Ctrl)) return false;
    // The hit goes from the displayed position to a source offset and then to an offset in the
    // plain runs, which is what the run ends below are compared with.
    std::int64_t o = to_src(t, s, b, span_hit_disp(t, s, b, span, x));
    std::int64_t at = to_disp_plain(t, s, b, o);
    if (!s.pre.empty() && b == s.pre_block && o > s.pre_off) at += std::ssize(s.pre);
    for (const Run& r : area_runs_plain(t, s, b)) {
        // Run ends are exclusive, so the first run ending past `at` is the one hit: with ends 4
        // and 9, position 4 belongs to the second. Only that run decides the result.
        if (r.end <= at) continue;
        if (!has_attr(r.attrs, Attr::Link) || r.href.empty()) return false;
        // The application's handler takes every target and decides where it leads; without
        // one, only targets the desktop may open are taken from the caret.
        if (const Handler<std::string>* h = text_areas(t).on_link.find(n)) {
            handler_send(ui, *h, std::string(r.href.view()), n);
            return true;
        }
        // Nothing is opened here; the result only says whether the press is taken.
        return url_openable(r.href.view());
    }
    return false;
}

}  // namespace veska
