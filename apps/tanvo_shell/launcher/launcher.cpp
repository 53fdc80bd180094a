/*
 * Turns each launcher event into a change of s.launcher plus a returned command that does the
 * outside work. launcher_open and launcher_close are the two ends of a session: opening resets the
 * selection, query and menus, and both may start background index jobs whose results come back as
 * events. launcher_update recomputes the result list whenever it needs a row, so a row number
 * means something only against the current state. A chosen row goes through take, which either
 * runs the hit and closes or moves to a confirmation step held in l.confirm. Power requests are
 * sent to the services channel at once, while the rest travels in the returned command.
 */
#include "apps/tanvo_shell/launcher/launcher.hpp"

#include <algorithm>
#include <cstdio>

#include "apps/compipc/compipc.hpp"
#include "apps/launchsearch/files.hpp"
#include "apps/launchsearch/settings.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/comp_jobs.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/core/services.hpp"
#include "apps/tanvo_shell/launcher/launcher_conf.hpp"
#include "apps/tanvo_shell/launcher/launcher_index.hpp"
#include "apps/tanvo_shell/taskbar/pin_edit.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_actions.hpp"
#include "sys/uri/uri.hpp"

namespace tanvo_shell {

using launchsearch::system_entries;

namespace {

// Each template needs a %s, because launcher_search_url cuts the text there without checking that
// it was found.
constexpr std::string_view duckduckgo = "https://duckduckgo.com/?q=%s";

// Matches the applet kind exactly; launcher_super uses it to find a bar the start menu can open
// from.
bool launcher_kind(const std::vector<std::string>& zone) {
    return std::ranges::find(zone, "launcher") != zone.end();
}

// Both fields must be reset together. With a stale app_menu_row, the next press on that same row
// would count as a second press and close a menu that isn't open.
void close_app_menu(Launcher_State& l) {
    l.app_menu = -1;
    l.app_menu_row = 0;
}

// Gives nullptr when the table or its list is missing, or when the index is negative or past the
// end. Indexes arrive in messages, so callers test the result. The pointer leads into the list and
// isn't a copy.
const appdb::App* app_at(const State& s, int index) {
    if (!s.apps || !s.apps->list || index < 0 || std::size_t(index) >= s.apps->list->apps.size()) return nullptr;
    return &s.apps->list->apps[std::size_t(index)];
}

// The request goes out during this call, not when the returned command runs. The empty Cmd is
// there so the call fits into then_close; a caller may drop it.
Cmd send_power(State& s, Service_Request_Kind kind) {
    services_send(s.services_chan.get(), kind);
    return {};
}

}  // namespace

// The event holds only a view of the text, so the message takes its own copy.
Msg launcher_on_change(const veska::Ev<std::string_view>& ev) {
    return Launcher_Event{.kind = Launcher_Kind::Query, .text = std::string(ev.value)};
}
// Index -1 tells the Take step to use the selected row.
Msg launcher_on_submit(const veska::Ev<std::string_view>&) {
    return Launcher_Event{.kind = Launcher_Kind::Take, .index = -1};
}
Msg launcher_on_key(const veska::Ev<veska::Key_Press>& ev) {
    return Launcher_Event{.kind = Launcher_Kind::Key, .key = ev.value.key};
}
// Entering a row sends its tag as the row number, and leaving sends -1. The Rest step ignores -1,
// so the selection stays on the last row touched.
Msg launcher_on_rest(const veska::Ev<bool>& ev) {
    return Launcher_Event{.kind = Launcher_Kind::Rest, .index = ev.value ? int(ev.tag) : -1};
}

// Encodes the query first and then puts it in place of the template's %s. With the default engine
// and the query "a b", the part "?q=%s" ends up as "?q=a+b".
std::string launcher_search_url(const Launcher_State& l, std::string_view query) {
    std::string tmpl(duckduckgo);
    switch (l.engine) {
        case Search_Engine::Google:
            tmpl = "https://www.google.com/search?q=%s";
            break;
        case Search_Engine::Brave:
            tmpl = "https://search.brave.com/search?q=%s";
            break;
        case Search_Engine::Kagi:
            tmpl = "https://kagi.com/search?q=%s";
            break;
        case Search_Engine::Custom: {
            std::string_view u = l.search_url;
            while (!u.empty() && (u.front() == ' ' || u.front() == '\t')) u.remove_prefix(1);
            while (!u.empty() && (u.back() == ' ' || u.back() == '\t')) u.remove_suffix(1);
            std::size_t first = u.find("%s");
            bool one = first != std::string_view::npos && u.find("%s", first + 2) == std::string_view::npos;
            if ((u.starts_with("http://") || u.starts_with("https://")) && one) tmpl = std::string(u);
            break;
        }
        case Search_Engine::DuckDuckGo:
            break;
    }
    std::string encoded = uri::percent_encode(query, {.space_plus = true});
    std::size_t at = tmpl.find("%s");
    return tmpl.substr(0, at) + encoded + tmpl.substr(at + 2);
}

// Also serves to move a launcher that is already shown, so everything left from the earlier
// opening is reset. A nonzero surface is the bar surface the start menu belongs to; 0 means it
// hangs on no bar.
Cmd launcher_open(State& s, std::string output, std::uint64_t surface, const Launcher_World& w) {
    Launcher_State& l = s.launcher;
    l.output = std::move(output);
    l.shown = true;
    ++l.opens;
    l.sel = 0;
    l.scrolled = -1;
    l.confirm = -1;
    l.surface = surface;
    l.show_all = false;
    l.power_menu = false;
    close_app_menu(l);
    // Read only for a bar's start menu. Open_File events index into this list, which stays as it
    // is until the next such opening.
    if (surface != 0) l.start_recent = launchsearch::recent_files();
    // The query and the text box's own state are separate, so both have to be emptied.
    l.query.clear();
    veska::text_set(l.text, "");
    Cmd files;
    // Only a missing index is built on opening; one that is merely old is left for launcher_close
    // to renew. files_busy keeps a second walk from starting beside a running one.
    if (!l.files && !l.files_busy) files = launcher_index(s);
    return veska::batch(std::move(files), launcher_settings_check(s, w.now_ns));
}

// Leaves the query, selection and output as they are, since launcher_open sets them anew.
Cmd launcher_close(State& s, std::int64_t now_ns) {
    Launcher_State& l = s.launcher;
    close_app_menu(l);
    l.shown = false;
    l.confirm = -1;
    l.surface = 0;
    l.show_all = false;
    l.power_menu = false;
    // A running walk will deliver a new index anyway. Otherwise one is started when there is none
    // yet or the present one is older than files_stale_ns.
    if (l.files_busy) return {};
    if (!l.files || now_ns - l.files_at > files_stale_ns) return launcher_index(s);
    return {};
}

// A tap on another output while the launcher is shown falls through to launcher_open, which moves
// it there. In start menu mode the first bar on that output that holds a launcher applet gets the
// menu.
Cmd launcher_super(State& s, std::string output, const Launcher_World& w) {
    Launcher_State& l = s.launcher;
    if (l.shown && output == l.output) return launcher_close(s, w.now_ns);
    if (l.mode == Launcher_Mode::Start_Menu) {
        // With no primary screen set, the first in the list stands in for it when bars are matched
        // to outputs.
        std::string primary = s.primary;
        if (primary.empty() && !w.screens.empty()) primary = w.screens.front().name;
        for (const panelconf::Bar& bar : s.bars) {
            // With an empty screen list no bar can be ruled out by output, so the first one with a
            // launcher applet is taken and its key is made with an empty screen name.
            if (!w.screens.empty() && !screens_take_in(bar.outputs, output, primary)) continue;
            if (std::ranges::none_of(bar.zones, launcher_kind)) continue;
            // The key has to be made before the next line moves output away.
            std::uint64_t key = bar_surface_key(bar.name, w.screens.empty() ? std::string_view{} : output);
            return launcher_open(s, std::move(output), key, w);
        }
    }
    // Reached in Spotlight mode, or when no bar on this output holds the launcher.
    return launcher_open(s, std::move(output), 0, w);
}

// Puts the app at the front of the recent list, saves that list, then starts the app and closes.
// With recent "a, b, c", opening b leaves "b, a, c". An index without an app does nothing and
// leaves the launcher open.
Cmd launcher_open_app(State& s, int index, std::int64_t now_ns) {
    const appdb::App* a = app_at(s, index);
    if (!a) return {};
    Launcher_State& l = s.launcher;
    std::vector<std::string> recent = {a->id};
    for (const std::string& id : l.recent) {
        // The new app already counts here, so at most seven older ones follow it.
        if (recent.size() == 8) break;
        if (!id.empty() && id != a->id) recent.push_back(id);
    }
    l.recent = std::move(recent);
    launcher_save_recent(l);
    Cmd run = launch(a->exec);
    return veska::batch(std::move(run), launcher_close(s, now_ns));
}

namespace {

// Carries out one result row. Most kinds act and close; the power actions that end the session
// only set l.confirm at first and leave the launcher open.
Cmd take(State& s, const Hit& h, const Launcher_World& w) {
    Launcher_State& l = s.launcher;
    auto then_close = [&](Cmd c) { return veska::batch(std::move(c), launcher_close(s, w.now_ns)); };
    // A row outside system_entries gives None, so a bad index can't reach a power action.
    auto action = [&](int row) {
        return row >= 0 && std::size_t(row) < system_entries.size() ? system_entries[std::size_t(row)].action
                                                                    : Power_Action::None;
    };
    switch (h.kind) {
        case Hit_Kind::Calc:
        case Hit_Kind::Emoji:
            return then_close(veska::copy_text<Msg>(h.value));
        case Hit_Kind::App:
            return launcher_open_app(s, h.index, w.now_ns);
        case Hit_Kind::File:
            return then_close(launch("xdg-open " + shell_quote(h.value)));
        case Hit_Kind::Window: {
            // The window may have gone since the row was drawn, so it is looked up again by id; if
            // it is missing, the launcher just closes.
            auto win = std::ranges::find(w.windows, h.window, &veska::Toplevel_Info::id);
            if (win == w.windows.end()) return launcher_close(s, w.now_ns);
            return then_close(window_raise(*win));
        }
        case Hit_Kind::Setting:
            return then_close(launch(h.value));
        case Hit_Kind::System:
            switch (action(h.index)) {
                // An entry without a power action opens the settings program.
                case Power_Action::None:
                    return then_close(launch("tanvo-settings"));
                case Power_Action::Lock:
                    return then_close(send_power(s, Service_Request_Kind::Lock));
                case Power_Action::Suspend:
                    return then_close(send_power(s, Service_Request_Kind::Suspend));
                // Shutting down, restarting and logging out come here. l.confirm remembers the
                // entry, and the selection goes back to the first row because the rows change.
                default:
                    l.confirm = h.index;
                    l.sel = 0;
                    return {};
            }
        case Hit_Kind::Confirm:
            switch (action(h.index)) {
                case Power_Action::Shut_Down:
                    return then_close(send_power(s, Service_Request_Kind::Power_Off));
                case Power_Action::Restart:
                    return then_close(send_power(s, Service_Request_Kind::Reboot));
                case Power_Action::Log_Out: {
                    // Unlike then_close, this puts the closing command ahead of the action in the
                    // batch. Logging out runs as a job and not through the services channel.
                    Cmd closed = launcher_close(s, w.now_ns);
                    return veska::batch(std::move(closed), veska::job<Msg>(log_out_work, nullptr, {}));
                }
                default:
                    return launcher_close(s, w.now_ns);
            }
        case Hit_Kind::Cancel:
            l.confirm = -1;
            l.sel = 0;
            return {};
        case Hit_Kind::Web:
            // The two layers serve different readers: percent encoding is for the address, shell
            // quoting for the command line that launch takes.
            return then_close(launch("xdg-open " + shell_quote(launcher_search_url(l, h.value))));
        case Hit_Kind::Command:
            // Passed on unquoted because the value is itself a command line.
            return then_close(launch(h.value));
    }
    return {};
}

}  // namespace

// The event isn't const because its text and finished indexes are moved out of it. An empty
// command means that only the state changed.
Cmd launcher_update(State& s, Launcher_Event& e, const Launcher_World& w) {
    Launcher_State& l = s.launcher;
    switch (e.kind) {
        case Launcher_Kind::Toggle: {
            // Closes wherever the launcher is shown, whereas launcher_super compares outputs
            // first.
            if (l.shown) return launcher_close(s, w.now_ns);
            auto place = bar_of_surface(s, w.from, w.screens);
            std::string output = place ? std::string(place->screen) : std::string();
            // Only start menu mode ties the launcher to the bar surface the message came from. If
            // that surface is no bar, the output name is empty.
            return launcher_open(s, std::move(output), l.mode == Launcher_Mode::Start_Menu ? w.from : 0, w);
        }
        case Launcher_Kind::Close:
            return l.shown ? launcher_close(s, w.now_ns) : Cmd{};
        case Launcher_Kind::Query:
            l.query = std::move(e.text);
            // New text changes the rows, so the selection returns to the top and a pending
            // confirmation is dropped.
            l.sel = 0;
            l.confirm = -1;
            return {};
        case Launcher_Kind::Key: {
            int n = int(launcher_results(s, w.windows).size());
            switch (e.key) {
                case veska::Key::Up:
                    --l.sel;
                    break;
                case veska::Key::Down:
                    ++l.sel;
                    break;
                case veska::Key::Page_Up:
                    l.sel -= 5;
                    break;
                case veska::Key::Page_Down:
                    l.sel += 5;
                    break;
                default:
                    break;
            }
            // Page steps may overshoot, so the range is enforced once here: with 7 rows, row 4
            // plus 5 gives 9 and becomes 6. With no rows the inner max keeps the upper bound at 0,
            // as clamp needs.
            l.sel = std::clamp(l.sel, 0, std::max(n - 1, 0));
            return {};
        }
        case Launcher_Kind::Take: {
            // A negative index comes from Enter in the search box and stands for the selected row;
            // a click brings its own row.
            int row = e.index < 0 ? l.sel : e.index;
            std::vector<Hit> hits = launcher_results(s, w.windows);
            if (row < 0 || std::size_t(row) >= hits.size()) return {};
            return take(s, hits[std::size_t(row)], w);
        }
        case Launcher_Kind::Rest:
            if (e.index >= 0 && std::size_t(e.index) < launcher_results(s, w.windows).size()) {
                l.sel = e.index;
                l.scrolled = e.index;
            }
            return {};
        case Launcher_Kind::Cancel:
            // Backs out one step at a time: first the confirmation, then the query, and only then
            // the launcher itself.
            if (l.confirm >= 0) {
                l.confirm = -1;
                l.sel = 0;
            } else if (!l.query.empty()) {
                l.query.clear();
                veska::text_set(l.text, "");
                l.sel = 0;
            } else {
                return launcher_close(s, w.now_ns);
            }
            return {};
        case Launcher_Kind::Files_Indexed:
            l.files = std::move(e.files);
            // The age counts from the arrival of the index, not from the start of the walk.
            l.files_at = w.now_ns;
            l.files_busy = false;
            return {};
        case Launcher_Kind::Settings_Indexed:
            launcher_settings_taken(s, std::move(e.settings), w.now_ns);
            return {};
        case Launcher_Kind::Conf_Changed:
            launcher_read_conf(s);
            return {};
        case Launcher_Kind::Show_All:
            l.show_all = true;
            return {};
        case Launcher_Kind::Show_Pinned:
            l.show_all = false;
            return {};
        case Launcher_Kind::Pin:
            // The menu closes even when the index no longer names an app.
            if (const appdb::App* a = app_at(s, e.index)) launcher_toggle_pin(s, a->id);
            close_app_menu(l);
            return {};
        case Launcher_Kind::Open_App:
            return launcher_open_app(s, e.index, w.now_ns);
        case Launcher_Kind::Open_File:
            if (e.index < 0 || std::size_t(e.index) >= l.start_recent.size()) return {};
            {
                Cmd open = launch("xdg-open " + shell_quote(l.start_recent[std::size_t(e.index)].path));
                return veska::batch(std::move(open), launcher_close(s, w.now_ns));
            }
        case Launcher_Kind::Settings: {
            Cmd open = launch("tanvo-settings");
            return veska::batch(std::move(open), launcher_close(s, w.now_ns));
        }
        case Launcher_Kind::Power_Menu:
            l.power_menu = !l.power_menu;
            return {};
        case Launcher_Kind::Power_Menu_Close:
            l.power_menu = false;
            return {};
        case Launcher_Kind::Power: {
            // The power menu closes whatever the entry does, even for an index out of range.
            l.power_menu = false;
            if (e.index < 0 || std::size_t(e.index) >= system_entries.size()) return {};
            switch (system_entries[std::size_t(e.index)].action) {
                case Power_Action::Log_Out:
                case Power_Action::Restart:
                case Power_Action::Shut_Down:
                    // Asks first, by the same confirmation step that a system row in the results
                    // uses.
                    l.confirm = e.index;
                    l.sel = 0;
                    return {};
                case Power_Action::Suspend:
                    // The request is already sent when this returns, so its empty command can be
                    // dropped.
                    send_power(s, Service_Request_Kind::Suspend);
                    return launcher_close(s, w.now_ns);
                case Power_Action::Lock:
                    send_power(s, Service_Request_Kind::Lock);
                    return launcher_close(s, w.now_ns);
                case Power_Action::None:
                    return {};
            }
            return {};
        }
        case Launcher_Kind::App_Menu:
            // Compares rows, not apps: the same row again closes the menu, another row moves it.
            // Row 0 stands for no open menu, so a real row must carry a nonzero number or its
            // first press would close instead of open.
            if (e.row == l.app_menu_row) {
                close_app_menu(l);
            } else {
                l.app_menu = e.index;
                l.app_menu_row = e.row;
            }
            // Rises on opening, moving and closing by a press, but not when close_app_menu is
            // called from elsewhere.
            ++l.app_menu_gen;
            return {};
        case Launcher_Kind::App_Menu_Close:
            close_app_menu(l);
            return {};
        case Launcher_Kind::Pin_Bar:
            close_app_menu(l);
            // An app without an id can't be pinned, as the pin is stored by id.
            if (const appdb::App* a = app_at(s, e.index); a && !a->id.empty()) return taskbar_toggle_pin_id(s, a->id);
            return {};
        case Launcher_Kind::Put_On_Desktop:
            close_app_menu(l);
            if (const appdb::App* a = app_at(s, e.index); a && !a->id.empty()) return launcher_to_desktop(s, a->id);
            return {};
    }
    return {};
}

}  // namespace tanvo_shell
