// Which panel serves or follows the watcher, the tray's messages and the menu's rows.
#include "apps/morrin_panel/tray/tray.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "wl/sni.hpp"

namespace morrin_panel {

namespace {

// Milliseconds between elections, before a new try when no outputs were listed, and from fetching
// a menu level to its second fetch.
constexpr std::int64_t elect_every_ms = 2000, elect_retry_ms = 300, refetch_after_ms = 450;

// The glue returns 0 on success. The flag is written on failure too, so it tells how the latest
// try went.
bool try_host(Tray_State& t) {
    t.hosting = wl::tq_sni_init() == 0;
    return t.hosting;
}
bool try_mirror(Tray_State& t) {
    t.mirror = wl::tq_sni_init_mirror() == 0;
    return t.mirror;
}
// Gives up either role. The menu closes with it, because its item index belongs to the list being
// dropped; tray_update clears the path when a menu is next opened.
void release(Tray_State& t) {
    wl::tq_sni_release();
    t.hosting = t.mirror = false;
    t.menu = -1;
}

void fetch_level(Panel& p, std::int64_t now_ms) {
    Tray_State& t = p.tray;
    // The innermost submenu entered is the level on show; an empty path means the root, id 0.
    wl::tq_sni_menu_fetch(t.menu, t.path.empty() ? 0 : t.path.back());
    t.refetch_at = now_ms + refetch_after_ms;
}

}  // namespace

bool tray_on_every_output(const Panel& p) {
    return !p.conf.tray_output || *p.conf.tray_output == "all";
}

// Bars up to 38 high give 16; from there each pixel adds one, until 66 and above give 44. The
// outer max is needed because the lower clamp less 4 would be 12.
int tray_icon_size(int panel_height) {
    return std::max(std::clamp(panel_height - 18, 16, 48) - 4, 16);
}

void tray_entry(Panel& p) {
    Tray_State& t = p.tray;
    // Only the variable's presence counts, so even a value of "0" turns the serving off.
    if (std::getenv("TANVO_NO_TRAY_WATCHER")) {
        t.watcher_off = true;
        std::printf("tanvo-panel: TANVO_NO_TRAY_WATCHER set — showing the tray from the existing watcher\n");
    }
    // A panel with an output takes no role here: elect_at is 0, so its first tray_turn holds the
    // election.
    if (p.my_output.empty()) {
        if (t.watcher_off) {
            try_mirror(t);
        } else if (try_host(t)) {
            std::printf("tanvo-panel: system tray (StatusNotifierWatcher/Host) ready ✔\n");
        }
    }
    // Stdout is buffered in full when it goes to a log file, and the lines above would otherwise
    // appear late.
    std::fflush(stdout);
}

void tray_turn(Panel& p, std::int64_t now_ms, const std::function<std::vector<Output_Info>()>& outputs) {
    Tray_State& t = p.tray;
    if (now_ms >= t.elect_at) {
        bool before = t.hosting || t.mirror;
        if (p.my_output.empty()) {
            t.elect_at = now_ms + elect_every_ms;
            if (t.watcher_off) {
                // A lost watcher is let go in one election and a new one looked for in the next, 2
                // s later.
                if (t.mirror && wl::tq_sni_mirror_lost())
                    release(t);
                else if (!t.mirror)
                    try_mirror(t);
            }
        } else {
            std::vector<Output_Info> outs = outputs();
            if (outs.empty()) {
                // An empty list says nothing about who should have the tray, so the present role
                // stays.
                t.elect_at = now_ms + elect_retry_ms;
            } else {
                t.elect_at = now_ms + elect_every_ms;
                if (tray_on_every_output(p)) {
                    // Only one connection can own the watcher's name, so the first panel to get it
                    // serves and the others follow that one.
                    if (!t.hosting && !t.mirror) {
                        if (t.watcher_off)
                            try_mirror(t);
                        else if (!try_host(t))
                            try_mirror(t);
                    } else if (t.mirror && wl::tq_sni_mirror_lost()) {
                        release(t);
                        // If another panel was quicker, both flags stay false and the next
                        // election tries to serve, then to follow.
                        if (!t.watcher_off) try_host(t);
                    }
                } else {
                    // With a single tray output the elected panel serves rather than follows, so a
                    // mirror left from showing the tray on every output is dropped first. The
                    // branch below can then host in the same election.
                    if (t.mirror && !t.watcher_off) release(t);
                    // tray_output is set here, since tray_on_every_output is true without it.
                    // "auto" becomes the empty name, which makes elect_output pick by position.
                    std::string configured = p.conf.tray_output.value_or("");
                    if (configured == "auto") configured.clear();
                    if (elect_output(outs, configured) == p.my_output) {
                        // A mirror can only remain here with watcher_off, as the line above the
                        // name's lookup released it otherwise.
                        if (t.mirror && wl::tq_sni_mirror_lost())
                            release(t);
                        else if (!t.hosting && !t.mirror)
                            t.watcher_off ? try_mirror(t) : try_host(t);
                    } else if (t.hosting || t.mirror) {
                        release(t);
                    }
                }
            }
        }
        // Repaints when the tray appears or goes; changing from following to serving within one
        // election does not count, and is left to the generation check below.
        if (before != (t.hosting || t.mirror)) p.dirty = true;
    }
    if (!t.hosting && !t.mirror) return;
    wl::tq_sni_refresh();
    if (std::uint64_t g = wl::tq_sni_generation(); g != t.seen) {
        t.seen = g;
        p.dirty = true;
    }
    if (t.menu >= 0) {
        if (wl::tq_sni_menu_dirty()) {
            wl::tq_sni_menu_reload(t.menu, t.path.empty() ? 0 : t.path.back());
            p.dirty = true;
        }
        // One shot: a level fetched at 1000 is loaded again at the first turn from 1450 on, and
        // the zero stops further repeats. fetch_level arms it anew for each level.
        if (t.refetch_at && now_ms >= t.refetch_at) {
            t.refetch_at = 0;
            wl::tq_sni_menu_reload(t.menu, t.path.empty() ? 0 : t.path.back());
            p.dirty = true;
        }
    }
}

bool tray_update(Panel& p, const Msg& m, std::int64_t now_ms) {
    Tray_State& t = p.tray;
    std::int32_t x = std::int32_t(p.px), y = std::int32_t(p.py);
    switch (m.kind) {
        case Kind::Tray_Activate:
            wl::tq_sni_activate(m.item, x, y);
            return true;
        case Kind::Tray_Context_Menu:
            wl::tq_sni_context(m.item, x, y);
            return true;
        case Kind::Tray_Menu_Open:
            // A second click on the same item closes its menu; another item's click falls through
            // and replaces it.
            if (t.menu == m.item) {
                t.menu = -1;
                t.refetch_at = 0;
                return true;
            }
            // Runs before the tray's own fields are set, so nothing it closes can undo the
            // opening.
            close_popups(p, Popup::Tray_Menu);
            t.path.clear();
            // Makes traymenu_overlay take the pointer's x afresh when it next builds the card.
            t.menu_x = -1;
            t.menu = m.item;
            fetch_level(p, now_ms);
            return true;
        case Kind::Tray_Menu_Item:
            wl::tq_sni_menu_event(m.item, m.entry);
            t.menu = -1;
            t.refetch_at = 0;
            return true;
        case Kind::Tray_Submenu_Enter:
            // The menu may have closed since the row was built; without this check a level would
            // be fetched for item −1. The message still counts as handled.
            if (t.menu < 0) return true;
            t.path.push_back(m.entry);
            fetch_level(p, now_ms);
            return true;
        case Kind::Tray_Submenu_Back:
            if (t.menu < 0) return true;
            if (!t.path.empty()) t.path.pop_back();
            fetch_level(p, now_ms);
            return true;
        default:
            return false;
    }
}

std::vector<Tray_Row> tray_menu_rows(const Panel& p) {
    std::vector<Tray_Row> rows;
    // Added before the entries are looked at, so the way back is there even while the submenu
    // loads or when it is empty.
    if (!p.tray.path.empty()) rows.push_back({.label = "‹ Back", .back = true});
    int n = wl::tq_sni_menu_count();
    for (int i = 0; i < n; ++i) {
        auto e = wl::tq_sni_menu_get(i);
        if (!e) continue;
        if (e->separator) {
            rows.push_back({.separator = true});
            continue;
        }
        std::string label;
        // Only a positive state is checked. An unchecked toggle gets blanks in the mark's place to
        // keep the labels roughly in line.
        if (e->toggle_type != 0) label = e->toggle_state > 0 ? "✓  " : "    ";
        // Two blanks for each level of depth, after the toggle's mark.
        label += std::string(std::size_t(2 * e->depth), ' ') + e->label;
        if (e->submenu) label += "  ›";
        rows.push_back({.label = std::move(label), .enabled = e->enabled, .submenu = e->submenu, .id = e->id});
    }
    // Tests n and not `rows`, which may already hold the back row. Being disabled, the placeholder
    // gets no click handler in traymenu_overlay.
    if (n == 0) rows.push_back({.label = wl::tq_sni_menu_loading() ? "…" : "(no menu)", .enabled = false});
    return rows;
}

}  // namespace morrin_panel
