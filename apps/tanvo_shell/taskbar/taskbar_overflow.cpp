/*
 * Fits the taskbar into the room its bar leaves. fold_room measures that room from the last
 * layout, taskbar_fold splits the groups into shown and hidden ones by such a length, and
 * taskbar_more_cell draws the "+N" cell and its menu for the hidden ones. The first two work on
 * their arguments alone; the open menu is read from the shared popup state, so it closes when
 * another popup opens.
 */
#include "apps/tanvo_shell/taskbar/taskbar_overflow.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "veska/input/input.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

namespace {

constexpr std::uint64_t more_word = 0x6d6f726500000000ull;  // "more"
constexpr std::uint64_t lanecell_word = 0x6c616e6563656c6cull;

// The bar frame's start and end sections.
bool section_key(std::uint64_t key) {
    // These must equal the keys the bar frame gives its sections; otherwise fold_room finds no
    // section and reports no room.
    return key == (0x73696465ull << 32 | 1) || key == (0x73696465ull << 32 | 3);
}

}  // namespace

Taskbar_Fold taskbar_fold(std::vector<Taskbar_Group> groups, int rows, float room, float cell) {
    Taskbar_Fold f;
    // n cells need n * cell + (n - 1) * 4, hence the 4 added on both sides. A room of 200 with
    // cells of 36 gives 204 / 40, cut to 5, and these take 196. A cell length of 0 or less counts
    // as everything fitting.
    double fit = cell > 0 ? std::trunc((double(room) + 4) / (double(cell) + 4)) : double(groups.size());
    // A negative room counts as no cells, and there is always at least one row.
    std::size_t capacity = std::size_t(std::max(fit, 0.0)) * std::size_t(std::max(rows, 1));
    if (capacity >= groups.size()) {
        f.shown = std::move(groups);
        return f;
    }
    // One place goes to the "+N" cell: 8 groups with a capacity of 5 show 4 and hide 4. A capacity
    // of 0 or 1 hides them all.
    const std::size_t keep = capacity > 0 ? capacity - 1 : 0;
    f.shown.assign(std::make_move_iterator(groups.begin()), std::make_move_iterator(groups.begin() + keep));
    f.hidden.assign(std::make_move_iterator(groups.begin() + keep), std::make_move_iterator(groups.end()));
    // With nothing shown there is no last place to give to the active group.
    if (keep == 0) return f;
    auto active = std::ranges::find_if(f.hidden, &Taskbar_Group::active);
    if (active == f.hidden.end()) return f;
    // Taken out before the erase, which shifts the later groups over it. The group it displaces
    // goes to the front of the hidden ones, so those keep their order: of groups 1 to 8 with 7
    // active and 4 places, 1 2 3 7 are shown and 4 5 6 8 hidden.
    Taskbar_Group in = std::move(*active);
    f.hidden.erase(active);
    f.hidden.insert(f.hidden.begin(), std::move(f.shown.back()));
    f.shown.back() = std::move(in);
    return f;
}

// `seen` is reset and then filled as far as the measuring gets, so it holds the partial values
// even when the result is empty.
std::optional<Fold_Room> fold_room(const veska::Tree& t, veska::Node n, bool vertical, Fold_Room& seen) {
    seen = {};
    const veska::Node_Data* nd = veska::node_get(t, n);
    if (!nd) return std::nullopt;
    auto start = [&](const veska::Node_Data* d) { return vertical ? d->abs.y : d->abs.x; };
    auto length = [&](const veska::Node_Data* d) { return vertical ? d->abs.h : d->abs.w; };
    seen.start = start(nd), seen.end = start(nd) + length(nd);
    // The section holding the group, and the group's ancestor that is its child (the
    // applet's cell, or the group itself).
    veska::Node child = n;
    const veska::Node_Data* section = nullptr;
    // Climbs at most four levels. On success `child` is the section's direct child, which the
    // sibling walk below needs to tell what comes after the group.
    for (int up = 0; up < 4; ++up) {
        const veska::Node_Data* c = veska::node_get(t, child);
        const veska::Node_Data* p = c ? veska::node_get(t, c->parent) : nullptr;
        if (!p) break;
        if (section_key(p->key)) {
            section = p;
            break;
        }
        child = c->parent;
    }
    if (!section) return std::nullopt;
    seen.section_end = start(section) + length(section);
    if (length(section) <= 0 || length(nd) <= 0) return std::nullopt;
    float beyond = 0;
    bool after = false;
    for (veska::Node c = section->first; const veska::Node_Data* d = veska::node_get(t, c); c = d->next) {
        if (c == child) {
            after = true;
            continue;
        }
        // The largest reach is taken, not the sum, because the far end of a later applet already
        // includes those before it and the gaps between. Siblings without length are ignored.
        if (after && length(d) > 0) beyond = std::max(beyond, start(d) + length(d) - seen.end);
    }
    // With the group from 100 to 300, a later applet ending at 340 and the section at 500, the
    // room is 500 - 100 - 40 = 360.
    seen.room = seen.section_end - seen.start - beyond;
    return seen;
}

// Draws nothing when no group is hidden. Otherwise a stack holds the cell and, if this surface's
// More menu is open, the menu too; the last end closes that stack.
void taskbar_more_cell(State& s, veska::Ui& ui, std::span<const Taskbar_Group> hidden, const More_Cell& m) {
    if (hidden.empty()) return;
    const veska::Theme& th = ui.tree.theme;
    const std::uint64_t key = m.applet ^ more_word;
    const std::size_t count = hidden.size();
    const std::string text = "+" + std::to_string(count);
    const std::string tip = std::to_string(count) + " more app" + (count == 1 ? "" : "s");
    const bool open = s.taskbar.menu == Taskbar_Menu::More && s.taskbar.menu_surface == ui.surface_tag;
    // The side-bar text is muted when none of the hidden applications has a window.
    const bool running = std::ranges::any_of(hidden, [](const Taskbar_Group& g) { return !g.windows.empty(); });

    veska::container(ui, {.axis = veska::Axis::Stack}, key ^ lanecell_word);
    veska::Node anchor;
    if (m.side_bar) {
        anchor = veska::container(ui,
                                  {.axis = veska::Axis::Row,
                                   .align = veska::Align::Center,
                                   .justify = veska::Justify::Center,
                                   .width = m.width,
                                   .height = m.height,
                                   .bg = open ? th.color.fill : veska::Color{},
                                   .radius = th.radius.lg * 10 / 12},
                                  key);
        veska::text(ui, text,
                    {.role = veska::Text_Role::Label,
                     .muted = !running,
                     .nowrap = true,
                     .align = veska::Text_Align::Center,
                     .key = key ^ 1});
        veska::clickable(ui, anchor, {.on_click = veska::box_msg(Msg{Taskbar_More{}}), .label = tip});
        veska::end(ui);
    } else {
        anchor = veska::button(ui, text, veska::box_msg(Msg{Taskbar_More{}}),
                               {.variant = veska::Button_Variant::Ghost,
                                .size = m.compact ? veska::Button_Size::Small : veska::Button_Size::Regular,
                                .pressed = open,
                                .key = key});
        veska::tooltip(ui, anchor, tip);
    }
    // Hidden windows have no cell of their own, so the "+N" cell is given as the spot for each of
    // them.
    for (const Taskbar_Group& g : hidden)
        for (const veska::Toplevel_Info& w : g.windows) veska::toplevel_spot(ui, anchor, w.id);

    if (open &&
        veska::menu(ui, anchor, true, veska::box_msg(Msg{Taskbar_Menu_Close{}}),
                    {.placement = m.side, .key = m.applet ^ (s.taskbar.menu_generation << 40) ^ (more_word + 2)})) {
        std::uint64_t item = key ^ 0x100;
        for (const Taskbar_Group& g : hidden) {
            const Taskbar_Names names = taskbar_names(s, g);
            const std::string icon = taskbar_icon(s, g);
            // A group with one window or none gets a single entry with window 0, which leaves it
            // to the Taskbar_More_Pick handler to raise or launch. Larger groups list each window
            // by its id.
            if (g.windows.size() < 2) {
                veska::menu_item(ui, names.label, veska::box_msg(Msg{Taskbar_More_Pick{g.key, 0}}),
                                 {.theme_icon = icon, .key = ++item});
                continue;
            }
            for (const veska::Toplevel_Info& w : g.windows)
                veska::menu_item(ui, w.title.empty() ? names.name : w.title,
                                 veska::box_msg(Msg{Taskbar_More_Pick{g.key, w.id}}),
                                 {.theme_icon = icon, .key = ++item});
        }
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace tanvo_shell
