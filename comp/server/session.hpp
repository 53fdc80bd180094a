// Session programs: starting, watching and restarting the shell, daemon, panels, docks
// and desktop icons; autostart; the login command. Separate from server.hpp so tests
// can drive the supervisor with their own clock.
#pragma once

#include "comp/server/server.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace comp {

struct Session_State {
    char panel_cmd[512];
    char shelld_cmd[512];
    pid_t shell_pid = -1, shelld_pid = -1, dictate_pid = -1;
    bool panel_ready = false, dock_present = false, desktop_present = false;
    bool dictate_session = false;
    // tanvo-desktop ended with 69 (nothing to show): not started again until a reload.
    bool desktop_unavailable = false;
    std::int64_t window_start = 0;
    int shell_deaths = 0, shelld_deaths = 0, panel_deaths = 0, dock_deaths = 0, desktop_deaths = 0;
    int dictate_deaths = 0;
    std::int64_t exit_spawned_ms = 0;
    // The screen locker the compositor started while the session was locked with none.
    pid_t locker_pid = -1;
    int locker_pidfd = -1;  // taken as it started: signals reach it and no process that got its id
    std::int64_t locker_started_ms = 0;
    bool locker_ended = false;  // it had not taken the lock a window after its start
    int locker_starts = 0;      // in the window that began at locker_window_start
    std::int64_t locker_window_start = 0;
    bool locker_backed_off = false, locker_missing_said = false;
    // Durations of the supervisor; tests shorten them (see comp/README.md).
    int tick_ms = 1500;
    int window_ms = 30000;
};
extern Session_State g_session;

// One supervision step at monotonic time `now` (ms): notices exits, restarts with the
// back-off rules, begins a new 30-second window when one has passed.
void supervise_tick(tanvo_server* s, std::int64_t now);
// Starts the shell (shell mode) or the panels (classic mode).
void spawn_panels_all(tanvo_server* s);
void spawn_shell();
// Whether a child of the compositor has exited (it is reaped then).
bool session_child_exited(pid_t pid);
// Starts `/bin/sh -c cmd` in a new session; `pdeath` asks for SIGTERM when we die. -1 on failure.
pid_t session_spawn_sh(const std::string& cmd, bool pdeath);
void spawn_shelld();
// Whether `pid` is the shell or a classic panel the compositor started and still runs.
bool session_desktop_program(tanvo_server* s, pid_t pid);
// The session stays locked when its lock client goes away without unlocking (lock.cpp
// calls this then): while it is locked and no lock client holds it, the compositor starts
// the screen locker (tanvo-locker, else morrin-locker) again, at most six times in a 30-second
// window, and once that window has passed again.
void locker_gone(tanvo_server* s);
// Whether a screen locker (tanvo-locker or morrin-locker) is on PATH.
bool screen_locker_installed();
// Whether `client` is the connection the compositor made for the screen locker it started, while
// that locker runs: the only connection the session lock is offered on and taken from. The
// connection ends with the locker.
bool session_locker_connection(const wl_client* client);

// "tanvo-launch '<cmd>'" with every ' written as '\''; at most 4095 bytes.
std::string launch_line(std::string_view cmd);
// The line that opens the user's default application for `type` through tanvo-launch, with
// the desktop's own entry `own` when the defaults name none or theirs can't start.
std::string own_default_line(std::string_view type, std::string_view own);
// `Exec` of a desktop entry with its field codes removed, trimmed.
std::string strip_field_codes(std::string_view exec);
// Whether an autostart line runs; `why` gets the reason when it does not.
bool autostart_line_allowed(std::string_view line, bool shell_mode, const char** why);
// Whether a desktop entry's text asks to be started; `exec` gets its command.
bool autostart_entry_runs(std::string_view text, std::string* exec);
// Whether PATH has an executable `name` (see spawn::find_in_path).
bool prog_in_path(const char* name);
// The child's wait status as the compositor reports it: exit code, or 128 + signal.
int status_code(int wait_status);

}  // namespace comp
