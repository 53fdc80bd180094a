/*
 * Keeps the chip state in step with processes outside the shell and carries out the chip actions.
 * A recording is known by a flag file holding a pid, which rec_read checks against the live
 * process; a remote session is known by a readable session file. chips_tick notices what no file
 * change tells, such as a recorder that died, and chips_update handles the events. Stopping a
 * recording runs as a job, because the recorder may need seconds to finish: Rec_Stop sets
 * rec_stopping, and the job's Rec_Stopped event clears it.
 */
#include "apps/tanvo_shell/applets/chips.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "apps/appdb/appdb.hpp"
#include "apps/conf/conf.hpp"
#include "apps/panelconf/remote.hpp"
#include "apps/recorder/recorder.hpp"
#include "apps/tanvo_shell/applets/sysmon.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_actions.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;

namespace {

// The realtime clock, which can be compared with file modification times.
std::int64_t wall_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
// A clock that setting the time does not move, for measuring the wait in rec_stop_work.
std::int64_t raw_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Without a newline the whole text is the first line and `rest` becomes empty, since substr
// accepts npos as a length.
std::string_view first_line(std::string_view text, std::string_view* rest = nullptr) {
    std::size_t nl = text.find('\n');
    if (rest) *rest = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    return text.substr(0, nl);
}

Cmd raise_or_launch(std::span<const veska::Toplevel_Info> windows, std::string_view app) {
    for (const veska::Toplevel_Info& w : windows)
        if (!w.app_id.empty() && appdb::ids_match(w.app_id, app)) return window_raise(w);
    return launch(app);
}

// nanosleep writes the remaining time back into ts, so a signal only interrupts the pause and does
// not shorten it. 1500 ms splits into 1 s and 500,000,000 ns.
void pause_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1'000'000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

void rec_read(State& s, bool arm) {
    Chips& c = s.chips;
    auto flag = recorder::read_flag(s.recording_pid_file);
    if (!flag) {
        c.rec_pid = 0;
        return;
    }
    if (recorder::recorder_alive(flag->pid)) {
        c.rec_recheck = 0;
        // The start is taken only when the pid changes, so a later rewrite of the file by the same
        // recorder does not restart the running time. The file's time is preferred to now: a shell
        // started in the middle of a recording still shows its full length.
        if (flag->pid != c.rec_pid) {
            c.rec_pid = flag->pid;
            c.rec_started = wall_ns();
            struct stat st{};
            if (::stat(s.recording_pid_file.c_str(), &st) == 0)
                c.rec_started = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        }
        if (flag->file != c.rec_file) c.rec_file = flag->file;
        return;
    }
    // Not running yet (or a pid reused by another program): look again on the next ticks.
    if (arm && flag->pid != c.rec_pid && c.rec_recheck == 0) c.rec_recheck = 3;
    // Cleared only after the test above, which needs the old pid: a flag that still names the
    // recorder shown until now means that one has ended, and no recheck is worth arming.
    c.rec_pid = 0;
}

void remote_read(State& s) {
    Chips& c = s.chips;
    bool ok = false;
    std::string text =
        s.remote_session_file.empty() ? std::string() : files::read_small_file(s.remote_session_file, 65536, &ok);
    // Being able to read the file is what marks a session as on; its first line merely names who
    // is connected and may be blank.
    c.remote_on = ok;
    c.remote_who.clear();
    if (!ok) {
        // Otherwise the next session would find its popover already open.
        c.remote_popover = 0;
        return;
    }
    c.remote_who = conf::trim(first_line(text));
}

void chips_tick(State& s, std::int64_t now_raw_ns) {
    Chips& c = s.chips;
    if (bars_have(s, "sysmon") && now_raw_ns - c.sysmon.last_sample >= sysmon_every_ns)
        sysmon_sample(c.sysmon, now_raw_ns);
    // Skipped while a stop is under way: the job then watches the same process and removes the
    // flag file itself.
    if (c.rec_pid != 0 && !c.rec_stopping && !recorder::recorder_alive(c.rec_pid)) {
        // The recorder ended by itself: its pid file goes with it.
        auto flag = recorder::read_flag(s.recording_pid_file);
        // The pid is compared first because a new recorder may have written its own flag
        // meanwhile, and that one must stay.
        if (flag && flag->pid == c.rec_pid) ::unlink(s.recording_pid_file.c_str());
        c.rec_pid = 0;
    }
    if (c.rec_recheck > 0) {
        // Counted down before the read, since rec_read sets the counter to 0 when it finds the
        // recorder; the other order would take it to -1.
        --c.rec_recheck;
        rec_read(s, false);  // a recheck arms no further ones
    }
}

// "/home/a/v.mp4" gives the folder "/home/a"; a name with no slash, or one directly under the
// root, falls back to Videos in the home. notify-send with actions waits and prints the chosen
// one, which the case tests. The folder is quoted twice, once for the command that tanvo-launch
// receives and once for the outer shell.
std::string rec_saved_cmd(std::string_view file, std::string_view home) {
    std::size_t slash = file.rfind('/');
    std::string folder = slash != std::string_view::npos && slash > 0 ? std::string(file.substr(0, slash))
                                                                      : std::string(home) + "/Videos";
    std::string shown = file.empty() ? shell_quote(folder) : shell_quote(file);
    return "case \"$(notify-send --app-name='Screen recording' --icon=video-x-generic --action=default='Open folder' "
           "--action=open='Open folder' 'Recording saved' " +
           shown + ")\" in default|open) exec tanvo-launch " + shell_quote("xdg-open " + shell_quote(folder)) +
           " ;; esac";
}

void rec_stop_work(veska::Job& job) {
    std::unique_ptr<Rec_Stop_Job> d = veska::job_take<Rec_Stop_Job>(job);
    if (!d) return;
    if (recorder::recorder_alive(d->pid)) ::kill(d->pid, SIGINT);  // wf-recorder finishes its file
    const std::int64_t start = raw_ns();
    while (recorder::recorder_alive(d->pid) && raw_ns() - start < d->wait_ms * 1'000'000) pause_ms(100);
    // A recorder that outlasts the wait counts as not saved, and its flag file stays because it is
    // still running.
    bool saved = !recorder::recorder_alive(d->pid);
    if (saved) {
        auto flag = recorder::read_flag(d->pid_file);
        if (flag && flag->pid == d->pid) ::unlink(d->pid_file.c_str());
    }
    veska::job_post(job, Msg{Chip_Event{.kind = Chip_Kind::Rec_Stopped, .saved = saved, .file = std::move(d->file)}});
}

Cmd chips_update(State& s, Chip_Event& e, std::uint64_t from, std::span<const veska::Toplevel_Info> windows) {
    Chips& c = s.chips;
    switch (e.kind) {
        case Chip_Kind::Tasks:
            return raise_or_launch(windows, "tanvo-tasks");
        case Chip_Kind::Focus_Open:
            return raise_or_launch(windows, "tanvo-focus");
        case Chip_Kind::Settings:
            return launch("tanvo-settings");
        case Chip_Kind::Rec_Changed:
            rec_read(s);
            return {};
        case Chip_Kind::Rec_Stop:
            // Reads the flag afresh so that the job gets the recorder running now, not the one
            // from the last file event.
            rec_read(s);
            if (c.rec_pid == 0 || c.rec_stopping) return {};
            c.rec_stopping = true;
            return veska::job<Msg>(rec_stop_work, Rec_Stop_Job{c.rec_pid, c.rec_file, s.recording_pid_file}, {});
        case Chip_Kind::Rec_Stopped: {
            // Cleared before the read, so a recorder that outlived the wait shows as an enabled
            // chip again and can be stopped once more.
            c.rec_stopping = false;
            rec_read(s);
            std::string file = std::move(e.file);
            if (!e.saved) return {};
            return run_helper(rec_saved_cmd(file, xdg::home()));
        }
        case Chip_Kind::Remote_Changed:
            remote_read(s);
            return {};
        case Chip_Kind::Remote_Toggle:
            // A click on the bar that has the popover closes it; a click on another bar moves it
            // there as a new opening.
            if (c.remote_popover == from) {
                c.remote_popover = 0;
            } else {
                c.remote_popover = from;
                ++c.remote_popover_gen;
            }
            return {};
        case Chip_Kind::Remote_Close:
            c.remote_popover = 0;
            return {};
        case Chip_Kind::Remote_Disconnect:
            // The server that wrote the session file ends its session; no other process hears it.
            c.remote_popover = 0;
            panelconf::remote_disconnect(s.remote_session_file);
            return {};
        case Chip_Kind::Remote_Settings:
            c.remote_popover = 0;
            return launch(settings_cmd("remote", ""));
        case Chip_Kind::Focus_Changed:
            s.focus = focuscore::load(s.focus_conf);
            return {};
    }
    return {};
}

}  // namespace tanvo_shell
