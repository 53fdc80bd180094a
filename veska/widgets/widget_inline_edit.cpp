// The inline editor: a compact field over an item's label that renames it in place, or
// a card floating over a label that wraps (an icon tile's).
#include <algorithm>

#include "ostel/ucd/ucd.hpp"
#include "veska/rich/document.hpp"
#include "veska/input/input.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

// Edits a name in place, either in a compact field or in a card over an anchor, and sends the
// result once. Both builders keep an `Edit_Handlers` entry by editor node, whose absence marks the
// first pass and whose `done` flag stops a second result. `inline_key` submits on Enter and Tab
// and cancels on Escape; `inline_after_events` submits editors that have lost the focus.
// `stem_end` tells both builders where the selection stops: 5 for "notes.txt", but the whole
// length for ".profile", whose dot comes first, and for "a.b/c", whose dot lies before the last
// slash.
std::int64_t stem_end(std::string_view name) {
    for (std::size_t i = name.size(); i-- > 1;) {
        if (name[i] == '/') break;
        if (name[i] == '.') return static_cast<std::int64_t>(i);
    }
    return static_cast<std::int64_t>(name.size());
}

// Runs on every pass while the name is edited. Only the first sets the focus and selection; later
// ones renew the handlers and the reference and leave the caret alone.
Node inline_edit(Ui& ui, std::string_view value, const Handler<std::string_view>& on_submit, const Msg_Box& on_cancel,
                 bool select_stem, Edit_Ref ref, std::string_view label, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Node n = text_input(ui, {.label = label, .initial = value, .compact = true, .key = key}, loc);
    Node_Data* d = node_get(t, n);
    Text_Input_State* s = text_input_state(t, n);
    if (!d || !s) return n;
    Text_Inputs& ti = text_inputs(t);
    Edit_Handlers* h = ti.inline_edits.find(n);
    if (!h) {  // the first pass: focus, and the name without its extension selected
        text_areas(t).focus_request = n;
        std::string_view text = s->value ? text_view(*s->value) : std::string_view{};
        s->anchor = 0;
        s->caret = select_stem ? stem_end(text) : static_cast<std::int64_t>(text.size());
        s->blink_start = t.now_ms;
        s->focus_sel = false;
        mark_paint_dirty(t, n);
        h = &ti.inline_edits[n];
        // The line above only asks for the focus, so `t.focus` still names the node that had the
        // keys, and `inline_give_back` can return them to it.
        h->back = t.focus;
    }
    d->tag = static_cast<std::uint64_t>(ref.row);
    h->on_submit = on_submit;
    h->on_cancel = on_cancel;
    h->ref = ref;
    return n;
}

// The card holds a text area over its own document, kept in `inline_docs` by card node. The node
// returned is the area, not the card, since the handlers and keys belong to it.
Node inline_edit_over(Ui& ui, const Inline_Edit_Over& o, std::source_location loc) {
    Tree& t = ui.tree;
    Field_Look look = field_look(t.theme);
    // The anchor is part of the key, so each anchored label gets a card of its own; the final 1
    // keeps the key from being 0.
    Reconciled card = overlay_begin(ui, (static_cast<std::uint64_t>(o.anchor) * 0xD6E8FEB86659FD93ull) | o.key | 1, loc);
    Node_Data* d = node_get(t, card.n);
    if (!d) {
        end(ui, loc);
        return no_node;
    }
    d->access.role = Role::Group;
    Style st = d->style;
    st.bg = look.card_fill;
    st.radius = look.card_radius;
    st.border_w = look.card_border_width;
    st.border = look.card_border;
    st.shadow = look.card_shadow;
    st.material = {};
    set_style(t, card.n, st);
    replace_layout(ui, card.n,
                   {.axis = Axis::Column, .width = o.width, .padding = look.card_padding, .align = Align::Stretch});
    // Over the anchor, centred across it, kept inside `within`; never a popup surface of its own.
    set_overlay_rule(t, card.n,
                     {.anchor = o.anchor,
                      .placement = Placement::Over,
                      .within = o.within,
                      .nudge = o.nudge,
                      .align = Align::Center});
    Text_Inputs& ti = text_inputs(t);
    // Asked before the next line creates the entry. Only a fresh document takes `o.value`; on
    // later passes it would overwrite what has been typed.
    bool fresh = !ti.inline_docs.contains(card.n);
    Document& doc = ti.inline_docs[card.n].doc;
    if (fresh) {
        doc = document_make(o.value);
        // Emptied so that undo cannot go back beyond the name the editor opened with.
        edits_clear(&doc, &doc.undo);
        edits_clear(&doc, &doc.redo);
        doc.version += 1;
    }
    Node area = area_build(ui, &doc,
                           {.label = o.label,
                            .key = 1,
                            .def_wrap = true,
                            .def_min_lines = 1,
                            .max_lines = 8,
                            .no_frame = true,
                            .size = look.card_text_size},
                           loc);
    Text_Area_State* s = area_state(t, area);
    Node_Data* ad = node_get(t, area);
    if (s && ad) {
        Edit_Handlers* h = ti.inline_edits.find(area);
        if (!h) {  // the first pass: focus, and the first line's name without its extension selected
            text_areas(t).focus_request = area;
            std::string_view first = doc.blocks.empty() ? std::string_view{} : std::string_view(doc.blocks[0].text);
            s->anchor = {};
            // A position is a block and an offset: "report.txt" with `select_stem` selects from
            // the start to offset 6 of block 0. Further lines stay out of the selection.
            s->caret = {0, o.select_stem ? stem_end(first) : static_cast<std::int64_t>(first.size())};
            area_touch(t, area, *s);
            h = &ti.inline_edits[area];
            h->back = t.focus;
        }
        ad->tag = static_cast<std::uint64_t>(o.ref.row);
        h->on_submit = o.on_submit;
        h->on_cancel = o.on_cancel;
        h->ref = o.ref;
    }
    end(ui, loc);
    return area;
}

// Joins the lines with a blank, each trimmed first: "my \n report" becomes "my report". An empty
// line still adds its blank, and text without a line break is returned untrimmed.
std::string inline_one_line(const Document& doc) {
    std::string all = document_text(doc);
    if (all.find('\n') == std::string::npos) return all;
    std::string out;
    std::string_view rest = all;
    for (bool first = true;; first = false) {
        std::size_t nl = rest.find('\n');
        if (!first) out += ' ';
        out += ostel::ucd::trim(rest.substr(0, nl));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return out;
}

// Sends the text through `on_submit` at most once for each editor. A field sends its value, a card
// its lines joined into one.
void inline_submit(Ui& ui, Node n) {
    Tree& t = ui.tree;
    Edit_Handlers* h = t.text_inputs ? t.text_inputs->inline_edits.find(n) : nullptr;
    if (!h || h->done) return;
    // Set before sending, so that Enter followed by the loss of focus does not submit twice.
    h->done = true;
    Handler<std::string_view> send = h->on_submit;
    if (const Text_Input_State* s = text_input_state(t, n)) {
        input_fire(ui, n, send, s->value ? text_view(*s->value) : std::string_view{});
    } else if (const Text_Area_State* a = area_state(t, n); a && a->doc) {
        std::string line = inline_one_line(*a->doc);
        input_fire(ui, n, send, line);
    }  // neither: done, and nothing to send
}

namespace {

// After Tab in a table cell: asks the table to edit the next cell (Shift: the previous),
// wrapping to the next or previous row; nothing past the first or the last row.
void edit_next_cell(Ui& ui, const Edit_Ref& ref, bool back) {
    Tree& t = ui.tree;
    // The submit just before may have changed things, so the table is looked up again and may be
    // gone.
    const Table_State* ts = node_live(t, ref.table) ? t.tables.find(ref.table) : nullptr;
    if (!ts || ts->on_edit.empty() || ts->cols.empty()) return;
    auto cols = static_cast<std::int64_t>(ts->cols.size());
    // With 3 columns, Tab in row 4, column 2 goes to row 5, column 0, and Shift+Tab from there
    // comes back. From row 0, column 0, Shift gives row -1, which the range check turns away.
    std::int64_t row = ref.row, col = ref.col + (back ? -1 : 1);
    if (col >= cols) {
        col = 0;
        ++row;
    } else if (col < 0) {
        col = cols - 1;
        --row;
    }
    if (row < 0 || row >= ts->count) return;
    Handler<Cell_Ref> h = ts->on_edit;
    handler_send(ui, h, Cell_Ref{row, col}, ref.table);
}

// The keys go back where they were as the editor took them (the list whose row it renames),
// or else to the nearest that takes them above it, so they land somewhere once it is gone.
void inline_give_back(Ui& ui, Node n, Node back) {
    Tree& t = ui.tree;
    // If the focus has already moved elsewhere, it is left there.
    if (t.focus != n) return;
    const bool ring = t.focus_visible;
    // `set_focus` can refuse; then the search goes on with the ancestors.
    if (back != n && node_live(t, back) && !node_has(t, back, Node_Flag::Exiting) && set_focus(ui, back, ring)) return;
    for (Node up = n; const Node_Data* u = node_get(t, up); up = u->parent)
        if (up != n && u->has(Node_Flag::Focusable) && !u->has(Node_Flag::Exiting) && set_focus(ui, up, ring)) return;
}

}  // namespace

// Returns true when the editor has used the key, false to leave it to others. `back` and the
// reference are read before submitting, which runs the handler's send.
bool inline_key(Ui& ui, Node n, Key key, Mods mods) {
    Tree& t = ui.tree;
    Edit_Handlers* h = t.text_inputs ? t.text_inputs->inline_edits.find(n) : nullptr;
    if (!h) return false;
    const Node back = h->back;
    switch (key) {
        case Key::Enter:
            inline_submit(ui, n);
            inline_give_back(ui, n, back);
            return true;
        case Key::Tab: {
            Edit_Ref ref = h->ref;
            inline_submit(ui, n);
            inline_give_back(ui, n, back);
            edit_next_cell(ui, ref, mods.has(Mod::Shift));
            return true;
        }
        case Key::Escape:
            // `done` is set even without a cancel handler: otherwise `inline_after_events` would
            // see the focus gone and submit the name just given up.
            if (!h->done) {
                h->done = true;
                if (!h->on_cancel.empty()) queue_msg(ui, h->on_cancel);
            }
            inline_give_back(ui, n, back);
            return true;
        default: return false;
    }
}

// Leaving an editor accepts its text. It takes any unfinished live editor without the focus, so
// the focus asked for on the first pass must have been granted before this runs, or a new editor
// would be submitted at once. The nodes are gathered first because submitting sends to handlers
// during what would otherwise be the walk over the entries.
void inline_after_events(Ui& ui) {
    Tree& t = ui.tree;
    if (!t.text_inputs || t.text_inputs->inline_edits.empty()) return;
    std::vector<Node> leaving;
    for (auto& [n, h] : t.text_inputs->inline_edits)
        if (!h.done && node_live(t, n) && t.focus != n) leaving.push_back(n);
    for (Node n : leaving) inline_submit(ui, n);
}

}  // namespace veska
