// The dialog's window: a row of choice tiles and a status line that says what the focused
// choice does, which programs hold it back, what is under way or why it failed.
#include "apps/veska_exit/core/state.hpp"
#include "apps/veska_exit/view/words.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_exit {

namespace {

using veska::Align;
using veska::Node;
using veska::Ui;

// Indexed by Choice, so the order must match the enum, `alt_keys` below and the word table in
// words.cpp.
constexpr std::array<veska::Icon, choice_count> icons = {veska::Icon::X, veska::Icon::Log_Out, veska::Icon::Moon,
                                                         veska::Icon::Rotate_Ccw, veska::Icon::Power};
constexpr std::array<std::string_view, choice_count> alt_keys = {"Alt+C", "Alt+L", "Alt+S", "Alt+R", "Alt+D"};

// Undoes the offset that tile() puts in the tag: Suspend is 2, is tagged 3 and comes back as 2.
Msg focused_msg(const veska::Ev<veska::Focus_At>& ev) {
    return msg::Focused{Choice(ev.tag - 1), ev.value.has};
}

void no_moves(Ui& ui, Node n) {
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) d->clear(veska::Node_Flag::Animate_Moves);
}

// While work is under way no tile has a handler, and the choice being carried out keeps full ink
// on a highlighted ground. With nothing under way `doing` is Cancel, so `chosen` alone would
// highlight Cancel; hence the background tests `!interactive` too.
void tile(State& s, Ui& ui, Choice v, float scale) {
    const veska::Theme& th = ui.tree.theme;
    const bool interactive = !busy(s), chosen = v == s.doing;
    const int k = int(v);
    const veska::Color ink = interactive || chosen ? th.color.on_surface : th.color.on_surface_muted;
    // Ten keys are set aside per choice: Suspend uses 120, 121 and 122, clear of its neighbours
    // and of view()'s 1 to 4.
    Node box = veska::container(ui,
                                {.gap = veska::Space_Token::xs,
                                 .align = Align::Center,
                                 .justify = veska::Justify::Center,
                                 .width = 92 * scale,
                                 .height = 74 * scale,
                                 .bg = !interactive && chosen ? th.color.primary_container : th.color.surface_high,
                                 .radius = th.radius.md},
                                100 + 10 * std::uint64_t(k));
    veska::icon(ui, icons[std::size_t(k)], {.size = 22 * scale, .color = ink, .key = 101 + 10 * std::uint64_t(k)});
    veska::text(ui, choice_name(v),
                {.role = veska::Text_Role::Label, .color = ink, .nowrap = true, .key = 102 + 10 * std::uint64_t(k)});
    veska::end(ui);
    no_moves(ui, box);
    if (!interactive) {
        veska::clickable(ui, box, {});
        return;
    }
    veska::clickable(
        ui, box, {.on_click = veska::box_msg(Msg{msg::Pick{v}}), .label = choice_name(v), .tag = std::uint64_t(k) + 1});
    veska::focus_track(ui, box, veska::handler_fn(focused_msg));
    // A focus request stays pending until set_focus returns true or the box already has focus, so
    // a later view can try again. Setting `focused` here lets the status line, built after the
    // tiles, describe the new choice in the same pass.
    if (s.focus_asked && s.focus_to == v && (veska::set_focus(ui, box, true) || ui.tree.focus == box)) {
        s.focus_to = Choice::Cancel;
        s.focus_asked = false;
        s.focused = v;
    }
}

}  // namespace

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // Runs before the containers, which take their colours from the tree's theme. Only names are
    // compared, and a copy is finished so that `s.theme` stays as it was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t);
    }
    for (std::string_view k : {"Escape", "Ctrl+W", "Ctrl+Q"}) veska::shortcut(typed, k, Msg{msg::Close{}});
    veska::shortcut(typed, "Left", Msg{msg::Move{-1}});
    veska::shortcut(typed, "Right", Msg{msg::Move{1}});
    for (int c = 0; c < choice_count; ++c)
        if (offered(s, Choice(c))) veska::shortcut(typed, alt_keys[std::size_t(c)], Msg{msg::Pick{Choice(c)}});
    const float scale = std::max(s.text_scale, 0.7f);
    const veska::Theme& th = ui.tree.theme;
    // At scale 1 four tiles take 4 × 92 + 3 × 6 = 386, and 12 of padding on each side makes 410.
    // The height is 12 + 74 + 26 + 12 = 124.
    Node col = veska::container(ui, {.padding = 12 * scale, .align = Align::Stretch, .flex = 1, .bg = th.color.bg}, 1);
    no_moves(ui, col);
    Node row = veska::container(
        ui, {.axis = veska::Axis::Row, .gap = 6 * scale, .align = Align::Start, .justify = veska::Justify::Center}, 2);
    no_moves(ui, row);
    for (int c = 0; c < choice_count; ++c)
        if (offered(s, Choice(c))) tile(s, ui, Choice(c), scale);
    veska::end(ui);
    // The fixed height keeps the line's place whatever it says; text too long for it ends in an
    // ellipsis.
    Node status = veska::container(
        ui, {.axis = veska::Axis::Row, .align = Align::End, .justify = veska::Justify::Center, .height = 26 * scale},
        3);
    no_moves(ui, status);
    const Status_Line line = status_line(s);
    veska::text(ui, line.text,
                {.role = veska::Text_Role::Caption,
                 .color = line.danger ? th.color.danger : veska::Color{},
                 .muted = line.muted,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .max_lines = 1,
                 .key = 4});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_exit
