// The program: its application record, start-up, the window, the subscriptions, and the
// tabs with their shells, watch jobs and the notice of a long command that finished.
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <format>

#include "apps/veska_console/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/exit_status.hpp"
#include "veska/widgets/terminal.hpp"

namespace veska_console {

namespace {

// Runs shells in tabs: init builds the State, start opens the first tab and sets off a one-second
// Tick, and tick then drops tabs whose child exited, renews labels and looks for long commands
// that ended. Each tab owns its terminal and shares a Pty_Watch with a background job, which polls
// the descriptor and posts messages but does not read from it. A tab's id doubles as the key of
// that job, so tab_close can cancel it. The command line must be stored before the app runs,
// because init takes no parameters.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string>& program_args() {
    static std::vector<std::string> args;
    return args;
}

// The event's contents are dropped, so update learns that the file changed but not how.
Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return msg::Appearance_Changed{};
}
Msg conf_changed(const veska::Ev<veska::File_Change>&) {
    return msg::Conf_Changed{};
}
Msg notified(const veska::Ev<veska::Job_Done>&) {
    return msg::Notified{};
}

// Holds its own strings, so the job that shows it needs nothing from the Tab, which may be closed
// in the meantime.
struct Notice {
    std::string title, body;
};

// Takes the Notice out of the job and does nothing if there is none. The result of the run is
// dropped, so a desktop without notify-send just shows no notice.
void notify_work(veska::Job& job) {
    auto n = veska::job_take<Notice>(job);
    if (!n) return;
    spawn::Options o;
    o.argv = {"notify-send", "--app-name=Terminal", "--icon=utilities-terminal", n->title, n->body};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    (void)spawn::run(o);
}

// After "-e", a program's arguments; the shell otherwise.
bool dash_e(const std::vector<std::string>& args) {
    // args[0] is the program itself, so three entries mean at least one word after "-e"; a bare
    // "-e" gives the shell.
    return args.size() >= 3 && args[1] == "-e";
}

}  // namespace

std::vector<std::string> first_command(const std::vector<std::string>& args) {
    // For example {"tanvo-console", "-e", "top", "-d", "1"} becomes {"top", "-d", "1"}.
    if (dash_e(args)) return {args.begin() + 2, args.end()};
    return {default_shell()};
}

// Tries SHELL, then the user's passwd entry, then bash. An empty value counts as a missing one at
// both steps, so the result is not empty.
std::string default_shell() {
    const char* sh = std::getenv("SHELL");
    if (sh && *sh) return sh;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell) return pw->pw_shell;
    return "/bin/bash";
}

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.theme_key = s.theme.name;
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CONFIG_HOME is treated like an unset one and falls back to .config under HOME.
    s.conf_path = xdg && *xdg ? std::format("{}/tanvo/terminal.conf", xdg)
                              : std::format("{}/.config/tanvo/terminal.conf", home ? home : "");
    s.conf = termcore::conf_load(s.conf_path);
    // Needs both the theme and the loaded settings, so it has to come after them.
    s.colors = termcore::scheme_colors(s.conf.color_scheme, desktop_look(s.theme));
    s.zoom = s.conf.font_size;
    s.focus_term = true;
    s.argv = program_args();
    return s;
}

// If the first tab can't be opened there is nothing to show, so the program ends with status 1
// instead of running with an empty window.
Cmd start(State& s) {
    std::vector<std::string> argv = first_command(s.argv);
    Cmd job;
    if (!tab_open(s, argv, "", job)) {
        std::fprintf(stderr, "tanvo-console: %s couldn't be started\n", argv.empty() ? "" : argv[0].c_str());
        std::exit(1);
    }
    // The first Tick is sent from here and later ones by tick itself; without this one, labels
    // would not be renewed and exited shells not noticed by tick.
    return veska::batch(std::move(job), veska::delay<Msg>(1000, Msg{msg::Tick{}}));
}

// The title follows the tab in front and falls back to "Terminal" while that tab's program has set
// none. The surface is marked transparent at full opacity too; just the blur behind it depends on
// the setting.
void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    Tab* t = current_tab(s);
    veska::Surface_Desc d{
        .tag = 1, .title = t && !t->term->title.empty() ? t->term->title : std::string("Terminal"), .size = {860, 540}};
    d.transparent = true;
    d.backdrop = s.conf.opacity < 1 ? platform::Backdrop::Blur : platform::Backdrop::None;
    veska::set_on_close(d, Msg{msg::Close_Asked{}});
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    out.push_back(veska::watch_path<Msg>(s.conf_path, veska::handler_fn(conf_changed), 2));
}

Tab* current_tab(State& s) {
    if (s.current < 0 || s.current >= static_cast<int>(s.tabs.size())) return nullptr;
    return s.tabs[static_cast<std::size_t>(s.current)].get();
}

// Null for an unknown id. Callers must expect that, since a message carrying an id can still be
// queued when its tab is closed.
Tab* tab_by_id(State& s, std::int64_t id) {
    for (auto& t : s.tabs)
        if (t->id == id) return t.get();
    return nullptr;
}

// Brings the drawn grid and the pty to the window's size in cells. Until the window has been
// measured it returns early and leaves the tab's starting size alone.
void fit(State& s, Tab& t) {
    if (s.size.cols < 1 || s.size.rows < 1) return;
    if (t.screen.cols != s.size.cols || t.screen.rows != s.size.rows)
        veska::term_screen_resize(t.screen, s.size.cols, s.size.rows);
    // Rows come before columns here, the reverse of term_screen_resize above; swapping them would
    // compile without complaint.
    termcore::term_resize(*t.term, s.size.rows, s.size.cols);
    t.dirty = true;
}

namespace {
// What a tab needs on coming to the front, whether it was selected, opened or uncovered by closing
// another.
void shown(State& s, Tab& t) {
    fit(s, t);
    // Set again because fit returns before its own assignment while the size is unknown.
    t.dirty = true;
    s.focus_term = !s.find_open;
    // Matches are kept per tab, so the find text has to be looked up again in the tab that is now
    // in front.
    if (s.find_open) find_run(s, t, true);
}
// Raises the screen's revision and stamps it on the rows, so that they all count as changed: at
// revision 4, the screen and its rows go to 5.
void repaint_all(veska::Term_Screen& sc) {
    ++sc.rev;
    for (auto& r : sc.row_rev) r = sc.rev;
}
}  // namespace

void tab_show(State& s, int index) {
    if (index < 0 || index >= static_cast<int>(s.tabs.size())) return;
    s.current = index;
    shown(s, *s.tabs[static_cast<std::size_t>(index)]);
}

// Opens the terminal first, so a failure returns before a tab is added or cmd is set. On success
// the caller must run cmd, or nobody watches the new pty.
bool tab_open(State& s, const std::vector<std::string>& argv, const std::string& folder, Cmd& cmd) {
    // Both sides must be known, or both fall back: 0 rows by 100 columns gives 24 by 80, not 24 by
    // 100.
    int rows = s.size.rows >= 1 && s.size.cols >= 1 ? s.size.rows : 24;
    int cols = s.size.rows >= 1 && s.size.cols >= 1 ? s.size.cols : 80;
    auto term = termcore::term_open(argv, folder, rows, cols, std::max(1, s.conf.scrollback), s.colors);
    if (!term) return false;
    auto t = std::make_unique<Tab>();
    // Ids come from a counter, since a tab's index shifts when one before it closes.
    t->id = ++s.next_id;
    t->term = std::move(term);
    t->match = -1;
    t->screen.foreground = linear(s.colors.fg);
    t->screen.background = linear(s.colors.bg, s.conf.opacity);
    veska::term_screen_resize(t->screen, cols, rows);
    repaint_all(t->screen);
    // Shared with the job, which may still be using it for a moment after the tab is gone.
    t->watch = std::make_shared<Pty_Watch>();
    t->watch->fd = t->term->fd;
    t->watch->tab = t->id;
    tab_label(*t);
    // Copied out now, because t is null once it has been moved into the list.
    std::shared_ptr<Pty_Watch> watch = t->watch;
    std::int64_t id = t->id;
    s.tabs.push_back(std::move(t));
    tab_show(s, static_cast<int>(s.tabs.size()) - 1);
    // Keyed by the tab's id, the same value tab_close passes to cancel.
    cmd = veska::job<Msg>(watch_work, std::move(watch), veska::Handler<veska::Job_Done>{},
                          static_cast<std::uint64_t>(id));
    return true;
}

// Unlists the tab before freeing its terminal, then picks the one to show. An unknown id returns
// an empty command, so a second close of the same tab does no harm.
Cmd tab_close(State& s, std::int64_t id) {
    auto it = std::find_if(s.tabs.begin(), s.tabs.end(), [&](auto& t) { return t->id == id; });
    if (it == s.tabs.end()) return {};
    int index = static_cast<int>(it - s.tabs.begin());
    std::unique_ptr<Tab> gone = std::move(*it);
    s.tabs.erase(it);
    if (s.close_tab == id) s.close_tab = 0;
    termcore::term_free(std::move(gone->term));
    gone.reset();
    if (s.tabs.empty()) return veska::quit<Msg>();
    // With tab 2 in front, closing tab 0 moves the index to 1, which is the same tab; closing tab
    // 2 itself also gives 1, its left neighbour. Closing tab 0 while it is in front leaves 0, the
    // next tab.
    if (s.current >= index && s.current > 0) --s.current;
    Tab* now = current_tab(s);
    if (now) shown(s, *now);
    return veska::batch(veska::cancel<Msg>(static_cast<std::uint64_t>(id)), refresh(s, now));
}

// The title set by the program wins; without one the label is the last part of the shell's folder,
// "~" for the home folder, or "Terminal" when the folder is unknown.
void tab_label(Tab& t) {
    std::string label;
    if (!t.term->title.empty()) {
        label = t.term->title;
    } else {
        std::string folder = termcore::term_cwd(*t.term);
        const char* home = std::getenv("HOME");
        if (folder.empty()) {
            label = "Terminal";
        } else if (home && folder == home) {
            label = "~";
        } else {
            while (!folder.empty() && folder.back() == '/') folder.pop_back();
            // Slashes alone are stripped down to nothing, which stands for the root. Otherwise
            // "/usr/lib/" is cut to "/usr/lib" and then to "lib".
            if (folder.empty())
                label = "/";
            else
                label = folder.substr(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
        }
    }
    if (label != t.label) t.label = std::move(label);
}

// Passes on just the program's name, so a window started with "-e" opens one with the shell.
void new_window(State& s, const termcore::Term& t) {
    std::string program = s.argv.empty() ? std::string("tanvo-console") : s.argv[0];
    std::string folder = termcore::term_cwd(t);
    // The line is read by sh, hence the quoting. If the folder can't be entered, && keeps the
    // program from starting, and exec leaves no shell waiting behind it.
    std::string line = folder.empty()
                           ? spawn::sh_quote(program)
                           : std::format("cd {} && exec {}", spawn::sh_quote(folder), spawn::sh_quote(program));
    spawn::Options o;
    o.argv = {"sh", "-c", line};
    (void)spawn::start_detached(o);
}

// Reports that the pty has output or has hung up, and leaves the reading to whoever handles the
// message.
void watch_work(veska::Job& job) {
    auto* w = veska::job_peek<std::shared_ptr<Pty_Watch>>(job.data);
    if (!w || !*w) return;
    // Its own reference keeps the Pty_Watch alive if the tab goes first.
    std::shared_ptr<Pty_Watch> watch = *w;
    while (!veska::job_stopped(job)) {
        pollfd p{watch->fd, POLLIN, 0};
        // The timeout bounds how long a cancel goes unnoticed to about a quarter of a second. A
        // timeout and an interrupted call both just go round again.
        int n = poll(&p, 1, 250);
        if (n <= 0) continue;
        // Tested before the hang-up, because a program's last output can arrive together with it
        // and should be read first.
        if (p.revents & POLLIN) {
            veska::job_post(job, Msg{msg::Pty_Ready{watch->tab}});
            // poll keeps reporting output until it is read, so without waiting for ack the loop
            // would flood the queue with the same message.
            while (!veska::job_stopped(job) && !watch->ack.try_acquire_for(std::chrono::milliseconds(250))) {
            }
            continue;
        }
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            veska::job_post(job, Msg{msg::Pty_Hup{watch->tab}});
            return;
        }
    }
}

// Rounds to the nearest second before splitting: 59.6 s becomes 60 and reads "1 min 0 s". From an
// hour on the seconds are dropped, so 3725 s reads "1 h 2 min".
std::string duration_text(std::int64_t ns) {
    std::int64_t s = (ns + 500'000'000) / 1'000'000'000;
    if (s < 60) return std::format("{} s", s);
    if (s < 3600) return std::format("{} min {} s", s / 60, s % 60);
    return std::format("{} h {} min", s / 3600, s % 3600 / 60);
}

// Called from tick, so times are good to about a second and a command that starts and ends between
// two ticks is missed. An empty foreground name means the shell is idle again.
Cmd watch_busy(State& s, Tab& t) {
    std::string name = termcore::term_foreground_name(*t.term);
    if (!name.empty()) {
        // The first name seen is kept until the shell is idle, so programs that follow one another
        // without a pause count as one command.
        if (t.running.empty()) {
            t.running = name;
            t.running_since = now_ns();
        }
        return {};
    }
    if (t.running.empty()) return {};
    std::string program = std::move(t.running);
    t.running.clear();
    std::int64_t elapsed = now_ns() - t.running_since;
    if (elapsed < 10'000'000'000) return {};
    // No notice for the tab the user is already looking at; a tab behind it, or a window without
    // focus, still gets one.
    if (s.focused && current_tab(s) == &t) return {};
    Notice n{std::format("{} finished", program), std::format("In {}, after {}.", t.label, duration_text(elapsed))};
    return veska::job<Msg>(notify_work, std::move(n), veska::handler_fn(notified));
}

Cmd tick(State& s) {
    std::vector<Cmd> cmds;
    // Runs backwards because tab_close erases from the list, which shifts just the tabs already
    // visited.
    for (std::size_t i = s.tabs.size(); i-- > 0;) {
        if (i >= s.tabs.size()) continue;
        Tab& t = *s.tabs[i];
        if (termcore::term_child_exited(*t.term)) {
            cmds.push_back(tab_close(s, t.id));
            continue;
        }
        tab_label(t);
        cmds.push_back(watch_busy(s, t));
    }
    termcore::term_reap_orphans();
    // Not sent again after the last tab closes, as tab_close has then asked the app to quit.
    if (!s.tabs.empty()) cmds.push_back(veska::delay<Msg>(1000, Msg{msg::Tick{}}));
    Cmd all;
    for (Cmd& c : cmds) all = veska::batch(std::move(all), std::move(c));
    return all;
}

int main(int argc, char** argv) {
    program_args().assign(argv, argv + argc);
    // The app holds a pointer to this theme, so it has to outlive the run.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Terminal",
        .app_id = "tanvo-console",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-console");
}

}  // namespace veska_console
