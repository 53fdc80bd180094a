/*
 * Starts, watches and restarts the programs around the compositor: shell or panels, docks, desktop
 * icons, autostart services, dictation and the screen locker, or else the login command.
 * `session_start` fills in the commands and flags of `g_session`, starts the programs and arms a
 * timer; on that timer `supervise_tick` reaps ended children, counts deaths within a time window
 * and starts again what may still run. A pid above 0 stands for a running program and -1 for none,
 * which is why the spawn functions can be called repeatedly without starting a second copy. The
 * locker has a timer of its own, armed by `locker_gone`, on which `locker_tick` keeps a locked
 * session supplied with a program that can unlock it.
 */
#include "comp/server/session.hpp"

#include "comp/ipc/ipc.hpp"
#include "comp/server/client_limits.hpp"
#include "comp/server/config.hpp"

#include "apps/appdb/defaults.hpp"
#include "apps/appdb/terminal.hpp"
#include "apps/conf/conf.hpp"
#include "apps/looktell/looktell.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace comp {

Session_State g_session;

namespace {

// Exits collected by the last `collect_children`, by pid.
struct Exit {
    pid_t pid;
    int status;
};
// Emptied at the end of a `supervise_tick` that collected, so that an old exit can't be taken for
// a later child given the same pid. An owner that asks after that gets ECHILD from waitpid, which
// `child_exited` still reports as an exit, with status -1.
std::vector<Exit> g_exits;
wl_event_source* g_supervise_timer;
wl_event_source* g_login_timer;

// Reaps every child that has ended, whoever started it, so the owners must ask `child_exited` and
// not rely on a waitpid of their own.
void collect_children() {
    int st;
    pid_t p;
    while ((p = waitpid(-1, &st, WNOHANG)) > 0) {
        // Past 4096 entries the child is still reaped but its status is dropped; its owner then
        // learns of the end through ECHILD.
        if (g_exits.size() < 4096) g_exits.push_back({p, st});
    }
}

// True when the child has exited (or is gone); its wait status in `status` (-1 unknown).
bool child_exited(pid_t pid, int* status) {
    if (pid <= 0) return false;
    // The collected exits come first: waitpid on a pid that was already reaped would fail and the
    // real status would be lost.
    for (std::size_t i = 0; i < g_exits.size(); ++i)
        if (g_exits[i].pid == pid) {
            if (status) *status = g_exits[i].status;
            // The last entry fills the gap, as the order doesn't matter. Taking the entry out
            // means the status is handed over once; a second question about the same pid ends in
            // ECHILD.
            g_exits[i] = g_exits.back();
            g_exits.pop_back();
            return true;
        }
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
        if (status) *status = st;
        return true;
    }
    // No such child any more: it was reaped elsewhere. It counts as ended, or its owner would take
    // it for running for good.
    if (r < 0 && errno == ECHILD) {
        if (status) *status = -1;
        return true;
    }
    return false;
}

// Starts `/bin/sh -c cmd` in a new session; `pdeath` asks for SIGTERM when we die.
pid_t spawn_sh(const std::string& cmd, bool pdeath) {
    auto c = spawn::start({.argv = spawn::sh_argv(cmd),
                           .input = spawn::Input::Inherit,
                           .new_session = true,
                           .death_signal = pdeath ? SIGTERM : 0});
    if (!c) {
        wlr_log(WLR_ERROR, "tanvo-comp: could not start '%s' (%s)", cmd.c_str(), spawn::failure_text(c.error()).c_str());
        return -1;
    }
    return c->pid;
}

// Starts `/bin/sh -c cmd`, which execs one program, on a Wayland connection the compositor
// made: one end of a socket pair becomes its client, one of its own (client_limits_own,
// client_pid_given), the other is the child's WAYLAND_SOCKET, so that the clients' budget
// neither refuses nor cuts it. Where no pair can be made (no descriptor left), the child
// connects through the socket as any program; or, when `made` asks for the connection (the
// screen locker's, the one connection the session lock is offered on), it is not started.
pid_t spawn_own_client(const std::string& cmd, wl_client** made = nullptr) {
    int pair[2];
    wl_client* client = nullptr;
    int err = 0;
    // Both ends are close-on-exec, so other programs started meanwhile don't inherit them; the
    // child gets its end through `give_fds` below.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        err = errno;
    } else if (client = g_display ? wl_client_create(g_display, pair[0]) : nullptr; !client) {
        err = errno;
        // A failed wl_client_create doesn't take over the descriptor, so both ends are still ours
        // to close.
        close(pair[0]);
        close(pair[1]);
    }
    if (!client && made) {
        wlr_log(WLR_ERROR, "tanvo-comp: no connection of its own for '%s' (%s) \xe2\x80\x94 not started", cmd.c_str(),
                std::strerror(err));
        return -1;
    }
    if (!client) {
        wlr_log(WLR_ERROR, "tanvo-comp: no connection of its own for '%s' (%s) \xe2\x80\x94 it connects as any program",
                cmd.c_str(), std::strerror(err));
        return spawn_sh(cmd, false);
    }
    // Marked before the child is started, so the connection already counts as the compositor's own
    // when the first request comes in.
    client_limits_mark_own(client);
    constexpr int child_fd = 3;
    const std::string socket_env = "WAYLAND_SOCKET=" + std::to_string(child_fd);
    auto c = spawn::start({.argv = spawn::sh_argv(cmd),
                           .env = spawn::env_with(std::span(&socket_env, 1)),
                           .input = spawn::Input::Inherit,
                           .new_session = true,
                           .give_fds = {{pair[1], child_fd}}});
    // The child has its own copy now. If ours stayed open, the compositor would not see the
    // connection hang up when the program ends.
    close(pair[1]);
    if (!c) {
        wlr_log(WLR_ERROR, "tanvo-comp: could not start '%s' (%s)", cmd.c_str(),
                spawn::failure_text(c.error()).c_str());
        // Closes the compositor's end too, which belongs to the client since it was created.
        wl_client_destroy(client);
        return -1;
    }
    client_pid_given(client, c->pid);
    // Set only on success: the caller's pointer keeps its initial null when the start failed.
    if (made) *made = client;
    return c->pid;
}

// A session command that is one program and its words, which `exec` puts in the shell's place:
// the only program to get the connection. A compound line would hand it to whichever ran first.
bool one_program(std::string_view cmd) {
    // Judges by characters alone and doesn't parse: `tanvo-dock --left` passes, `a && b` fails on
    // the `&`, and a single program with a quoted argument fails too and is started as any
    // program.
    return !cmd.empty() && cmd.find_first_of(";&|()<>$`\\'\"\n") == std::string_view::npos;
}

// A session program of the compositor's own (the shell, a panel, a dock): on a connection it
// made when its command is one program, else as any program.
pid_t spawn_session_program(const std::string& env, const char* cmd) {
    // `env` is a ready prefix such as `NAME='value' `, quoted by the caller. The test below looks
    // at `cmd` and not at the whole line, since the quotes of that prefix would make `one_program`
    // refuse it.
    const std::string line = env + "exec " + cmd;
    return one_program(cmd) ? spawn_own_client(line) : spawn_sh(line, false);
}

// Forgets the pid at once, without waiting for the end: a replacement may start while the old one
// is still closing. The ended process is reaped later by `collect_children` and claimed by no one.
void stop_child(pid_t* pid) {
    if (*pid > 0) kill(*pid, SIGTERM);
    *pid = -1;
}

bool running(pid_t pid) { return pid > 0; }

int output_count(tanvo_server* s) { return wl_list_length(&s->outputs); }

bool output_wants_panel(tanvo_server* s, tanvo_output* o) {
    if (!output_enabled(o)) return false;
    switch (g_config.s.panel_screens) {
    case Panel_Screens::All: return true;
    case Panel_Screens::Primary: return resolve_primary_output(s) == o;
    // The configured name may be the connector's name or the token from `output_token_id`.
    // Disabled screens are passed over, so when the named screen is unplugged or off, the primary
    // one gets the panel in its place.
    case Panel_Screens::Named: {
        tanvo_output* x;
        wl_list_for_each(x, &s->outputs, link) {
            if (!output_enabled(x)) continue;
            char tok[256];
            output_token_id(x, tok, sizeof tok);
            if (g_config.s.panel_screen_name == x->wlr_output->name || g_config.s.panel_screen_name == tok)
                return x == o;
        }
        return resolve_primary_output(s) == o;
    }
    }
    return false;
}

const char* out_name(tanvo_output* o) { return o->wlr_output->name ? o->wlr_output->name : ""; }

// May be called at any time: it does nothing in single-shell mode, before `panel_ready`, on a
// mirroring screen, or where a panel already runs or isn't wanted.
void spawn_panel_for_output(tanvo_server* s, tanvo_output* o) {
    if (g_shell_single || o->mirroring || !g_session.panel_ready || !g_session.panel_cmd[0] || running(o->panel_pid) ||
        !output_wants_panel(s, o))
        return;
    o->panel_pid =
        spawn_session_program("TANVO_PANEL_OUTPUT=" + spawn::sh_quote(out_name(o)) + " ", g_session.panel_cmd);
}

// The desktop icons are one program for every screen (the file manager's desktop mode puts
// a layer on each): it runs for the primary screen, else the first that shows its own picture.
bool desktop_target(tanvo_server* s, tanvo_output* o) {
    tanvo_output* x;
    // One running instance on any screen is enough to refuse, which keeps the program single even
    // when callers go through all the screens.
    wl_list_for_each(x, &s->outputs, link) if (running(x->desktop_pid)) return false;
    tanvo_output* prim = resolve_primary_output(s);
    // A primary screen that is off or mirrors another is passed over for the first enabled screen,
    // in list order, that doesn't mirror.
    if (prim && output_enabled(prim) && !prim->mirroring) return prim == o;
    wl_list_for_each(x, &s->outputs, link) if (output_enabled(x) && !x->mirroring) return x == o;
    return false;
}

void spawn_desktop_for_output(tanvo_server* s, tanvo_output* o) {
    if (o->mirroring || !output_enabled(o) || !g_session.panel_ready || !g_session.desktop_present ||
        g_session.desktop_unavailable || !g_config.s.desktop_icons || running(o->desktop_pid) || !desktop_target(s, o))
        return;
    std::string list;
    tanvo_output* prim = resolve_primary_output(s);
    // Adds a name only if the list stays within 511 bytes, comma included: `DP-1` followed by
    // `HDMI-A-1` needs 4 + 1 + 8 = 13. A name is never cut in the middle.
    auto add = [&](tanvo_output* x) {
        std::string n = out_name(x);
        std::size_t need = list.size() + (list.empty() ? 0 : 1) + n.size();
        if (need > 511) return false;
        if (!list.empty()) list += ',';
        list += n;
        return true;
    };
    if (prim) add(prim);
    tanvo_output* x;
    // The primary screen goes first and is skipped here. The first name that doesn't fit ends the
    // list, even if a shorter one further on would have.
    wl_list_for_each(x, &s->outputs, link) if (x != prim && output_enabled(x) && !add(x)) break;
    o->desktop_restart = false;
    o->desktop_pid = spawn_sh("TANVO_DESKTOP_OUTPUT=" + spawn::sh_quote(out_name(o)) +
                                  " TANVO_DESKTOP_OUTPUTS=" + spawn::sh_quote(list) + " exec tanvo-desktop",
                              false);
}

int supervise_timer(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    supervise_tick(s, mono_ms());
    // A Wayland timer fires once per arming, so it is set again after each tick; the interval
    // counts from the end of the work.
    wl_event_source_timer_update(g_supervise_timer, g_session.tick_ms);
    return 0;
}

int login_reap(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    int st;
    // With no login pid, because the command never started, `r` is -1 and the code goes straight
    // on to quitting, with the status `login_start` left.
    pid_t r = g_login_pid > 0 ? waitpid(g_login_pid, &st, WNOHANG) : -1;
    // Still running, or a waitpid failure other than ECHILD: look again in 250 ms. ECHILD means it
    // was reaped elsewhere, and `g_login_status` then keeps the value it had.
    if (g_login_pid > 0 && (r == 0 || (r < 0 && errno != ECHILD))) {
        wl_event_source_timer_update(g_login_timer, 250);
        return 0;
    }
    if (g_login_pid > 0 && r == g_login_pid) g_login_status = status_code(st);
    wlr_log(WLR_INFO, "tanvo-comp: the login screen ended (status %d) \xe2\x80\x94 leaving", g_login_status);
    g_login_pid = -1;
    quit_with_reason(s, "the login screen ended");
    return 0;
}

// The session's services started from autostart on connections of the compositor's own (lines
// of one program: the idle lock, the clipboard keeper, tray programs), which the clients' budget
// never cuts; reaped as they end, through a pidfd each. The first 64: a longer autostart file
// starts the rest as any program.
struct Service {
    pid_t pid;
    int pidfd;
    wl_event_source* source;
    std::string line;
};
// Holds pointers and not values: the event loop keeps each `Service` address as callback data,
// which must stay put while the vector grows.
std::vector<Service*> g_services;
constexpr std::size_t services_own_max = 64;

// Lets go of the bookkeeping and sends no signal. `sv` is freed here, so the caller must not touch
// it afterwards.
void service_forget(Service* sv) {
    if (sv->source) wl_event_source_remove(sv->source);
    close(sv->pidfd);
    std::erase(g_services, sv);
    delete sv;
}

int service_ended(int, std::uint32_t, void* data) {
    auto* sv = static_cast<Service*>(data);
    // That process alone, whoever else reaped first. One that fails is said: the idle lock
    // is never gone unsaid.
    siginfo_t info{};
    // With WNOHANG waitid also returns 0 when there is nothing to report and leaves `si_pid` at 0,
    // hence the zeroed `info` and the comparison with the pid. An exit with status 0 is not
    // logged.
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(sv->pidfd), &info, WEXITED | WNOHANG) == 0 &&
        info.si_pid == sv->pid && (info.si_code != CLD_EXITED || info.si_status != 0))
        wlr_log(WLR_ERROR, "tanvo-comp: the session's program '%s' ended (%s %d)", sv->line.c_str(),
                info.si_code == CLD_EXITED ? "status" : "signal", info.si_status);
    // Done in every case: the pidfd of an ended process stays readable, so an entry left in place
    // would have this called over and over.
    service_forget(sv);
    return 0;
}

void spawn_service(tanvo_server* s, const std::string& line) {
    // A compound line can't be given a connection of its own, and a full table leaves no place to
    // watch it; either is started detached and not followed further.
    if (!one_program(line) || g_services.size() >= services_own_max) {
        spawn_detached(line.c_str());
        return;
    }
    // `exec` puts the program in the shell's place, unless the line sets variables first.
    const bool assigns = line.substr(0, line.find_first_of(" \t")).find('=') != std::string::npos;
    const pid_t pid = spawn_own_client(assigns ? line : "exec " + line);
    const int pidfd = pid > 0 ? spawn::pidfd_of(pid) : -1;
    // Nothing to watch: the start failed, or no pidfd could be had. In the second case the program
    // runs on, but takes no place in `g_services` and its end isn't logged.
    if (pidfd < 0) return;
    auto* sv = new Service{pid, pidfd, nullptr, line};
    sv->source = wl_event_loop_add_fd(s->loop, pidfd, WL_EVENT_READABLE, service_ended, sv);
    g_services.push_back(sv);
}

// Runs the compositor's own autostart.conf first, in file order, then the desktop entries of the
// user's autostart folder. A missing folder ends it quietly.
void run_autostart(tanvo_server* s) {
    const std::string autostart = files::read_small_file(config_dir(false) + "/autostart.conf", config_file_max);
    conf::each_line(autostart, config_dialect, [s](std::string_view line) {
        std::string t(line);
        const char* why = nullptr;
        if (!autostart_line_allowed(t, g_shell_single, &why)) {
            wlr_log(WLR_INFO, "tanvo-comp: autostart: not running '%s' \xe2\x80\x94 %s", t.c_str(), why);
            return;
        }
        spawn_service(s, t);
    });
    std::string dir = xdg::config_home();
    if (dir.empty()) return;
    dir += "/autostart";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // `.desktop` is 8 characters, so at least 9 means there is a name before it; a file called
        // just `.desktop` is left out.
        if (n.size() >= 9 && n.ends_with(".desktop")) names.push_back(n);
    }
    closedir(d);
    // readdir gives no particular order; sorting by file name makes the starts come in the same
    // order at each login.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string exec;
        if (autostart_entry_runs(files::read_small_file(dir + "/" + n, config_file_max), &exec)) spawn_service(s, exec);
    }
}

}  // namespace

int status_code(int st) {
    // A negative status is the "unknown" of `child_exited` and counts as 0, as does a status that
    // is neither an exit nor a signal.
    if (st < 0) return 0;
    spawn::Exit e = spawn::exit_of(st);
    return e.exited || e.signal ? spawn::shell_code(e) : 0;
}

bool prog_in_path(const char* name) { return !spawn::find_in_path(name).empty(); }

std::string launch_line(std::string_view cmd) {
    // The command is cut where its quoted form would pass 4095 bytes with the rest.
    const std::string head = "tanvo-launch ";
    // The head is 13 bytes and the outer quotes 2, which leaves 4095 - 13 - 2 = 4080 for the
    // command.
    std::size_t room = 4095 - head.size() - 2, used = 0, n = 0;
    for (; n < cmd.size(); ++n) {
        // Inside single quotes a `'` has to be written as `'\''`, four bytes: `it's` costs 1 + 1 +
        // 4 + 1 = 7. Counting this way keeps the cut from falling inside such a sequence.
        std::size_t cost = cmd[n] == '\'' ? 4 : 1;
        if (used + cost > room) break;
        used += cost;
    }
    return head + spawn::sh_quote(cmd.substr(0, n));
}

// Makes a desktop entry's Exec value a plain command, as no files or addresses are passed: `foo
// 100%% %U` becomes `foo 100%`, with `%%` kept as one percent sign, `%U` dropped and the blank at
// the end trimmed. The result is at most 1023 bytes.
std::string strip_field_codes(std::string_view exec) {
    std::string out;
    for (std::size_t i = 0; i < exec.size() && out.size() < 1023; ++i) {
        if (exec[i] == '%' && i + 1 < exec.size()) {
            if (exec[i + 1] == '%') out += '%';
            // Skips the letter after the percent sign, whatever it is; the loop's own step skips
            // the sign.
            ++i;
            continue;
        }
        // Only a lone percent sign at the very end gets here; it is dropped.
        if (exec[i] == '%') continue;
        out += exec[i];
    }
    return std::string(conf::trim(out));
}

// Goes by the first word without its folder: `/usr/bin/nm-applet --indicator` is judged as
// `nm-applet`. `why` is written only on a refusal.
bool autostart_line_allowed(std::string_view line, bool shell_mode, const char** why) {
    std::string_view first = line.substr(0, line.find_first_of(" \t"));
    std::size_t slash = first.rfind('/');
    std::string_view prog = slash == std::string_view::npos ? first : first.substr(slash + 1);
    if (prog == "tanvo-shelld") {
        *why = shell_mode ? "the compositor starts it with the shell" : "the Morrin panel doesn't use it";
        return false;
    }
    if (shell_mode && (prog == "nm-applet" || prog == "blueman-applet")) {
        *why = "the shell's Control Centre does this";
        return false;
    }
    return true;
}

namespace {
// Compares whole items between semicolons, so `GNOME-Classic` doesn't count as `GNOME`. A
// semicolon at the end leaves an empty rest, which ends the loop.
bool list_has(std::string_view list, std::string_view a, std::string_view b) {
    while (!list.empty()) {
        std::size_t p = list.find(';');
        std::string_view tok = list.substr(0, p);
        if (tok == a || tok == b) return true;
        if (p == std::string_view::npos) break;
        list = list.substr(p + 1);
    }
    return false;
}
}  // namespace

// Decides whether a desktop entry is to be started and gives its command. `exec_out` is written
// only when the answer is true. When a key comes twice, the later value wins.
bool autostart_entry_runs(std::string_view text, std::string* exec_out) {
    std::string exec, tryexec, only, notshow, type;
    bool hidden = false, disabled = false;
    for (const files::Ini_Line& l : files::ini_parse(text)) {
        // Other groups, such as those of the entry's actions, have Exec keys of their own, which
        // must not replace the main one.
        if (l.section != "Desktop Entry") continue;
        std::string_view k = l.key, v = l.value;
        if (k == "Exec") exec = v.substr(0, 1023);
        else if (k == "TryExec") tryexec = v.substr(0, 511);
        else if (k == "OnlyShowIn") only = v.substr(0, 511);
        else if (k == "NotShowIn") notshow = v.substr(0, 511);
        else if (k == "Type") type = v.substr(0, 127);
        else if (k == "Hidden") hidden = v == "true";
        else if (k == "X-GNOME-Autostart-enabled") disabled = v == "false";
    }
    // Together with the next line this lets through only entries that say `Type=Application`; one
    // without a Type is not started.
    if (hidden || disabled || exec.empty() || (!type.empty() && type != "Application")) return false;
    if (type.empty()) return false;
    // The session answers to `Tanvo` and to `GNOME`: `OnlyShowIn=GNOME;` runs here,
    // `OnlyShowIn=KDE;` doesn't, and `NotShowIn=GNOME;` keeps an entry out.
    if (!only.empty() && !list_has(only, "Tanvo", "GNOME")) return false;
    if (!notshow.empty() && list_has(notshow, "Tanvo", "GNOME")) return false;
    if (!tryexec.empty() && spawn::find_in_path(tryexec).empty()) return false;
    std::string cmd = strip_field_codes(exec);
    // An Exec made only of field codes, such as `%U`, has nothing left to run.
    if (cmd.empty()) return false;
    *exec_out = cmd;
    return true;
}

// Brings tanvo-dictate in line with the setting, and can be called at each change of it. Before
// `session_start` sets `dictate_session` it does nothing.
void dictate_sync() {
    if (!g_session.dictate_session) return;
    // One that has already ended is cleared first; otherwise its stale pid would pass for running
    // and block the new start below.
    if (running(g_session.dictate_pid) && child_exited(g_session.dictate_pid, nullptr)) g_session.dictate_pid = -1;
    if (g_config.s.dictation && !running(g_session.dictate_pid)) {
        // The environment's command comes before the installed program; with neither, dictation
        // stays off without a message.
        const char* cmd = std::getenv("TANVO_DICTATE");
        if (!cmd && prog_in_path("tanvo-dictate")) cmd = "tanvo-dictate";
        if (!cmd) return;
        g_session.dictate_pid = spawn_sh(std::string("exec ") + cmd, true);
    } else if (!g_config.s.dictation && running(g_session.dictate_pid)) {
        // The pid is kept until the process has really ended. Turned on again before that, no
        // second one is started beside the first; `supervise_tick` sees the end and starts it anew
        // if the setting is on by then.
        kill(g_session.dictate_pid, SIGTERM);
        wlr_log(WLR_INFO, "tanvo-comp: dictation is off \xe2\x80\x94 tanvo-dictate stopped");
    }
}

// For programs nobody follows: no pid is given back, and a failed start is only logged.
void spawn_detached(const char* cmd) {
    auto r = spawn::start_detached({.argv = spawn::sh_argv(cmd), .input = spawn::Input::Inherit, .new_session = true});
    if (!r) wlr_log(WLR_ERROR, "tanvo-comp: could not start '%s' (%s)", cmd, spawn::failure_text(r.error()).c_str());
}

void spawn_app(const char* cmd) { spawn_detached(launch_line(cmd).c_str()); }

namespace {
std::string terminal_now() {
    return appdb::terminal_program(
        files::read_small_file(config_dir(g_login_mode) + "/defaults.conf", config_file_max));
}
}  // namespace

const char* zvo_terminal_cmd() {
    // Static so that the returned pointer outlives the call; the next call overwrites it. The
    // choice is read afresh each time, so a change in defaults.conf counts at once. With no
    // terminal the text is empty, which `spawn_action` checks for.
    static std::string out;
    out = terminal_now();
    if (out.empty())
        wlr_log(WLR_ERROR,
                "tanvo-comp: no terminal is installed (defaults.conf's terminal, tanvo-console, kitty, "
                "foot, x-terminal-emulator, xterm)");
    return out.c_str();
}

std::string terminal_found() {
    std::string t = terminal_now();
    return t.empty() ? "a terminal" : t;
}

// Runs the user's default for `type`, with the desktop's own program as fallback if that fails to
// launch: a default of `foo` for text gives `tanvo-launch 'foo.desktop' || tanvo-launch
// 'tanvo-editor.desktop'`. When there is no default, or it is the own program, one launch is
// enough.
std::string own_default_line(std::string_view type, std::string_view own) {
    const std::string mine = "tanvo-launch " + spawn::sh_quote(std::string(own) + ".desktop");
    const std::vector<std::string> ids = appdb::default_ids(type);
    if (ids.empty() || ids.front() == own) return mine;
    return "tanvo-launch " + spawn::sh_quote(ids.front() + ".desktop") + " || " + mine;
}

// Replaces a command that is exactly one of the `$` words; `$terminal -e top` comes back
// unchanged. The result may be a literal, `cmd` itself or a static buffer, so use it before the
// next call: `$files` and `$editor` share one.
const char* zvo_spawn_command(const char* cmd) {
    static std::string line;
    if (std::strcmp(cmd, "$terminal") == 0) return zvo_terminal_cmd();
    if (std::strcmp(cmd, "$browser") == 0)
        return "d=$(xdg-mime query default x-scheme-handler/https 2>/dev/null); [ -n \"$d\" ] && gtk-launch "
               "\"${d%.desktop}\" || x-www-browser";
    if (std::strcmp(cmd, "$files") == 0) return (line = own_default_line("inode/directory", "tanvo-files")).c_str();
    if (std::strcmp(cmd, "$editor") == 0) return (line = own_default_line("text/plain", "tanvo-editor")).c_str();
    if (std::strcmp(cmd, "$email") == 0)
        return "d=$(xdg-mime query default x-scheme-handler/mailto 2>/dev/null); [ -n \"$d\" ] && gtk-launch "
               "\"${d%.desktop}\"";
    return cmd;
}

void spawn_action(tanvo_server* s, const char* cmd) {
    // The lock command of the bindings and menus: the compositor hides the session itself, at
    // once, and starts the locker on a connection of its own. Without a locker, tanvo-lock says
    // that the screen isn't locked.
    if (std::strcmp(cmd, lock_command) == 0) {
        if (!lock_session_now(s, "the lock command")) spawn_detached("tanvo-lock");
        return;
    }
    const char* line = zvo_spawn_command(cmd);
    // Empty when no terminal was found, and then there is nothing to start.
    if (line && *line) spawn_app(line);
}

// In single-shell mode the command in `panel_cmd` is the shell: one process for all screens, so no
// output name is passed to it.
void spawn_shell() {
    if (!g_shell_single || !g_session.panel_ready || !g_session.panel_cmd[0] || running(g_session.shell_pid)) return;
    g_session.shell_pid = spawn_session_program("", g_session.panel_cmd);
}

namespace {

wl_event_source* g_locker_timer;
// Starts allowed within one `window_ms`; after that `locker_tick` waits for the next window.
constexpr int locker_limit = 6;

// The connection the compositor made for the screen locker it started, while that locker runs:
// the only one the session lock is offered on and taken from.
wl_client* g_locker_client;
wl_listener g_locker_client_gone;

// Runs whenever that client is destroyed, by a hang-up or by `locker_client_end`, so
// `g_locker_client` doesn't point at a freed client.
void locker_client_gone(wl_listener* l, void*) {
    wl_list_remove(&l->link);
    g_locker_client = nullptr;
}

// The locker has ended: its connection goes with it, whoever holds its socket now (a child it
// handed it to is no locker), and a lock it held with it.
void locker_client_end() {
    // The pointer isn't cleared here: destroying the client calls `locker_client_gone`, which does
    // it.
    if (g_locker_client) wl_client_destroy(g_locker_client);
}

void locker_client_is(wl_client* client) {
    // It also has to come before the new registration: there is a single listener, and adding it
    // while it is still linked to the old client would corrupt both lists.
    locker_client_end();  // one locker at a time
    g_locker_client = client;
    g_locker_client_gone.notify = locker_client_gone;
    wl_client_add_destroy_listener(client, &g_locker_client_gone);
}

void locker_after(int ms) {
    // A delay of 0 would disarm a Wayland timer instead of firing it at once, hence at least 1 ms.
    if (g_locker_timer) wl_event_source_timer_update(g_locker_timer, std::max(ms, 1));
}

// The locker tanvo-lock would start.
const char* locker_program() {
    for (const char* p : {"tanvo-locker", "morrin-locker"})
        if (prog_in_path(p)) return p;
    return nullptr;
}

// One step each time the timer fires: reap an ended locker, then wait for, kill, hold back or
// start one. The paths that arm no timer, at shutdown or once no started locker is left and none
// is needed, rest until `locker_gone` arms it again.
int locker_tick(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    Session_State& g = g_session;
    if (running(g.locker_pid) && child_exited(g.locker_pid, nullptr)) {
        g.locker_pid = -1;
        // The exchange leaves -1 behind, so the descriptor is closed once and a later tick can't
        // close a number that belongs to something else by then.
        if (g.locker_pidfd >= 0) close(std::exchange(g.locker_pidfd, -1));
        locker_client_end();
        // Still locked with no lock held: the screens say that a locker is being started again.
        if (s->locked && !g_active_lock) lock_notice_say(s, Lock_Notice::Starting_Again);
    }
    if (s->shutting_down) return 0;
    if (!s->locked || g_active_lock) {
        // A locker holds the lock, or the session is unlocked: the one started is reaped later.
        if (running(g.locker_pid)) locker_after(g.tick_ms);
        return 0;
    }
    const std::int64_t now = mono_ms();
    if (running(g.locker_pid)) {  // started, and not locking yet
        // One that hangs is ended, to be started again: no locker keeps the session from one
        // that can unlock it.
        if (now - g.locker_started_ms >= g.window_ms && !std::exchange(g.locker_ended, true)) {
            wlr_log(WLR_ERROR,
                    "tanvo-comp: the screen locker has not taken the lock %d s after it started \xe2\x80\x94 "
                    "ending it",
                    int((now - g.locker_started_ms) / 1000));
            // Sent through the pidfd because `collect_children` may already have reaped the
            // process and its pid may be in use again. `locker_ended` makes it a single kill; the
            // pid stays set until a later tick sees the end and can start the next.
            spawn::signal_pidfd(g.locker_pidfd, SIGKILL);
        }
        locker_after(g.tick_ms);
        return 0;
    }
    // A new window gives back the full number of starts and lets the back-off be logged again.
    if (now - g.locker_window_start >= g.window_ms) {
        g.locker_window_start = now;
        g.locker_starts = 0;
        g.locker_backed_off = false;
    }
    if (g.locker_starts >= locker_limit) {
        if (!g.locker_backed_off)
            wlr_log(WLR_ERROR, "tanvo-comp: the screen locker keeps ending \xe2\x80\x94 backing off");
        g.locker_backed_off = true;
        // Sleeps for just the rest of the window: begun at 1000 with a length of 30000, at 12000
        // there are 1000 + 30000 - 12000 = 19000 ms left.
        locker_after(int(g.locker_window_start + g.window_ms - now));
        return 0;
    }
    const char* locker = locker_program();
    if (!locker) {
        // Logged once, while the search is repeated every `window_ms`, so a locker installed in
        // the meantime is found without unlocking first.
        if (!g.locker_missing_said)
            wlr_log(WLR_ERROR, "tanvo-comp: the session is locked and no screen locker is installed to unlock it");
        g.locker_missing_said = true;
        lock_notice_say(s, Lock_Notice::No_Locker);
        locker_after(g.window_ms);
        return 0;
    }
    // A locker installed since: the screens no longer say there is none.
    if (std::exchange(g.locker_missing_said, false)) lock_notice_say(s, Lock_Notice::Starting_Again);
    // Counted before the attempt, so starts that fail outright use up the limit too and can't
    // repeat without end at every tick.
    ++g.locker_starts;
    wlr_log(WLR_INFO, "tanvo-comp: the session is locked and no locker runs \xe2\x80\x94 starting %s (%d of %d)",
            locker, g.locker_starts, locker_limit);
    wl_client* client = nullptr;
    // Asking for the connection means the locker isn't started at all without one. On failure the
    // pid is -1 and `client` stays null; the tick armed below then tries again.
    g.locker_pid = spawn_own_client(std::string("exec ") + locker, &client);
    if (client) locker_client_is(client);
    g.locker_pidfd = g.locker_pid > 0 ? spawn::pidfd_of(g.locker_pid) : -1;
    g.locker_started_ms = now;
    g.locker_ended = false;
    locker_after(g.tick_ms);
    return 0;
}

}  // namespace

// Arms the locker's timer, created on first use and then kept. The work is done from the event
// loop a millisecond later and not inside the caller. The login screen has no session to lock.
void locker_gone(tanvo_server* s) {
    if (g_login_mode) return;
    if (!g_locker_timer) g_locker_timer = wl_event_loop_add_timer(s->loop, locker_tick, s);
    locker_after(1);
}

bool screen_locker_installed() { return locker_program() != nullptr; }

bool session_locker_connection(const wl_client* client) {
    // Null is refused first: without a locker `g_locker_client` is null as well, and the
    // comparison alone would say yes.
    return client && client == g_locker_client;
}

// Unlike the shell and the panels it asks for SIGTERM when the compositor dies. It doesn't look at
// `panel_ready`, so `session_start` can start it before the shell.
void spawn_shelld() {
    if (!g_shell_single || !g_session.shelld_cmd[0] || running(g_session.shelld_pid)) return;
    g_session.shelld_pid = spawn_sh(std::string("exec ") + g_session.shelld_cmd, true);
}

void spawn_panels_all(tanvo_server* s) {
    if (g_shell_single) {
        spawn_shell();
        return;
    }
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) spawn_panel_for_output(s, o);
}

// For changes of screens or settings: besides starting missing panels as `spawn_panels_all` does,
// it stops those on screens that no longer want one.
void reconcile_panels(tanvo_server* s) {
    if (g_shell_single) {
        spawn_shell();
        return;
    }
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (output_wants_panel(s, o)) spawn_panel_for_output(s, o);
        else stop_child(&o->panel_pid);
    }
}

void spawn_dock_for_output(tanvo_server*, tanvo_output* o) {
    if (g_shell_single || !g_session.panel_ready || !g_session.dock_present || !g_config.s.dock_enabled ||
        running(o->dock_pid) || o->mirroring || !output_enabled(o))
        return;
    // A nonzero signature is the state the screen had when its dock was given up. While the state
    // is the same nothing is started; once it differs, the failures are forgotten and the dock
    // gets a fresh try.
    if (o->dock_gave_up_sig) {
        if (output_state_sig(o, o->mirroring) == o->dock_gave_up_sig) return;
        o->dock_gave_up_sig = 0;
        o->dock_quick_fails = 0;
    }
    // `supervise_tick` measures the dock's life from here to tell a failure at start from a later
    // exit.
    o->dock_spawn_ms = mono_ms();
    o->dock_restart = false;
    o->dock_pid = spawn_session_program("TANVO_DOCK_OUTPUT=" + spawn::sh_quote(out_name(o)) + " ", "tanvo-dock");
}

void reconcile_docks(tanvo_server* s) {
    if (!g_config.s.dock_enabled) return;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        bool usable = output_enabled(o) && !o->mirroring;
        // Cleared here as well, since the test below only calls `spawn_dock_for_output` when no
        // give-up is recorded.
        if (usable && o->dock_gave_up_sig && o->dock_gave_up_sig != output_state_sig(o, o->mirroring)) {
            o->dock_gave_up_sig = 0;
            o->dock_quick_fails = 0;
        }
        if (usable && !o->dock_gave_up_sig) spawn_dock_for_output(s, o);
        else stop_child(&o->dock_pid);
    }
}

// Offers the program to each screen; `desktop_target` accepts one, so at most a single instance
// starts.
void respawn_desktops_all(tanvo_server* s) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) spawn_desktop_for_output(s, o);
}

namespace {
// SIGTERM to each running one, marked to start again when it has ended (supervise_tick).
void restart_each(tanvo_server* s, pid_t tanvo_output::* pid, bool tanvo_output::* restart) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        // The pid stays set, unlike in `stop_child`, so the new program starts only after the old
        // one has ended. The flag also tells `supervise_tick` not to count that end as a death.
        if (!running(o->*pid)) continue;
        kill(o->*pid, SIGTERM);
        o->*restart = true;
    }
}
}  // namespace

void restart_desktops(tanvo_server* s) {
    restart_each(s, &tanvo_output::desktop_pid, &tanvo_output::desktop_restart);
}

void restart_docks(tanvo_server* s) {
    restart_each(s, &tanvo_output::dock_pid, &tanvo_output::dock_restart);
}

void stop_output_children(tanvo_server* s, tanvo_output* o) {
    stop_child(&o->panel_pid);
    stop_child(&o->dock_pid);
    if (!s->shutting_down && running(o->desktop_pid)) {
        tanvo_output* x;
        // The desktop program serves all screens, so when the screen it is booked on goes away, it
        // is handed to another enabled screen and keeps running.
        wl_list_for_each(x, &s->outputs, link) if (x != o && output_enabled(x) && !running(x->desktop_pid)) {
            x->desktop_pid = std::exchange(o->desktop_pid, -1);
            // A restart already asked for moves along with the pid, or the coming end would be
            // counted as a crash.
            x->desktop_restart = std::exchange(o->desktop_restart, false);
            return;
        }
    }
    stop_child(&o->desktop_pid);
}

// Takes one pass over the supervised programs: collect the exits, open a new window if due, then
// deal with each kind of program. `now` is in milliseconds of the same clock as `mono_ms`, since
// it is compared with spawn times.
void supervise_tick(tanvo_server* s, std::int64_t now) {
    if (s->shutting_down || !g_session.panel_ready) return;
    Session_State& g = g_session;
    collect_children();
    bool new_window = false;
    // Windows follow one another and don't slide. `new_window` is acted on further down, after the
    // shell, panel and dock exits of this tick are dealt with, so their pids are already cleared
    // for a new start.
    if (now - g.window_start > g.window_ms) {
        g.window_start = now;
        g.panel_deaths = g.dock_deaths = g.shell_deaths = g.shelld_deaths = 0;
        new_window = true;
    }
    if (g_shell_single && running(g.shell_pid) && child_exited(g.shell_pid, nullptr)) {
        g.shell_pid = -1;
        // Deaths 1 to 6 in a window lead to a new start. The seventh is logged and leaves the
        // shell ended until the next window, when `spawn_panels_all` tries again.
        if (++g.shell_deaths == 7) wlr_log(WLR_ERROR, "tanvo-comp: the shell keeps exiting \xe2\x80\x94 backing off");
        else if (g.shell_deaths < 7) {
            wlr_log(WLR_INFO, "tanvo-comp: the shell exited \xe2\x80\x94 starting it again");
            spawn_shell();
        }
    }
    if (running(g.shelld_pid) && child_exited(g.shelld_pid, nullptr)) {
        g.shelld_pid = -1;
        if (++g.shelld_deaths == 7)
            wlr_log(WLR_ERROR, "tanvo-comp: tanvo-shelld keeps exiting \xe2\x80\x94 backing off");
        else if (g.shelld_deaths < 7) {
            wlr_log(WLR_INFO, "tanvo-comp: tanvo-shelld exited \xe2\x80\x94 starting it again");
            spawn_shelld();
        }
    }
    if (running(g.dictate_pid) && child_exited(g.dictate_pid, nullptr)) {
        g.dictate_pid = -1;
        // When dictation is off the end was asked for: it is neither counted nor followed by a new
        // start.
        if (g_config.s.dictation && ++g.dictate_deaths <= 6) {
            wlr_log(WLR_INFO, "tanvo-comp: tanvo-dictate exited \xe2\x80\x94 starting it again");
            dictate_sync();
        }
    }
    // One allowance shared by all screens, as each has its own process: with two screens, 12
    // deaths are still answered and the 13th isn't.
    const int limit = 6 * output_count(s);
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (!running(o->panel_pid) || !child_exited(o->panel_pid, nullptr)) continue;
        o->panel_pid = -1;
        if (++g.panel_deaths > limit) wlr_log(WLR_ERROR, "tanvo-comp: panels crash-looping \xe2\x80\x94 backing off");
        else {
            wlr_log(WLR_INFO, "tanvo-comp: panel on %s exited \xe2\x80\x94 respawning", out_name(o));
            spawn_panel_for_output(s, o);
        }
    }
    wl_list_for_each(o, &s->outputs, link) {
        int st = -1;
        if (!running(o->dock_pid) || !child_exited(o->dock_pid, &st)) continue;
        o->dock_pid = -1;
        // An end asked for by `restart_docks`: start again at once, with no count and no look at
        // how long it ran.
        if (std::exchange(o->dock_restart, false)) {
            spawn_dock_for_output(s, o);
            continue;
        }
        std::int64_t life = now - o->dock_spawn_ms;
        // -1 stands for a dock ended by a signal or one whose status is unknown.
        int code = st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        // Counts failures in a row: three lives of 4000 ms reach the limit of 3, while a single
        // one of 5000 ms or more sets the count back to 0.
        o->dock_quick_fails = life < 5000 ? o->dock_quick_fails + 1 : 0;
        if (code == 69 || o->dock_quick_fails >= 3) {
            // Remembers the screen as it is now; `spawn_dock_for_output` and `reconcile_docks`
            // hold off while it stays so. Exit code 69 leads here on the first time.
            o->dock_gave_up_sig = output_state_sig(o, o->mirroring);
            wlr_log(WLR_ERROR, "tanvo-comp: dock on %s %s (exit %d) \xe2\x80\x94 not restarting it until that screen changes",
                    out_name(o), code == 69 ? "found no such screen" : "keeps failing as it starts", code);
        } else if (++g.dock_deaths > limit) {
            wlr_log(WLR_ERROR, "tanvo-comp: docks crash-looping \xe2\x80\x94 backing off");
        } else if (g_config.s.dock_enabled) {
            wlr_log(WLR_INFO, "tanvo-comp: dock on %s exited \xe2\x80\x94 respawning", out_name(o));
            spawn_dock_for_output(s, o);
        }
    }
    if (new_window) {
        // Gives whatever backed off in the last window another chance. The spawn functions skip
        // what still runs, and docks given up for their screen stay that way.
        g.desktop_deaths = 0;
        spawn_panels_all(s);
        wl_list_for_each(o, &s->outputs, link) spawn_dock_for_output(s, o);
        spawn_shelld();
        if (g_config.s.desktop_icons)
            wl_list_for_each(o, &s->outputs, link) spawn_desktop_for_output(s, o);
    }
    wl_list_for_each(o, &s->outputs, link) {
        int st = -1;
        if (!running(o->desktop_pid) || !child_exited(o->desktop_pid, &st)) continue;
        // Has to be cleared before the spawn calls below: `desktop_target` refuses as long as any
        // screen holds a running pid.
        o->desktop_pid = -1;
        if (std::exchange(o->desktop_restart, false)) {
            // All screens are tried, not only `o`, since the screen that should hold the program
            // may have changed while it ran.
            tanvo_output* x;
            wl_list_for_each(x, &s->outputs, link) spawn_desktop_for_output(s, x);
            continue;
        }
        if (st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 69) {
            // Makes `spawn_desktop_for_output` return early from now on, including the tries at
            // each new window.
            g.desktop_unavailable = true;
            wlr_log(WLR_INFO, "tanvo-comp: tanvo-desktop has nothing to show (exit 69) \xe2\x80\x94 not restarting it "
                              "until the configuration is reloaded");
        } else if (++g.desktop_deaths > limit)
            wlr_log(WLR_ERROR, "tanvo-comp: tanvo-desktop crash-looping \xe2\x80\x94 backing off");
        else if (g_config.s.desktop_icons) {
            tanvo_output* x;
            wl_list_for_each(x, &s->outputs, link) spawn_desktop_for_output(s, x);
        }
    }
    // Everything reaped above that no one claimed (stopped children, detached helpers).
    g_exits.clear();
}

namespace {

// Programs that can't read appearance.conf (GTK's, the desktop portal's GTK backend) are
// given the desktop's look from the session's start, not only after a change in Settings.
void gtk_look_export() {
    std::vector<std::string> argv = looktell::gtk_export_argv();
    if (argv.empty() || !prog_in_path("tanvo-settings")) return;
    auto r = spawn::start_detached(
        {.argv = std::move(argv), .out = spawn::Output::Null, .err = spawn::Output::Null, .new_session = true});
    if (!r) wlr_log(WLR_ERROR, "tanvo-comp: the GTK look wasn't exported (%s)", spawn::failure_text(r.error()).c_str());
}

}  // namespace

// The order matters: flags and commands are set before the functions that test them, and autostart
// comes last, after the desktop's own programs.
void session_start(tanvo_server* s) {
    Session_State& g = g_session;
    g.dictate_session = true;
    gtk_look_export();
    if (const char* scale = std::getenv("TANVO_TEST_TIME_SCALE")) {
        int f = std::atoi(scale);
        if (f >= 1 && f <= 1000) {
            // Speeds up supervision for tests: 10 gives a tick of 150 ms and a window of 3000 ms,
            // 1000 gives 1 and 30. Text that isn't a number reads as 0 and is ignored.
            g.tick_ms = std::max(1, 1500 / f);
            g.window_ms = std::max(1, 30000 / f);
        }
    }
    dictate_sync();
    const char* startup = std::getenv("TANVO_STARTUP");
    // Without a startup command no panel, dock, desktop or supervision timer is set up here;
    // dictation and autostart still run.
    if (startup && *startup) {
        std::snprintf(g.panel_cmd, sizeof g.panel_cmd, "%s", startup);
        if (g_shell_single) wlr_log(WLR_INFO, "tanvo-comp: one shell for every screen (%s)", g.panel_cmd);
        if (const char* d = std::getenv("TANVO_SHELLD")) std::snprintf(g.shelld_cmd, sizeof g.shelld_cmd, "%s", d);
        else if (prog_in_path("tanvo-shelld")) std::snprintf(g.shelld_cmd, sizeof g.shelld_cmd, "tanvo-shelld --replace");
        spawn_shelld();
        // Must be set before `spawn_panels_all`: the shell, panel, dock and desktop spawns all
        // refuse until then.
        g.panel_ready = true;
        g.window_start = mono_ms();
        spawn_panels_all(s);
        // Looked up once here, as is the desktop program below; the spawn functions and the
        // restarts rely on these flags.
        g.dock_present = prog_in_path("tanvo-dock");
        tanvo_output* o;
        if (g_config.s.dock_enabled) wl_list_for_each(o, &s->outputs, link) spawn_dock_for_output(s, o);
        g.desktop_present = prog_in_path("tanvo-desktop");
        if (g_config.s.desktop_icons) respawn_desktops_all(s);
        const std::string& md = g_config.s.menu_data;
        if (!md.empty() && md != "none") {
            char line[600];
            // `command -v` makes a missing program end quietly instead of with an error from the
            // shell.
            std::snprintf(line, sizeof line, "command -v %s >/dev/null 2>&1 && exec %s", md.c_str(), md.c_str());
            spawn_detached(line);
        }
        // The welcome program comes on a first login, and after a whole restore was cut short
        // (the backup tool's mark in the state folder), which it then offers to carry on.
        const std::string begun = conf::state_path("restore-begun.json");
        if ((::access((config_dir(false) + "/welcomed").c_str(), F_OK) != 0 ||
             (!begun.empty() && ::access(begun.c_str(), F_OK) == 0)) &&
            prog_in_path("tanvo-welcome"))
            spawn_detached("tanvo-welcome");
        g_supervise_timer = wl_event_loop_add_timer(s->loop, supervise_timer, s);
        // A new Wayland timer is unarmed; this sets off the first tick, and `supervise_timer` arms
        // the following ones.
        wl_event_source_timer_update(g_supervise_timer, g.tick_ms);
    }
    run_autostart(s);
}

// Runs the login command directly from its argument list, without a shell, and asks for SIGTERM to
// it should the compositor die. `login_reap` then ends the compositor when the command does.
void login_start(tanvo_server* s) {
    std::vector<std::string> argv;
    for (char** a = g_login_argv; *a; ++a) argv.emplace_back(*a);
    auto c = spawn::start({.argv = argv, .input = spawn::Input::Inherit, .death_signal = SIGTERM});
    if (!c) {
        std::fprintf(stderr, "tanvo-comp: %s: %s\n", argv[0].c_str(), std::strerror(c.error().code));
        // 1 when not even the fork worked, else 127, the code a shell gives for a command it can't
        // find. `login_reap` leaves it untouched, as there is no pid.
        g_login_status = c.error().step == spawn::Step::Fork ? 1 : 127;
    } else {
        g_login_pid = c->pid;
    }
    // The loop runs first even when the command never started: quitting needs it.
    g_login_timer = wl_event_loop_add_timer(s->loop, login_reap, s);
    wl_event_source_timer_update(g_login_timer, c ? 250 : 1);
}

// Needs the event loop still in place, since it removes sources from it. Services are forgotten,
// not signalled.
void session_shutdown(tanvo_server*) {
    if (running(g_session.shelld_pid)) kill(g_session.shelld_pid, SIGTERM);
    while (!g_services.empty()) service_forget(g_services.back());
    for (wl_event_source** t : {&g_supervise_timer, &g_login_timer, &g_locker_timer}) {
        // Cleared afterwards, so that a late `locker_after` finds no timer and does nothing.
        if (*t) wl_event_source_remove(*t);
        *t = nullptr;
    }
}

// The log-out dialog of the second palette; false when it is not the one to ask.
bool ask_exit_box(tanvo_server* s) {
    if (g_config.s.palette != 1) return false;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->xdg_all, all_link) {
        if (!t->mapped || !tl_app_id(t) || std::strcmp(tl_app_id(t), "tanvo-exit") != 0) continue;
        wlr_log(WLR_INFO, "tanvo-comp: the exit box is open \xe2\x80\x94 to the front");
        // Its workspace is on no screen: bring it to the current one first, so that the focus
        // doesn't go to a window nobody sees.
        if (t->workspace && !t->workspace->output)
            if (tanvo_output* o = current_output(s)) output_set_current(o, t->workspace);
        focus_toplevel(t, true);
        return true;
    }
    if (!prog_in_path("tanvo-exit")) return false;
    std::int64_t now = mono_ms();
    // A box started less than 3 s ago may not have its window yet, so a second press counts as
    // asked and starts no other: after a start at 10000, one at 12500 is absorbed and one at 13000
    // starts again. 0 means none was started.
    if (g_session.exit_spawned_ms && now - g_session.exit_spawned_ms < 3000) return true;
    g_session.exit_spawned_ms = now;
    wlr_log(WLR_INFO, "tanvo-comp: Pellet's exit box asks");
    spawn_app("tanvo-exit");
    return true;
}

// Only asks and never ends the session itself: the exit box comes first, then a shell listening
// over IPC, and failing both there is just a log line.
void ask_log_out(tanvo_server* s) {
    if (ask_exit_box(s)) return;
    // The shell, subscribed to events, asks "Log out?"; without a subscriber nothing ends.
    if (ipc_subscriber_count() > 0) {
        wlr_log(WLR_INFO, "tanvo-comp: the quit shortcut \xe2\x80\x94 the shell asks \"Log out?\"");
        ipc_broadcast(s, 12);
        return;
    }
    wlr_log(WLR_INFO, "tanvo-comp: the quit shortcut \xe2\x80\x94 no shell to ask \"Log out?\", so nothing ends");
}

bool session_desktop_program(tanvo_server* s, pid_t pid) {
    // Pid fields hold -1 while nothing runs, so a caller's -1 would otherwise match a screen
    // without a panel.
    if (pid <= 0) return false;
    if (pid == g_session.shell_pid) return true;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (o->panel_pid == pid) return true;
    return false;
}

// Gives the functions outside this namespace the same view of exits, those already reaped by
// `collect_children` included. The recorded status is used up by asking.
bool session_child_exited(pid_t pid) { return child_exited(pid, nullptr); }

pid_t session_spawn_sh(const std::string& cmd, bool pdeath) { return spawn_sh(cmd, pdeath); }

}  // namespace comp
