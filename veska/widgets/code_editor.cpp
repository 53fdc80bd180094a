// The code editor's builder: its frame, the find / replace / go-to-line bar built from the
// previous pass's state, and the code-mode text area below it.
#include "veska/widgets/code_editor.hpp"

#include <format>

#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// Only nodes in `ctl_of` are looked at, and that map also holds editor frames and the bar's text
// fields besides its buttons. `code_bar_click` therefore has the last word: when it returns false
// the click passes on to later handlers.
Click_Claim code_bar_step(Ui& ui, Node n) {
    Tree& t = ui.tree;
    if (!t.text_areas || !t.text_areas->ctl_of.contains(n)) return Click_Claim::Pass;
    return code_bar_click(ui, n) ? Click_Claim::Taken : Click_Claim::Pass;
}

// Runs at the end of each editor pass that has an area state, so it must stand being repeated. The
// key slot is simply written again with the same function, while the click slot is filled only
// when empty, so a handler already there stays.
void install(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.keys[static_cast<std::size_t>(Key_Stage::Code_Bar)] = code_bar_key;
    if (!hk.clicks[static_cast<std::size_t>(Click_Stage::Editor_Ctl)])
        hk.clicks[static_cast<std::size_t>(Click_Stage::Editor_Ctl)] = code_bar_step;
}

// The shared part of both button builders. Role and focusability are set once, on creation; name,
// tag and owning area are written on each pass, because a reconciled node may be kept while these
// change. The node returned may not be live, which the callers check before touching it.
Node bar_button_node(Ui& ui, Node area, std::string_view name, std::uint64_t action, std::uint64_t key,
                     std::source_location loc, std::string_view builder) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, builder);
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) {
        d->access.role = Role::Button;
        d->set(Node_Flag::Focusable);
    }
    set_name(t, r.n, name);
    d->tag = action;
    text_areas(t).ctl_of[r.n] = area;
    return r.n;
}

// Builds the bar into the frame's open scope, ahead of the area, from the state `s` the area
// already had. The caller has ruled out `Code_Bar::None`, so whatever is neither Find nor Replace
// is the go-to-line bar.
void build_bar(Ui& ui, Node area, Text_Area_State& s, std::source_location loc) {
    Tree& t = ui.tree;
    const Theme& th = t.theme;
    Code_State& c = s.code;
    // Has to come before the count text below, which reads the matches, the current index and
    // whether the scan is done.
    code_find_compute(t, s);
    bool find = c.bar == Code_Bar::Find || c.bar == Code_Bar::Replace;
    Node bar = column(
        ui, {.gap = Space_Token::xs, .padding = Space_Token::xs, .bg = th.color.surface_high, .radius = th.radius.sm},
        1, loc);
    node_get(t, bar)->access.role = Role::Group;
    set_name(t, bar, find ? "Find" : "Go to line");
    {
        Node first = row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 2, loc);
        (void)first;
        icon(ui, find ? Icon::Search : Icon::Chevron_Right, {.size = 16, .color = th.color.on_surface_muted, .key = 1},
             loc);
        if (find) {
            c.field = text_input(
                ui, {.value = &c.query, .placeholder = "Find", .label = "Find", .width = 220, .key = 3}, loc);
            std::string count;
            auto total = static_cast<std::int64_t>(c.matches.size());
            // While the search goes on, what it has found so far.
            const std::string_view more = c.scan_done ? "" : "\u2026";
            // `current` counts from 0 and is -1 without a current match, hence the + 1: with
            // current 2, seven matches so far and the scan still going, the text is "3 of 7…".
            // With no current match and an empty query the text stays empty.
            if (total > 0 && c.current >= 0)
                count = std::format("{} of {}{}", c.current + 1, total, more);
            else if (c.query.len > 0)
                count = c.scan_done ? "No matches" : "Searching\u2026";
            Node ct = text(ui, count, {.role = Text_Role::Caption, .muted = true, .nowrap = true, .key = 4}, loc);
            // The caption itself gets no role; the same text is given to the whole bar as its
            // description instead.
            node_get(t, ct)->access.role = Role::None;
            set_describe(t, bar, count);
            code_bar_button(ui, area, Icon::Chevron_Up, "Previous match", 1, 5, loc);
            code_bar_button(ui, area, Icon::Chevron_Down, "Next match", 2, 6, loc);
        } else {
            c.field = text_input(
                ui,
                {.value = &c.goto_text, .placeholder = "Line number", .label = "Go to line", .width = 140, .key = 7},
                loc);
            // One block counts as one line here, so a document of 120 blocks shows "of 120";
            // without a document the text is empty.
            std::string of = s.doc ? std::format("of {}", s.doc->blocks.size()) : std::string();
            Node ct = text(ui, of, {.role = Text_Role::Caption, .muted = true, .nowrap = true, .key = 8}, loc);
            node_get(t, ct)->access.role = Role::None;
        }
        spacer(ui, 0, 10, loc);
        code_bar_button(ui, area, Icon::X, find ? "Close find" : "Close go to line", 3, 9, loc);
        end(ui, loc);
    }
    text_areas(t).ctl_of[c.field] = area;
    // Reset on each pass, so that a bar without the replace row does not keep the node of an
    // earlier one.
    c.field2 = no_node;
    if (c.bar == Code_Bar::Replace) {
        row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 10, loc);
        icon(ui, Icon::Pencil, {.size = 16, .color = th.color.on_surface_muted, .key = 1}, loc);
        c.field2 = text_input(
            ui,
            {.value = &c.replace_text, .placeholder = "Replace with", .label = "Replace with", .width = 220, .key = 11},
            loc);
        text_areas(t).ctl_of[c.field2] = area;
        code_bar_text_button(ui, area, "Replace", 4, 12, loc);
        code_bar_text_button(ui, area, "All", 5, 13, loc);
        end(ui, loc);
    }
    // A one-time request: it stays set until the field is live, then is cleared before focus is
    // asked for. Were it left set, each later pass would take the focus back and select the whole
    // text again while the user types.
    if (c.focus_field && node_live(t, c.field)) {
        c.focus_field = false;
        input_of(ui).focus_asked = c.field;
        text_input_select_all(ui, c.field);
    }
    end(ui, loc);
}

}  // namespace

Node code_bar_button(Ui& ui, Node area, Icon ic, std::string_view name, std::uint64_t action, std::uint64_t key,
                     std::source_location loc) {
    Tree& t = ui.tree;
    Node n = bar_button_node(ui, area, name, action, key, loc, "code_bar_button");
    // Leaves before `scope_open`, so the scopes stay balanced for the caller.
    if (!node_live(t, n)) return n;
    Layout_Props L = node_get(t, n)->layout;
    L.axis = Axis::Row;
    L.width = L.height = 28;
    L.align = Align::Center;
    L.justify = Justify::Center;
    set_layout(t, n, L);
    Style st = node_get(t, n)->style;
    st.radius = t.theme.radius.sm;
    set_style(t, n, st);
    scope_open(ui, n, loc);
    icon(ui, ic, {.size = 16, .color = t.theme.color.on_surface, .key = 1}, loc);
    end(ui, loc);
    return n;
}

Node code_bar_text_button(Ui& ui, Node area, std::string_view label, std::uint64_t action, std::uint64_t key,
                          std::source_location loc) {
    Tree& t = ui.tree;
    // Replace all shows only the short label "All", so action 5 gets its full name here; the other
    // actions are named by their label.
    Node n = bar_button_node(ui, area, action == 5 ? "Replace all" : label, action, key, loc, "code_bar_text_button");
    if (!node_live(t, n)) return n;
    float sm = t.theme.space[static_cast<std::size_t>(Space_Token::sm)];
    Layout_Props L = node_get(t, n)->layout;
    L.axis = Axis::Row;
    L.height = 28;
    L.align = Align::Center;
    L.justify = Justify::Center;
    L.padding = {0, sm, 0, sm};
    set_layout(t, n, L);
    Style st = node_get(t, n)->style;
    st.radius = t.theme.radius.sm;
    st.border = t.theme.color.outline;
    st.border_w = 1;
    set_style(t, n, st);
    scope_open(ui, n, loc);
    Node l = text(ui, label, {.role = Text_Role::Label, .key = 1}, loc);
    // The button already carries the name, so its inner label takes no role of its own.
    node_get(t, l)->access.role = Role::None;
    end(ui, loc);
    return n;
}

// Answers None both when no area belongs to the node and when the area is not in code mode.
Code_Bar editor_bar_shown(Ui& ui, Node n) {
    Area_Ref a = editor_area(ui.tree, n);
    return a.s && a.s->code.on ? a.s->code.bar : Code_Bar::None;
}

// The bar sits above the area in the column and so is built first, though its state lives in the
// area. It therefore uses the area remembered from the previous pass; after `area_build` the
// frame's entry is renewed and the code-mode settings are applied to the area's state.
Node code_editor(Ui& ui, Document* doc, const Language* language, const Code_Editor_Options& opt,
                 std::source_location loc) {
    Tree& t = ui.tree;
    Text_Areas& ta = text_areas(t);
    Node frame = container(ui,
                           {.axis = Axis::Column,
                            .gap = Space_Token::xs,
                            .align = Align::Stretch,
                            .width = opt.width,
                            .height = opt.height,
                            .flex = opt.flex},
                           opt.key, loc);
    if (Node_Data* fd = node_get(t, frame)) fd->clear(Node_Flag::Animate_Moves);
    const Node* prev = ta.ctl_of.find(frame);
    // Copied out of the map because the entry is overwritten below and the old area is still
    // needed for the comparison. On a frame's first pass there is no entry, so this is `no_node`.
    Node before = prev ? *prev : no_node;
    if (Text_Area_State* s = area_state(t, before); s && s->code.bar != Code_Bar::None) build_bar(ui, before, *s, loc);
    Area_Options ao{.on_change = opt.on_change,
                    .on_context = opt.on_context,
                    .label = opt.label,
                    .flex = 1,
                    .disabled = opt.disabled,
                    .tag = opt.tag,
                    .key = 100,
                    .mono = true,
                    .def_wrap = false,
                    .def_min_lines = 10,
                    .focus = opt.focus};
    ao.size = opt.size;
    Node area = area_build(ui, doc, ao, loc);
    ta.ctl_of[frame] = area;
    if (area != before) view_dirty(ui);  // the bar of this pass was built without the area's state
    Text_Area_State* sp = area_state(t, area);
    // The frame's scope is still open here and must be closed on this way out too.
    if (!sp) {
        end(ui, loc);
        return frame;
    }
    Text_Area_State& s = *sp;
    // The handler is replaced on each pass. Without one, the stored handler and the word highlight
    // are both dropped, so no link look outlives it.
    if (!opt.on_word_click.empty()) {
        ta.on_word[area] = opt.on_word_click;
    } else {
        ta.on_word.erase(area);
        s.word_hl = {};
    }
    // First-time setup only: later passes skip it and leave the gutter and tab settings as they
    // are. The tab width is kept both in the code state and in the area itself, and the layout is
    // marked dirty because the area was built before these were set.
    if (!s.code.on) {
        s.code.on = true;
        s.code.current = -1;
        s.code.gutter = true;
        s.code.tab_width = 4;
        s.tab = 4;
        mark_layout_dirty(t, area);
    }
    s.code.frame = frame;
    // Languages are compared by address, so altering one in place is not noticed here. A new one
    // invalidates the stored states and asks for a repaint, not a new layout.
    if (language != s.code.lang) {
        s.code.lang = language;
        s.code.states_valid = false;
        mark_paint_dirty(t, area);
    }
    if (Node_Data* d = node_get(t, area)) {
        Style st = d->style;
        st.radius = t.theme.radius.md;
        set_style(t, area, st);
    }
    // Called whether or not a bar is open, unlike `code_find_compute`, which `build_bar` calls
    // only for an open one.
    code_find_update(t, area, s);
    install(ui);
    end(ui, loc);
    return frame;
}

}  // namespace veska
