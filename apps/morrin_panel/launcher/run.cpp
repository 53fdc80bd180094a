/*
 * Acts on the launcher state held in the panel: opens and closes it, edits the query and runs what
 * the user picks. Edits of the query go through set_query to refresh, which rebuilds the results
 * from the current apps, files, windows and recents and then clamps the selection. Picks arrive as
 * indexes into those results or into the app list, and an index out of range is dropped. Launching
 * an app records it in the recents, starts it and ends in close_after.
 */
#include <chrono>
#include <cstdlib>
#include <utility>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/core/desktop.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "apps/morrin_panel/notify/notify.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "wl/glue.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

namespace {

// Steady time, so setting the system clock can't make a file list look older or newer. The scan
// stamp in rescan_files and the age check in close_after must both come from here to be
// comparable.
std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string home() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

void refresh(Panel& p) {
    Launcher_State& l = p.launcher;
    auto apps = appdb::apps();
    std::vector<Window> windows;
    // Windows are fetched just for a plain query: refilter returns before it reads them when the
    // query is empty or starts with ':' or '>'.
    if (!l.query.empty() && !l.query.starts_with(':') && !l.query.starts_with('>')) windows = fetch_windows(p, false);
    l.results = morrin_panel::refilter(l.query, {.apps = apps.get(),
                                   .recent = p.recent,
                                   .files = l.files.files,
                                   .windows = windows,
                                   .emoji = l.emoji,
                                   .web_search = l.settings.web_search,
                                   .home = home()});
    // A shorter result list can leave the old selection past its end; with no hits this gives 0,
    // which run_hit then rejects.
    l.sel = clamp_selection(l.sel, l.results.hits.size());
}

// The closing steps, when open.
void close_after(Panel& p) {
    if (!p.launcher_open) return;
    p.launcher_open = false;
    p.launcher.lmenu_idx = -1;
    // An old file list is renewed on closing, so open_launcher has to scan just while scan_ms is
    // still 0.
    if (files_stale(p.launcher.files, now_ms())) rescan_files(p.launcher);
}

void push_recent(Panel& p, std::string_view id) {
    if (id.empty()) return;
    remember_recent(p.recent, id);
    (void)save_config(p);
}

}  // namespace

void rescan_files(Launcher_State& l) {
    scan_files(l.files, home(), l.settings.folders, now_ms());
}

void open_launcher(Panel& p) {
    Launcher_State& l = p.launcher;
    auto apps = appdb::apps();
    // The scan must come before refresh, which asks appdb for the list again. The handle taken
    // above serves only this test.
    if (!l.apps_scanned || appdb::outdated(*apps, app_icon_px)) appdb::scan_apps(app_icon_px);
    l.apps_scanned = true;
    if (l.files.scan_ms == 0) rescan_files(l);
    close_popups(p, Popup::Launcher);
    p.launcher_open = true;
    l.query.clear();
    l.sel = 0;
    // -1 matches no row, so nothing counts as hovered or revealed yet. The negative start_anchor
    // below makes startmenu_overlay place the card anew on its next draw.
    l.last_hover = l.revealed = -1;
    l.start_anchor = -1;
    l.lmenu_idx = -1;
    refresh(p);
}

void close_launcher(Panel& p) {
    close_after(p);
}

void set_query(Panel& p, std::string_view text) {
    p.launcher.query = text;
    // Back to the first row, so that Enter runs the top hit of the new query and not whatever now
    // sits at the old position.
    p.launcher.sel = 0;
    refresh(p);
}

void run_hit(Panel& p, int index) {
    Launcher_State& l = p.launcher;
    if (index < 0 || std::size_t(index) >= l.results.hits.size()) return;
    Hit hit = l.results.hits[std::size_t(index)];
    auto apps = appdb::apps();
    // The app count goes in because the index in the hit was taken when the results were built,
    // and the Run_Launch branch uses the returned index without a check of its own.
    Hit_Run run = hit_run(hit, l.settings, apps->apps.size());
    if (auto* launch = std::get_if<Run_Launch>(&run)) {
        const appdb::App& app = apps->apps[std::size_t(launch->app)];
        push_recent(p, app.id);
        wl::launch_app(app.exec);
    } else if (auto* shell = std::get_if<Run_Shell>(&run)) {
        if (hit.kind == Hit_Kind::Web && !opens_web(*apps)) {
            // Nothing would open the search: say so rather than run xdg-open for nothing.
            post_own_notif(p, "Launcher", "No web browser to search with",
                           "Nothing installed opens web addresses. Install a web browser, then search again.", {},
                           wl::tq_now_ms());
            close_after(p);
            return;
        }
        for (const std::string& line : shell->lines) wl::spawn(line);
    } else if (auto* focus = std::get_if<Run_Focus>(&run)) {
        focus_window(p, focus->window);
    } else if (auto* power = std::get_if<Run_Power>(&run)) {
        // Log out, reboot and shut down wait in the power menu; lock and suspend run at once.
        if (power->confirm) {
            open_power(p);
            p.power.confirm = power->action;
            return;
        }
        run_power(p, power->action);
    }
    close_after(p);
}

void launch_app_at(Panel& p, int index) {
    auto apps = appdb::apps();
    if (index < 0 || std::size_t(index) >= apps->apps.size()) return;
    const appdb::App& app = apps->apps[std::size_t(index)];
    push_recent(p, app.id);
    wl::launch_app(app.exec);
    close_after(p);
}

void open_folder(Panel& p, int place) {
    wl::spawn(open_place_line(place, home()));
    close_after(p);
}

void choose_category(Panel& p, int index) {
    if (index >= 0 && std::size_t(index) < start_categories.size())
        p.launcher.category = start_categories[std::size_t(index)];
}

void item_menu_run(Panel& p, Item_Action action) {
    Launcher_State& l = p.launcher;
    // Cleared first, so the item menu is gone even when the index turns out to be out of range.
    // Pinning and the desktop shortcut leave the launcher itself open.
    int index = std::exchange(l.lmenu_idx, -1);
    auto apps = appdb::apps();
    if (index < 0 || std::size_t(index) >= apps->apps.size()) return;
    const appdb::App& app = apps->apps[std::size_t(index)];
    switch (action) {
        case Item_Action::Launch:
            launch_app_at(p, index);
            break;
        case Item_Action::Dock_Pin:
            // The dock reads its pins when it starts: this session's compositor starts its docks again.
            if (dock_pin_toggle(dock_conf_path(), app.id)) comp_cmd(p, "restart docks");
            break;
        case Item_Action::Taskbar_Pin:
            toggle_pin(p, app_pin_key(app));
            (void)save_config(p);
            break;
        case Item_Action::Desktop:
            (void)desktop_shortcut_add(app.id);
            break;
    }
}

// True means the key was used. Up and Down stop at the ends without wrapping, and Enter with no
// hits is still used up though run_hit does nothing.
bool launcher_key(Panel& p, Launcher_Key key) {
    if (!p.launcher_open) return false;
    Launcher_State& l = p.launcher;
    int count = int(l.results.hits.size());
    switch (key) {
        case Launcher_Key::Up:
            if (l.sel > 0) --l.sel;
            return true;
        case Launcher_Key::Down:
            if (l.sel + 1 < count) ++l.sel;
            return true;
        case Launcher_Key::Enter:
            run_hit(p, l.sel);
            return true;
        case Launcher_Key::Escape:
            if (l.lmenu_idx >= 0)
                l.lmenu_idx = -1;
            else
                close_launcher(p);
            return true;
        case Launcher_Key::Backspace: {
            std::string q = l.query;
            while (!q.empty() && (static_cast<unsigned char>(q.back()) & 0xC0) == 0x80) q.pop_back();
            if (!q.empty()) q.pop_back();
            set_query(p, q);
            return true;
        }
    }
    return false;
}

void launcher_type(Panel& p, std::string_view text) {
    if (!p.launcher_open || text.empty()) return;
    set_query(p, p.launcher.query + std::string(text));
}

}  // namespace morrin_panel
