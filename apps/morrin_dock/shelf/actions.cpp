/*
 * Turns clicks, menu choices and drags on the shelf into compositor commands, program launches and
 * changes to the pins. A click on an item goes through activate_item; a menu is built by
 * menu_entries, whose kind numbers menu_click switches on. Pin changes are made in cfg.pins first
 * and then saved with write_pins. What is open is kept in the Dock as an index into d.items, and
 * redrawing is only requested through flags.
 */
#include <algorithm>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/morrin_dock/settings/settings.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"
#include "comp/ipc/ipc.hpp"

namespace morrin_dock {

void comp_cmd(Dock& d, const std::string& text) {
    if (d.links.request) (void)d.links.request(comp::ZVO_MSG_COMMAND, text);
}

// it.app is an index into the list held by d.apps, so it is checked against that list before use.
// The id and the time of the launch are noted in the Dock.
void launch_item(Dock& d, const Dock_Item& it) {
    if (!it.has_app || !d.apps || std::size_t(it.app) >= d.apps->apps.size()) return;
    const std::string& command = d.apps->apps[std::size_t(it.app)].exec;
    if (d.links.launch && !command.empty()) d.links.launch(command);
    d.launch_app = it.id;
    d.launch_t0 = d.now();
    d.dirty = true;
}

// The caller must pass a valid index, as it is not checked here. The item's id is kept beside the
// index because a rebuild of d.items can put another item at that place.
void menu_open(Dock& d, int i, bool preview) {
    d.menu_item = i;
    d.menu_preview = preview;
    d.menu_app = d.items[std::size_t(i)].id;
    d.menu_redraw = true;
}

// Closes a menu as well as a preview, since both use menu_item. With nothing open it returns early
// and asks for no redraw.
void preview_close(Dock& d) {
    if (d.menu_item < 0) return;
    d.menu_item = -1;
    d.menu_preview = false;
    d.menu_app.clear();
    d.menu_redraw = true;
}

// With one window a click toggles it: window 7 gets "minimize id:7" when focused, else "focus
// id:7". With several, the first click opens the preview and a second one closes it; an open menu
// of the same item turns into the preview.
void activate_item(Dock& d, int i) {
    if (i < 0 || std::size_t(i) >= d.items.size()) return;
    const Dock_Item& it = d.items[std::size_t(i)];
    if (it.launcher) return comp_cmd(d, "launcher");
    if (it.overview) return comp_cmd(d, "overview");
    if (!it.running) return launch_item(d, it);
    if (it.windows.size() == 1) {
        comp_cmd(d, std::format("{} id:{}", it.focused ? "minimize" : "focus", it.windows[0]));
        preview_close(d);
        return;
    }
    if (d.menu_item == i && d.menu_preview)
        preview_close(d);
    else
        menu_open(d, i, true);
}

// The kinds are 0 pin, 1 unpin, 2 launch, 3 close all and 4 an action with its own command;
// menu_click must agree with them. menu_rect takes its height from the number of entries.
std::vector<Menu_Entry> menu_entries(const Dock& d, const Dock_Item& it) {
    std::vector<Menu_Entry> out;
    if (it.launcher || it.overview) return out;
    const appdb::App* app =
        it.has_app && d.apps && std::size_t(it.app) < d.apps->apps.size() ? &d.apps->apps[std::size_t(it.app)] : nullptr;
    if (app) {
        for (const appdb::App_Action& a : app->actions)
            if (!a.exec.empty()) out.push_back({a.name, a.exec, 4});
        // The plain launch entry stands in only when the program has no action with a command.
        if (out.empty()) out.push_back({it.running ? "New window" : "Launch", "", 2});
    }
    if (it.pinned)
        out.push_back({"Unpin from dock", "", 1});
    else if (app)
        out.push_back({"Pin to dock", "", 0});
    if (it.running) out.push_back({"Close all", "", 3});
    return out;
}

int leading_buttons(const Dock& d) {
    int b = 0;
    if (!d.items.empty() && d.items[0].launcher) {
        ++b;
        if (d.items.size() > 1 && d.items[1].overview) ++b;
    } else if (!d.items.empty() && d.items[0].overview) {
        ++b;
    }
    return b;
}

// Cells are evenly spaced only while magnification is off, as it is during a drag. With 48 px
// icons at the bottom the step is 62 + 4 = 66: a pointer 150 past the shelf's start gives (150 -
// 8) / 66 = 2, and one leading button makes that slot 1.
int drag_slot(const Dock& d) {
    const int p = int(std::count_if(d.items.begin(), d.items.end(), [](const Dock_Item& it) { return it.pinned; }));
    if (p < 2) return 0;
    const auto [sx, sy] = shelf_xy(d);
    const float dist = d.cfg.edge == Dock_Edge::Bottom ? d.px - sx : d.py - sy;
    const int raw = int((dist - 8) / (cell_len(d) + 4));
    return std::clamp(raw - leading_buttons(d), 0, p - 1);
}

void end_drag_commit(Dock& d) {
    if (d.drag_idx < 0 || std::size_t(d.drag_idx) >= d.items.size() || !d.items[std::size_t(d.drag_idx)].pinned) return;
    // A pin without a program or window has no item, so slots and cfg.pins indexes can differ.
    // With pins a, b, c and b not shown, mapped is {0, 2}, and dragging c to slot 0 gives c, a, b.
    std::vector<std::size_t> mapped;
    for (const Dock_Item& it : d.items) {
        if (!it.pinned) continue;
        auto pin = std::find_if(d.cfg.pins.begin(), d.cfg.pins.end(),
                                [&](const std::string& p) { return appdb::ids_match(p, it.id); });
        if (pin != d.cfg.pins.end()) mapped.push_back(std::size_t(pin - d.cfg.pins.begin()));
    }
    const int from = d.drag_idx - leading_buttons(d), to = drag_slot(d);
    if (from == to || from < 0 || std::size_t(from) >= mapped.size() || std::size_t(to) >= mapped.size()) return;
    const std::size_t src = mapped[std::size_t(from)], dst = mapped[std::size_t(to)];
    std::string moved = d.cfg.pins[src];
    d.cfg.pins.erase(d.cfg.pins.begin() + std::ptrdiff_t(src));
    // dst is the index from before the erase, so a move to the right lands behind the target: a,
    // b, c moved from 0 to 2 becomes b, c, a.
    d.cfg.pins.insert(d.cfg.pins.begin() + std::ptrdiff_t(std::min(dst, d.cfg.pins.size())), std::move(moved));
    write_pins(d);
    rebuild_items(d);
}

// Blanks at either end are refused too, because reading the pins line trims them and would give
// back a different id.
bool pin_writable(std::string_view id) {
    return !id.empty() && id.find_first_of(",#\r\n") == std::string_view::npos && conf::trim(id) == id;
}

// Pinning and unpinning leave d.items alone, so `it` stays valid here; the shelf follows at the
// next rebuild_items.
void menu_click(Dock& d, const Dock_Item& it, const Menu_Entry& e) {
    switch (e.kind) {
        case 0:
            // An id comes from a window's app id: one that dock.conf could not give back
            // as the same pin (a comma, a comment sign, a line break) is not pinned.
            if (!pin_writable(it.id)) break;
            d.cfg.pins.push_back(it.id);
            write_pins(d);
            break;
        case 1: {
            auto pin = std::find_if(d.cfg.pins.begin(), d.cfg.pins.end(),
                                    [&](const std::string& p) { return appdb::ids_match(p, it.id); });
            if (pin != d.cfg.pins.end()) d.cfg.pins.erase(pin);
            write_pins(d);
            break;
        }
        case 2:
            launch_item(d, it);
            break;
        case 3:
            for (std::int64_t w : it.windows) comp_cmd(d, std::format("close id:{}", w));
            break;
        case 4:
            if (!e.command.empty() && d.links.launch) d.links.launch(e.command);
            break;
        default:
            break;
    }
}

}  // namespace morrin_dock
