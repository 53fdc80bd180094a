/*
 * Draws a dock bar and keeps the state that magnifies its cells. A pointer message stores the
 * position along the cells row in the surface's `dock_hover` entry and sets a target; `ease` then
 * moves the magnification one step towards it and schedules the next step as a delayed message.
 * The view turns that entry into one scale per cell and draws the cells in the same order, each
 * taking the next scale from the shared `Dock_Layout`. Cells as long as their contents are
 * measured from the previous layout, so a new length takes effect a pass later.
 */
#include "apps/tanvo_shell/taskbar/dock.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/clock.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/panel_edit/panel_edit_view.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_view.hpp"
#include "apps/tanvo_shell/core/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using panelconf::Align;
using panelconf::Bar;
using panelconf::Edge;
using panelconf::Length;
using panelconf::Style;

namespace {

bool on_side(const Bar& bar) {
    return bar.edge == Edge::Left || bar.edge == Edge::Right;
}

// Turns off move animation for the node, if it exists: the dock's sizes already change in small
// eased steps, and a second animation would make the cells trail behind them.
void jump(veska::Ui& ui, veska::Node n) {
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) d->clear(veska::Node_Flag::Animate_Moves);
}

veska::Justify justify_of(Align a) {
    switch (a) {
        case Align::Start:
            return veska::Justify::Start;
        case Align::End:
            return veska::Justify::End;
        default:
            return veska::Justify::Center;
    }
}

// The taskbar's popup or the launcher is open on the dock's surface: it stays magnified.
bool popup_holds(const State& s, std::uint64_t surface) {
    return (s.taskbar.menu != Taskbar_Menu::None && s.taskbar.menu_surface == surface) ||
           (s.launcher.shown && s.launcher.surface == surface);
}

// Moves `hover` one step towards `target` and, until it arrives, asks for a `Dock_Ease` message to
// take the next step. Call it only when no such message is pending, or two chains would run at
// once. Going from 0 to 1 takes ten steps: nine of about 0.107 and a last one cut off at 1.
Cmd ease(State& s, std::uint64_t surface, Dock_Hover& h) {
    if (h.target == 0 && popup_holds(s, surface)) h.target = 1;
    const float step = s.theme.motion.reduce ? 1.0f : dock_ease_step;
    // Comparisons with NaN fail, so without this branch a NaN amount would never reach its target
    // and the steps would not end.
    if (std::isnan(h.hover))
        h.hover = h.target;
    else if (h.target > h.hover)
        h.hover = std::min(h.target, h.hover + step);
    else if (h.target < h.hover)
        h.hover = std::max(h.target, h.hover - step);
    // The min and max above land exactly on the target, which makes this exact comparison
    // reliable.
    if (h.hover == h.target) return {};
    h.ticking = true;
    return veska::delay(dock_ease_ms, Msg{Dock_Ease{surface}});
}

// The next scale of the dock, made the lane's current one.
float take_scale(Dock_Layout& dock) {
    // Called once per cell, before the cell is opened, so that `next - 1` is the index of the cell
    // being drawn. Past the end of the list the scale is 1.
    std::size_t i = std::size_t(dock.next++);
    dock.scale = i < dock.scales.size() ? dock.scales[i] : 1.0f;
    return dock.scale;
}

constexpr std::uint64_t launcher_cell_word = 0x6c616e6563656c6cull;  // "lanecell"

// Keeps the length the last layout gave a cell of its own length; a new or changed one
// asks for another pass, so that the plate and the pointer's cells follow at once, and
// for an update, so that the dock's surface is asked for its new length: without one the
// dock kept its first length until some other message came.
void note_length(State& s, veska::Ui& ui, veska::Node cell, std::uint64_t key, bool side) {
    const veska::Node_Data* d = veska::node_get(ui.tree, cell);
    const float got = d ? (side ? d->rect.h : d->rect.w) : 0;
    if (!(got > 0)) {
        veska::view_dirty(ui);
        return;
    }
    float& kept = s.dock_measured[ui.surface_tag][key];
    // Changes under half a pixel are ignored; otherwise tiny differences between layouts could
    // keep asking for new passes.
    if (std::abs(kept - got) < 0.5f) return;
    kept = got;
    veska::view_dirty(ui);
    veska::queue_msg(ui, veska::box_msg(Msg{Dock_Measured{ui.surface_tag}}));
}

}  // namespace

Dock_Scales dock_scales(const Dock_Hover* h, int n, float c, float max, bool magnify) {
    // A negative count gives an empty list; cast directly to an unsigned size it would become a
    // huge one.
    const std::vector<float> lengths(std::size_t(std::max(n, 0)), c);
    return dock_scales(h, lengths, c, max, magnify);
}

// Positions are computed from the lengths at rest, so cells that grow cannot change which cell the
// same pointer position hovers.
Dock_Scales dock_scales(const Dock_Hover* h, std::span<const float> lengths, float c, float max, bool magnify) {
    Dock_Scales out;
    const std::size_t n = lengths.size();
    out.scales.assign(n, 1.0f);
    if (!h) return out;
    std::vector<float> start(n);
    // Starts with the row's 4 px padding and adds a 4 px gap after each cell: two cells of 48
    // start at 4 and 56. A NaN length makes the later starts NaN, the comparisons below fail, and
    // those cells keep scale 1.
    float at = 4;
    for (std::size_t i = 0; i < n; ++i) {
        start[i] = at;
        at += lengths[i] + 4;
    }
    // Done before the return for docks without magnification, because they light the hovered cell.
    // A pointer in a gap between cells hovers none.
    if (h->inside)
        for (std::size_t i = 0; i < n; ++i)
            if (h->along >= start[i] && h->along < start[i] + lengths[i]) {
                out.hovered = int(i);
                break;
            }
    if (!magnify || !(h->hover > 0) || !(c > 0)) return out;
    const float reach = 2.5f * (c + 4);
    for (std::size_t i = 0; i < n; ++i) {
        float d = std::abs(h->along - (start[i] + lengths[i] / 2));
        if (!(d < reach)) continue;
        // A cosine falloff, 1 at the pointer and 0 at `reach`. With c 48, max 1.5 and hover 1,
        // reach is 130: a cell centred on the pointer becomes 72 px, scale 1.5; one 52 px away has
        // f 0.65 and size 63.7, rounded to 64, scale 1.33.
        float f = (std::cos(std::numbers::pi_v<float> * d / reach) + 1) / 2;
        float size = c * (f * (max - 1) * h->hover + 1);
        out.scales[i] = 2 * std::round(size / 2) / c;
    }
    return out;
}

veska::Node dock_cell_open(veska::Ui& ui, const Dock_Layout& dock, std::uint64_t key, float scale, bool natural) {
    const float along = natural ? 0.0f : dock.cell * scale;
    // Across the dock only the icon's part is scaled: cell 48, icon 32 and scale 1.5 give 72 along
    // but 64 across.
    const float grown = dock.cell - dock.icon + dock.icon * scale;
    const float across = std::isnan(along) || !(grown < along) ? along : grown;
    const veska::Theme& th = ui.tree.theme;
    // A magnifying dock shows the hovered cell by its size, so only a dock without magnification
    // lights it.
    const bool lit = !dock.magnify && dock.next - 1 == dock.hovered;
    veska::Node n = veska::container(ui,
                                     {.axis = veska::Axis::Row,
                                      .align = veska::Align::Center,
                                      .justify = veska::Justify::Center,
                                      .width = dock.vertical ? across : along,
                                      .height = dock.vertical ? along : across,
                                      .bg = lit ? th.color.fill_strong : veska::Color{},
                                      .radius = lit ? th.radius.md : 0.0f},
                                     key);
    jump(ui, n);
    return n;
}

bool dock_lane_cell(veska::Ui& ui, const Lane_Layout& lane, std::uint64_t key) {
    if (!lane.dock) return false;
    dock_cell_open(ui, *lane.dock, key, take_scale(*lane.dock));
    return true;
}

void dock_view(State& s, veska::Ui& ui, const Bar& bar, std::string_view screen,
               std::span<const veska::Toplevel_Info> windows) {
    const veska::Theme& th = ui.tree.theme;
    const bool side = on_side(bar);
    // The 8 px are the cells row's padding of 4 on both sides: a 56 px bar has 48 px cells.
    const float size = float(bar.size), base = size - 8;
    const std::vector<Dock_Item> items = dock_cells(s, bar, screen, windows);
    std::vector<float> lengths;
    for (const Dock_Item& it : items) lengths.push_back(it.length);
    const Magnify mg = dock_magnify(bar);
    auto h = s.dock_hover.find(ui.surface_tag);
    Dock_Scales sc = dock_scales(h == s.dock_hover.end() ? nullptr : &h->second, lengths, base, mg.factor, mg.on);

    Dock_Layout dock{
        .scales = std::move(sc.scales),
        .cell = base,
        .icon = lane_icon_size(base, 0.66f),
        .hovered = sc.hovered,
        .magnify = mg.on,
        .vertical = side,
        .align = bar.edge == Edge::Bottom || bar.edge == Edge::Right ? veska::Align::End : veska::Align::Start};
    // Headroom for a fully grown cell, reserved at rest too, so the frame keeps its thickness
    // while cells grow. Base 48 and factor 1.5 add 24, making a 56 px bar 80 thick.
    const float extra = mg.on ? std::ceil(base * (mg.factor - 1)) : 0;
    const float thick = size + extra;
    const float along = dock_length(items, dock.scales);
    const bool fit = bar.length == Length::Fit;
    const veska::Justify justify = justify_of(bar.align);

    veska::Node outer = veska::container(
        ui, {.axis = side ? veska::Axis::Column : veska::Axis::Row, .align = dock.align, .justify = justify, .flex = 1},
        word("dockview"));
    jump(ui, outer);
    veska::input_area(ui, outer);
    veska::pointer_track(ui, outer, veska::handler_fn(dock_on_pointer));

    // A dock as long as its cells takes the cells row's length: the plate is given it.
    veska::Container_Opts stack{.axis = veska::Axis::Stack};
    if (fit) {
        (side ? stack.width : stack.height) = thick;
    } else {
        stack.align = veska::Align::Stretch;
        stack.flex = 1;
        (side ? stack.width : stack.height) = thick;
    }
    jump(ui, veska::container(ui, stack, word("dockstak")));

    // The plate against the screen edge; the headroom for grown cells is on its inner side.
    const veska::Material& glass = th.material[std::size_t(th.glass)].panel;
    veska::Container_Opts plate{.axis = veska::Axis::Row};
    (side ? plate.width : plate.height) = size;
    if (fit) (side ? plate.height : plate.width) = along;
    // At the right and bottom edges the headroom lies before the plate, so the plate is moved past
    // it, by 24 px in an 80 px frame with a 56 px bar.
    if (bar.edge == Edge::Right) plate.offset.x = thick - size;
    if (bar.edge == Edge::Bottom) plate.offset.y = thick - size;
    if (glass.blur > 0)
        plate.material = glass;
    else
        plate.bg = {glass.tint[0], glass.tint[1], glass.tint[2], 1};
    // The radius is 0.3 of the thickness, kept within 10 to 18 px: 56 gives 16.8, while 24 would
    // give 7.2 and is raised to 10.
    if (bar.rounded && (bar.floating || fit)) plate.radius = std::clamp(size * 0.3f, 10.0f, 18.0f);
    veska::Node p = veska::container(ui, plate, word("dockplat"));
    jump(ui, p);
    if (bar.rounded && !bar.floating)
        if (veska::Node_Data* d = veska::node_get(ui.tree, p)) {
            veska::Style st = d->style;
            st.square = bar_square_corners(bar).bits;
            veska::set_style(ui.tree, p, st);
        }
    veska::backdrop_area(ui, p);
    // The plate is closed before the cells row opens, which makes the two siblings in the stack.
    veska::end(ui);

    // The cells row is as long as its cells: those of their own length are measured by it.
    veska::Container_Opts cells{.axis = side ? veska::Axis::Column : veska::Axis::Row,
                                .gap = 4.0f,
                                .padding = 4.0f,
                                .align = dock.align,
                                .justify = justify};
    (side ? cells.width : cells.height) = thick;
    jump(ui, veska::container(ui, cells, word("dockcell")));

    // `dock_lane` points at the local `dock`, so the taskbar's cells and the ones opened here
    // advance the same scale index.
    const Lane_Layout dock_lane{.side = side, .lanes = 1, .dock = &dock};
    const Lane_Layout plain{};
    const std::int64_t now = mono_raw_ns();
    // The scales were computed from the list of `dock_cells`, so this walk must take one per cell
    // in that same order; a skipped or extra one would give the later cells a neighbour's scale.
    for (int z = 0; z < 3; ++z) {
        const auto& kinds = bar.zones[std::size_t(z)];
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const std::string& kind = kinds[i];
            const std::uint64_t key = cell_key(kind, z + 1, int(i));
            if (kind == "taskbar") {
                taskbar_view(s, ui, bar, screen, key, dock_lane, windows, now);
                continue;
            }
            if (kind == "launcher" || kind == "overview") {
                dock_cell_open(ui, dock, kind == "launcher" ? key ^ launcher_cell_word : key ^ word("dockcel"),
                               take_scale(dock));
                applet(s, ui, bar, screen, key, kind, dock_lane, 0, End_Slot::None);
                veska::end(ui);
                continue;
            }
            // The other applets do not grow, but use up their scale so later cells match theirs.
            // An icon applet fills a square cell; the others (a clock, the tray) are as long as
            // they draw, which the next pass takes from this layout.
            take_scale(dock);
            const bool measured = dock_measures(kind);
            veska::Node cell = dock_cell_open(ui, dock, key ^ word("dockcel"), 1, measured);
            applet(s, ui, bar, screen, key, kind, plain, 0, End_Slot::None);
            if (lane_kind(kind) == Lane_Kind::Icon) lane_icons(ui, cell, true, {}, dock.icon);
            veska::end(ui);
            if (measured) note_length(s, ui, cell, key, side);
        }
    }
    veska::end(ui);  // cells
    veska::end(ui);  // stack
    veska::end(ui);  // outer
    panel_edit_view(s, ui, bar, outer, {});
}

Msg dock_on_pointer(const veska::Ev<veska::Pointer_At>& ev) {
    return Dock_Pointer{ev.value};
}

Cmd dock_update(State& s, const Dock_Pointer& m, std::uint64_t from, std::span<const veska::Screen> screens,
                std::span<const veska::Toplevel_Info> windows) {
    auto place = bar_of_surface(s, from, screens);
    if (!place || place->bar->style != Style::Dock) return {};
    const Bar& bar = *place->bar;
    const Magnify mg = dock_magnify(bar);
    Dock_Hover& h = s.dock_hover[from];
    const bool side = on_side(bar);
    const float pos = side ? m.at.pos.y : m.at.pos.x, len = side ? m.at.size.y : m.at.size.x;
    const float c = float(bar.size - 8);
    float offset = 0;
    if (bar.length == Length::Fit) {
        // Removes the spare length at the start of a surface that fits its cells. With c 48 and
        // factor 1.5, `room` is 33, so a pointer at 63 is 30 along the row.
        float room = std::ceil(1.25f * (mg.factor - 1) * (c + 4));
        offset = (len - std::max(len - 2 * room, 0.0f)) / 2;
    } else {
        float content = dock_length(dock_cells(s, bar, place->screen, windows));
        // A NaN content length counts as filling the surface, giving offset 0. A 400 px row on a
        // 1000 px surface leaves 600 spare, so the offset is 0, 300 or 600 by alignment.
        float shown = std::isnan(content) ? len : std::min(len, content);
        float spare = std::max(len - shown, 0.0f);
        offset = bar.align == Align::Start ? 0 : bar.align == Align::Center ? spare / 2 : spare;
    }
    const bool held = m.at.held, popup = popup_holds(s, from);
    // While the pointer is held or a popup is open the position stays frozen, so the cells keep
    // their sizes during it.
    if (!held && !popup) h.along = pos - offset;
    h.inside = m.at.inside || held;
    if (!mg.on) return {};
    h.target = h.inside || popup ? 1.0f : 0.0f;
    // The pending step will read the new target when it arrives.
    if (h.ticking) return {};
    return ease(s, from, h);
}

Cmd dock_update(State& s, const Dock_Ease& m) {
    auto h = s.dock_hover.find(m.tag);
    if (h == s.dock_hover.end()) return {};
    // This message was the pending step, so the flag is cleared first; `ease` sets it again if
    // another is needed.
    h->second.ticking = false;
    return ease(s, m.tag, h->second);
}

Cmd dock_tick(State& s) {
    Cmd all{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (auto& [surface, h] : s.dock_hover) {
        // Picks docks that are still held grown although the pointer is outside and no popup is
        // open any more.
        if (!(h.target > 0) || h.inside || popup_holds(s, surface)) continue;
        h.target = 0;
        if (h.ticking) continue;
        Cmd c = ease(s, surface, h);
        // With reduced motion the single step already reaches 0 and returns no command, so there
        // is nothing to add.
        if (c.core.kind != veska::Cmd_Kind::None) all.core.cmds.push_back(std::move(c.core));
    }
    if (all.core.cmds.empty()) return {};
    if (all.core.cmds.size() == 1) return Cmd{std::move(all.core.cmds.front())};
    return all;
}

}  // namespace tanvo_shell
