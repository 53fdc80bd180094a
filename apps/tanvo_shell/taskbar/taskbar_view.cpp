/*
 * Draws the taskbar applet as a run of buttons, one for each window group that fits. taskbar_view
 * derives the shared measures into Cells, opens the lane group and folds the groups by the room
 * seen in the last layout. It then draws the shown ones through cell() and hands the rest to the
 * "+N" cell. Scrolls, drops and drag rests on a button become messages that carry the group's key.
 * Bounce and pulse are computed from now_ns on each pass, so they move only as often as the view
 * is built.
 */
#include "apps/tanvo_shell/taskbar/taskbar_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "apps/tanvo_shell/taskbar/dock.hpp"
#include "apps/tanvo_shell/taskbar/taskbar.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_menus.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_overflow.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using panelconf::Bar;
using panelconf::Edge;
using panelconf::Style;

// Any value other than the two exact words gives Both, so a misspelt mode still shows icons and
// titles.
Taskbar_Mode taskbar_mode(const Bar& bar) {
    std::string_view m = panelconf::option_value(bar, "taskbar.mode");
    if (m == "icon") return Taskbar_Mode::Icon;
    if (m == "title") return Taskbar_Mode::Title;
    return Taskbar_Mode::Both;
}

// The multiplier is odd, so within one applet two different groups can't share a key. Mixing in
// the applet separates the same group shown by two taskbars.
std::uint64_t taskbar_cell_key(std::uint64_t group, std::uint64_t applet) {
    return (group * 0x9e3779b97f4a7c15ull) ^ applet;
}

std::optional<veska::Button_Badge> taskbar_cell_badge(const App_Badge& b, veska::Color danger) {
    if (b.count_shown && b.count > 0)
        return veska::Button_Badge{.text = b.count > 99 ? "99+" : std::to_string(b.count), .color = danger};
    if (b.urgent) return veska::Button_Badge{.dot = true, .color = danger};
    return std::nullopt;
}

// The character after a percent sign is consumed along with it, so "%%f" reads as a percent sign
// and a plain f and gives false. The loop stops one short of the end, which keeps a trailing "%"
// or an empty string from being read past.
bool exec_takes_files(std::string_view exec) {
    for (std::size_t i = 0; i + 1 < exec.size(); ++i) {
        if (exec[i] != '%') continue;
        char c = exec[++i];
        if (c == 'f' || c == 'F' || c == 'u' || c == 'U') return true;
    }
    return false;
}

// Bounce times are in milliseconds: each hop takes 560 ms and peaks at a fifth of the icon, so a
// 40 px icon stands 8 px high after 280 ms. A start later than now_ns lifts nothing.
float taskbar_lift(const Bounce* bounce, bool urgent, float icon, std::int64_t now_ns) {
    constexpr double pi = std::numbers::pi;
    double d = 0;
    if (bounce) {
        double elapsed = double(now_ns - bounce->start) / 1e6;
        double limit = bounce->duration > 0 ? double(bounce->duration) : 6000;
        if (elapsed >= 0 && elapsed < limit) d = std::abs(std::sin(elapsed * pi / 560)) * icon * 0.2;
    }
    // The pulse makes two hops of 300 ms, then rests until 3 s are up. The larger lift wins where
    // it meets a bounce; adding them would throw the icon too high.
    if (urgent) {
        std::int64_t phase = (now_ns / 1000000) % 3000;
        if (phase < 600) d = std::max(d, std::abs(std::sin(double(phase) * pi / 300)) * icon * 0.18);
    }
    return float(d);
}

// Looks at all badges, not just those of groups on a bar, so an urgent app without a cell keeps
// this true as well.
bool taskbar_moving(const State& s) {
    if (s.theme.motion.reduce) return false;
    if (!s.bounces.empty()) return true;
    return s.services && std::ranges::any_of(s.services->badges, [](const App_Badge& b) { return b.urgent; });
}

Msg taskbar_scrolled(const veska::Ev<veska::Scroll>& ev) {
    return Taskbar_Scroll{ev.tag, ev.value.steps};
}
// ev.value.tag is the group being dragged, ev.tag the one it was dropped on.
Msg taskbar_on_drop(const veska::Ev<veska::Drop>& ev) {
    return Taskbar_Reorder{ev.value.tag, ev.tag, ev.value.position == veska::Drop_Position::Before};
}
Msg taskbar_on_files(const veska::Ev<veska::Drop>& ev) {
    return Taskbar_Open_Files{ev.tag, ev.value.files};
}
Msg taskbar_on_rest(const veska::Ev<veska::Drag_Rest>& ev) {
    return Taskbar_Rest{ev.tag};
}

namespace {

// What a view pass derives once for all cells.
struct Cells {
    Taskbar_Mode mode = Taskbar_Mode::Both;
    bool icon_only = false, vertical = false, dock = false, side_bar = false, compact = false;
    bool popup_here = false;  // the taskbar's popup or the launcher is open on this surface
    // side_icon stays 0 unless side_bar is set; lane_cell is known only once the lane group is
    // open.
    float base = 0, icon = 0, lane_cell = 0, side_icon = 0;
    Edge edge = Edge::Bottom;
    veska::Placement side = veska::Placement::Above;  // where popups open
    std::uint64_t applet = 0;
    // Borrowed from taskbar_view's argument, so a Cells must not outlive that call.
    const Lane_Layout* lane = nullptr;
};

// Moves away from the bar's own edge, with y growing downwards: 5 px is {0, 5} on a top bar and
// {0, -5} on a bottom one.
veska::Vec2 lift_towards(Edge edge, float d) {
    switch (edge) {
        case Edge::Top:
            return {0, d};
        case Edge::Left:
            return {d, 0};
        case Edge::Right:
            return {-d, 0};
        default:
            return {0, -d};
    }
}

// Nests an inner row in an outer stack, in a dock also inside a lane cell, with the button
// innermost. The outer box keeps its place while the lift offsets the inner one.
void cell(State& s, veska::Ui& ui, const Cells& c, const Taskbar_Group& g, std::int64_t now_ns) {
    const veska::Theme& th = ui.tree.theme;
    const std::uint64_t key = taskbar_cell_key(g.key, c.applet);
    const std::size_t n = g.windows.size();
    Taskbar_Names names = taskbar_names(s, g);
    std::optional<App_Badge> badge = taskbar_badge(s, g);
    // In a dock the cell takes its scale; it grows with the icon.
    const bool docked = dock_lane_cell(ui, *c.lane, key ^ taskbar_lane_word);
    const float scale = docked ? c.lane->dock->scale : 1;
    const float icon = c.side_bar ? c.side_icon : c.icon * scale;

    // Sized across the bar only: a cell that grew along it would push its neighbours apart.
    veska::Container_Opts outer{.axis = veska::Axis::Stack};
    if (c.side_bar) {
        // The same side_icon + 16 is used by fold_groups as the entry height and by the "+N" cell;
        // change them together or the fold counts wrongly.
        outer.width = c.lane_cell, outer.height = c.side_icon + 16;
    } else if (c.edge == Edge::Top || c.edge == Edge::Bottom) {
        outer.height = c.base * scale;
    } else {
        outer.width = c.base * scale;
    }
    veska::container(ui, outer, key ^ taskbar_outer_word);

    float d = 0;
    if (!s.theme.motion.reduce) {
        auto b = s.bounces.find(g.key);
        d = taskbar_lift(b == s.bounces.end() ? nullptr : &b->second, badge && badge->urgent, icon, now_ns);
    }
    veska::Container_Opts inner_o{.axis = veska::Axis::Row,
                                  .align = veska::Align::Center,
                                  .justify = veska::Justify::Center,
                                  .offset = d > 0 ? lift_towards(c.edge, d) : veska::Vec2{}};
    if (c.side_bar) inner_o.width = c.lane_cell, inner_o.height = c.side_icon + 16;
    veska::Node inner = veska::container(ui, inner_o, key ^ taskbar_inner_word);

    // Title mode drops the icon only on horizontal bars. A vertical bar has no titles, so it keeps
    // the icon whatever the mode.
    std::string icon_name = c.mode == Taskbar_Mode::Title && !c.vertical ? std::string() : taskbar_icon(s, g);
    // The circle stands in when an icon-only cell has no icon name, as the button would otherwise
    // be blank.
    veska::Button_Options bo{.variant = veska::Button_Variant::Ghost,
                             .icon = c.icon_only && icon_name.empty() ? veska::Icon::Circle : veska::Icon::None,
                             .theme_icon = icon_name,
                             .icon_only = c.icon_only,
                             .size = c.compact ? veska::Button_Size::Small : veska::Button_Size::Regular,
                             .on_middle_click = veska::box_msg(Msg{Taskbar_Middle{g.key}}),
                             .on_context = veska::box_msg(Msg{Taskbar_Context{g.key}}),
                             .on_scroll = veska::handler_fn(taskbar_scrolled),
                             .tag = g.key,
                             .key = key};
    if (n > 0 && !c.dock) bo.pressed = g.active;
    // The label is used for exactly one window on a cell with text; a pinned or grouped cell shows
    // the name. Both views point into names, which has to stay alive until the button is made.
    std::string_view label = n == 1 && !c.icon_only ? std::string_view(names.label) : std::string_view(names.name);
    veska::Node button = veska::button(ui, label, veska::box_msg(Msg{Taskbar_Click{g.key}}), bo);
    // All windows of the group report this one button as their place.
    for (const veska::Toplevel_Info& w : g.windows) veska::toplevel_spot(ui, button, w.id);

    // Stays at its defaults for a pinned group that isn't running. The count stops at 3, so five
    // windows are marked like three.
    veska::Button_Mark mark;
    if (n > 0)
        mark = {.side = platform::Edge(std::uint8_t(c.edge)),
                .length = g.active ? 16.0f : 6.0f,
                .color = g.active ? th.color.primary : th.color.on_surface_muted,
                .count = std::int64_t(std::min<std::size_t>(n, 3))};
    std::optional<veska::Button_Badge> shown = badge ? taskbar_cell_badge(*badge, th.color.danger) : std::nullopt;
    // -1 stands for no progress, which keeps it apart from a real 0; reported values are clamped,
    // so 1.3 becomes 1.
    float progress = badge && badge->progress_shown ? float(std::clamp(badge->progress, 0.0, 1.0)) : -1.0f;
    veska::button_options(ui, button,
                          {.max_width = c.icon_only ? 0.0f : 200.0f,
                           .icon_size = icon,
                           .icon_color = veska::Color{},
                           .mark = mark,
                           .quiet = c.dock,
                           .badge = shown.value_or(veska::Button_Badge{}),
                           .progress = progress});

    std::string describe = n == 0   ? std::string("pinned, not running")
                           : n == 1 ? std::string("running")
                                    : "running, " + std::to_string(n) + " windows";
    std::string tip = n >= 2 ? names.name + ", " + std::to_string(n) + " windows" : names.label;
    // While a popup or the launcher is open on a dock, the cell gets no tooltip, and its text
    // replaces the running state as the description.
    if (c.dock && c.popup_here) {
        describe = tip;
    } else {
        veska::tooltip(ui, button, tip);
    }
    veska::set_describe(ui.tree, button, describe);

    // Without a pin id the cell can neither be dragged nor take a dragged pin, since there would
    // be nothing to reorder.
    if (!taskbar_pin_id(s, g).empty()) {
        veska::draggable(ui, button, "pin", g.key, 1, nullptr, nullptr, {}, nullptr);
        veska::drop_target(ui, button, veska::handler_fn(taskbar_on_drop), "pin",
                           veska::drop_bit(veska::Drop_Position::Before) | veska::drop_bit(veska::Drop_Position::After),
                           {}, g.key);
    }
    if (n > 0) veska::drag_rest(ui, button, veska::handler_fn(taskbar_on_rest), "", false);
    // Files are taken by the inner row because the button already carries the pin target. Pins
    // land before or after a cell, files on it.
    if (const appdb::App* app = taskbar_app(s, g.id); app && exec_takes_files(app->exec_raw))
        veska::drop_target(ui, inner, veska::handler_fn(taskbar_on_files), "files",
                           veska::drop_bit(veska::Drop_Position::On), {}, g.key);
    taskbar_cell_popups(s, ui, g, {.button = button, .key = key, .side = c.side, .vertical = c.vertical});
    // Closes the inner row, then the outer stack, then the dock's lane cell, which is open only if
    // dock_lane_cell returned true.
    veska::end(ui);
    veska::end(ui);
    if (docked) veska::end(ui);
}

// The groups that show and those folded into the "+N" cell, by the room the lane group
// had in the last layout. Docks and wrapping lanes never fold.
Taskbar_Fold fold_groups(const State& s, const veska::Ui& ui, const Cells& c, const Lane_Layout& lane, veska::Node n,
                         std::vector<Taskbar_Group> groups, int per_row) {
    Taskbar_Fold all{.shown = std::move(groups)};
    if (c.dock || (!c.vertical && lane.across)) return all;
    Fold_Room seen;
    std::optional<Fold_Room> room = fold_room(ui.tree, n, c.vertical, seen);
    float entry = 0;
    if (c.vertical) {
        entry = c.side_icon + 16;
    } else if (c.mode != Taskbar_Mode::Icon) {
        // Cells with titles differ in width, so each is counted at a fixed 112 px instead of being
        // measured.
        entry = 112;
    } else {
        const veska::Node_Data* d = veska::node_get(ui.tree, n);
        const veska::Node_Data* first = d ? veska::node_get(ui.tree, d->first) : nullptr;
        // Takes the width the first cell had in the last layout; before there is one, an estimate
        // serves, 26 px when compact.
        entry = first && first->abs.w > 0 ? first->abs.w : c.compact ? 26 : c.icon + 14;
    }
    // With no measured room, or none left, everything is shown and a later pass can fold. Only one
    // branch runs, so all is moved from once.
    Taskbar_Fold f = room && room->room > 0
                         ? taskbar_fold(std::move(all.shown), c.vertical ? per_row : 1, room->room, entry)
                         : std::move(all);
    // One argument list serves both format strings, so they must keep the same seven conversions
    // in the same order.
    if (s.debug_fold && veska::node_get(ui.tree, n))
        std::fprintf(stderr,
                     c.vertical ? "fold: room %.0f cell %.0f shown %d hidden %d apps_top %.0f apps_foot %.0f "
                                  "side_foot %.0f\n"
                                : "fold along: room %.0f entry %.0f shown %d hidden %d apps_start %.0f apps_end %.0f "
                                  "side_end %.0f\n",
                     double(seen.room), double(entry), int(f.shown.size()), int(f.hidden.size()), double(seen.start),
                     double(seen.end), double(seen.section_end));
    return f;
}

}  // namespace

void taskbar_view(State& s, veska::Ui& ui, const Bar& bar, std::string_view screen, std::uint64_t key,
                  const Lane_Layout& lane, std::span<const veska::Toplevel_Info> windows, std::int64_t now_ns) {
    Cells c;
    c.mode = taskbar_mode(bar);
    c.vertical = lane.side;
    c.icon_only = c.vertical || c.mode == Taskbar_Mode::Icon;
    c.dock = lane.dock || bar.style == Style::Dock;
    // An edge value above 3 is treated as Bottom here, because cell() later casts it straight to
    // platform::Edge.
    c.edge = std::uint8_t(bar.edge) <= 3 ? bar.edge : Edge::Bottom;
    c.base = float(bar.size - 8);
    c.icon = lane_icon_size(c.base, 0.66f);
    c.compact = bar.style == Style::Bar && (bar.edge == Edge::Top || bar.edge == Edge::Bottom) && bar.lanes <= 1 &&
                bar.size < 44;
    c.side = popup_side(c.edge);
    c.popup_here = (s.taskbar.menu != Taskbar_Menu::None && s.taskbar.menu_surface == ui.surface_tag) ||
                   (s.launcher.shown && s.launcher.surface == ui.surface_tag);
    c.applet = key;
    c.lane = &lane;

    std::vector<Taskbar_Group> groups = taskbar_entries(s, bar, screen, windows);
    int per_row = panelconf::per_row(bar, "taskbar");
    Lane_Group lg = lane_group(ui, lane, per_row, key, veska::Justify::Start);
    c.lane_cell = lg.cell;
    c.side_bar = c.vertical && !c.dock;
    // Halving, rounding and doubling gives an even size: a 44 px cell makes 13.2, then 13, then 26
    // px. An 80 px cell would give 48 and is held to 40.
    if (c.side_bar) c.side_icon = std::clamp(2 * std::round(c.lane_cell * 0.6f * 0.5f), 16.0f, 40.0f);
    // Needs side_icon and the lane group's node, so it comes after both. The groups are moved in
    // and live on in fold.
    Taskbar_Fold fold = fold_groups(s, ui, c, lane, lg.node, std::move(groups), per_row);
    for (const Taskbar_Group& g : fold.shown) cell(s, ui, c, g, now_ns);
    taskbar_more_cell(s, ui, fold.hidden,
                      {.applet = key,
                       .side_bar = c.side_bar,
                       .compact = c.compact,
                       .width = c.lane_cell,
                       .height = c.side_icon + 16,
                       .side = c.side});
    veska::end(ui);
    // A side or wrapping lane group that got no cells is hidden, so this check has to follow the
    // last cell.
    if (lane.side || lane.across) {
        const veska::Node_Data* d = veska::node_get(ui.tree, lg.node);
        veska::set_hidden(ui.tree, lg.node, !d || !veska::node_get(ui.tree, d->first));
    }
}

}  // namespace tanvo_shell
