// Start-up, the event loop and the orderly teardown of the compositor.
#include "comp/server/server.hpp"

#include "apps/cmdline/cmdline.hpp"
#include "comp/effects/anim_time.hpp"
#include "comp/effects/backdrop.hpp"
#include "comp/effects/bg_effect.hpp"
#include "comp/effects/fx.hpp"
#include "comp/effects/glass.hpp"
#include "comp/effects/standin.hpp"
#include "comp/input/constraint.hpp"
#include "comp/input/ime.hpp"
#include "comp/input/kbd_monitor.hpp"
#include "comp/input/seat_inject.hpp"
#include "comp/input/tablet.hpp"
#include "comp/input/test_input.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/protocols/applet.hpp"
#include "comp/protocols/ext_workspace.hpp"
#include "comp/protocols/taskbar.hpp"
#include "comp/server/client_limits.hpp"
#include "comp/server/config.hpp"
#include "comp/server/flavour.hpp"
#include "comp/server/log.hpp"
#include "comp/server/power.hpp"
#include "comp/server/session.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <sys/wait.h>
#include <xf86drm.h>
#include <strings.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace comp {

// Runs the whole life of the compositor process. server_run reads the arguments, builds one static
// tanvo_server with its display, backend, renderer, scene and protocol globals, opens the socket,
// runs the event loop and then takes everything apart. Signals, quit_with_reason and the end of
// the loop meet in wl_display_terminate, after which the teardown in server_run does the real
// work. Each new client passes through client_created, which either watches it or ends it, and
// global_visible decides which globals a client sees. config_reload applies the settings again to
// a running server, on SIGHUP among others. The g_ variables carry state to callbacks and signal
// handlers that get no server pointer.
wl_display* g_display;
Window_Passes g_window_passes;
wl_protocol_logger* g_request_logger;  // tells window_facts_changed of every client's request
bool g_login_mode;
// Points into argv, whose own null terminator also ends this command.
char** g_login_argv;
pid_t g_login_pid = -1;
int g_login_status;
bool g_login_test;
bool g_lock_capture_test;
bool g_shell_single;
bool g_safe_graphics;
bool g_soft_render;
// Written inside a signal handler and read after the loop has ended, hence volatile; zero means no
// exit signal came.
volatile int g_quit_signal;
// Empty until quit_with_reason or an exit signal fills it; the shutdown log line then has its own
// words for the empty case.
char g_quit_why[160];
tanvo_session_lock* g_active_lock;

// Uses the monotonic clock, so setting the system time moves no timer or fade. Nanoseconds are cut
// down to whole milliseconds: 12 s and 345,678,901 ns give 12345.
std::int64_t mono_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Takes a listener off its signal if it is on one. A listener that was never attached must have
// null links, which the zeroed tanvo_server gives it; clearing the links afterwards makes a second
// call harmless.
void listener_detach(wl_listener* l) {
    if (l->link.prev && l->link.next) wl_list_remove(&l->link);
    l->link.prev = l->link.next = nullptr;
}

void listen(wl_signal* signal, wl_listener* l, wl_notify_func_t fn) {
    l->notify = fn;
    wl_signal_add(signal, l);
}

namespace {
// Holds the globals given to sandbox_hide. global_visible walks it by pointer, so the order of
// entries has no meaning.
const wl_global* g_sandbox_hidden[32];
int g_sandbox_hidden_n;

bool filter_globals(const wl_client* client, const wl_global* global, void* data) {
    return global_visible(static_cast<tanvo_server*>(data), client, global);
}

// A client of another user: the runtime folder's mode let it reach the socket, but only
// the session's own user speaks to the compositor, as on its IPC socket.
bool foreign_client(const wl_client* client, uid_t* uid) {
    pid_t pid = 0;
    gid_t gid = 0;
    *uid = static_cast<uid_t>(-1);
    // The uid was set to -1 first, so a client counts as foreign unless this call fills in the
    // session user's own uid. The cast is needed because libwayland takes a non-const client even
    // for reading.
    wl_client_get_credentials(const_cast<wl_client*>(client), &pid, uid, &gid);
    return *uid != geteuid();
}

// A client cut off is ended once the loop has finished the turn that cut it, before any
// more of its requests is read (ending it inside a signal of its own, its creation or one of
// its requests, would hand the signal's later listeners a freed client).
struct Ending_Client {
    // The idle source and the destroy listener race for the same record: whichever fires first
    // frees it and must disarm the other.
    wl_client* client;
    wl_event_source* idle;
    wl_listener gone;
};

// Runs as the idle callback. The listener comes off before wl_client_destroy, or that call would
// fire ending_gone on the freed record. The idle source is not removed here, because the event
// loop frees it itself after the callback returns.
void ending_end(void* data) {
    auto* r = static_cast<Ending_Client*>(data);
    wl_list_remove(&r->gone.link);
    wl_client* client = r->client;
    delete r;
    wl_client_destroy(client);
}

// The client went away by another path before the idle callback ran. Removing the idle source
// keeps ending_end from destroying a client that no longer exists.
void ending_gone(wl_listener* l, void*) {
    Ending_Client* r = wl_container_of(l, r, gone);
    wl_list_remove(&r->gone.link);
    wl_event_source_remove(r->idle);
    delete r;
}

wl_listener g_client_created;
tanvo_server* g_clients_server;  // the server whose display g_client_created listens to

// A client going away marks its windows first (its destroy signal comes before its objects
// go), and the rest of the desktop hears of their going once they are all gone (its late
// destroy signal).
struct Client_Watch {
    tanvo_server* server;
    wl_listener gone, gone_late;
    // Filled by client_gone and consumed by client_gone_late, so the record has to live through
    // both signals.
    Leaving_Windows windows;
};

// Second and last stage: the client's resources have been destroyed by now, so the gathered
// windows can be reported as gone and the watch freed.
void client_gone_late(wl_listener* l, void*) {
    Client_Watch* w = wl_container_of(l, w, gone_late);
    wl_list_remove(&w->gone_late.link);
    client_windows_gone(w->server, w->windows);
    delete w;
}

// First stage, while the client's objects still exist. It gathers the leaving windows, then moves
// the watch over to the late destroy signal instead of freeing it.
void client_gone(wl_listener* l, void* data) {
    Client_Watch* w = wl_container_of(l, w, gone);
    auto* client = static_cast<wl_client*>(data);
    wl_list_remove(&w->gone.link);
    w->windows = client_windows_leaving(w->server, client);
    w->gone_late.notify = client_gone_late;
    wl_client_add_destroy_late_listener(client, &w->gone_late);
}

// libwayland passes only the client as data, so the server comes from g_clients_server. A client
// of the session's user gets its limits and a Client_Watch; one of another user gets neither and
// is queued for ending.
void client_created(wl_listener*, void* data) {
    tanvo_server* s = g_clients_server;
    auto* client = static_cast<wl_client*>(data);
    uid_t uid;
    if (!foreign_client(client, &uid)) {
        client_limits_watch(client, s);
        auto* w = new Client_Watch{s, {}};
        w->gone.notify = client_gone;
        wl_client_add_destroy_listener(client, &w->gone);
        return;
    }
    wlr_log(WLR_ERROR, "tanvo-comp: Wayland client of another user (uid %d) refused", static_cast<int>(uid));
    client_end_soon(client);  // it sees no globals all the same
}
}  // namespace

// Queues a client to be destroyed from an idle callback. The client may go on to finish the
// current turn, so callers can still use the pointer until they return to the loop.
void client_end_soon(wl_client* client) {
    // The destroy listener doubles as the mark that an ending is already queued. Without this test
    // a second call would queue a second record for the same client.
    if (wl_client_get_destroy_listener(client, ending_gone)) return;
    auto* r = new Ending_Client{client, nullptr, {}};
    r->idle = wl_event_loop_add_idle(wl_display_get_event_loop(wl_client_get_display(client)), ending_end, r);
    // With no idle source there is nothing to run the ending, so the record is dropped and the
    // client stays connected.
    if (!r->idle) {
        delete r;
        return;
    }
    r->gone.notify = ending_gone;
    wl_client_add_destroy_listener(client, &r->gone);
}

namespace {
// A pid attached to a client through its destroy listener, so it needs no table of its own and
// goes when the client goes.
struct Given_Pid {
    pid_t pid;
    wl_listener gone;
};
void given_pid_gone(wl_listener* l, void*) {
    Given_Pid* g = wl_container_of(l, g, gone);
    wl_list_remove(&g->gone.link);
    delete g;
}
}  // namespace

// Records the pid that client_pid shall report for this client in place of the socket's
// credentials.
void client_pid_given(wl_client* client, pid_t pid) {
    auto* g = new Given_Pid{pid, {}};
    g->gone.notify = given_pid_gone;
    wl_client_add_destroy_listener(client, &g->gone);
}

// Looks for a pid given with client_pid_given, using the notify function as the key, and falls
// back to the socket's credentials. The given one has to win: for a socket pair the credentials
// name the process that created the pair, not the program holding the other end.
pid_t client_pid(const wl_client* client) {
    auto* c = const_cast<wl_client*>(client);
    if (wl_listener* l = wl_client_get_destroy_listener(c, given_pid_gone)) {
        Given_Pid* g = wl_container_of(l, g, gone);
        return g->pid;
    }
    pid_t pid = 0;
    wl_client_get_credentials(c, &pid, nullptr, nullptr);
    return pid;
}

// Marks a global as privileged for global_visible. A null global, or one beyond the 32 entries, is
// not recorded.
void sandbox_hide(wl_global* global) {
    if (!global || g_sandbox_hidden_n >= 32) return;
    g_sandbox_hidden[g_sandbox_hidden_n++] = global;
}

// Answers through filter_globals whether a client may see and bind a global. The tests run from
// the narrowest owner to the general rule, and the first that applies decides: user, X11 bridge,
// session locker, login mode, then sandbox. A new rule for a single global belongs before the
// privileged scan.
bool global_visible(tanvo_server* s, const wl_client* client, const wl_global* global) {
    if (uid_t uid; foreign_client(client, &uid)) return false;
    // The X11 bridge's own protocol: only the Xwayland server it started may bind it.
    if (s->xwayland && s->xwayland->shell_v1 && global == s->xwayland->shell_v1->global)
        return s->xwayland->server && client == s->xwayland->server->client;
    // The session lock is the screen locker's alone: only the connection the compositor made for
    // the locker it started sees it, so that no other program can lock, hold or unlock the session.
    if (s->session_lock_mgr && global == s->session_lock_mgr->global) return session_locker_connection(client);
    bool privileged = false;
    for (int i = 0; i < g_sandbox_hidden_n; ++i) privileged |= g_sandbox_hidden[i] == global;
    // On the login screen the privileged globals are closed to all clients, sandboxed or not.
    // Layer shell stays open, and the virtual keyboard opens only under the test harness.
    // Unprivileged globals go on to the test below.
    if (g_login_mode && privileged) {
        if (global == s->layer_shell_global) return true;
        return g_login_test && global == s->vkbd_global;
    }
    // The two window lists are kept apart from the privileged set because login mode does not
    // close them; they are only withheld from clients that came in through a security context.
    const bool listing = global == s->ftl_globals[0] || global == s->ftl_globals[1];
    if ((privileged || listing) && s->security_context &&
        wlr_security_context_manager_v1_lookup_client(s->security_context, const_cast<wl_client*>(client)))
        return false;
    return true;
}

// Ends the loop with a reason for the shutdown log. The text is cut to 159 characters, and
// wl_display_terminate only makes wl_display_run return, so the caller carries on and the teardown
// happens later in server_run.
void quit_with_reason(tanvo_server* s, const char* why) {
    std::snprintf(g_quit_why, sizeof g_quit_why, "%s", why);
    wl_display_terminate(s->display);
}

namespace {

// Only notes the signal and asks the loop to stop; the teardown runs afterwards in ordinary code.
// Once server_run has cleared g_display, a late signal merely records its number.
void handle_exit_signal(int sig) {
    g_quit_signal = sig;
    if (g_display) wl_display_terminate(g_display);
}

// Uses write directly because stdio may hold a lock or a half-changed buffer when a crash signal
// arrives.
void write_str(const char* s) {
    ssize_t r = ::write(2, s, std::strlen(s));
    (void)r;
}

// Reports the signal and a backtrace on standard error without printf or the logger, as the heap
// may be broken at this point.
void handle_crash_signal(int sig) {
    char num[16];
    int n = 0;
    int v = sig;
    char rev[16];
    // Digits come out last first and are turned round below: 42 would be stored as 2, 4 and copied
    // back as 4, 2. The limit of 15 leaves room for the terminator in both 16-byte arrays.
    do {
        rev[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 15);
    for (int i = 0; i < n; ++i) num[i] = rev[n - 1 - i];
    num[n] = 0;
    const char* name = sig == SIGILL    ? "SIGILL"
                       : sig == SIGABRT ? "SIGABRT (a failed check)"
                       : sig == SIGBUS  ? "SIGBUS"
                       : sig == SIGFPE  ? "SIGFPE"
                       : sig == SIGSEGV ? "SIGSEGV"
                                        : "?";
    write_str("tanvo-comp: CRASHED \xe2\x80\x94 signal ");
    write_str(num);
    write_str(", ");
    write_str(name);
    write_str("; where it was:\n");
    void* frames[64];
    int depth = backtrace(frames, 64);
    // Writes straight to the descriptor, where backtrace_symbols would allocate its result with
    // malloc.
    backtrace_symbols_fd(frames, depth, 2);
    write_str("tanvo-comp: (name a frame with addr2line -f -i -e <module> <offset>)\n");
    // With the default action back in place the raised signal ends the process once this handler
    // returns, so the parent still sees death by that signal and a core dump stays possible.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int handle_sighup(int, void* data) {
    config_reload(static_cast<tanvo_server*>(data));
    return 0;
}

// An unset variable matches no value, not even an empty one.
bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

#ifdef TANVO_SCENEFX
// Where this flavour would find no render node to draw on (or WLR_RENDERER asks for pixman),
// the software flavour beside it runs in its place, with the same arguments: the session
// starter and greetd's login configuration name tanvo-comp alone. Returns when it stays.
void software_flavour_where_no_gpu(char** argv) {
    const char* renderer = std::getenv("WLR_RENDERER");
    const Flavour_Choice choice = choose_flavour(drm_devices(), renderer ? renderer : "",
                                                 std::getenv("TANVO_ALLOW_SOFTWARE") != nullptr);
    if (choice.flavour != Flavour::Software) return;
    std::error_code ec;
    // With the error code given, an unreadable link yields an empty path instead of an exception.
    const std::string software = software_flavour_beside(std::filesystem::read_symlink("/proc/self/exe", ec));
    if (software.empty()) {
        wlr_log(WLR_ERROR, "tanvo-comp: %.*s, but tanvo-comp-pixman is not installed beside this program",
                int(choice.why.size()), choice.why.data());
        return;
    }
    wlr_log(WLR_INFO, "tanvo-comp: %.*s \xe2\x80\x94 running the software flavour, %s, in its place",
            int(choice.why.size()), choice.why.data(), software.c_str());
    // execv wants a null-terminated array of pointers. They point into the software string and the
    // original argv, both of which outlive the call; the first entry is the new program's own
    // path.
    std::vector<char*> args{const_cast<char*>(software.c_str())};
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    // Does not return on success. On failure the process goes on as this flavour, after the log
    // line below.
    execv(software.c_str(), args.data());
    wlr_log(WLR_ERROR, "tanvo-comp: could not run %s (%s)", software.c_str(), std::strerror(errno));
}
#endif

// Reads the files into g_config and copies the modifier to the server. It applies little else:
// config_reload and server_run push the values on to workspaces, keyboards and docks.
void config_load(tanvo_server* s) {
    config_load_files(g_config, config_dir(g_login_mode), g_login_mode, std::getenv("TANVO_MOD"));
    s->wm_modifier = g_config.kept.wm_modifier;
    // Set after the files are read, so no configuration can switch these parts on for the login
    // screen.
    if (g_login_mode) {
        g_config.s.overview = false;
        g_config.s.gestures = false;
        g_config.s.desktop_icons = false;
        g_config.s.dock_enabled = false;
    }
    recompute_titlebar_colors();
}

// Publishes the setting to programs started from now on; those already running keep the
// environment they were given. The value is the inverse of animations_allowed.
void export_reduced_motion() {
    setenv("TANVO_REDUCED_MOTION", animations_allowed() ? "0" : "1", 1);
}

// Copies the settings onto the workspaces that exist. On start-up this must follow their creation,
// and it does not rearrange windows, so config_reload calls arrange_workspace afterwards.
void config_apply_workspaces(tanvo_server* s) {
    tanvo_workspace* ws;
    wl_list_for_each(ws, &s->workspaces, link) {
        ws->master_ratio = g_config.s.master_ratio;
        // Indexed by the workspace's own number, which runs from 1 to 9, not from 0.
        const ws_cfg& c = g_config.s.workspaces[ws->num];
        if (c.set) {
            if (c.name[0]) std::snprintf(ws->name, sizeof ws->name, "%s", c.name);
            std::snprintf(ws->pref_output, sizeof ws->pref_output, "%s", c.output);
            // A workspace section may leave out the layout, and then the general default applies.
            ws->layout = c.layout_set ? c.layout : g_config.s.default_layout;
            ws->tile_mode = c.tile_mode;
        } else {
            ws->layout = g_config.s.default_layout;
            ws->tile_mode = 0;
        }
    }
}

// The start-up cover stays black until something is shown or 2 s passed, then fades.
int cover_tick(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    if (!s->cover) return 0;
    const std::int64_t now = mono_ms();
    const Curtain_Step step = curtain_at(s->cover_born_ms, s->cover_fade_start, s->something_to_show, now);
    if (step.begin_fade) {
        wlr_log(WLR_INFO, "tanvo-comp: fading in after %lld ms black (%s)",
                static_cast<long long>(now - s->cover_born_ms),
                s->something_to_show ? "something to show" : "nothing came");
        // Remembered so that later ticks measure the fade from here.
        s->cover_fade_start = now;
    }
    // Returning without setting the timer again ends the ticking. The timer itself stays allocated
    // until the teardown removes it.
    if (step.gone) {
        wlr_scene_node_destroy(&s->cover->node);
        s->cover = nullptr;
        return 0;
    }
    const float c[4] = {0, 0, 0, static_cast<float>(step.alpha)};
    wlr_scene_rect_set_color(s->cover, c);
    // Wayland timers fire once, so each step asks for the next; 16 ms gives about 60 steps a
    // second.
    wl_event_source_timer_update(s->cover_timer, 16);
    return 0;
}

// Runs once, 500 ms after it is armed, to apply the display settings again for outputs that turned
// up after the backend started.
int startup_reprobe(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    wlr_log(WLR_INFO, "tanvo-comp: post-startup re-probe \xe2\x80\x94 %d output(s) connected",
            wl_list_length(&s->outputs));
    displays_autoapply(s);
    return 0;
}

int usage(const char* line) {
    std::fprintf(stderr, "%s\n", line);
    return 2;
}

constexpr cmdline::Option comp_options[] = {{.name = "--login", .ends_options = true}};

}  // namespace

// Loads the files and then pushes the values to each part that keeps its own copy. config_load
// must come before the appliers, and the workspace settings must be in place before the workspaces
// are arranged.
void config_reload(tanvo_server* s) {
    window_facts_changed();
    config_load(s);
    bg_effect_config_changed(s);
    layers_glass_update(s);
    dictate_sync();
    cursor_apply_theme(s);
    apply_input_settings(s);
    tanvo_keyboard* k;
    wl_list_for_each(k, &s->keyboards, link) {
        // Virtual keyboards keep the keymap they have; the repeat rate and delay below go to them
        // as well.
        if (!k->is_virtual) keyboard_apply_layout(k);
        wlr_keyboard_set_repeat_info(k->wlr_keyboard, g_config.kept.keyboard_repeat_rate,
                                     g_config.kept.keyboard_repeat_delay);
    }
    tanvo_output* o;
    if (!g_login_mode) {
        wl_list_for_each(o, &s->outputs, link) {
            // Cleared before reconcile_docks, so that failures under the old settings do not count
            // against the new ones.
            o->dock_gave_up_sig = 0;
            o->dock_quick_fails = 0;
        }
        reconcile_docks(s);
        g_session.desktop_unavailable = false;
        if (g_config.s.desktop_icons) respawn_desktops_all(s);
        reconcile_panels(s);
    }
    config_apply_workspaces(s);
    wallpaper_all(s, false);
    wallpaper_tick(s);
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->xdg_all, all_link) {
        // Impossible values for the remembered title width and button state, so neither can match
        // what dec_layout and dec_set_focused work out under the new settings.
        t->title_w = -1;
        t->buttons_drawn = -1;
        dec_layout(t);
        dec_set_focused(t, t->id == s->active_toplevel);
    }
    tanvo_workspace* ws;
    wl_list_for_each(ws, &s->workspaces, link) arrange_workspace(ws);
    export_reduced_motion();
    ipc_broadcast(s, 1);
    ipc_broadcast(s, 5);
    // Errors do not undo the reload: the rest has been applied already, and the user is told how
    // many lines were ignored.
    if (g_config.errors == 0) {
        wlr_log(WLR_INFO, "tanvo-comp: config reloaded");
    } else {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "Reloaded with %d issue(s) \xe2\x80\x94 check ~/.config/tanvo (bad lines ignored)",
                      g_config.errors);
        wlr_log(WLR_INFO, "tanvo-comp: %s", msg);
        comp_notify("Config", msg);
    }
}

// Shows a desktop notification. Title and body are separate arguments, so they need no shell
// quoting.
void comp_notify(const char* title, const char* body) {
    // Detached, so the loop never waits for it; without notify-send there is only the log.
    (void)spawn::start_detached({.argv = {"notify-send", "-a", "Tanvo", title, body}, .new_session = true});
}

// Returns the process's exit status: 2 for wrong usage, 1 when start-up fails, and after a normal
// run the login command's status in login mode or 0 otherwise.
int server_run(int argc, char** argv) {
    // Both flavours answer under their own names, before anything starts.
    const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    // Taken from the last part of argv[0], so /usr/bin/tanvo-comp becomes tanvo-comp; with no
    // arguments at all a fixed name is used.
    const char* name = slash ? slash + 1 : argc > 0 ? argv[0] : "tanvo-comp";
    const std::string help = std::string("usage: ") + name + " [--login -- COMMAND [ARG\xe2\x80\xa6]]\n\n" +
                             "The desktop's Wayland compositor. It starts the session; with --login it runs the login\n"
                             "screen COMMAND (as greetd starts it) and ends when that ends.\n\n" +
                             "Options:\n  --login -- COMMAND [ARG\xe2\x80\xa6]  the login mode, running COMMAND\n";
    if (auto end =
            cmdline::answer(argc, argv, {.name = name, .usage = help, .options = comp_options}))
        return *end;
    log_init();
    if (argc > 1) {
        if (std::strcmp(argv[1], "--login") != 0) return usage("usage: tanvo-comp [--login -- COMMAND [ARG\xe2\x80\xa6]]");
        int first = 2;
        // The separator is optional. For --login -- greeter -x the index moves from 2 to 3 and the
        // command is greeter -x; without the separator it stays at 2.
        if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
        if (first >= argc) return usage("usage: tanvo-comp --login -- COMMAND [ARG\xe2\x80\xa6]");
        g_login_mode = true;
        g_login_argv = argv + first;
        pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died between the first getppid and prctl, and then the death signal
        // would never come. A changed parent pid reveals that, and the process leaves at once.
        if (getppid() != parent) return 1;
        if (env_is("TQ_HARNESS", "1")) {
            g_login_test = true;
            wlr_log(WLR_ERROR,
                    "tanvo-comp: LOGIN MODE UNDER THE TEST HARNESS \xe2\x80\x94 virtual keyboard, seat input and "
                    "capture allowed");
        }
    }
#ifdef TANVO_SCENEFX
    // Runs before the display, the signal handlers and the backend exist, because a successful
    // exec replaces the whole process. The software flavour then reads the same arguments from the
    // start.
    software_flavour_where_no_gpu(argv);
#endif
    descriptor_limit_raise();
    // Both variables are required; the harness alone does not open captures of a locked screen.
    if (env_is("TQ_HARNESS", "1") && env_is("TQ_HARNESS_LOCK_CAPTURE", "1")) {
        g_lock_capture_test = true;
        wlr_log(WLR_ERROR, "tanvo-comp: UNDER THE TEST HARNESS \xe2\x80\x94 output captures allowed while locked");
    }
    if (const char* sh = std::getenv("TANVO_SHELL"))
        g_shell_single = std::strcmp(sh, "1") == 0 || strcasecmp(sh, "true") == 0 || strcasecmp(sh, "yes") == 0;

    static tanvo_server server;  // one per process; outlives the loop
    tanvo_server* s = &server;
    // The zeroes matter later: null listener links are what lets listener_detach pass over
    // listeners that were never attached, and null sources are skipped in the teardown.
    std::memset(s, 0, sizeof *s);
    // A zeroed wl_list is not an empty one. Each head must point to itself before it is walked or
    // inserted into.
    wl_list_init(&s->toplevels);
    wl_list_init(&s->xdg_all);
    wl_list_init(&s->layer_surfaces);
    wl_list_init(&s->keyboards);
    wl_list_init(&s->input_devs);
    wl_list_init(&s->outputs);
    wl_list_init(&s->workspaces);
    s->display = wl_display_create();
    g_display = s->display;
    s->loop = wl_display_get_event_loop(s->display);
    log_watch(s->loop);
    // Every client's request may change a window (its title, its size, its state...); a
    // popup's grab is checked against the input events sent.
    g_request_logger = wl_display_add_protocol_logger(
        s->display,
        [](void* server, wl_protocol_logger_type type, const wl_protocol_logger_message* m) {
            // The logger sees messages in both directions. Only requests can change a window or
            // count against a client's limits, while popup_grab_watch gets the events too.
            if (type == WL_PROTOCOL_LOGGER_REQUEST) {
                window_facts_changed();
                client_limits_request(m);
            }
            popup_grab_watch(static_cast<tanvo_server*>(server), type, m);
        },
        s);
    // Lets a connection's buffer grow to 1,048,576 bytes before a slow client is cut off. As a
    // default it reaches only clients created later, so it is set before the socket opens.
    wl_display_set_default_max_buffer_size(s->display, 1 << 20);

    // The first backtrace call in glibc may load a library and allocate memory. Doing it now keeps
    // that out of handle_crash_signal.
    void* one[1];
    backtrace(one, 1);
    struct sigaction sa{};
    sa.sa_handler = handle_exit_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a pipe or socket whose other end has closed then fails with EPIPE instead of
    // killing the compositor.
    std::signal(SIGPIPE, SIG_IGN);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE}) {
        struct sigaction ca{};
        ca.sa_handler = handle_crash_signal;
        sigemptyset(&ca.sa_mask);
        sigaction(sig, &ca, nullptr);
    }

    {
        std::string cmdline = files::read_small_file("/proc/cmdline", config_file_max);
        if (cmdline.size() > 4095) cmdline.resize(4095);
        if (cmdline.find("tanvo.safe=1") != std::string::npos) {
            g_safe_graphics = g_soft_render = true;
            // Set before the renderer is made, since wlroots and Mesa read these variables while
            // creating it.
            setenv("WLR_RENDERER_ALLOW_SOFTWARE", "1", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            wlr_log(WLR_INFO, "tanvo-comp: SAFE GRAPHICS mode (tanvo.safe=1) \xe2\x80\x94 software rendering, effects off");
        }
    }

    s->backend = wlr_backend_autocreate(s->loop, &s->session);
    if (!s->backend) {
        wlr_log(WLR_ERROR, "tanvo-comp: backend failed");
        return 1;
    }
    s->headless = wlr_headless_backend_create(s->loop);
    // Virtual outputs need the headless backend to sit inside a multi-backend. Once added it
    // belongs to that one and is destroyed with it, which is why the teardown destroys only
    // s->backend.
    if (s->headless && wlr_backend_is_multi(s->backend)) {
        wlr_multi_backend_add(s->backend, s->headless);
    } else {
        if (s->headless) wlr_backend_destroy(s->headless);
        s->headless = nullptr;
        wlr_log(WLR_INFO, "tanvo-comp: no multi-backend \xe2\x80\x94 virtual outputs unavailable");
    }
    if (std::getenv("TANVO_ALLOW_SOFTWARE")) {
        setenv("WLR_RENDERER_ALLOW_SOFTWARE", "1", 1);
        wlr_log(WLR_INFO, "tanvo-comp: TANVO_ALLOW_SOFTWARE set \xe2\x80\x94 permitting software GL (llvmpipe); "
                          "per-pixel effects auto-disabled");
    }
    s->renderer = fx_renderer_make(s->backend);
    if (!s->renderer) {
        wlr_log(WLR_ERROR, "tanvo-comp: %s",
                no_renderer_message(drm_devices(), std::getenv("TANVO_ALLOW_SOFTWARE") != nullptr).c_str());
        return 1;
    }
    int drm_fd = wlr_renderer_get_drm_fd(s->renderer);
    // A renderer with no DRM descriptor, such as pixman, draws in software, so the costly effects
    // are turned off. The same descriptor decides on explicit sync further down.
    if (drm_fd < 0) {
        g_soft_render = true;
        wlr_log(WLR_INFO, "tanvo-comp: software renderer detected \xe2\x80\x94 shadows/blur/animations disabled "
                          "(force_effects = true overrides)");
    } else if (char* node = drmGetRenderDeviceNameFromFd(drm_fd)) {
        setenv("ZVO_RENDER_NODE", node, 1);
        if (const std::string rt = xdg::runtime_dir(); !rt.empty()) {
            std::string text = std::string(node) + "\n";
            save_file(rt + "/tanvo-render-node", text);
        }
        wlr_log(WLR_INFO, "tanvo-comp: rendering on %s", node);
        // libdrm returns an allocated string that the caller must free.
        std::free(node);
    }
    wlr_renderer_init_wl_display(s->renderer, s->display);
    s->allocator = wlr_allocator_autocreate(s->backend, s->renderer);
    if (!s->allocator) {
        wlr_log(WLR_ERROR, "tanvo-comp: backend failed");
        return 1;
    }
    s->compositor = wlr_compositor_create(s->display, 5, s->renderer);
    wlr_subcompositor_create(s->display);
    wlr_data_device_manager_create(s->display);

    wlr_primary_selection_v1_device_manager_create(s->display);
    s->xdg_activation = wlr_xdg_activation_v1_create(s->display);
    listen(&s->xdg_activation->events.request_activate, &s->xdg_activation_activate, server_xdg_activation_activate);
    listen(&s->xdg_activation->events.new_token, &s->xdg_activation_new_token, server_xdg_activation_new_token);
    wlr_viewporter_create(s->display);
    wlr_fractional_scale_manager_v1_create(s->display, 1);
    wlr_alpha_modifier_v1_create(s->display);
    wlr_single_pixel_buffer_manager_v1_create(s->display);
    bg_effect_init(s);
    glass_init(wl_display_get_event_loop(s->display));
    ext_workspace_init(s);
    applet_init(s);
    s->security_context = wlr_security_context_manager_v1_create(s->display);
    wlr_ext_foreign_toplevel_list_v1* ftl_list = wlr_ext_foreign_toplevel_list_v1_create(s->display, 1);
    wlr_foreign_toplevel_manager_v1* ftl_mgr = wlr_foreign_toplevel_manager_v1_create(s->display);
    // Kept so that global_visible can recognise the two window lists by pointer.
    s->ftl_globals[0] = ftl_list->global;
    s->ftl_globals[1] = ftl_mgr->global;
    taskbar_init(s, ftl_mgr, ftl_list);
    // libwayland asks the filter when it advertises a global and again when a client binds it. The
    // socket is not open yet, so globals created further down are covered as well.
    wl_display_set_global_filter(s->display, filter_globals, s);
    s->cursor_shape_mgr = wlr_cursor_shape_manager_v1_create(s->display, 2);
    listen(&s->cursor_shape_mgr->events.request_set_shape, &s->request_set_cursor_shape,
           seat_request_set_cursor_shape);
    s->inhibit_mgr = wlr_keyboard_shortcuts_inhibit_v1_create(s->display);
    listen(&s->inhibit_mgr->events.new_inhibitor, &s->new_keyboard_shortcuts_inhibitor,
           server_new_shortcuts_inhibitor);
    // Both protocol versions share one registry, so a window exported through one can be imported
    // through the other.
    if (auto* reg = wlr_xdg_foreign_registry_create(s->display)) {
        wlr_xdg_foreign_v1_create(s->display, reg);
        wlr_xdg_foreign_v2_create(s->display, reg);
    }
    s->tearing_mgr = wlr_tearing_control_manager_v1_create(s->display, 1);
    wlr_content_type_manager_v1_create(s->display, 1);
    s->virtual_kbd_mgr = wlr_virtual_keyboard_manager_v1_create(s->display);
    listen(&s->virtual_kbd_mgr->events.new_virtual_keyboard, &s->new_virtual_kbd, server_new_virtual_keyboard);
    s->vkbd_global = s->virtual_kbd_mgr->global;
    sandbox_hide(s->virtual_kbd_mgr->global);
    s->virtual_ptr_mgr = wlr_virtual_pointer_manager_v1_create(s->display);
    sandbox_hide(s->virtual_ptr_mgr->global);
    listen(&s->virtual_ptr_mgr->events.new_virtual_pointer, &s->new_virtual_ptr, server_new_virtual_pointer);

    // Offered only when the renderer has a DRM descriptor, the driver reports timeline support and
    // the variable is not 0. drmGetCap returns 0 on success, and the capability itself arrives in
    // cap.
    if (drm_fd >= 0 && !env_is("TANVO_EXPLICIT_SYNC", "0")) {
        std::uint64_t cap = 0;
        if (drmGetCap(drm_fd, DRM_CAP_SYNCOBJ_TIMELINE, &cap) == 0 && cap != 0 &&
            wlr_linux_drm_syncobj_manager_v1_create(s->display, 1, drm_fd))
            wlr_log(WLR_INFO, "explicit sync (drm-syncobj) advertised (on by default; TANVO_EXPLICIT_SYNC=0 to disable)");
    }

    s->output_layout = wlr_output_layout_create(s->display);
    s->scene = wlr_scene_create();
    s->staging = wlr_scene_create();
    // The X windows' stacking follows the scene's order once a turn (x_stack_soon), not at
    // every change of the scene over them.
    s->scene->restack_xwayland_surfaces = s->staging->restack_xwayland_surfaces = false;
    s->scene_layout = wlr_scene_attach_output_layout(s->scene, s->output_layout);
    backdrop_init(s, fx_scene_setup(s->scene));
    wlr_scene_tree* root = &s->scene->tree;
    // New scene nodes go on top of their siblings, so the order of creation from here on is the
    // stacking order. Windows lie between layers[1] and layers[2], fullscreen windows above
    // layers[2] but under layers[3], and the lock tree above all of these. Moving a line changes
    // what covers what.
    s->layers[0] = wlr_scene_tree_create(root);
    const float bg[4] = {0.06f, 0.07f, 0.10f, 1};
    s->bg_fill = wlr_scene_rect_create(s->layers[0], 16384, 16384, bg);
    s->opt_blur_tree = wlr_scene_tree_create(root);
    s->layers[1] = wlr_scene_tree_create(root);
    s->toplevel_tree = wlr_scene_tree_create(root);
    // Scene colours are premultiplied: each channel is multiplied by the alpha of 0.35, so the red
    // of 0.30 is stored as 0.105.
    const float hint[4] = {0.30f * 0.35f, 0.55f * 0.35f, 0.95f * 0.35f, 0.35f};
    s->drag_hint = wlr_scene_rect_create(root, 1, 1, hint);
    wlr_scene_node_set_enabled(&s->drag_hint->node, false);
    s->layers[2] = wlr_scene_tree_create(root);
    s->fx_tree = wlr_scene_tree_create(root);
    s->fullscreen_tree = wlr_scene_tree_create(root);
    s->layers[3] = wlr_scene_tree_create(root);
    s->layer_popups = wlr_scene_tree_create(root);
    const float snap[4] = {0.30f * 0.18f, 0.55f * 0.18f, 0.95f * 0.18f, 0.18f};
    s->snap_preview = wlr_scene_rect_create(root, 1, 1, snap);
    wlr_scene_node_set_enabled(&s->snap_preview->node, false);
    s->unmanaged = wlr_scene_tree_create(root);
    s->lock_tree = wlr_scene_tree_create(root);
    wlr_scene_node_set_enabled(&s->lock_tree->node, false);
    s->drag_icon_tree = wlr_scene_tree_create(root);
    // Created last so that it lies over everything, the lock tree included. The test harness
    // starts without it unless it asks for the fade.
    if (!env_is("TQ_HARNESS", "1") || env_is("TQ_HARNESS_FADE", "1")) {
        const float black[4] = {0, 0, 0, 1};
        s->cover = wlr_scene_rect_create(root, 65535, 65535, black);
        s->cover_born_ms = mono_ms();
        s->cover_timer = wl_event_loop_add_timer(s->loop, cover_tick, s);
        wl_event_source_timer_update(s->cover_timer, 16);
    }
    anim_init(s);
    wallpaper_init(s);

    s->wm_modifier = mod_logo;
    // The workspaces do not exist yet, so their settings wait for config_apply_workspaces below.
    config_load(s);
    export_reduced_motion();
    if (g_config.s.presentation_time) {
        wlr_presentation_create(s->display, s->backend, 2);
        wlr_log(WLR_INFO, "presentation-time advertised (presentation_time=true)");
    }
    if (g_config.s.accent_set) {
        const float* a = g_config.s.accent;
        // The accent is premultiplied like the other colours: a channel of 0.5 becomes 0.09 at the
        // alpha of 0.18.
        const float c[4] = {a[0] * 0.18f, a[1] * 0.18f, a[2] * 0.18f, 0.18f};
        wlr_scene_rect_set_color(s->snap_preview, c);
    }

    for (int n = 1; n <= 9; ++n) {
        auto* ws = static_cast<tanvo_workspace*>(std::calloc(1, sizeof(tanvo_workspace)));
        ws->num = n;
        ws->server = s;
        std::snprintf(ws->name, sizeof ws->name, "%d", n);
        ws->layout = g_config.s.default_layout;
        ws->master_ratio = g_config.s.master_ratio;
        ws->tree = wlr_scene_tree_create(s->toplevel_tree);
        wlr_scene_node_set_enabled(&ws->tree->node, false);
        wl_list_init(&ws->toplevels);
        // Inserting after the last element appends, so the list runs from 1 to 9. The nodes come
        // from calloc and are released with free in the teardown.
        wl_list_insert(s->workspaces.prev, &ws->link);
    }
    config_apply_workspaces(s);

    // The loop delivers this signal as an ordinary event, so the reload may allocate and touch the
    // server, which a real signal handler could not.
    s->sighup_source = wl_event_loop_add_signal(s->loop, SIGHUP, handle_sighup, s);
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // Attached before wlr_backend_start, which announces the outputs already connected; a later
    // listener would miss them.
    listen(&s->backend->events.new_output, &s->new_output, server_new_output);
    s->xdg_shell = wlr_xdg_shell_create(s->display, 6);
    listen(&s->xdg_shell->events.new_toplevel, &s->new_xdg_toplevel, server_new_xdg_toplevel);
    listen(&s->xdg_shell->events.new_popup, &s->new_xdg_popup, server_new_xdg_popup);
    s->tag_mgr = wlr_xdg_toplevel_tag_manager_v1_create(s->display, 1);
    listen(&s->tag_mgr->events.set_tag, &s->toplevel_tag, toplevel_handle_tag);

    s->decoration_mgr = wlr_xdg_decoration_manager_v1_create(s->display);
    listen(&s->decoration_mgr->events.new_toplevel_decoration, &s->new_decoration, server_new_decoration);
    s->layer_shell = wlr_layer_shell_v1_create(s->display, 5);
    s->layer_shell_global = s->layer_shell->global;
    sandbox_hide(s->layer_shell->global);
    listen(&s->layer_shell->events.new_surface, &s->new_layer_surface, server_new_layer_surface);

    cursor_init(s);
    tablets_init(s);
    s->seat = wlr_seat_create(s->display, "seat0");
    wlr_seat_set_capabilities(s->seat, WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
    seat_listen_requests(s);
    ime_init(s);
    xwayland_init(s);
    // Devices are announced during the backend's start too, so the cursor and the seat they join
    // have to exist first.
    listen(&s->backend->events.new_input, &s->new_input, server_new_input);

    // Screen capture and clipboard control reach beyond a client's own windows, so these globals
    // are withheld from sandboxed clients and from the login screen.
    sandbox_hide(wlr_screencopy_manager_v1_create(s->display)->global);
    sandbox_hide(wlr_export_dmabuf_manager_v1_create(s->display)->global);
    sandbox_hide(wlr_data_control_manager_v1_create(s->display)->global);
    sandbox_hide(wlr_ext_data_control_manager_v1_create(s->display, 1)->global);
    s->gamma_mgr = wlr_gamma_control_manager_v1_create(s->display);
    // A headless output takes no table of its own: its captures show one (gamma_apply_soft).
    s->gamma_mgr->fallback_gamma_size = 256;
    sandbox_hide(s->gamma_mgr->global);
    listen(&s->gamma_mgr->events.set_gamma, &s->gamma_set, server_gamma_set);
    wlr_xdg_output_manager_v1_create(s->display, s->output_layout);
    s->idle_notifier = wlr_idle_notifier_v1_create(s->display);
    sandbox_hide(s->idle_notifier->global);
    power_init(s);
    s->session_lock_mgr = wlr_session_lock_manager_v1_create(s->display);
    sandbox_hide(s->session_lock_mgr->global);
    listen(&s->session_lock_mgr->events.new_lock, &s->new_session_lock, server_new_session_lock);
    listen(&s->output_layout->events.change, &s->lock_layout_change, lock_handle_layout_change);
    listen(&s->output_layout->events.change, &s->layout_follow, output_follow_layout);
    s->relative_pointer_mgr = wlr_relative_pointer_manager_v1_create(s->display);
    s->pointer_constraints = wlr_pointer_constraints_v1_create(s->display);
    listen(&s->pointer_constraints->events.new_constraint, &s->new_constraint, server_new_constraint);

    // Set before the listener is added, as client_created reads it. Both steps come before the
    // socket opens, so no client slips in unwatched.
    g_clients_server = s;
    g_client_created.notify = client_created;
    wl_display_add_client_created_listener(s->display, &g_client_created);
    const char* socket = wayland_socket_open(s->display);
    if (!socket) {
        wlr_log(WLR_ERROR, "tanvo-comp: no socket");
        return 1;
    }
    // Set before the start because server_new_output runs inside wlr_backend_start for outputs
    // already present. Only when that call has returned is the first set known and can be ordered.
    s->outputs_starting = true;
    if (!wlr_backend_start(s->backend)) {
        wlr_log(WLR_ERROR, "tanvo-comp: backend start failed");
        return 1;
    }
    order_startup_outputs(s);
    displays_autoapply(s);
    s->reprobe_timer = wl_event_loop_add_timer(s->loop, startup_reprobe, s);
    wl_event_source_timer_update(s->reprobe_timer, 500);
    write_outputs_file(s);
    write_inputs_file(s);

    // Set only now: wlr_backend_autocreate reads this variable to decide whether to nest inside
    // another compositor. It replaces any inherited value, while the three below keep a value that
    // is already there.
    setenv("WAYLAND_DISPLAY", socket, 1);
    setenv("XDG_CURRENT_DESKTOP", "Tanvo:GNOME", 0);
    setenv("GNOME_DESKTOP_SESSION_ID", "this-is-deprecated", 0);
    setenv("XDG_SESSION_TYPE", "wayland", 0);
    ipc_init(s);
    kbd_monitor_start(s);
    // Passes the variables to D-Bus and systemd, so that services they start can find this
    // display. It has to follow the setenv calls, and a system without the tool skips it.
    if (!g_login_mode)
        spawn_detached("command -v dbus-update-activation-environment >/dev/null && "
                       "dbus-update-activation-environment --systemd WAYLAND_DISPLAY XDG_CURRENT_DESKTOP "
                       "XDG_SESSION_TYPE");
    wlr_log(WLR_INFO,
            "tanvo-comp M4c running \xe2\x80\x94 WAYLAND_DISPLAY=%s (Super+arrows focus, +Shift move, +Ctrl resize; "
            "Super+Space float, Super+T tile; Super+1..9 ws, +Shift move-to-ws; Super+Enter %s, Super+q close, "
            "Super+f/m fullscreen/max; Super+drag move, Super+right-drag resize; Super+Shift+Esc quit)",
            socket, terminal_found().c_str());

    if (g_login_mode) login_start(s);
    else session_start(s);

    // Blocks here until wl_display_terminate is called; everything below is teardown.
    wl_display_run(s->display);

    // A signal's reason replaces one left by quit_with_reason.
    if (g_quit_signal == SIGTERM) std::snprintf(g_quit_why, sizeof g_quit_why, "SIGTERM (a shutdown, a restart, or kill)");
    else if (g_quit_signal == SIGINT) std::snprintf(g_quit_why, sizeof g_quit_why, "SIGINT");
    wlr_log(WLR_INFO, "tanvo-comp: clean shutdown \xe2\x80\x94 tearing down: %s",
            g_quit_why[0] ? g_quit_why : "the event loop ended (no reason given)");
    // Raised before the first teardown step, so the code those steps run can tell a shutdown from
    // normal work.
    s->shutting_down = true;
    session_shutdown(s);
    ipc_shutdown(s);
    taskbar_finish();
    kbd_monitor_finish();
    xwayland_finish(s);
    test_input_finish();
    tablets_finish();
    // The clients go while the scene, the seat and the listeners still exist, because destroying
    // their surfaces runs handlers that use them.
    wl_display_destroy_clients(s->display);
    // wlroots asserts, when it destroys many of its objects, that no listener is left on their
    // signals, so these come off before the objects go. A listener added to the server with listen
    // needs an entry here or a detach of its own.
    for (wl_listener* l : {&s->xdg_activation_activate,
                           &s->xdg_activation_new_token,
                           &s->new_keyboard_shortcuts_inhibitor,
                           &s->new_virtual_kbd,
                           &s->new_virtual_ptr,
                           &s->new_output,
                           &s->new_xdg_toplevel,
                           &s->new_xdg_popup,
                           &s->new_decoration,
                           &s->new_layer_surface,
                           &s->new_input,
                           &s->new_session_lock,
                           &s->lock_layout_change,
                           &s->layout_follow,
                           &s->gamma_set,
                           &s->toplevel_tag,
                           &s->request_set_cursor,
                           &s->request_set_cursor_shape,
                           &s->request_set_selection,
                           &s->request_set_primary_selection,
                           &s->request_start_drag,
                           &s->start_drag,
                           &s->drag_destroy,
                           &s->cursor_motion,
                           &s->cursor_motion_absolute,
                           &s->cursor_button,
                           &s->cursor_axis,
                           &s->cursor_frame,
                           &s->touch_down,
                           &s->touch_up,
                           &s->touch_motion,
                           &s->touch_frame,
                           &s->swipe_begin,
                           &s->swipe_update,
                           &s->swipe_end,
                           &s->pinch_begin,
                           &s->pinch_update,
                           &s->pinch_end,
                           &s->hold_begin,
                           &s->hold_end})
        listener_detach(l);
    // The loop frees an idle source after running it, so these pointers must be non-null only
    // while the source is still pending.
    if (s->layout_follow_idle) wl_event_source_remove(s->layout_follow_idle);
    if (s->drag_end_idle) wl_event_source_remove(s->drag_end_idle);
    if (s->drag_cursor_timer) wl_event_source_remove(s->drag_cursor_timer);
    if (s->mod_hold_timer) wl_event_source_remove(s->mod_hold_timer);
    if (s->cover_timer) wl_event_source_remove(s->cover_timer);
    anim_finish(s);
    repaint_finish();
    wallpaper_finish(s);
    backdrop_shutdown();
    ime_finish();
    power_finish(s);
    listener_detach(&s->new_constraint);
    seat_inject_finish();
    if (s->reprobe_timer) wl_event_source_remove(s->reprobe_timer);
    if (s->sighup_source) wl_event_source_remove(s->sighup_source);
    // The scenes hold buffers and textures, so they go before the allocator and the renderer. The
    // workspaces' trees hang in this scene and are destroyed with it.
    wlr_scene_node_destroy(&s->scene->tree.node);
    wlr_scene_node_destroy(&s->staging->tree.node);
    cursor_locate_finish();
    standins_finish();
    wlr_xcursor_manager_destroy(s->xcursor_mgr);
    wlr_cursor_destroy(s->cursor);
    // Taken down in the reverse order of their making: the allocator was built from the renderer
    // and the backend, and the renderer from the backend.
    wlr_allocator_destroy(s->allocator);
    wlr_renderer_destroy(s->renderer);
    wlr_backend_destroy(s->backend);
    tanvo_workspace *ws, *tmp;
    // The safe form reads the next element in advance, as the current one is freed in the body.
    wl_list_for_each_safe(ws, tmp, &s->workspaces, link) {
        wl_list_remove(&ws->link);
        std::free(ws);
    }
    if (g_request_logger) wl_protocol_logger_destroy(g_request_logger);
    g_request_logger = nullptr;
    wayland_socket_close();
    log_finish();
    // Goes last because it destroys the event loop and the remaining globals, which the steps
    // above still needed.
    wl_display_destroy(s->display);
    g_display = nullptr;
    return g_login_mode ? g_login_status : 0;
}

}  // namespace comp
