/*
 * Turns the current state into the list of events the shell listens for: timers, watched files and
 * folders, and changes of outputs, windows and workspaces. Each entry carries the message it
 * raises and nothing is handled here. Some entries are added only while the state calls for them,
 * so what is listened for follows the state at the time of the call.
 */
#include "apps/tanvo_shell/core/subs.hpp"

#include "apps/tanvo_shell/taskbar/taskbar_view.hpp"

namespace tanvo_shell {

using veska::Sub_Kind;

// Folds the path byte by byte into 16 bits, then adds 256, so a result lies in 256 to 65791, above
// the small fixed keys used below. For "/" the fold gives 38750 and the key is 39006. The cast to
// an unsigned byte keeps characters above 127 from being sign-extended into the high bits.
std::uint64_t dir_watch_key(std::string_view path) {
    std::uint32_t h = 40389;
    for (char c : path) h = ((h ^ std::uint8_t(c)) * 403) % 65536;
    return h + 256;
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    auto watch = [&](const std::string& path, Msg m, std::uint64_t key) {
        out.push_back(veska::watch_path<Msg>(path, veska::handler_msg<veska::File_Change>(std::move(m)), key));
    };
    out.push_back(veska::every<Msg>(1000, Tick{}));
    out.push_back(veska::every<Msg>(update_every, Update_Check{}, update_check_key));
    out.push_back(veska::on_change<Msg>(Sub_Kind::Outputs, Screens_Changed{}));
    watch(s.panels_conf, Bars_Changed{}, 1);
    watch(s.panels_dir, Bars_Changed{}, 2);
    watch(s.appearance_conf, Appearance_Changed{}, 3);
    watch(s.power_conf, Power_Conf_Changed{}, 5);
    watch(s.compositor_conf, Appearance_Changed{}, 4);
    watch(s.notifications_conf, Notif_Conf_Changed{}, 6);
    watch(s.launcher.conf_path, Launcher_Event{Launcher_Kind::Conf_Changed}, 7);
    watch(s.clock_conf, World_Changed{}, 8);
    out.push_back(veska::on_change<Msg>(Sub_Kind::Toplevels, Windows_Changed{}));
    watch(s.pins_conf, Pins_Changed{}, 5);
    // A 16 ms timer is about 60 messages a second, so it is listed only while something in the
    // taskbar moves.
    if (taskbar_moving(s)) out.push_back(veska::every<Msg>(16, Taskbar_Bounce{}, 0x7461736b626f756eu));
    for (const std::string& dir : s.apps_dirs) watch(dir, Apps_Dirs_Changed{}, dir_watch_key(dir));
    // An empty clip_dir leaves out the settings watch too, not just the store's.
    if (!s.clip_dir.empty()) {
        watch(s.clip_dir, Clip_Event{Clip_Action::Store_Changed, {}}, 8);
        watch(s.clipboard_conf, Clip_Event{Clip_Action::Store_Changed, {}}, 9);
    }
    watch(s.recording_pid_file, Chip_Event{Chip_Kind::Rec_Changed}, 10);
    if (!s.remote_session_file.empty()) watch(s.remote_session_file, Chip_Event{Chip_Kind::Remote_Changed}, 11);
    watch(s.focus_conf, Chip_Event{Chip_Kind::Focus_Changed}, 12);
    // Watched even when backups are off, so that switching them on in the settings still raises a
    // message.
    watch(s.backup_conf, Backups_Event{Backups_Kind::Conf_Changed}, 14);
    if (s.backup_set_up) {
        watch(s.backup_state_file, Backups_Event{Backups_Kind::State_Changed}, 15);
        if (!s.backup_progress_file.empty())
            watch(s.backup_progress_file, Backups_Event{Backups_Kind::Status_Changed}, 16);
        // The 3 second look runs only while the backups popover is open on some bar.
        if (s.backups_surface)
            out.push_back(veska::every<Msg>(3000, Backups_Event{Backups_Kind::Look}, 0x6261636b75700001u));
    }
    watch(s.weather_conf, Weather_Event{Weather_Kind::Conf_Changed}, 12);
    watch(s.panel_conf, Weather_Event{Weather_Kind::Conf_Changed}, 13);
    out.push_back(veska::on_change<Msg>(Sub_Kind::Workspaces, Workspaces_Changed{}));
}

}  // namespace tanvo_shell
