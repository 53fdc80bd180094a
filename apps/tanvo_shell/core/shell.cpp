/*
 * Builds the shell's state, starts its background work and hands every message to the feature that
 * handles it. `init` fills a `State` from the settings files and makes the tray and services
 * channels but starts no job. `start` needs that state: it launches the scan, tray, services and
 * other jobs, leaving out those whose channel is missing. After that `update` passes each message
 * to `update_at`, where a `Route` visitor picks the handler by type, changes the shared `State`
 * and returns the command to run next.
 */
#include "apps/tanvo_shell/core/shell.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/appdb/appdb.hpp"
#include "apps/conf/conf.hpp"
#include "apps/notestore/notestore.hpp"
#include "apps/tanvo_shell/applets/applets.hpp"
#include "apps/tanvo_shell/applets/backups_applet.hpp"
#include "apps/tanvo_shell/applets/chips.hpp"
#include "apps/tanvo_shell/applets/clock_applet.hpp"
#include "apps/tanvo_shell/applets/deskinfo.hpp"
#include "apps/tanvo_shell/applets/notes_applet.hpp"
#include "apps/tanvo_shell/applets/quick.hpp"
#include "apps/tanvo_shell/applets/record.hpp"
#include "apps/tanvo_shell/applets/sysmon.hpp"
#include "apps/tanvo_shell/applets/weather.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/bars/hide.hpp"
#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/cc/display.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_actions.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_store.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/clock.hpp"
#include "apps/tanvo_shell/core/comp_jobs.hpp"
#include "apps/tanvo_shell/core/ipc.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/core/selfupdate.hpp"
#include "apps/tanvo_shell/core/services.hpp"
#include "apps/tanvo_shell/launcher/launcher.hpp"
#include "apps/tanvo_shell/launcher/launcher_conf.hpp"
#include "apps/tanvo_shell/launcher/launcher_index.hpp"
#include "apps/tanvo_shell/launcher/shortcut_sheet.hpp"
#include "apps/tanvo_shell/notifs/notifs.hpp"
#include "apps/tanvo_shell/overview/overview.hpp"
#include "apps/tanvo_shell/overview/tiling.hpp"
#include "apps/tanvo_shell/overview/workspaces.hpp"
#include "apps/tanvo_shell/panel_edit/panel_edit.hpp"
#include "apps/tanvo_shell/taskbar/dock.hpp"
#include "apps/tanvo_shell/taskbar/pin_edit.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_actions.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_view.hpp"
#include "apps/tanvo_shell/tray/status.hpp"
#include "apps/tanvo_shell/tray/tray.hpp"
#include "apps/tanvo_shell/tray/tray_bar.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/run/runtime.hpp"

namespace tanvo_shell {

// In milliseconds. The constant is in place before any initialiser that runs code, so
// `period_read` below can overwrite it without being overwritten in turn.
std::int64_t update_every = 30000;

// Null, empty, unreadable, out-of-range or too small input all give 30000. Base 0 lets the prefix
// choose the base: "500" is 500, "0x100" is 256 and "0200" is octal, 128.
std::int64_t update_period_of(const char* value) {
    if (!value || !*value) return 30000;
    char* end = nullptr;
    // `strtoll` sets errno on overflow but doesn't clear it on success, so an ERANGE left by an
    // earlier call would throw away a good value.
    errno = 0;
    long long v = std::strtoll(value, &end, 0);
    // `*end` must be the closing zero byte: "500ms" stops at the "m", and "abc" stops at its first
    // letter, so both are refused. A value under 100 isn't raised to 100: "99" gives 30000, "100"
    // gives 100.
    if (*end || errno == ERANGE || v < 100) return 30000;
    return v;
}

namespace {

constexpr int apps_recheck_ms = 3000;

// The variable exists for its initialiser, which sets `update_every` from the environment while
// the program's globals are set up; nothing reads its own value.
[[maybe_unused]] const bool period_read = [] {
    update_every = update_period_of(std::getenv("TQ_SHELL_UPDATE_MS"));
    return true;
}();

// Any value that isn't empty counts as on, so setting the variable to "0" turns the switch on too.
bool env_on(const char* name) {
    return !xdg::env(name).empty();
}

// Makes missing parents as well, and a folder that already exists is no error. A failure is
// dropped, so callers can't count on the folder being there afterwards.
void make_dirs(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
}

// Slots go in pairs, the plain picture on the even slot and its "-light" one on the odd slot after
// it: size 22 takes 0 and 1, then the four larger sizes take 2 to 9. A picture that can't be read
// or decoded leaves its slot as it was, so users of a slot must look at `loaded` first.
void load_branding(Branding& b) {
    auto load = [&](std::size_t slot, const std::string& path) {
        auto bytes = files::read_file_bytes(path, 8u << 20);
        if (!bytes) return;
        if (auto img = veska::image_load(*bytes)) {
            b.images[slot] = std::move(*img);
            b.loaded[slot] = true;
        }
    };
    const std::string base = prefix::data("branding-brisle-");
    load(0, base + "22.png");
    load(1, base + "22-light.png");
    const int sizes[] = {36, 44, 64, 96};
    // For size 64, `i` is 2, so the plain picture goes to slot 2 + 4 = 6 and the light one to 3 +
    // 4 = 7.
    for (std::size_t i = 0; i < 4; ++i) {
        load(2 + 2 * i, base + std::to_string(sizes[i]) + ".png");
        load(3 + 2 * i, base + std::to_string(sizes[i]) + "-light.png");
    }
}

// A scan of the application folders, ending in Apps_Scan_Done.
Cmd apps_scan() {
    // The job's own end message is turned into Apps_Scan_Done, which is what clears
    // `apps_scanning`. This function doesn't set that flag: each caller sets it before asking for
    // a scan.
    return veska::job<Msg>(apps_scan_work, nullptr, veska::handler_msg<veska::Job_Done>(Msg{Apps_Scan_Done{}}),
                           job_apps);
}

// Fills both theme variants and keeps their names as signatures; `theme_changed` later compares
// the first one to tell whether there is anything to reload.
void themes_read(State& s) {
    s.theme = veskatheme::tanvo_theme(false);
    s.theme_sig = s.theme.name;
    s.theme_dark = veskatheme::tanvo_theme(true);
    s.theme_dark_sig = s.theme_dark.name;
    veska::A11y_Prefs a = veskatheme::tanvo_a11y();
    s.reduce_transparency = a.reduce_transparency;
    s.text_scale = a.text_scale;
}

}  // namespace

// The order matters: `conf_dir` comes first because most paths are built from it, and each
// settings path is set before the call that reads it.
State init() {
    State s;
    s.conf_dir = xdg::config_home() + "/tanvo";
    s.debug_msgs = env_on("TANVO_SHELL_DEBUG_MSGS");
    s.debug_theme = env_on("TANVO_SHELL_DEBUG_THEME");
    s.debug_fold = env_on("TANVO_SHELL_DEBUG_FOLD");
    s.panels_conf = s.conf_dir + "/panels.conf";
    s.panels_dir = s.conf_dir + "/panels";
    s.appearance_conf = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.compositor_conf = veskatheme::config_file({"tanvo", "compositor.conf"});
    s.power_conf = s.conf_dir + "/power.conf";
    s.clock_conf = s.conf_dir + "/clock.conf";
    // The limit is one day either way, 24 × 60 × 60 × 1000 = 86,400,000 ms. So -3600000 is taken
    // as an hour back, while 86400001 is ignored and the shift keeps its default.
    if (auto shift = conf::whole_number(xdg::env("TQ_SHELL_CLOCK_SHIFT_MS")); shift && std::abs(*shift) <= 86'400'000)
        s.clock_shift_ms = *shift;
    read_clock(s);
    world_load(s);
    // Older layouts and the classic panel's settings become this shell's bar files, once.
    panelconf::Migration migration = panelconf::migrate(s.conf_dir);
    for (const std::string& line : migration.lines) std::fprintf(stderr, "tanvo-shell: %s\n", line.c_str());
    // Needs both a known old setting and that setting being on; `start` then runs one job to hand
    // it over. An old setting that was off starts nothing.
    s.dnd_handoff = migration.dnd && migration.dnd_known;
    // Has to follow the migration, which writes the bar files read here; the other way round, the
    // first run after a migration would miss the converted layout.
    load_bars(s);
    themes_read(s);
    cc_read_confs(s);
    s.notifications_conf = s.conf_dir + "/notifications.conf";
    notifications_read_conf(s);
    s.launcher.conf_path = s.conf_dir + "/launcher.conf";
    launcher_read_conf(s);
    load_branding(s.branding);

    std::string data = xdg::data_home(), cache = xdg::cache_home();
    s.notes_dir = notestore::notes_dir();
    s.clip_dir = data + "/tanvo/clipboard";
    s.clip_thumbs_dir = cache + "/tanvo/clipboard-thumbnails";
    s.clipboard_conf = s.conf_dir + "/clipboard.conf";
    make_dirs(s.clip_dir);
    // Built from HOME and not from `cache`, so a changed XDG_CACHE_HOME moves the clipboard
    // thumbnails but not this folder.
    std::string home_cache = xdg::env("HOME") + "/.cache/tanvo";  // where the recorder keeps its pid file
    make_dirs(home_cache);
    s.recording_pid_file = home_cache + "/recording.pid";
    // Runtime files live only in a runtime folder that is really there: no guessed
    // shared folder such as /tmp, where another user could plant them.
    std::string runtime = xdg::runtime_dir();
    if (!runtime.empty()) s.remote_session_file = runtime + "/tanvo-remote.session";
    std::string config_home = xdg::config_home();
    s.focus_conf = config_home + "/tanvo/focus.conf";
    s.focus = focuscore::load(s.focus_conf);
    sysmon_sample(s.chips.sysmon, mono_raw_ns());
    rec_read(s);
    remote_read(s);
    s.backup_conf = config_home + "/tanvo/backup.conf";
    s.backup_state_file = conf::state_path("backup.json");
    s.backup_progress_file = backups_status_path();
    // The parent here is the same folder as `conf_dir`, so this line also makes the home of the
    // other settings files.
    make_dirs(std::filesystem::path(s.backup_conf).parent_path());
    make_dirs(std::filesystem::path(s.backup_state_file).parent_path());
    backups_read_conf(s);
    backups_read_state(s);
    backups_read_status(s);
    s.weather_conf = s.conf_dir + "/weather.conf";
    s.panel_conf = s.conf_dir + "/panel.conf";
    weather_read_conf(s);

    // A missing channel isn't fatal: the shell goes on with one line on standard error, and
    // `start` leaves the tray job out.
    s.tray_chan = channel_make<Tray_Request>(tray_capacity);
    if (!s.tray_chan) std::fputs("tanvo-shell: no tray: its channel couldn't be made\n", stderr);
    s.pins_conf = s.conf_dir + "/pins.conf";
    // Kept as the list that Apps_Dirs_Changed compares with, to tell whether the set of watched
    // folders has changed.
    s.apps_dirs = watch_dirs(appdb::app_dirs());
    s.pins = panelconf::read_pins(s.conf_dir);
    // Shared by the loop, which puts requests in, and the services thread, which takes them out.
    // When it is null, `start` doesn't launch that thread and the `services_send` functions do
    // nothing.
    s.services_chan = channel_make<Service_Request>(services_capacity);
    if (!s.services_chan)
        std::fputs("tanvo-shell: no Control Centre services: their channel couldn't be made\n", stderr);
    return s;
}

// Call once, on the state `init` returned. The jobs that are needed every time form the first
// batch, and the conditional ones are appended to its list.
Cmd start(State& s) {
    tray_tint(s);
    deskinfo_read_conf(s, mono_raw_ns());
    cc_watch_secrets(s);
    // Set before the job exists, so a folder change that arrives during this first scan only notes
    // a rescan and doesn't start a second scan beside it.
    s.apps_scanning = true;
    Cmd c = veska::batch(veska::job<Msg>(primary_work, nullptr, {}), apps_scan(),
                         veska::job<Msg>(ipc_events_work, nullptr, {}, job_ipc_events), hide_sync(s));
    // The check may have nothing to run, and an empty command is left out of the batch.
    if (Cmd settings = launcher_settings_check(s, mono_ns()); settings.core.kind != veska::Cmd_Kind::None)
        c.core.cmds.push_back(std::move(settings.core));
    if (s.dnd_handoff) c.core.cmds.push_back(veska::job<Msg>(dnd_handoff_work, nullptr, {}).core);
    c.core.cmds.push_back(display_load(s).core);
    // The job data carries its own shared pointer to the channel, so the channel lives until both
    // the state and the thread have let go of it.
    if (s.services_chan)
        c.core.cmds.push_back(
            veska::job<Msg>(services_work, services_job_data(s.services_chan), {}, job_services).core);
    if (s.tray_chan) c.core.cmds.push_back(veska::job<Msg>(tray_work, tray_job_data(s.tray_chan), {}, job_tray).core);
    c.core.cmds.push_back(tiling_load(s, "").core);
    c.core.cmds.push_back(clip_job(s, {}).core);
    if (Cmd locate = backups_locate(s); locate.core.kind != veska::Cmd_Kind::None)
        c.core.cmds.push_back(std::move(locate.core));
    return c;
}

namespace {

// The name of the first theme variant is the change mark. When it is the same, nothing else is
// touched; otherwise both variants, the accessibility settings and the tray tint are renewed
// together.
Cmd theme_changed(State& s) {
    veska::Theme t = veskatheme::tanvo_theme(false);
    if (t.name == s.theme_sig) return {};
    s.theme = std::move(t);
    // Read from `s.theme` because `t` has just been moved from.
    s.theme_sig = s.theme.name;
    s.theme_dark = veskatheme::tanvo_theme(true);
    s.theme_dark_sig = s.theme_dark.name;
    veska::A11y_Prefs a = veskatheme::tanvo_a11y();
    s.reduce_transparency = a.reduce_transparency;
    s.text_scale = a.text_scale;
    tray_tint(s);
    return {};
}

// One is made for each message and lives only for that call. `from` is the key of the surface that
// sent the message, 0 when there is none, and `now` is the time given to `update_at`. Overloads
// for an exact type win over the constrained templates, and those win over the catch-all at the
// end. A new message type without a handler therefore still compiles and quietly does nothing.
struct Route {
    State& s;
    std::uint64_t from;
    std::int64_t now;

    Cmd operator()(const Tick&) {
        read_clock(s);
        backups_tick(s, now);
        // These three read `mono_raw_ns` themselves, the clock `init` and `start` also gave the
        // system monitor and desk info, while backups and weather get `now`. Keep each feature on
        // one clock, since its stored times are only comparable with that one.
        chips_tick(s, mono_raw_ns());
        shortcuts_tick(s, mono_raw_ns());
        deskinfo_tick(s, mono_raw_ns());
        hide_covered_all(s, false);
        Cmd dock = dock_tick(s), weather = weather_tick(s, now);
        // Returns whichever command is there as it is, and makes a batch only when both have work.
        // When neither has, the empty dock command goes back.
        if (weather.core.kind == veska::Cmd_Kind::None) return dock;
        if (dock.core.kind == veska::Cmd_Kind::None) return weather;
        return veska::batch(std::move(dock), std::move(weather));
    }
    Cmd operator()(const Dock_Pointer& m) {
        return dock_update(s, m, from, veska::known_outputs(), veska::known_toplevels());
    }
    Cmd operator()(const Dock_Ease& m) { return dock_update(s, m); }
    Cmd operator()(const Dock_Measured&) { return {}; }  // the view kept the length; surfaces follow
    Cmd operator()(const Update_Check&) {
        update_check(s);
        return {};
    }
    // The new bars must be loaded first; the tint, the secrets watch and the applets are then
    // brought into line with them.
    Cmd operator()(const Bars_Changed&) {
        load_bars(s);
        tray_tint(s);
        cc_watch_secrets(s);
        return veska::batch(applets_reconcile(s, true, now), hide_sync(s));
    }
    // Reconciles at once with the main screen known so far and asks for it again; the Primary
    // message then sets the name and reconciles a second time.
    Cmd operator()(const Screens_Changed&) {
        return veska::batch(applets_reconcile(s, false, now), veska::job<Msg>(primary_work, nullptr, {}));
    }
    // The settings reads stand outside `theme_changed` because that returns early when the theme's
    // name is the same, and an appearance change may concern only them.
    Cmd operator()(const Appearance_Changed&) {
        cc_read_confs(s);
        Cmd c = theme_changed(s);
        deskinfo_read_conf(s, mono_raw_ns());
        return c;
    }
    Cmd operator()(Primary& m) {
        s.primary = std::move(m.name);
        return applets_reconcile(s, false, now);
    }
    Cmd operator()(const Toggle_Calendar&) { return clock_toggle(s, from, now); }
    Cmd operator()(const World_Changed&) {
        world_load(s);
        return {};
    }
    Cmd operator()(const Close_Calendar&) {
        s.calendar_surface = 0;
        return {};
    }
    // Takes the new application list but leaves `apps_scanning` set; only Apps_Scan_Done ends a
    // scan.
    Cmd operator()(Apps_Scanned& m) {
        s.apps = std::move(m.db);
        return applets_reconcile(s, true, now);
    }
    // However many changes came during a scan, they set one flag and lead to one more scan: three
    // changes in the middle of a scan make two scans in all, not four.
    Cmd operator()(const Apps_Scan_Done&) {
        s.apps_scanning = false;
        if (!s.apps_rescan) return {};
        s.apps_rescan = false;
        s.apps_scanning = true;
        return apps_scan();
    }
    // An application folder changed: one scan (after the running one), and one more look in
    // 3 s when the folders to watch changed, so the watches follow new and removed folders.
    Cmd operator()(const Apps_Dirs_Changed&) {
        std::vector<std::string> dirs = watch_dirs(appdb::app_dirs());
        Cmd again;
        // Storing the new list is what ends the rechecks. If a folder appears, the first message
        // sees a different list, stores it, scans and asks for a second look; 3 s later the list
        // matches, so that message scans once more and sets no further delay.
        if (dirs != s.apps_dirs) {
            s.apps_dirs = std::move(dirs);
            again = veska::delay(apps_recheck_ms, Msg{Apps_Dirs_Changed{}});
        }
        // The delayed look is still returned here, otherwise a folder change during a scan would
        // lose its recheck.
        if (s.apps_scanning) {
            s.apps_rescan = true;
            return again;
        }
        s.apps_scanning = true;
        return veska::batch(apps_scan(), std::move(again));
    }
    Cmd operator()(const Pins_Changed&) {
        s.pins = panelconf::read_pins(s.conf_dir);
        return {};
    }
    Cmd operator()(const Applet_Event& m) { return applet_event(s, m, from, now); }
    Cmd operator()(const Applet_Ended& m) { return applet_ended(s, m, now); }
    Cmd operator()(const Applet_Restart& m) { return applet_restart(s, m, now); }
    Cmd operator()(Hide_Windows& m) { return hide_update(s, std::move(m)); }
    // Replaces the whole snapshot. It is a deep copy made by the services thread, so the loop owns
    // it and needs no lock.
    Cmd operator()(Services_Changed& m) {
        s.services = std::move(m.snap);
        return {};
    }
    Cmd operator()(Notification_Posted& m) { return notif_posted(s, m); }
    Cmd operator()(const Notification_Removed& m) { return notif_removed(s, m); }
    Cmd operator()(Notifications_Listed& m) { return notif_listed(s, m); }
    Cmd operator()(const Notif& m) {
        return notif_update(s, m, from, veska::known_outputs(), veska::known_toplevels());
    }
    Cmd operator()(const Notif_Conf_Changed&) { return notifications_read_conf(s); }
    Cmd operator()(const Osd_Hide& m) { return osd_hide(s, m); }
    Cmd operator()(const Taskbar_Bounce&) {
        bounce_settle(s, veska::known_toplevels(), mono_raw_ns());
        return {};
    }
    template <class M>
    requires std::is_same_v<M, Windows_Changed> || std::is_same_v<M, Taskbar_Click> ||
        std::is_same_v<M, Taskbar_Middle> || std::is_same_v<M, Taskbar_Context> || std::is_same_v<M, Taskbar_Rest> ||
        std::is_same_v<M, Taskbar_Scroll> || std::is_same_v<M, Taskbar_Open_Files> || std::is_same_v<M, Taskbar_Pin> ||
        std::is_same_v<M, Taskbar_Menu_Close> || std::is_same_v<M, Taskbar_Pick> ||
        std::is_same_v<M, Taskbar_Rest_Pick> || std::is_same_v<M, Taskbar_Launch> || std::is_same_v<M, Taskbar_Close> ||
        std::is_same_v<M, Taskbar_More> || std::is_same_v<M, Taskbar_More_Pick> || std::is_same_v<M, Taskbar_Thumb> ||
        std::is_same_v<M, Taskbar_Reorder>
            Cmd operator()(M& m) {
        return taskbar_update(s, m, {from, veska::known_outputs(), veska::known_toplevels(), mono_raw_ns()});
    }
    template <class M>
    requires std::is_same_v<M, Tray_Item_Changed> || std::is_same_v<M, Tray_Item_Gone> ||
        std::is_same_v<M, Tray_Reset> || std::is_same_v<M, Tray_Menu_Loaded> || std::is_same_v<M, Tray_Menu_Failed> ||
        std::is_same_v<M, Tray_Click> || std::is_same_v<M, Tray_Middle_Click> || std::is_same_v<M, Tray_Context> ||
        std::is_same_v<M, Tray_Scroll> || std::is_same_v<M, Tray_Menu_Pick> || std::is_same_v<M, Tray_Menu_Close>
            Cmd operator()(M& m) {
        tray_update(s, m, from);
        return {};
    }
    Cmd operator()(const Status_Event& m) { return status_update(s, m, from); }
    Cmd operator()(const Panel_Event& m) { return panel_edit_update(s, m, from); }
    template <class M>
    requires std::is_same_v<M, Workspaces_Changed> || std::is_same_v<M, Ws_Activate> || std::is_same_v<M, Ws_Scroll> ||
        std::is_same_v<M, Ws_Context> || std::is_same_v<M, Ws_Menu_Close> || std::is_same_v<M, Ws_Move>
            Cmd operator()(const M& m) {
        return ws_update(s, m, {from, veska::known_outputs(), veska::known_workspaces()});
    }
    Cmd operator()(const Tiling_Event& m) { return tiling_update(s, m, from); }
    Cmd operator()(Tiling_Loaded& m) { return tiling_update(s, m); }
    Cmd operator()(const Overview_Event&) { return overview_open(); }
    Cmd operator()(Clip_Store& m) { return clip_store_update(s, m); }
    Cmd operator()(Clip_Event& m) { return clipboard_update(s, m, from); }
    // The checks run in order and every id not taken by one of them goes to `osd_update`, except
    // 4, which falls through to the launcher. A new id has to be handled above that last test.
    Cmd operator()(Compositor_Event& m) {
        if (m.id == 1) return tiling_load(s, "");
        if (m.id >= 12 && m.id <= 14) {
            // The order must match ids 12 to 14: id 13 gives index 1, Restart, and id 14 gives
            // index 2, Shut_Down.
            static constexpr Power_Action asked[] = {Power_Action::Log_Out, Power_Action::Restart,
                                                     Power_Action::Shut_Down};
            return cc_ask_power(s, m.output, asked[m.id - 12], veska::known_outputs());
        }
        if (m.id == 3) return display_load(s);  // the screens changed
        if (m.id == 8) {
            shortcuts_toggle(s, m, mono_raw_ns());
            return {};
        }
        // The compositor's event comes from no bar or card, so the clipboard gets 0 as the sender
        // and the screen's name to go by.
        if (m.id == 11) {
            Clip_Event e{.action = Clip_Action::Super, .output = std::move(m.output)};
            return clipboard_update(s, e, 0);
        }
        if (m.id != 4) return osd_update(s, m);
        shortcuts_close(s);  // a tap of Super closes the shortcut sheet first
        return launcher_super(s, std::move(m.output), launcher_world());
    }
    Cmd operator()(Launcher_Event& m) { return launcher_update(s, m, launcher_world()); }
    // The Control Centre, its prompts and the daemon's answers to it.
    Cmd operator()(const Cc& m) { return cc_update(s, m, {from, veska::known_outputs()}); }
    template <class M>
        requires std::is_same_v<M, Inhibitors_Read> || std::is_same_v<M, Secrets_Requested> ||
                 std::is_same_v<M, Secrets_Cancelled> || std::is_same_v<M, Network_Failed> ||
                 std::is_same_v<M, Pairing_Requested> || std::is_same_v<M, Pairing_Cancelled> ||
                 std::is_same_v<M, Pairing_Failed>
    Cmd operator()(M& m) {
        return cc_update(s, std::move(m));
    }
    Cmd operator()(const Power_Conf_Changed&) {
        cc_read_confs(s);
        return {};
    }
    Cmd operator()(Record_Windows& m) {
        cc_take_record_windows(s, m);
        return {};
    }
    Cmd operator()(const Record_Geom& m) { return record_geom(s, m); }
    Cmd operator()(const Quick_Event& m) { return quick_update(s, m, from, veska::known_outputs()); }
    Cmd operator()(Display_Loaded& m) { return display_update(s, m); }
    Cmd operator()(const Display_Event& m) { return display_update(s, m, from, veska::known_outputs()); }
    Cmd operator()(Chip_Event& m) { return chips_update(s, m, from, veska::known_toplevels()); }
    // Built anew for every launcher call, so the launcher works with the screens and windows known
    // at that moment.
    Launcher_World launcher_world() const { return {from, veska::known_outputs(), veska::known_toplevels(), now}; }
    Cmd operator()(const Weather_Event& m) { return weather_update(s, m, from, now); }
    Cmd operator()(const Notes_Event& m) { return notes_update(s, m); }
    Cmd operator()(const Weather_Fetched& m) {
        weather_fetched(s, m, now);
        return {};
    }
    Cmd operator()(const Backups_Event& m) { return backups_update(s, m, from, now); }
    Cmd operator()(const Backups_Located& m) {
        backups_located(s, m);
        return {};
    }
    // The messages of the features that are not here yet reach their handlers as they
    // come: the taskbar, tray, Control Centre, notifications, launcher, clipboard, chips,
    // panel editor and the compositor events they take.
    Cmd operator()(const auto&) { return {}; }
};

}  // namespace

// Takes the sender and the time as arguments, so a caller can supply its own. The trace is printed
// before the visit because handlers may move strings and lists out of the message.
Cmd update_at(State& s, Msg m, std::uint64_t from, std::int64_t now_ns) {
    // A message queued by a surface names it: the key of the bar or card it came from.
    if (s.debug_msgs && from)
        std::fprintf(stderr, "tanvo-shell: message %s from %#llx\n", trace_text(m).c_str(),
                     static_cast<unsigned long long>(from));
    else if (s.debug_msgs)
        std::fprintf(stderr, "tanvo-shell: message %s\n", trace_text(m).c_str());
    // `m` has to be passed as a plain, non-const variable. Passed as const or with `std::move`, it
    // wouldn't fit the handlers that take `M&`, and their messages would land in the catch-all and
    // be dropped without a compile error.
    return std::visit(Route{s, from, now_ns}, m);
}

// The entry point for live use: adds the sender veska reports for the current message and the
// present `mono_ns` time.
Cmd update(State& s, Msg m) {
    return update_at(s, std::move(m), veska::msg_from(), mono_ns());
}

}  // namespace tanvo_shell
