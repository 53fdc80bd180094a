// The program's entry and start-up: the command line, the model, the first window and the
// session brought back; the windows and watches the toolkit keeps; projects opened and a
// later start's paths taken over.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <format>

#include "apps/cmdline/cmdline.hpp"
#include "apps/conf/conf.hpp"
#include "apps/veska_code/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "veska/run/subs.hpp"

namespace veska_code {

namespace {

// The tag is the window id that surfaces gave the window, which leads the event back to its Win.
Msg window_state_msg(const veska::Ev<veska::Window_State>& ev) {
    return msg::Win_State{std::int64_t(ev.value.tag), ev.value};
}
Msg appearance_msg(const veska::Ev<veska::File_Change>&) {
    return msg::Appearance_Changed{};
}
// The tag is the document id that subscriptions set for the watch.
Msg disk_changed_msg(const veska::Ev<veska::File_Change>& ev) {
    return msg::Disk_Changed{std::int64_t(ev.tag)};
}
Msg relaunch_msg(const veska::Ev<veska::Relaunch>& ev) {
    return msg::Relaunched{ev.value.args};
}

// A variable set to nothing counts as not set.
bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// "/home/demo" gives "demo". A path that ends in a slash, such as "/", is given back whole, so the
// name is empty only for an empty path.
std::string last_component(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(name.empty() ? path : name);
}

}  // namespace

// Filled by main before the toolkit runs and read by start, which is given nothing but the state.
std::vector<std::string>& g_args() {
    static std::vector<std::string> args;
    return args;
}

// Skips the program name and everything that begins with a dash, and cleans the rest against the
// given folder.
std::vector<std::string> start_args(const std::vector<std::string>& argv, std::string_view cwd) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (!argv[i].empty() && argv[i][0] == '-') continue;
        out.push_back(clean_path(argv[i], cwd));
    }
    return out;
}

State init() {
    State s;
    // Has to come before win_new below, which takes its id from this counter.
    s.next_id = first_id;
    s.pid = ::getpid();
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.compositor_path = veskatheme::config_file({"tanvo", "compositor.conf"});
    if (const std::string dir = state_dir(); !dir.empty()) {
        s.recent = parse_recent(files::read_small_file(join(dir, "recent.conf"), conf::settings_file_max));
        parse_settings(files::read_small_file(join(dir, "settings.conf"), conf::settings_file_max), s.code_text_size, s.code_theme);
    }
    appearance_apply(s, veskatheme::tanvo_theme());
    s.ols_path = ols_find();
    win_new(s);
    return s;
}

// Folders are opened before files, so the first folder takes the empty first window and the files
// named with it open there too. Further folders get windows of their own. The last session is used
// only when nothing was named.
Cmd start(State& s) {
    std::vector<std::string> folders, files;
    for (const std::string& a : g_args()) (is_dir(a) ? folders : files).push_back(a);
    if (folders.empty() && files.empty() && !env_set("TANVO_CODE_FRESH")) folders = session_load();
    if (s.windows.empty()) win_new(s);
    // The id is kept and looked up again at each step, as win_find gives null for a window that is
    // gone.
    const std::int64_t first = s.windows.front()->id;
    Cmd out;
    for (const std::string& f : folders) out = then(std::move(out), project_open(s, f, win_find(s, first)));
    for (const std::string& f : files)
        if (Win* w = win_find(s, first)) out = then(std::move(out), open_file(s, *w, f, false));
    // Work left in windows on no project (files opened alone, untitled text) comes back in
    // one such window, as a project's comes back when it opens.
    std::vector<Found_Work> lone = recovery_scan(s, "");
    if (lone.empty()) return out;
    Win* w = nullptr;
    // Takes the first window without a project; if each one has a project by now, a new window is
    // made for the recovered work.
    for (const auto& o : s.windows)
        if (!w && o->folder.empty()) w = o.get();
    if (!w) w = &win_new(s);
    return then(std::move(out), recovery_take(s, *w, std::move(lone)));
}

// Windows are held by pointer, so the reference returned stays valid when the list grows. It ends
// with the window, so what lasts longer should keep the id.
Win& win_new(State& s) {
    auto w = std::make_unique<Win>();
    w->id = s.next_id++;
    s.windows.push_back(std::move(w));
    return *s.windows.back();
}

// Gives null when the window has been closed. Messages from jobs and timers can arrive after that,
// so callers have to check.
Win* win_find(State& s, std::int64_t id) {
    for (auto& w : s.windows)
        if (w->id == id) return w.get();
    return nullptr;
}

// A changed main.cpp in the project demo gives "• main.cpp — demo — Code". Without an active
// document the first part is left out, and without a project the end is just "Code".
std::string window_title(const Win& w) {
    std::string title = w.folder.empty() ? "Code" : std::format("{} \u2014 Code", w.folder_name);
    if (w.active >= 0 && w.active < std::int64_t(w.docs.size())) {
        const Doc& d = *w.docs[std::size_t(w.active)];
        title = std::format("{}{} \u2014 {}", doc_modified(d) ? "\u2022 " : "", d.name, title);
    }
    return title;
}

// Describes one surface for each window in the model, so a window is opened or closed by changing
// s.windows. The tag is the window id that comes back in window_state_msg.
void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    for (const auto& w : s.windows) {
        veska::Surface_Desc d{.tag = std::uint64_t(w->id),
                              .title = window_title(*w),
                              .size = {window_width, window_height},
                              .min_size = {window_min_width, window_min_height}};
        veska::set_on_close(d, Msg{msg::Win_Close{w->id}});
        d.on_window_state = veska::handler_fn(window_state_msg);
        out.push_back(std::move(d));
    }
}

// Lists the watches wanted for the present model: the two theme files, each document that has a
// path and the project trees. Both theme files lead to the same message, so their tags only tell
// them apart.
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_msg), 1));
    out.push_back(veska::watch_path<Msg>(s.compositor_path, veska::handler_fn(appearance_msg), 2));
    for (const auto& w : s.windows)
        for (const auto& d : w->docs)
            if (!d->path.empty())
                out.push_back(veska::watch_path<Msg>(d->path, veska::handler_fn(disk_changed_msg), std::uint64_t(d->id)));
    for (const auto& w : s.windows) tree_watches(*w, out);
}

Cmd activate(std::int64_t window) {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Activate)};
    c.core.tag = std::uint64_t(window);
    return c;
}

// Opens a folder as a project, or brings its window forward if one has it already. The path is
// cleaned first, as the comparison is by text and "/a/b/" must meet "/a/b".
Cmd project_open(State& s, std::string_view folder_given, Win* preferred) {
    const std::string folder = clean_path(folder_given);
    for (const auto& w : s.windows)
        if (w->folder == folder) return activate(w->id);
    // The preferred window is used only while it has neither a project nor documents, so nothing
    // the user has open is replaced.
    Win* w = preferred && preferred->folder.empty() && preferred->docs.empty() ? preferred : &win_new(s);
    w->folder = folder;
    w->folder_name = ostel::ucd::display_file_name(last_component(folder));
    // Removed wherever it stands and put at the front, so a folder is listed once and the list
    // stays newest first.
    std::erase_if(s.recent, [&](const Recent& r) { return r.path == folder; });
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    s.recent.insert(s.recent.begin(), Recent{folder, now.count(), true});
    if (s.recent.size() > recent_max) s.recent.resize(recent_max);
    recent_save(s);
    // Comes after the folder is set above, as the session is written from the windows' folders.
    session_save(s);
    // The tabs and the side panel as the project was last left; files gone are passed over.
    Project_State st = project_state_load(folder);
    w->side = st.side;
    w->side_hidden = st.side_hidden;
    w->format_on_save = st.format_on_save;
    w->ols.collections = st.collections;
    w->side_width = st.side_width;
    veska::text_set(w->query, st.query);
    w->match_case = st.match_case;
    w->whole_word = st.whole_word;
    w->regex = st.regex;
    Cmd out = tree_reset(*w, std::move(st.open));
    for (const Tab_State& tab : st.tabs) {
        // Paths within the project are saved relative to it, so only files outside it begin with a
        // slash.
        const std::string path = tab.path.starts_with('/') ? tab.path : join(folder, tab.path);
        if (!is_file(path) || doc_open_in(*w, path)) continue;
        out = then(std::move(out), open_file(s, *w, path, false));
        // This counts on open_file having added the document at the end. The check above helps, as
        // a file that is already open is passed over before it gets here.
        View_Request& r = w->docs.back()->view_request;
        r = View_Request{.apply = true, .anchor = tab.caret, .caret = tab.caret, .top = tab.top};
    }
    if (!w->docs.empty()) {
        // Files that are gone make the list shorter than it was saved: an active index of 5 with 3
        // documents left becomes 2.
        w->active = std::clamp<std::int64_t>(st.active, 0, std::int64_t(w->docs.size()) - 1);
        w->docs[std::size_t(w->active)]->view_request.focus = true;
    }
    return then(std::move(out), recovery_take(s, *w, recovery_scan(s, folder)));
}

// Folders each go through project_open and files are gathered in one window. The id 0 stands for
// no window, which win_find answers with null.
Cmd open_paths(State& s, Win* preferred, const std::vector<std::string>& paths) {
    const std::int64_t target = preferred ? preferred->id : 0;
    std::int64_t file_win = target;
    Cmd out;
    for (const std::string& p : paths) {
        const std::string path = clean_path(p);
        if (is_dir(path)) {
            out = then(std::move(out), project_open(s, path, win_find(s, target)));
            continue;
        }
        Win* w = win_find(s, file_win);
        if (!w) {
            w = &win_new(s);
            // Remembered so that the files after this one join the same new window instead of
            // getting one each.
            file_win = w->id;
        }
        out = then(std::move(out), open_file(s, *w, path, false));
    }
    return out;
}

// Takes over the arguments of a later start. The first is the program name and those with a dash
// are options; with no paths left it only brings a window forward.
Cmd relaunched(State& s, const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i].empty() || args[i][0] != '-') paths.push_back(args[i]);
    Win* target = win_find(s, s.focused);
    // When no window has the focus, the newest one stands in for it.
    if (!target && !s.windows.empty()) target = s.windows.back().get();
    if (paths.empty()) {
        if (!target) target = &win_new(s);
        return activate(target->id);
    }
    // Taken before anything is opened, so the window brought forward at the end is the one chosen
    // above and not one made on the way.
    const std::int64_t id = target ? target->id : 0;
    Cmd opened = open_paths(s, target, paths);
    return then(std::move(opened), id ? activate(id) : Cmd{});
}

// The arguments are cleaned and checked before the toolkit starts, since both start, through
// g_args, and the hand-over to a running editor use the same list.
int main(int argc, char** argv) {
    std::vector<std::string> argv_all(argv, argv + argc);
    std::string cwd = clean_path("");
    g_args() = start_args(argv_all, cwd);
    // What isn't a file or a folder is refused at once, here; with nothing else named, the
    // start ends rather than open a window (or hand the running editor nothing).
    if (!cmdline::keep_named_files(program, g_args(), uri::Takes::Files_And_Folders)) return 1;
    // The hand-over sends this list: a running editor gets absolute paths whatever its folder.
    std::vector<std::string> handed{argv_all.empty() ? std::string(program) : argv_all[0]};
    handed.insert(handed.end(), g_args().begin(), g_args().end());
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Code",
        .app_id = "tanvo-code",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .single_instance = !env_set("TANVO_CODE_SEPARATE"),
        .on_relaunch = veska::handler_fn(relaunch_msg),
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    veska::Run_Hooks hooks;
    hooks.args = handed;
    const veska::Error e = veska::run(app, hooks);
    // Already_Running means that another editor has taken the paths over, which is a normal end
    // and prints nothing.
    if (e != veska::Error::None && e != veska::Error::Already_Running)
        std::fprintf(stderr, "tanvo-code: %.*s\n", int(veska::name(e).size()), veska::name(e).data());
    return 0;
}

}  // namespace veska_code
