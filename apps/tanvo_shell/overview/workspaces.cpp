/*
 * Picks the workspaces that belong to a bar's screen, draws them as dots, buttons or small filled
 * cells, and answers the messages those cells send. Switching or moving a workspace does not touch
 * the list here: the update returns a workspace command, and the next list comes in from outside.
 * The context menu is the one piece of shared state, held as a workspace id, the surface it was
 * opened on and a generation. The updates set these three, and each cell compares them with itself
 * while drawing to decide whether the menu hangs from it.
 */
#include "apps/tanvo_shell/overview/workspaces.hpp"

#include <algorithm>
#include <cmath>

#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using panelconf::Bar;
using panelconf::Edge;
using veska::Workspace_Info;

// The result points into `all`, so the span's storage must outlive it. With a screen name given, a
// workspace that lists no outputs is left out.
std::vector<const Workspace_Info*> workspaces_on(std::string_view screen, std::span<const Workspace_Info> all) {
    std::vector<const Workspace_Info*> out;
    for (const Workspace_Info& w : all) {
        if (w.hidden) continue;
        if (!screen.empty() && std::ranges::find(w.outputs, screen) == w.outputs.end()) continue;
        out.push_back(&w);
    }
    // The id breaks ties, so workspaces that share a coordinate keep the same order whatever order
    // they arrive in. Coordinates 2, 1, 1 with ids 5, 9, 4 come out as ids 4, 9, 5.
    std::ranges::sort(out, [](const Workspace_Info* a, const Workspace_Info* b) {
        return a->coordinate != b->coordinate ? a->coordinate < b->coordinate : a->id < b->id;
    });
    return out;
}

std::string ws_label(const Workspace_Info& w) {
    return w.name.empty() ? std::to_string(w.coordinate) : w.name;
}

std::string ws_text(const Workspace_Info& w, std::string_view label_option) {
    return label_option == "numbers" ? std::to_string(w.coordinate) : ws_label(w);
}

namespace {

using Cmd = veska::Cmd<Msg>;

// `output` matters for Assign, where it names the target screen; the Activate callers leave it
// empty.
Cmd workspace_cmd(std::uint64_t id, platform::Workspace_Action a, std::string output = {}) {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Workspace)};
    c.core.id = id;
    c.core.workspace_action = a;
    c.core.output = std::move(output);
    return c;
}

}  // namespace

// A `ws_menu` of 0 means no menu is open. Cells are not drawn for hidden workspaces, so a menu
// whose workspace became hidden or vanished has nothing to hang from and is closed.
Cmd ws_update(State& s, const Workspaces_Changed&, const Ws_World& w) {
    if (!s.ws_menu) return {};
    bool there =
        std::ranges::any_of(w.workspaces, [&](const Workspace_Info& x) { return x.id == s.ws_menu && !x.hidden; });
    if (!there) s.ws_menu = 0;
    return {};
}

Cmd ws_update(State& s, const Ws_Activate& m, const Ws_World&) {
    s.ws_menu = 0;
    return workspace_cmd(m.id, platform::Workspace_Action::Activate);
}

// One message moves by one workspace, however many steps it carries, and the ends do not wrap.
// With four workspaces and the last one active, steps = 2 gives clamp(4, 0, 3) = 3, which is the
// current one, so nothing is sent.
Cmd ws_update(State& s, const Ws_Scroll& m, const Ws_World& w) {
    if (m.steps == 0) return {};
    auto place = bar_of_surface(s, w.from, w.screens);
    if (!place) return {};
    auto list = workspaces_on(place->screen, w.workspaces);
    if (list.empty()) return {};
    // The active workspace is the starting point, the last one if several are active. When none in
    // the list is active, the workspace under the pointer, `m.id`, stands in for it.
    std::ptrdiff_t current = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->active) current = std::ptrdiff_t(i);
    if (current < 0)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->id == m.id) current = std::ptrdiff_t(i);
    if (current < 0) return {};
    std::ptrdiff_t target =
        std::clamp<std::ptrdiff_t>(current + (m.steps > 0 ? 1 : -1), 0, std::ptrdiff_t(list.size()) - 1);
    // A neighbour that can't be activated is not skipped over; the wheel stops in front of it.
    if (target == current || !list[std::size_t(target)]->can_activate) return {};
    return workspace_cmd(list[std::size_t(target)]->id, platform::Workspace_Action::Activate);
}

// A second context click on the same workspace and surface closes the menu. The same workspace
// clicked on another bar moves the menu there, since the surface differs. Each opening takes a new
// generation, which ws_menu_view mixes into its keys.
Cmd ws_update(State& s, const Ws_Context& m, const Ws_World& w) {
    if (s.ws_menu == m.id && s.ws_menu_surface == w.from) {
        s.ws_menu = 0;
        return {};
    }
    s.ws_menu = m.id;
    s.ws_menu_surface = w.from;
    ++s.ws_menu_gen;
    return {};
}

Cmd ws_update(State& s, const Ws_Menu_Close&, const Ws_World&) {
    s.ws_menu = 0;
    return {};
}

// `m.output` is the hash of a screen name, as set by ws_menu_view, and is looked up among the
// screens known now. If that screen has gone in the meantime, the menu closes and no command is
// sent.
Cmd ws_update(State& s, const Ws_Move& m, const Ws_World& w) {
    s.ws_menu = 0;
    for (const veska::Screen& sc : w.screens)
        if (fnv1a(sc.name) == m.output) return workspace_cmd(m.id, platform::Workspace_Action::Assign, sc.name);
    return {};
}

namespace {

// Both axes are added, so a sideways wheel switches too; steps of 1 and -1 cancel to 0, which
// ws_update ignores. The tag is the workspace id that the cell was given.
Msg ws_scrolled(const veska::Ev<veska::Scroll>& ev) {
    return Ws_Scroll{ev.tag, ev.value.steps[0] + ev.value.steps[1]};
}

// A workspace that can't be activated gets an empty click message but keeps its context menu and
// wheel, so scrolling across it still works.
void ws_clickable(veska::Ui& ui, veska::Node n, const Workspace_Info& w, const std::string& label) {
    veska::clickable(ui, n,
                     {.on_click = w.can_activate ? veska::box_msg(Msg{Ws_Activate{w.id}}) : veska::Msg_Box{},
                      .label = "Workspace " + label,
                      .on_context = veska::box_msg(Msg{Ws_Context{w.id}}),
                      .on_scroll = veska::handler_fn(ws_scrolled),
                      .focus_on_click = false,
                      .tag = w.id});
}

// Called for each cell, and returns at once unless the open menu belongs to this workspace on this
// surface. The surface test matters when two bars show the same workspace: without it both would
// open the menu.
void ws_menu_view(State& s, veska::Ui& ui, const Bar& bar, std::string_view screen, veska::Node anchor,
                  const Workspace_Info& w, std::uint64_t key, std::span<const veska::Screen> screens) {
    if (s.ws_menu != w.id || s.ws_menu_surface != ui.surface_tag) return;
    // The generation sits in the high bits, so each opening gets keys of its own, and the item
    // keys follow because they derive from `mk`.
    const std::uint64_t mk = key ^ (s.ws_menu_gen << 40) ^ 0x6d656e75u;  // "menu"
    if (!veska::menu(ui, anchor, true, veska::box_msg(Msg{Ws_Menu_Close{}}),
                     {.placement = popup_side(bar.edge), .key = mk}))
        return;
    // Counts the rows added, so the disabled row covers both cases: a workspace that can't be
    // assigned, and no screen besides this one.
    int added = 0;
    if (w.can_assign)
        for (const veska::Screen& sc : screens) {
            if (sc.name == screen) continue;
            veska::menu_item(ui, "Move to " + sc.name, veska::box_msg(Msg{Ws_Move{w.id, fnv1a(sc.name)}}),
                             {.key = mk ^ fnv1a(sc.name)});
            ++added;
        }
    if (added == 0) veska::menu_item(ui, "No other screen to move to", {}, {.disabled = true, .key = mk ^ 1});
    veska::end(ui);
}

// What the three kinds of cell need from the view, gathered once. It holds references and views
// into the caller's arguments, so it must not outlive the workspaces_view call that builds it.
struct Ws_Cells {
    State& s;
    veska::Ui& ui;
    const Bar& bar;
    std::string_view screen;
    std::uint64_t key;
    std::span<const veska::Screen> screens;
    std::string_view label_option;

    // The multiplication spreads neighbouring ids apart. With a plain xor, ids 2 and 3 would
    // differ in the lowest bit alone, and the inner key `k ^ 1` of one would be the cell key of
    // the other.
    std::uint64_t cell_key(const Workspace_Info& w) const { return key ^ (w.id * golden); }

    // The cell stays 16 by 16 in every state and the mark inside grows from 7 to 12 wide when
    // active, so switching does not shift the neighbours. Active wins over urgent for the colour.
    void dot(const Workspace_Info& w) {
        const veska::Theme& th = ui.tree.theme;
        const std::uint64_t k = cell_key(w);
        veska::Node cell = veska::container(ui,
                                            {.axis = veska::Axis::Row,
                                             .align = veska::Align::Center,
                                             .justify = veska::Justify::Center,
                                             .width = 16,
                                             .height = 16,
                                             .radius = 8},
                                            k);
        veska::Color c = w.active ? th.color.primary : w.urgent ? th.color.danger : th.color.on_surface_muted;
        veska::container(ui, {.width = w.active ? 12.0f : 7.0f, .height = 7, .bg = c, .radius = 3.5f}, k ^ 1);
        veska::end(ui);
        finish(cell, w);
        veska::end(ui);
    }

    // A positive `width` puts the button in a centred box of that width and caps the button to it;
    // 0 leaves the button at its natural size. The box is closed after the menu, under the same
    // condition that opened it.
    void button(const Workspace_Info& w, float width, bool small) {
        const std::string text = ws_text(w, label_option);
        const std::uint64_t k = cell_key(w);
        if (width > 0)
            veska::container(ui,
                             {.axis = veska::Axis::Row,
                              .align = veska::Align::Center,
                              .justify = veska::Justify::Center,
                              .width = width},
                             k ^ word("wsbox"));
        veska::Node b = veska::button(
            ui, text, w.can_activate ? veska::box_msg(Msg{Ws_Activate{w.id}}) : veska::Msg_Box{},
            {.variant = w.urgent && !w.active ? veska::Button_Variant::Primary : veska::Button_Variant::Ghost,
             .disabled = !w.can_activate,
             .size = small ? veska::Button_Size::Small : veska::Button_Size::Regular,
             .pressed = w.active,
             .on_context = veska::box_msg(Msg{Ws_Context{w.id}}),
             .on_scroll = veska::handler_fn(ws_scrolled),
             .tag = w.id,
             .key = k});
        if (width > 0) veska::button_options(ui, b, {.max_width = width});
        // The name uses the label even when the button shows numbers, while the tooltip repeats
        // what is shown.
        veska::set_name(ui.tree, b, "Workspace " + ws_label(w));
        veska::tooltip(ui, b, "Workspace " + text);
        ws_menu_view(s, ui, bar, screen, b, w, k, screens);
        if (width > 0) veska::end(ui);
    }

    // The cell for tight spaces: fill colour carries the state, and the text is dropped when it
    // can't fit.
    void compact(const Workspace_Info& w, float width, float height) {
        const veska::Theme& th = ui.tree.theme;
        const std::uint64_t k = cell_key(w);
        veska::Color fill = w.active   ? th.color.primary
                            : w.urgent ? veska::Color{th.color.danger[0], th.color.danger[1], th.color.danger[2], 0.45f}
                                       : th.color.fill;
        // The corner radius shrinks with the height: from 18 up it is half the theme's large
        // radius (6 / 12), and at height 12 it is a third (4 / 12).
        veska::Node cell = veska::container(ui,
                                            {.axis = veska::Axis::Row,
                                             .align = veska::Align::Center,
                                             .justify = veska::Justify::Center,
                                             .width = width,
                                             .height = height,
                                             .bg = fill,
                                             .radius = th.radius.lg * std::min(height / 3, 6.0f) / 12},
                                            k);
        // The text gives way in two stages. In a cell 20 wide the full text must fit 16, else the
        // coordinate replaces it; that must then fit 18, and the cell must be at least 14 high, or
        // it stays blank and the tooltip tells which workspace it is.
        std::string text = ws_text(w, label_option);
        if (!side_fits(ui, text, veska::Text_Role::Caption, std::nullopt, width - 4).fits)
            text = std::to_string(w.coordinate);
        if (height >= 14 && side_fits(ui, text, veska::Text_Role::Caption, std::nullopt, width - 2).fits)
            veska::text(ui, text,
                        {.role = veska::Text_Role::Caption,
                         .color = w.active ? th.color.on_primary : veska::Color{},
                         .nowrap = true,
                         .key = k ^ 1});
        finish(cell, w);
        veska::end(ui);
    }

    // The shared last step of `dot` and `compact`, called while the cell is still open. `button`
    // does without it because it passes its handlers in the button's options.
    void finish(veska::Node cell, const Workspace_Info& w) {
        const std::string text = ws_text(w, label_option);
        ws_clickable(ui, cell, w, ws_label(w));
        veska::tooltip(ui, cell, "Workspace " + text);
        ws_menu_view(s, ui, bar, screen, cell, w, cell_key(w), screens);
    }
};

// Counts columns on a side bar (`columns_for_row` true) and rows on a horizontal one. For 5
// workspaces "stacked" gives 1 column or 5 rows, "grid" gives 2 either way, and any other layout
// gives 5 columns or 1 row. "grid" gives 2 even for a single workspace, so callers cap the result.
int lines_of(std::string_view layout, int n_shown, bool columns_for_row) {
    if (layout == "stacked") return columns_for_row ? 1 : n_shown;
    if (layout == "grid") return 2;
    return columns_for_row ? n_shown : 1;
}

}  // namespace

void workspaces_view(State& s, veska::Ui& ui, const Bar& bar, std::string_view screen, std::uint64_t key,
                     const Lane_Layout& lane, std::span<const veska::Screen> screens,
                     std::span<const Workspace_Info> all) {
    auto list = workspaces_on(screen, all);
    // `N` is at least 1, so the size sums below never divide by zero or go negative for an empty
    // list.
    const int n = int(list.size()), N = std::max(n, 1);
    const std::string_view layout = panelconf::option_value(bar, "workspaces.layout");
    const std::string_view label = panelconf::option_value(bar, "workspaces.label");
    const bool side = bar.edge == Edge::Left || bar.edge == Edge::Right;
    Ws_Cells cells{s, ui, bar, screen, key, screens, label};

    if (label == "dots") {
        veska::Container_Opts o{.axis = side ? veska::Axis::Wrap : veska::Axis::Wrap_Column,
                                .gap = 2.0f,
                                .align = veska::Align::Center,
                                .justify = veska::Justify::Center};
        if (side) {
            int c = std::min(lines_of(layout, N, true), N);
            // Just wide enough for `c` dots of 16 with gaps of 2, which makes the wrap break after
            // `c`: two columns give 34, three give 52. A horizontal bar limits the height in the
            // same way and fills column by column.
            o.width = float(c * 16 + (c - 1) * 2);
        } else {
            int l = std::min(lines_of(layout, N, false), N);
            o.height = float(l * 16 + (l - 1) * 2);
        }
        veska::container(ui, o, key ^ word("wsdots"));
        for (const Workspace_Info* w : list) cells.dot(*w);
        veska::end(ui);
        return;
    }
    const bool multi = lane.lanes > 1 || (side && bar.style == panelconf::Style::Bar && bar.lanes == 0);
    // Docks, and the row layout on horizontal bars, put each button in a lane cell at its natural
    // size, hence the width of 0.
    if (lane.dock || (!side && layout == "row")) {
        Lane_Group g = lane_group(ui, lane, panelconf::per_row(bar, "workspaces"), key, veska::Justify::Start);
        for (const Workspace_Info* w : list) {
            veska::Container_Opts o{
                .axis = veska::Axis::Row, .align = veska::Align::Center, .justify = veska::Justify::Center};
            if (g.cell > 0 && lane.across) o.height = g.cell;
            // The extra word keeps the wrapper's key apart from the button's, which is built from
            // the same key and id.
            veska::container(ui, o, key ^ word("lanecell") ^ (w->id * golden));
            cells.button(*w, 0, multi);
            veska::end(ui);
        }
        veska::end(ui);
        return;
    }
    const float cross = lane.thickness;
    if (side) {
        const int c = std::min(lines_of(layout, N, true), N);
        // Columns share the thickness after their gaps of 4. A thickness of 64 with two columns
        // gives w = 30 and h = 21; with one column w = 64 and h is capped at 28.
        const float w = (cross - float(c - 1) * 4) / float(c);
        const float h = std::clamp(std::round(0.7f * w), 16.0f, 28.0f);
        veska::container(ui,
                         {.axis = veska::Axis::Wrap,
                          .gap = 4.0f,
                          .align = veska::Align::Center,
                          .justify = veska::Justify::Start,
                          .width = cross},
                         key ^ word("wsgrid"));
        // All or nothing: one label too long for its button turns every cell compact, so the grid
        // never mixes the two kinds. In the example above w = 30 is below 32, so all are compact.
        bool fit = w >= 32;
        for (const Workspace_Info* x : list)
            fit = fit && side_fits(ui, ws_text(*x, label), veska::Text_Role::Label, std::nullopt, w - 28).fits;
        for (const Workspace_Info* x : list)
            if (fit)
                cells.button(*x, w, multi);
            else
                cells.compact(*x, w, h);
        veska::end(ui);
        return;
    }
    const float t = lane.across ? cross : float(bar.size - 8);
    // The plain row layout has returned above, so what is left is one row per workspace for
    // "stacked", else two rows, or one when there are fewer than two workspaces. With t = 40 and
    // three workspaces, a grid gives h = 18 and w = 29, while "stacked" gives h of about 10.7 and
    // w = 17, too low for text.
    const int r = layout == "stacked" ? N : n < 2 ? 1 : 2;
    const float h = (t - float(r - 1) * 4) / float(r);
    const float w = std::clamp(std::round(1.6f * h), 16.0f, 40.0f);
    veska::container(ui,
                     {.axis = veska::Axis::Wrap_Column,
                      .gap = 4.0f,
                      .align = veska::Align::Center,
                      .justify = veska::Justify::Start,
                      .height = t},
                     key ^ word("wsgrid"));
    for (const Workspace_Info* x : list) cells.compact(*x, w, h);
    veska::end(ui);
}

}  // namespace tanvo_shell
