// The program's entry: the command line and its modes, the state built at start-up, the
// commands run once the toolkit has started, and whether to stay up without a window.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_files/bus/bus.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/places/drive_ops.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_files {

// Turns the command line into a start folder and an optional name to select, builds the State from
// that and the preferences, and runs the app. main handles the helper modes first, then works out
// the request once to offer it to a running instance. If none takes it, the arguments are stored
// in g_args, because init takes no parameters and has to work the request out again from there.
// The toolkit is given init, start and keep_running as callbacks, so the globals must be set
// before the run begins.
bool g_desktop_mode = false;

namespace {

std::vector<std::string> g_args;

// stat follows links: a link to a folder counts as a folder, and a dangling link as absent.
// `is_dir` is left untouched when the path is absent.
bool exists(const std::string& p, bool* is_dir = nullptr) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return false;
    if (is_dir) *is_dir = S_ISDIR(st.st_mode);
    return true;
}
bool is_folder(const std::string& p) {
    bool dir = false;
    return exists(p, &dir) && dir;
}
// "/docs//" becomes "/docs", while "/" keeps its only slash.
std::string trim_slashes(std::string q) {
    while (q.size() > 1 && q.ends_with('/')) q.pop_back();
    return q;
}

// A path as given on the command line: a relative one ("." or "docs") from the folder the
// program was started in.
std::string from_start_folder(std::string q) {
    if (q.empty() || q[0] == '/') return q;
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(q, ec);
    // The clean-up works on the text alone, without resolving links: "docs/../pics" started in
    // /srv gives /srv/pics. "." gives "/srv/" with a trailing slash, which callers trim. A failure
    // gives an empty string, which they reject.
    return ec ? std::string() : whole.lexically_normal().string();
}

// An ordinary argument: a folder, an archive, or a file to select in its folder.
std::optional<Start_Request> judge(std::string_view a) {
    std::string q = from_start_folder(uri_to_path(a));
    if (q.empty() || q[0] != '/') return std::nullopt;
    q = trim_slashes(std::move(q));
    bool dir = false;
    if (!exists(q, &dir)) return std::nullopt;
    // Folders are tested before archives, so a folder named "old.zip" opens as a folder.
    if (dir) return Start_Request{q, ""};
    if (is_archive(base_name(q))) return Start_Request{arc_place(q, ""), ""};
    return Start_Request{parent_of(q), std::string(base_name(q))};
}

}  // namespace

void set_args(std::vector<std::string> args) {
    g_args = std::move(args);
}

// The first usable argument decides; unusable ones are passed over, and home is the answer when
// none is left.
Start_Request startup_path(const std::vector<std::string>& args, std::string_view home) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty()) continue;
        if (a == "--select") {
            if (i + 1 >= args.size()) continue;
            // Advancing `i` consumes the path, so the loop doesn't judge it again as an ordinary
            // argument.
            const std::string& p = args[++i];
            std::string q = from_start_folder(uri_to_path(p));
            while (!q.empty() && q.ends_with('/')) q.pop_back();
            // A folder given here is selected in its parent, not opened. "/" has no parent and was
            // trimmed to nothing, so it falls through to judge, which opens it.
            if (!q.empty() && q[0] == '/' && exists(q)) return {parent_of(q), std::string(base_name(q))};
            if (auto r = judge(p)) return *r;
            continue;
        }
        if (a == "--usage") {
            std::string q = i + 1 < args.size() ? uri_to_path(args[i + 1]) : std::string();
            if (q != "/")
                while (!q.empty() && q.ends_with('/')) q.pop_back();
            if (q.empty() || q[0] != '/' || !is_folder(q)) return {"usage://", ""};
            return {"usage://" + q, ""};
        }
        if (a.starts_with('-')) continue;
        if (a.size() > 8 && a.starts_with("backup://")) return {a, ""};
        // A refused address ends the search at once: home opens with the reason, and later
        // arguments aren't looked at.
        if (auto path = uri::argument_path(a); !path)
            return {std::string(home), "", uri::argument_error_text(a, path.error())};
        if (auto r = judge(a)) return *r;
    }
    return {std::string(home), ""};
}

State init() {
    State s;
    s.home = xdg::env("HOME");
    char host[256] = {};
    // The last byte of the zeroed buffer is never offered, so even a cut-off name ends in NUL.
    if (gethostname(host, sizeof host - 1) == 0) s.host_name = host;
    s.desktop_mode = g_desktop_mode;
    s.prefs_path = prefs_file();
    bool ok = false;
    std::string text = files::read_small_file(s.prefs_path, std::size_t(4) << 20, &ok);
    // A missing or unreadable file is parsed as empty text, so read_prefs runs either way.
    read_prefs(s, ok ? std::string_view(text) : std::string_view());
    s.spare_win = std::make_unique<Window>();
    win_init_fields(*s.spare_win);
    s.bin_files = trash_dir() + "/files";
    media_dir_update(s);
    if (s.desktop_mode) {
        s.desk_folder = user_dir(s.home, "DESKTOP");
        if (s.desk_folder.empty()) s.desk_folder = s.home + "/Desktop";
        // The home folder's own .config, whatever XDG_CONFIG_HOME says: the places stay with
        // the Desktop folder they belong to.
        if (!s.home.empty()) s.desk_layout = s.home + "/.config/tanvo/desktop-layout.conf";
        desk_read_places(s);
        Window& w = win_add(s, s.desk_folder, "");
        w.desktop = true;
        w.grid = true;
    } else {
        Start_Request r = startup_path(g_args, s.home);
        win_add(s, r.folder, r.select);
        // The window is added first because toasts are stored per window.
        if (!r.refused.empty()) {
            std::fprintf(stderr, "tanvo-files: %s\n", r.refused.c_str());
            push_toast(s, r.refused, veska::Tone::Danger);
        }
    }
    s.appearance_conf = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.compositor_conf = veskatheme::config_file({"tanvo", "compositor.conf"});
    s.gtk_settings = veskatheme::config_file({"gtk-3.0", "settings.ini"});
    // Without the home check, an empty HOME would make this look in "/.local/share/icons".
    if (std::string icons = s.home + "/.local/share/icons"; !s.home.empty() && is_folder(icons)) s.user_icons = icons;
    s.recent_list = xdg::data_home() + "/recently-used.xbel";
    s.places.push_back({.label = "Recent", .path = "recent://"});
    s.places.push_back({.label = "Home", .path = s.home});
    if (std::string d = user_dir(s.home, "DESKTOP"); !d.empty())
        s.places.push_back({.label = "Desktop", .path = d});
    else if (is_folder(s.home + "/Desktop"))
        s.places.push_back({.label = "Desktop", .path = s.home + "/Desktop"});
    s.bookmarks = load_bookmarks();
    // These folders stand in only until a bookmarks file exists; after that its list counts, even
    // when empty.
    if (!exists(bookmarks_file()))
        for (std::string_view key : {"DOCUMENTS", "DOWNLOAD", "MUSIC", "PICTURES", "VIDEOS"})
            if (std::string d = user_dir(s.home, key); !d.empty())
                s.places.push_back({.label = std::string(base_name(d)), .path = d});
    s.places.push_back({.label = "Rubbish Bin", .path = s.bin_files});
    s.places.push_back({.label = "Disk Usage", .path = "usage://"});
    s.theme = veskatheme::tanvo_theme();
    return s;
}

Cmd start(State& s) {
    if (s.desktop_mode) return desk_screens_changed(s, veska::known_outputs());
    return veska::batch(load(s), devices_refresh(s), bus_start(), thumbs_prune_start(), icons_start());
}

// True while transfers run or notification work is pending, even with no window left.
bool keep_running(State& s) {
    return s.jobs_running > 0 || s.notify_busy || s.notify_next || s.lingering;
}

int main(int argc, char** argv) {
    // With argc 0 the range is empty instead of starting past the end of argv.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() >= 4 && args[0] == "--decode-picture") return picdecode::helper_main(args[1], args[2], args[3]);
    if (!args.empty() && args[0] == "--unlock-drives") {
        unlock_drives();
        return 0;
    }
    const bool desktop = !args.empty() && args[0] == "--desktop";
    // init copies this into the State, so it must be set before the run.
    g_desktop_mode = desktop;
    // A file manager already running opens the window for this start (the desktop's icons
    // are a program of their own).
    const Start_Request asked = startup_path(args, xdg::env("HOME"));
    if (!desktop && hand_over(asked.folder, asked.select)) return 0;
    // `args` is moved from here, so the request and the mode have to be read from it earlier.
    set_args(std::move(args));
    // The app holds a pointer to this local, which lives until the run returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = desktop ? "Desktop" : "Files",
        .app_id = "tanvo-files",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .keep_running = keep_running,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-files");
}

}  // namespace veska_files
