// The formatting commands of rich text areas, their keys and typing shortcuts, pending
// attributes at an empty selection, and the link and picture bar.
#include <algorithm>
#include <array>

#include "veska/rich/markdown.hpp"
#include "veska/rich/rich_edit.hpp"
#include "veska/edit/text_moves.hpp"

namespace veska {

namespace {

// Carries out the formatting commands of a rich text area, whether they come from keys, typed
// shortcuts, toolbar buttons or the link bar. rich_key and rich_ctl_click translate input into
// calls such as rich_act and rich_toggle_attr, which change the document, place caret and anchor,
// and then call rich_changed. Edits that belong to one command share a group number, normally a
// fresh one from s.group. With an empty selection, attribute toggles leave the document alone and
// wait as pending attributes in Rich_State, valid only at the caret position where they were set.
Block_Kind kind_of(const Text_Area_State& s, std::int64_t b) {
    // An index outside the document counts as a Paragraph, so callers need not check it first.
    return b >= 0 && b < area_blocks(s) ? s.doc->blocks[static_cast<std::size_t>(b)].kind : Block_Kind::Paragraph;
}

bool is_list(Block_Kind k) {
    return k == Block_Kind::Bullet || k == Block_Kind::Numbered || k == Block_Kind::Task;
}

// Returns a view into the argument, empty when there is nothing but white space. For " a b " the
// first and last kept positions are 1 and 3, giving the 3 bytes "a b".
std::string_view trim_space(std::string_view v) {
    constexpr std::string_view ws = " \t\n\r\f\v";
    std::size_t a = v.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    return v.substr(a, v.find_last_not_of(ws) - a + 1);
}

Pos block_end(const Text_Area_State& s, std::int64_t b) {
    return {b, static_cast<std::int64_t>(area_block_text(s, b).size())};
}

// Inserts "\n" × count at the end of block b and gives the new blocks their kinds; the
// caret goes to the end of the insertion.
void insert_blocks_after(Text_Area_State& s, std::int64_t b, std::span<const Block_Meta> metas, std::string_view text,
                         std::uint64_t group) {
    Pos end = block_end(s, b);
    Pos p = document_replace(s.doc, end, end, text, group);
    // The new blocks begin at b + 1, one for each line feed in `text`, so `metas` needs as many
    // entries as there are line feeds.
    for (std::size_t i = 0; i < metas.size(); ++i)
        document_set_meta(s.doc, b + 1 + static_cast<std::int64_t>(i), metas[i], group);
    s.caret = s.anchor = p;
}

// The selection, or the word around the caret when it is empty.
std::array<Pos, 2> range_or_word(const Text_Area_State& s) {
    Pos lo = sel_lo(s), hi = sel_hi(s);
    if (lo != hi) return {lo, hi};
    Word_Span w = word_at(area_block_text(s, s.caret.block), s.caret.off);
    return {Pos{s.caret.block, w.start}, Pos{s.caret.block, w.end}};
}

// Sets the link over the selection or the word at the caret, and an empty target takes it off
// instead. The range is left selected, so a word that was only touched by the caret shows what was
// changed.
bool link_set(Ui& ui, Node n, Text_Area_State& s, std::string_view target) {
    auto [a, b] = range_or_word(s);
    std::uint64_t group = ++s.group;
    Attr_Set link = attr_bit(Attr::Link);
    if (target.empty())
        document_set_attrs(s.doc, a, b, 0, link, "", group);
    else
        document_set_attrs(s.doc, a, b, link, 0, target, group);
    s.anchor = a;
    s.caret = b;
    rich_link_close(ui, n, s);
    rich_changed(ui, n, s);
    return true;
}

bool image_apply(Ui& ui, Node n, Text_Area_State& s) {
    // Copied out of the field's text, so the source no longer depends on link_text.
    std::string src(trim_space(text_view(s.rich_state.link_text)));
    std::uint64_t group = ++s.group;
    std::int64_t b = sel_lo(s).block;
    // On a picture the source is replaced in place, even by an empty one. Elsewhere a new picture
    // goes after the block where the selection starts, followed by a default block for the caret;
    // an empty source then inserts nothing.
    if (kind_of(s, b) == Block_Kind::Image) {
        Block_Meta m = block_meta(s.doc->blocks[static_cast<std::size_t>(b)]);
        m.src = src;
        document_set_meta(s.doc, b, m, group);
    } else if (!src.empty()) {
        const Block_Meta metas[] = {{.kind = Block_Kind::Image, .src = src}, {}};
        insert_blocks_after(s, b, metas, "\n\n", group);
    }
    rich_link_close(ui, n, s);
    rich_changed(ui, n, s);
    return true;
}

// Link and picture share one bar and one text, so opening either replaces what the other left in
// the field.
void bar_open(Tree& t, Text_Area_State& s, bool image, std::string_view text) {
    s.rich_state.link_open = true;
    s.rich_state.image_bar = image;
    text_set(s.rich_state.link_text, text);
    request_view(t, "rich_bar_open");
}

// The attributes at the caret when nothing is pending: those of the first run of its
// block that reaches max(offset, 1), else of the last run.
Attr_Set attrs_at_caret(const Text_Area_State& s) {
    if (s.caret.block < 0 || s.caret.block >= area_blocks(s)) return 0;
    const std::vector<Run>& runs = s.doc->blocks[static_cast<std::size_t>(s.caret.block)].runs;
    // At a boundary the run on the left wins: with runs ending at 3 and 7, caret 3 takes the first
    // and caret 4 the second. Raising 0 to 1 makes the start of a block take its first non-empty
    // run.
    std::int64_t at = std::max<std::int64_t>(s.caret.off, 1);
    for (const Run& r : runs)
        if (r.end >= at) return r.attrs;
    return runs.empty() ? 0 : runs.back().attrs;
}

struct Edit_Shortcut {
    std::string_view text;
    Block_Meta meta;
};

// Checked in this order; the first whose text equals everything before the caret wins.
const Edit_Shortcut* shortcut_for(std::string_view before) {
    // Static, because the caller keeps a pointer to the entry it gets.
    static const Edit_Shortcut table[] = {
        {"## ", {.kind = Block_Kind::Heading, .level = 2}},
        {"# ", {.kind = Block_Kind::Heading, .level = 1}},
        {"### ", {.kind = Block_Kind::Heading, .level = 3}},
        {"- ", {.kind = Block_Kind::Bullet}},
        {"* ", {.kind = Block_Kind::Bullet}},
        {"1. ", {.kind = Block_Kind::Numbered}},
        {"[] ", {.kind = Block_Kind::Task}},
        {"[ ] ", {.kind = Block_Kind::Task}},
        {"- [ ] ", {.kind = Block_Kind::Task}},
        {"> ", {.kind = Block_Kind::Quote}},
        {"```", {.kind = Block_Kind::Code}},
    };
    // The whole text before the caret must match, so a marker typed after other words in the block
    // does nothing.
    for (const Edit_Shortcut& sc : table)
        if (sc.text == before) return &sc;
    return nullptr;
}

// Tab on list items: every list block of the selection one level deeper or shallower.
void list_indent(Ui& ui, Node n, Text_Area_State& s, bool out) {
    std::uint64_t group = ++s.group;
    for (std::int64_t b = sel_lo(s).block; b <= sel_hi(s).block && b < area_blocks(s); ++b) {
        const Block& blk = s.doc->blocks[static_cast<std::size_t>(b)];
        // Other blocks inside the selection are passed over and keep their depth.
        if (!is_list(blk.kind)) continue;
        Block_Meta m = block_meta(blk);
        // The arithmetic is done in int, so depth 0 minus 1 is -1 and is held at 0 rather than
        // wrapping; the deepest level is 6.
        m.depth = out ? static_cast<std::uint8_t>(std::max(m.depth - 1, 0))
                      : static_cast<std::uint8_t>(std::min(m.depth + 1, 6));
        document_set_meta(s.doc, b, m, group);
    }
    rich_changed(ui, n, s);
}

// Handles the cases where Backspace at offset 0 changes structure: first a block loses its special
// kind, then a plain paragraph removes a rule above it. False leaves the key to the caller.
bool backspace_at_start(Ui& ui, Node n, Text_Area_State& s) {
    std::int64_t b = s.caret.block;
    if (kind_of(s, b) != Block_Kind::Paragraph) {
        document_set_meta(s.doc, b, Block_Meta{}, ++s.group);
        rich_changed(ui, n, s);
        return true;
    }
    if (b == 0 || kind_of(s, b - 1) != Block_Kind::Rule) return false;
    // The range from the rule's start to this block's start takes in the break between them, so
    // this block moves up to index b - 1 and the caret must follow.
    document_replace(s.doc, {b - 1, 0}, {b, 0}, "", ++s.group);
    s.caret = s.anchor = {b - 1, 0};
    rich_changed(ui, n, s);
    return true;
}

// The rich area a formatting control belongs to, or null.
Text_Area_State* ctl_area(Tree& t, Node control, Node& area) {
    if (!t.text_areas) return nullptr;
    const Node* a = t.text_areas->ctl_of.find(control);
    if (!a || !node_live(t, *a)) return nullptr;
    Text_Area_State* s = area_state(t, *a);
    if (!s || !s->rich || !s->doc) return nullptr;
    area = *a;
    return s;
}

}  // namespace

bool rich_toggle_attr(Ui& ui, Node n, Text_Area_State& s, Attr attr) {
    if (!s.doc || s.readonly) return false;
    Pos lo = sel_lo(s), hi = sel_hi(s);
    Attr_Set bit = attr_bit(attr);
    if (lo != hi) {
        // Presence is asked once for the whole selection and decides one direction for all of it,
        // instead of flipping each run by itself.
        bool present = has_attr(document_attrs(*s.doc, lo, hi), attr);
        std::uint64_t group = ++s.group;
        document_set_attrs(s.doc, lo, hi, present ? 0 : bit, present ? bit : 0, "", group);
        rich_changed(ui, n, s);
        return true;
    }
    Rich_State& r = s.rich_state;
    // The first toggle at a position starts from the attributes of the text there; further ones
    // add to it. In bold text, Bold once leaves pending without Bold, and Italic after that leaves
    // just Italic.
    if (!r.pending_valid || r.pending_at != s.caret) {
        r.pending = attrs_at_caret(s);
        r.pending_at = s.caret;
        r.pending_valid = true;
    }
    r.pending ^= bit;
    // No document edit happens on this path, so the view and the repaint are requested by hand.
    request_view(ui.tree, "rich_toggle_attr");
    mark_paint_dirty(ui.tree, n);
    return true;
}

// Offers the pending attributes as the style for text about to be typed, and leaves `style`
// untouched when it returns false.
bool rich_typing_style(const Text_Area_State& s, Run& style) {
    const Rich_State& r = s.rich_state;
    if (!s.rich || s.live || !r.pending_valid || r.pending_at != s.caret || s.caret != s.anchor) return false;
    style = Run{.attrs = r.pending};
    return true;
}

bool rich_act(Ui& ui, Node n, Text_Area_State& s, Rich_Action action) {
    if (!s.doc) return false;
    // Placed before the readonly test so that the bar can be closed in an area that cannot be
    // edited.
    if (action == Rich_Action::Link_Close) {
        rich_link_close(ui, n, s);
        return false;
    }
    if (s.readonly) return false;
    Pos lo = sel_lo(s);
    // With `toggle` false, as for headings and Paragraph, the kind is simply requested; lists,
    // Quote and Code pass true.
    auto kind = [&](Block_Kind k, std::uint8_t level, bool toggle) {
        rich_set_kind(ui, n, s, Block_Meta{.kind = k, .level = level}, toggle);
        return true;
    };
    switch (action) {
        case Rich_Action::None:
        case Rich_Action::Link_Close:
            return false;
        case Rich_Action::Bold:
            return rich_toggle_attr(ui, n, s, Attr::Bold);
        case Rich_Action::Italic:
            return rich_toggle_attr(ui, n, s, Attr::Italic);
        case Rich_Action::Underline:
            return rich_toggle_attr(ui, n, s, Attr::Underline);
        case Rich_Action::Strike:
            return rich_toggle_attr(ui, n, s, Attr::Strike);
        case Rich_Action::Code:
            return rich_toggle_attr(ui, n, s, Attr::Code);
        case Rich_Action::Highlight:
            return rich_toggle_attr(ui, n, s, Attr::Highlight);
        case Rich_Action::Link:
            // The field starts with the link target already at the selection's start, so the
            // command also edits an existing link.
            bar_open(ui.tree, s, false, href_at(*s.doc, lo.block, lo.off));
            return true;
        case Rich_Action::H1:
            return kind(Block_Kind::Heading, 1, false);
        case Rich_Action::H2:
            return kind(Block_Kind::Heading, 2, false);
        case Rich_Action::H3:
            return kind(Block_Kind::Heading, 3, false);
        case Rich_Action::Paragraph:
            return kind(Block_Kind::Paragraph, 0, false);
        case Rich_Action::Bullet:
            return kind(Block_Kind::Bullet, 0, true);
        case Rich_Action::Numbered:
            return kind(Block_Kind::Numbered, 0, true);
        case Rich_Action::Task:
            return kind(Block_Kind::Task, 0, true);
        case Rich_Action::Quote:
            return kind(Block_Kind::Quote, 0, true);
        case Rich_Action::Code_Block:
            return kind(Block_Kind::Code, 0, true);
        case Rich_Action::Rule: {
            // Two line feeds make two blocks: the rule and a default block after it, where the
            // caret ends up.
            const Block_Meta metas[] = {{.kind = Block_Kind::Rule}, {}};
            insert_blocks_after(s, lo.block, metas, "\n\n", ++s.group);
            rich_changed(ui, n, s);
            return true;
        }
        case Rich_Action::Undo:
        case Rich_Action::Redo: {
            Undo_Result r = action == Rich_Action::Undo ? document_undo(s.doc) : document_redo(s.doc);
            // The caret comes from the history entry, as the current one may point at text that is
            // gone. With nothing to undo or redo the area is left as it was.
            if (r.done) area_after_history(ui, n, s, r.caret);
            return r.done;
        }
        case Rich_Action::Link_Apply:
            return link_set(ui, n, s, trim_space(text_view(s.rich_state.link_text)));
        case Rich_Action::Link_Remove:
            return link_set(ui, n, s, "");
        case Rich_Action::Image: {
            std::string_view src;
            if (lo.block >= 0 && lo.block < area_blocks(s)) src = s.doc->blocks[static_cast<std::size_t>(lo.block)].src;
            bar_open(ui.tree, s, true, std::string(src));
            return true;
        }
        case Rich_Action::Image_Apply:
            return image_apply(ui, n, s);
        case Rich_Action::Table: {
            // Three line feeds give three blocks: a header row with level 1, an empty row, and a
            // default block after the table.
            const Block_Meta metas[] = {{.kind = Block_Kind::Table, .level = 1}, {.kind = Block_Kind::Table}, {}};
            insert_blocks_after(s, lo.block, metas, "\n| Column | Column |\n|  |  |\n", ++s.group);
            // Bytes 2 to 8 of the header row are the first "Column", which is left selected so
            // that typing replaces it.
            s.anchor = {lo.block + 1, 2};
            s.caret = {lo.block + 1, 8};
            rich_changed(ui, n, s);
            return true;
        }
    }
    return false;
}

// To be called once the typed text is in the document and the caret stands after it.
void rich_after_type(Ui& ui, Node n, Text_Area_State& s, std::string_view typed) {
    Rich_State& r = s.rich_state;
    if (r.pending_valid) {
        // Pending attributes serve one typed text and are then spent.
        r.pending_valid = false;
        request_view(ui.tree, "rich_after_type");
    }
    // The shortcuts in the table end in a space or a backtick, so other input can skip the lookup.
    if (typed != " " && typed != "`") return;
    if (!s.doc || s.readonly) return;
    std::int64_t b = s.caret.block;
    if (b < 0 || b >= area_blocks(s) || kind_of(s, b) == Block_Kind::Code) return;
    std::string_view text = area_block_text(s, b);
    const Edit_Shortcut* sc = shortcut_for(text.substr(
        0, static_cast<std::size_t>(std::clamp<std::int64_t>(s.caret.off, 0, static_cast<std::int64_t>(text.size())))));
    if (!sc) return;
    const Block& blk = s.doc->blocks[static_cast<std::size_t>(b)];
    // A block that already has this kind and level keeps the typed marker as text; "- " in a
    // bullet item stays "- ".
    if (blk.kind == sc->meta.kind && blk.level == sc->meta.level) return;
    auto len = static_cast<std::int64_t>(sc->text.size());
    // After "## " bytes 0 to 3 go, the block becomes a level 2 heading and the caret returns to 0.
    // Text behind the caret stays. The current group number is reused here, not a new one. `text`
    // and `blk` refer to the document and are not used after this edit.
    document_replace(s.doc, {b, 0}, {b, len}, "", s.group);
    document_set_meta(s.doc, b, sc->meta, s.group);
    s.caret = s.anchor = {b, 0};
    rich_changed(ui, n, s);
}

void rich_link_close(Ui& ui, Node n, Text_Area_State& s) {
    Rich_State& r = s.rich_state;
    // Leaves the focus alone when the bar is not open, which matters because link_set and
    // image_apply call this each time.
    if (!r.link_open) return;
    r.link_open = false;
    r.link_field = no_node;
    set_focus(ui.tree, n, false);
    request_view(ui.tree, "rich_link_close");
}

// Returns true when the key was dealt with here and false to let the caller go on with it. The
// block kind is that of the selection's start.
bool rich_key(Ui& ui, Node n, Text_Area_State& s, Key key, Mods mods) {
    if (!s.doc) return false;
    bool shift = mods.has(Mod::Shift), ctrl = mods.has(Mod::Ctrl), alt = mods.has(Mod::Alt);
    bool only_ctrl = ctrl && !shift && !alt;
    bool editable = !s.readonly;
    Pos lo = sel_lo(s), hi = sel_hi(s);
    Block_Kind kind = kind_of(s, lo.block);
    switch (key) {
        case Key::Tab:
            if (ctrl || !editable) return false;
            if (kind == Block_Kind::Table) {
                table_step(ui, n, s, shift ? -1 : 1);
                return true;
            }
            if (!is_list(kind)) return false;
            list_indent(ui, n, s, shift);
            return true;
        case Key::Enter: {
            if (ctrl || !editable) return false;
            // Rows are handled only when the selection stays inside one. Shift+Enter leaves the
            // table, as does Enter on an empty last row; otherwise a row is added.
            if (kind == Block_Kind::Table && s.caret.block == s.anchor.block) {
                std::int64_t first = 0, b = s.caret.block;
                bool last_row = table_group_of(s, b, first) == b;
                if (shift || (last_row && table_row_empty(area_block_text(s, b))))
                    table_leave(ui, n, s, b);
                else
                    table_add_row(ui, n, s, b);
                return true;
            }
            // Enter on an empty list item ends the list by making the item a default block. Items
            // with text, and selections, go back to the caller.
            if (lo != hi || !is_list(kind) || !area_block_text(s, lo.block).empty()) return false;
            document_set_meta(s.doc, lo.block, Block_Meta{}, ++s.group);
            rich_changed(ui, n, s);
            return true;
        }
        case Key::Escape:
            if (!s.rich_state.link_open) return false;
            rich_link_close(ui, n, s);
            return true;
        case Key::Backspace:
            if (lo != hi || lo.off != 0 || !editable) return false;
            return backspace_at_start(ui, n, s);
        case Key::B:
        case Key::I:
        case Key::U:
        case Key::E:
            if (!only_ctrl) return false;
            // The result is ignored, so the shortcut counts as handled in a readonly area too,
            // where nothing is toggled.
            rich_toggle_attr(ui, n, s,
                             key == Key::B   ? Attr::Bold
                             : key == Key::I ? Attr::Italic
                             : key == Key::U ? Attr::Underline
                                             : Attr::Code);
            return true;
        case Key::H:
            if (!(ctrl && shift && !alt)) return false;
            rich_toggle_attr(ui, n, s, Attr::Highlight);
            return true;
        case Key::K:
            if (!only_ctrl) return false;
            rich_act(ui, n, s, Rich_Action::Link);
            return true;
        default:
            return false;
    }
}

bool rich_ctl_click(Ui& ui, Node control) {
    Node area{};
    Text_Area_State* s = ctl_area(ui.tree, control, area);
    const Node_Data* d = node_get(ui.tree, control);
    // Table is the upper bound, so it has to stay the highest action value; a control with an
    // action above it would not be recognised.
    if (!s || !d || d->tag < rich_ctl_tag || d->tag > rich_ctl_tag + static_cast<std::uint64_t>(Rich_Action::Table))
        return false;
    // A disabled control swallows the click without acting or moving the focus.
    if (d->has(Node_Flag::Disabled)) return true;
    auto action = static_cast<Rich_Action>(d->tag - rich_ctl_tag);
    rich_act(ui, area, *s, action);
    // This compares enum values, so the actions between Link_Apply and Image_Apply depend on their
    // declared order. For the others, focus goes back to the area so that typing can go on.
    bool keeps_focus =
        action == Rich_Action::Link || (action >= Rich_Action::Link_Apply && action <= Rich_Action::Image_Apply);
    if (!keeps_focus) set_focus(ui.tree, area, false);
    return true;
}

bool rich_ctl_key(Ui& ui, Key key, Mods) {
    Tree& t = ui.tree;
    Node area{};
    Text_Area_State* s = ctl_area(t, t.focus, area);
    // ctl_of also lists the buttons, so the node must be the field itself before Enter or Escape
    // is taken.
    if (!s || s->rich_state.link_field != t.focus) return false;
    if (key == Key::Enter) {
        rich_act(ui, area, *s, s->rich_state.image_bar ? Rich_Action::Image_Apply : Rich_Action::Link_Apply);
        return true;
    }
    if (key == Key::Escape) {
        rich_link_close(ui, area, *s);
        return true;
    }
    return false;
}

// Asks for a new view where a toolbar no longer matches its area. The first test compares with
// what rich_toolbar_built recorded.
void rich_toolbars_refresh(Tree& t) {
    if (!t.text_areas) return;
    for (auto& [n, s] : t.text_areas->areas) {
        Rich_State& r = s.rich_state;
        if (!s.rich || !r.toolbar || !s.doc) continue;
        if (r.built_caret == s.caret && r.built_anchor == s.anchor && r.built_version == s.doc->version &&
            r.built_pending == r.pending && r.built_pending_valid == r.pending_valid)
            continue;
        // Once a state has been asked for, repeated calls stay quiet until caret, anchor or
        // version change. Pending attributes are not part of this test; rich_toggle_attr and
        // rich_after_type request the view themselves when they change them.
        if (r.asked && r.asked_caret == s.caret && r.asked_anchor == s.anchor && r.asked_version == s.doc->version)
            continue;
        r.asked = true;
        r.asked_caret = s.caret;
        r.asked_anchor = s.anchor;
        r.asked_version = s.doc->version;
        request_view(t, "rich_toolbar");
    }
}

// Stores exactly the fields that rich_toolbars_refresh compares, so a new input to the buttons'
// look has to be added in both places.
void rich_toolbar_built(Text_Area_State& s) {
    Rich_State& r = s.rich_state;
    r.built_caret = s.caret;
    r.built_anchor = s.anchor;
    r.built_version = s.doc ? s.doc->version : 0;
    r.built_pending = r.pending;
    r.built_pending_valid = r.pending_valid;
}

}  // namespace veska
