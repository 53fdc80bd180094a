// The program: its command line, the state it starts with, the first listing of the folder
// and the first decodes, its window and its subscriptions.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "apps/cmdline/cmdline.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/tanvo_view/core/state.hpp"
#include "apps/tanvo_view/decode/decode.hpp"
#include "apps/tanvo_view/play/play.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/exit_status.hpp"

namespace tanvo_view {

namespace {

// Both are set by main before veska::run and read by start, which is handed only the State.
std::string open_path;     // what the command line named, read once by start
std::string open_refused;  // why it was not opened, for the window to say

// The name is lower-cased first because picture_exts is, so "A.JPG" passes while "a.jpg.txt" does
// not.
bool is_picture_name(std::string_view name) {
    const std::string lower = ostel::ucd::lower_case(name);
    return std::ranges::any_of(picture_exts, [&](std::string_view e) { return lower.ends_with(e); });
}

Msg appearance_changed(const veska::Ev<veska::File_Change>&) { return msg::Appearance_Changed{}; }
Msg window_changed(const veska::Ev<veska::Window_State>& ev) { return msg::Window_Changed{ev.value}; }

}  // namespace

// The first argument that isn't an option wins and later ones are never looked at; args[0], the
// program's own name, is skipped.
std::expected<std::string, std::string> open_argument(std::span<const std::string> args) {
    bool options = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" a leading dash no longer marks an option, so `-- -a.png` names the file
        // "-a.png".
        if (options && a == "--") {
            options = false;
            continue;
        }
        // Options are passed over without an error, a lone "-" among them.
        if (options && a.starts_with("-")) continue;
        auto path = uri::argument_path(a);
        if (!path) return std::unexpected(uri::argument_error_text(a, path.error()));
        return std::move(*path);
    }
    return {};
}

// Lists the folder itself, or the folder around a given file; target stays empty for a folder,
// which leaves index at 0.
Listing list_folder(const std::string& given) {
    Listing out;
    // Resolved without opening it: a FIFO or a device given here must not hold up start-up.
    std::string path = picdecode::absolute(given);
    if (path.empty()) path = given;
    struct stat st{};
    std::string folder, target;
    // stat follows links, so a link to a folder is listed as that folder; a path that doesn't
    // exist is split like a file's.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        folder = path;
    } else {
        const std::size_t slash = path.rfind('/');
        // "/a.png" gives "/" and "a.png", "pics/a.png" gives "pics" and "a.png", and a bare
        // "a.png" is looked for in ".".
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        target = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    DIR* d = ::opendir(folder.c_str());
    // A folder that can't be read still leaves the given file to show, as a list of one.
    if (!d) {
        if (!target.empty()) out.files.push_back(path);
        return out;
    }
    // The root already ends in a slash; adding another would give "//a.png".
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string full = prefix + name;
        struct stat est{};
        // Links to folders are dropped here too. When stat fails, as on a dangling link, the entry
        // goes on to the checks below.
        if (::stat(full.c_str(), &est) == 0 && S_ISDIR(est.st_mode)) continue;
        // The file asked for by name is kept even if it is hidden or has an unknown ending.
        const bool given_one = !target.empty() && name == target;
        if (!given_one) {
            // Only regular files are listed, besides the one given.
            if (name.starts_with(".") || !is_picture_name(name)) continue;
            // lstat sees the link itself: a regular file passes at once, a link must pass the next
            // check, and a pipe or device is dropped.
            if (::lstat(full.c_str(), &est) != 0 || (!S_ISREG(est.st_mode) && !S_ISLNK(est.st_mode))) continue;
            // A link counts only if it leads to a regular file, so dangling ones go.
            if (S_ISLNK(est.st_mode) && (::stat(full.c_str(), &est) != 0 || !S_ISREG(est.st_mode))) continue;
        }
        out.files.push_back(full);
    }
    ::closedir(d);
    // Sorting has to come before the search below, since index is a position in the sorted list:
    // "c.png" among "b.png", "A.png" and "c.png" gets 2.
    std::ranges::sort(out.files, name_less);
    for (std::size_t i = 0; !target.empty() && i < out.files.size(); ++i)
        if (file_name(out.files[i]) == target) {
            out.index = static_cast<std::int64_t>(i);
            break;
        }
    return out;
}

// anim_start_paused keeps the reduced-motion choice, as anim_paused may change during play and
// go_to sets it back from here.
State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.anim_paused = s.anim_start_paused = veskatheme::tanvo_a11y().reduce_motion;
    return s;
}

// The list and index must be in place before set_title, want_decodes and anim_want, which work
// from the State.
Cmd start(State& s) {
    if (!open_path.empty()) {
        Listing l = list_folder(open_path);
        s.files = std::move(l.files);
        s.index = l.index;
    }
    if (!open_refused.empty()) toast_add(s, open_refused, true);
    set_title(s);
    return veska::batch(want_decodes(s), anim_want(s));
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    veska::Surface_Desc d;
    d.tag = 1;
    d.kind = platform::Surface_Kind::Window;
    d.title = s.title;
    d.size = {1200, 800};
    d.fullscreen = s.fullscreen;
    veska::set_on_close(d, Msg{msg::Close{}});
    d.on_window_state = veska::handler_fn(window_changed);
    out.push_back(std::move(d));
}

// The slideshow's tick is asked for only while the slideshow is on.
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    if (s.slideshow) out.push_back(veska::every<Msg>(slideshow_period_ms, Msg{msg::Slide_Tick{}}, 2));
}

int main(int argc, char** argv) {
    svg_size_mode(argc, argv);
    const auto named = open_argument(std::vector<std::string>(argv, argv + argc));
    if (!named) {
        std::fprintf(stderr, "tanvo-view: %s\n", named.error().c_str());
        open_refused = named.error();
    }
    // A refused argument leaves the path empty, so start lists no folder and only adds the toast.
    open_path = named.value_or("");
    // What isn't a picture's file or a folder is refused at once, before a window opens on it.
    if (!cmdline::named_file("tanvo-view", open_path, uri::Takes::Files_And_Folders)) return 1;
    // The app holds a pointer to this theme, so it must live until run returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = app_name,
        .app_id = app_id,
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-view");
}

}  // namespace tanvo_view
