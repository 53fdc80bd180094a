/*
 * Turns one message into changes of the Panel record, compositor commands and program starts.
 * update offers it first to the power, chips, notes and weather handlers, then to its own switch,
 * whose default branch tries the remaining handlers; the first that accepts it ends the search.
 * Task_Menu_Open stores the menu's window and application in the Panel, and later task commands
 * without a window id of their own fall back on them. Openers call close_popups before filling in
 * their own fields.
 */
#include <algorithm>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/chips/chips.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "wl/glue.hpp"
#include "apps/morrin_panel/notes/notes.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "apps/morrin_panel/weather/weather.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

namespace {

// The task menu's commands name windows only by their ids: an application id is the
// client's own text and never goes into a command. A whole application's windows are
// named one by one.
void task_command(Panel& p, const Msg& m, std::string_view verb, std::string_view after = {}) {
    // The target is chosen in this order: the message's own window, all windows of the menu's
    // application, then the window the menu was opened for.
    std::vector<std::int64_t> ids;
    if (m.win_id != 0) {
        ids.push_back(m.win_id);
    } else if (!p.tbmenu_app.empty()) {
        for (const Window& w : fetch_windows(p, false))
            if (w.app_id == p.tbmenu_app) ids.push_back(w.id);
    } else {
        ids.push_back(p.tbmenu_win);
    }
    // A move to workspace 3 of window 42 is sent as "move id:42 3". An application without windows
    // leaves the list empty, and nothing is sent.
    for (std::int64_t id : ids) {
        std::string line = std::string(verb) + " id:" + std::to_string(id);
        if (!after.empty()) line += " " + std::string(after);
        comp_cmd(p, line);
    }
    // The menu closes even when no command went out.
    p.tbmenu_open = false;
}

}  // namespace

// Falls back on the menu's window when the message carries 0; unlike task_command it does not look
// at the menu's application.
std::string tb_crit(const Panel& p, const Msg& m) {
    return "id:" + std::to_string(m.win_id != 0 ? m.win_id : p.tbmenu_win);
}

void switch_workspace(Panel& p, int num) {
    comp_cmd(p, "workspace " + std::to_string(num));
}

void toggle_pin(Panel& p, std::string_view app_id) {
    if (app_id.empty()) return;
    // Matching goes through ids_match and not plain equality, so that a pin is found by the
    // database's own rule for ids; otherwise the same application could be pinned twice.
    auto it = std::ranges::find_if(p.pinned, [&](const std::string& pin) { return appdb::ids_match(pin, app_id); });
    if (it != p.pinned.end())
        p.pinned.erase(it);
    else
        p.pinned.emplace_back(app_id);
}

// Returns false when the database is unavailable, the id is unknown or the entry has no command.
// True means only that the command was handed to launch_app. The command comes from the database,
// never from the pin.
bool launch_pinned(std::string_view app_id) {
    auto list = appdb::apps();
    if (!list) return false;
    auto i = appdb::app_for_id(*list, app_id);
    if (!i) return false;
    const appdb::App& app = list->apps[static_cast<std::size_t>(*i)];
    if (app.exec.empty()) return false;
    wl::launch_app(app.exec);
    return true;
}

// Covers the same pop-ups as close_popups except the shortcut sheet, so a new one belongs in both.
// The preview counts only while sticky, and each picker counts on its own.
std::uint32_t keyboard_mode(const Panel& p) {
    // Not the shortcut sheet, which the compositor's key shows on every screen at once.
    const bool open = p.tray.menu >= 0 || p.launcher_open || p.power_open || p.tbmenu_open || p.wsmenu_open ||
                      p.clip_open || p.tiling_open || p.notes_open || p.calendar_open || p.center_open ||
                      (!p.pop_app.empty() && p.pop.sticky) || p.audio_open || p.display_open ||
                      !p.mirror_pick.empty() || !p.modepick.empty() || p.power.battery_open || p.chips.rpmenu_open ||
                      p.weather.open;
    return open ? 1 : 0;
}

int update(Panel& p, int state, const Msg& m) {
    // Evaluation stops at the first handler that returns true, so a message taken here never
    // reaches the switch below and leaves the counter unchanged.
    if (power_update(p, m) || chips_update(p, m) || notes_update(p, m) || weather_update(p, m)) return state;
    switch (m.kind) {
        case Kind::Selftest_Click:
            return state + 1;
        case Kind::Ws_Switch:
            switch_workspace(p, m.num);
            break;
        case Kind::Ws_Menu:
            // The same workspace again closes the menu; another one moves it. With the menu open
            // for 2, a message for 3 reopens it for 3.
            if (p.wsmenu_open && p.wsmenu_num == m.num) {
                p.wsmenu_open = false;
            } else {
                close_popups(p, Popup::Workspace_Menu);
                p.wsmenu_open = true;
                p.wsmenu_num = m.num;
                // Discards the old position so that the menu is placed anew.
                p.wsmenu_x = -1;
            }
            break;
        case Kind::Ws_Move_To_Output:
            // Workspace 3 and output DP-1 give "move-workspace-to-output 3 DP-1".
            comp_cmd(p, "move-workspace-to-output " + std::to_string(m.num) + " " + m.output);
            p.wsmenu_open = false;
            break;
        case Kind::Calendar_Toggle:
            p.calendar_open = !p.calendar_open;
            if (p.calendar_open) {
                // The flag is already set at this point; naming Calendar as the exception keeps it
                // from being cleared again.
                close_popups(p, Popup::Calendar);
                p.calendar_x = -1;
                // Each opening starts at the current month, whatever was browsed before.
                p.cal_offset = 0;
            }
            break;
        case Kind::Center_Toggle:
            p.center_open = !p.center_open;
            if (p.center_open) {
                close_popups(p, Popup::Center);
                // Chosen only on opening, so closing leaves the tab alone.
                p.notif.center_tab = center_tab_on_opening(p);
            }
            break;
        case Kind::Launcher_Open:
            open_launcher(p);
            break;
        case Kind::Launcher_Close:
            close_launcher(p);
            break;
        case Kind::Launcher_Query:
            set_query(p, m.name);
            break;
        case Kind::Launcher_Run:
            run_hit(p, m.num);
            break;
        case Kind::Launcher_Launch:
            launch_app_at(p, m.num);
            break;
        case Kind::Launcher_Item_Menu:
            // The item menu is anchored where the pointer is now, because the message carries only
            // the application's number.
            p.launcher.lmenu_idx = m.num;
            p.launcher.lmenu_x = p.px;
            p.launcher.lmenu_y = p.py;
            break;
        case Kind::Launcher_Item_Menu_Close:
            p.launcher.lmenu_idx = -1;
            break;
        case Kind::Launcher_Item_Dock_Pin:
            item_menu_run(p, Item_Action::Dock_Pin);
            break;
        case Kind::Launcher_Item_Panel_Pin:
            item_menu_run(p, Item_Action::Taskbar_Pin);
            break;
        case Kind::Launcher_Item_Desktop:
            item_menu_run(p, Item_Action::Desktop);
            break;
        case Kind::Launcher_Folder:
            open_folder(p, m.num);
            break;
        case Kind::Start_Category:
            choose_category(p, m.num);
            break;
        case Kind::Start_Pin:
            // Without an application list the click does nothing, as m.num could not be resolved.
            if (auto apps = appdb::apps()) toggle_start_pin(p.launcher.settings, *apps, m.num, launcher_conf_path());
            break;
        case Kind::Overview:
            comp_cmd(p, "overview");
            break;
        case Kind::Open_Settings:
            close_launcher(p);
            wl::spawn("tanvo-settings");
            break;
        case Kind::Window_Focus:
            focus_window(p, m.win_id);
            pop_close(p);
            break;
        case Kind::Window_Minimize:
            comp_cmd(p, "minimize id:" + std::to_string(m.win_id));
            pop_close(p);
            break;
        case Kind::Window_Preview_Toggle:
            pop_toggle(p, m.name);
            break;
        case Kind::Task_Menu_Launch:
            // An empty command starts nothing, but the menu and preview still close.
            if (!m.exec.empty()) wl::launch_app(m.exec);
            p.tbmenu_open = false;
            pop_close(p);
            break;
        case Kind::Task_Menu_Open:
            // Both window and application must match to count as a second click; a different
            // target reopens the menu for it.
            if (p.tbmenu_open && p.tbmenu_win == m.win_id && p.tbmenu_app == m.name) {
                p.tbmenu_open = false;
            } else {
                close_popups(p, Popup::Task_Menu);
                p.tbmenu_open = true;
                p.tbmenu_win = m.win_id;
                p.tbmenu_app = m.name;
                p.tbmenu_x = -1;
            }
            break;
        case Kind::Task_Close:
            task_command(p, m, "close");
            break;
        case Kind::Task_Float:
            task_command(p, m, "float");
            break;
        case Kind::Task_Move_To_Workspace:
            task_command(p, m, "move", std::to_string(m.num));
            break;
        case Kind::Task_Pin_Toggle:
            toggle_pin(p, m.name);
            // toggle_pin changes only the record in memory, so the new list is saved here. The
            // result is not used: after a failed write the pin still holds for this run.
            save_config(p);
            p.tbmenu_open = false;
            pop_close(p);
            break;
        case Kind::Pinned_Launch:
            // The menu and preview close whether or not the application could be started.
            launch_pinned(m.name);
            p.tbmenu_open = false;
            pop_close(p);
            break;
        default:
            // The order matters only up to the first handler that accepts. The tray comes last,
            // gets the current time as well, and also receives kinds nobody took, such as None.
            if (!sound_update(p, m) && !display_update(p, m) && !clip_update(p, m) && !notify_update(p, m))
                tray_update(p, m, wl::tq_now_ms());
            break;
    }
    return state;
}

}  // namespace morrin_panel
