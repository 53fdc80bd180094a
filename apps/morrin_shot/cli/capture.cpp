/*
 * Carries out the plan that parse_args chooses: prints the usage, captures one window to a file,
 * takes a quick shot or opens the overlay. The work is done by shell commands such as grim, slurp
 * and wl-copy, and a capture is judged by the file it leaves rather than by an exit status. Quick
 * shots go through a private work folder before they are copied, saved or edited. Recording and
 * restarting the tool run in detached shells that outlive this process.
 */
#include "apps/morrin_shot/cli/capture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "apps/compipc/compipc.hpp"
#include "apps/morrin_shot/cli/shell.hpp"
#include "apps/morrin_shot/editor/editor.hpp"
#include "apps/morrin_shot/overlay/overlay.hpp"
#include "apps/morrin_shot/paint/raster.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace morrin_shot {

namespace {

// lstat does not follow links, so a symbolic link at the path is not taken for a finished shot,
// and neither is an empty file.
bool non_empty_file(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The compositor's windows as slurp's rectangle lines, one per window with a "rect".
constexpr const char* window_rects =
    "import json,sys\n"
    "for w in json.load(sys.stdin):\n"
    "  r = w.get(\"rect\") if isinstance(w, dict) else None\n"
    "  if r: print(\"%d,%d %dx%d\" % (r[\"x\"], r[\"y\"], r[\"width\"], r[\"height\"]))\n";

}  // namespace

std::string shot_dir() {
    return xdg::env("HOME") + "/Pictures/Screenshots";
}

// strftime returns 0 when the text does not fit into the 64 bytes; the fallback is used then, or
// when the local time can't be had.
std::string stamp(const char* format, const char* fallback) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    char buf[64];
    if (!::localtime_r(&now, &tm) || std::strftime(buf, sizeof buf, format, &tm) == 0) return fallback;
    return buf;
}

// Tries grim up to five times, 0.12 s apart, and stops at the first non-empty file. Each try
// removes the file first, so an older picture can't pass for a new one. An empty geometry leaves
// out -g, and grim then takes the whole screen.
bool grim_capture(const std::string& geometry, const std::string& path) {
    const std::string opt = geometry.empty() ? "" : "-g " + shq(geometry);
    const std::string p = shq(path);
    run_sh("sleep 0.05; for i in 1 2 3 4 5; do rm -f " + p + "; grim " + opt + " " + p + " 2>/dev/null; [ -s " + p +
           " ] && break; sleep 0.12; done");
    return non_empty_file(path);
}

// Asks the compositor for the window's own picture first, and failing that has grim capture the
// rectangle of its frame. The old file is removed beforehand, so whatever is found afterwards came
// from this run.
bool capture_window_cli(const std::string& id, const std::string& path) {
    ::unlink(path.c_str());
    run_sh("tanvo-msg capture window " + shq(id) + " -o " + shq(path) + " >/dev/null 2>&1");
    if (non_empty_file(path)) return true;
    const std::string geometry = read_sh("tanvo-msg geom " + shq(id) + " --frame");
    return !geometry.empty() && grim_capture(geometry, path);
}

void copy_png(const std::string& path) {
    run_sh("wl-copy --type image/png < " + shq(path));
}

std::expected<std::string, std::string> cli_save(const std::string& shot) {
    const std::string dir = shot_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A folder that already exists is no error here.
    if (ec) return std::unexpected(dir + ": " + ec.message());
    const std::string path = dir + "/Screenshot-" + stamp("%Y-%m-%d_%H-%M-%S", "shot") + ".png";
    // Reads at most 1 GiB and refuses a link in place of the shot.
    auto bytes = files::read_file_bytes(shot, std::uint64_t(1) << 30, files::Links::Refuse);
    if (!bytes) return std::unexpected(shot + ": " + std::string(files::step_name(bytes.error().step)) + " failed");
    if (auto w = files::write_atomic(path, *bytes); !w)
        return std::unexpected(path + ": " + files::error_text(w.error()));
    return path;
}

// Does not return: it starts the recorder in a detached shell and ends the process. For a display
// slurp gives the output's name, which goes to wf-recorder's -o; otherwise it gives a rectangle
// for -g. Cancelling slurp ends that shell before anything is recorded. recording.pid gets the
// recorder's process id on its first line and the video's path on the second.
void start_recording(bool display) {
    const std::string select = display ? "sel=$(slurp -o -f %o) || exit 0" : "sel=$(slurp) || exit 0";
    const std::string inner = "sleep 0.45; mkdir -p ~/Videos ~/.cache/tanvo; " + select +
                              "; out=~/Videos/Recording-$(date +%Y%m%d-%H%M%S).mp4; wf-recorder " +
                              (display ? "-o" : "-g") +
                              " \"$sel\" -f \"$out\" >/dev/null 2>&1 & echo $! > ~/.cache/tanvo/recording.pid; echo "
                              "\"$out\" >> ~/.cache/tanvo/recording.pid";
    // Quoting the whole script leaves its $(...) and ~ for the inner shell; unquoted, the outer
    // one would expand them.
    run_sh("setsid sh -c " + shq(inner) + " >/dev/null 2>&1 &");
    std::exit(0);
}

void start_self_detached(std::string_view word, double delay) {
    std::string inner = shq(self_exe()) + " " + shq(word);
    // The number is written out with six decimals, so 0.5 becomes "sleep 0.500000".
    if (delay > 0) inner = "sleep " + std::to_string(delay) + "; " + inner;
    run_sh("setsid sh -c " + shq(inner) + " >/dev/null 2>&1 &");
}

void overlay_capture_fallback(bool record) {
    // start_recording ends the process, so the lines below run only when no recording was asked
    // for.
    if (record) start_recording(false);
    start_self_detached("region", 0);
    std::exit(0);
}

namespace {

int run_window(const Run_Window& w) {
    std::string path = w.path;
    if (!path.empty()) {
        // A file that can't be made there is said as such, not as a capture that failed.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        // The file is opened without O_TRUNC, so this check alone does not empty one that already
        // exists.
        if (fd < 0) {
            complain(path + " can't be written: " + std::strerror(errno));
            return 1;
        }
        ::close(fd);
    } else {
        // The tool's own file, in a private folder that outlives the run: its path is the answer.
        auto dir = work_dir_make();
        if (!dir) {
            complain("no private folder for the shot");
            return 1;
        }
        path = dir->file("shot.png");
    }
    if (!capture_window_cli(w.id, path)) {
        complain("window capture failed (no matching window / grim error)");
        return 1;
    }
    // Standard output carries just the path, and only after a successful capture, so a script can
    // read it directly.
    std::printf("%s\n", path.c_str());
    return 0;
}

int run_quick(const Run_Quick& q) {
    auto dir = work_dir_make();
    if (!dir) {
        complain("no private folder for the shot");
        return 1;
    }
    // Removes the private folder on each way out of the function, cancelled and failed shots
    // included. It is declared after `dir` and so destroyed before it, while the reference still
    // holds.
    struct Cleanup {
        const Work_Dir& d;
        ~Cleanup() { work_dir_remove(d); }
    } cleanup{*dir};
    const std::string shot = dir->file("shot.png");

    std::string geometry;
    // Display leaves the geometry empty, which grim_capture takes as the whole screen. For a
    // window, slurp is fed the window rectangles to choose from and prints the chosen one.
    if (q.mode == Mode::Region) geometry = read_sh("slurp");
    if (q.mode == Mode::Window)
        geometry = read_sh("tanvo-msg get-windows | python3 -c " + shq(window_rects) + " | slurp");
    if (q.mode != Mode::Display && geometry.empty()) return 1;  // the user cancelled
    if (!grim_capture(geometry, shot)) {
        run_sh(
            "notify-send -a Screenshot 'Screenshot failed' 'Could not capture the screen — please try again.' "
            "2>/dev/null");
        return 1;
    }
    if (q.delivery == Delivery::Copy) {
        copy_png(shot);
        return 0;
    }
    if (q.delivery == Delivery::Save) {
        auto saved = cli_save(shot);
        if (!saved) {
            complain("could not save the shot: " + saved.error());
            return 1;
        }
        std::printf("%s\n", saved->c_str());
        return 0;
    }
    // With no delivery named, the shot goes to the clipboard before the editor opens, so it can be
    // pasted even if nothing is done in the editor.
    copy_png(shot);
    Picture pic = read_picture(shot);
    run_editor(std::move(pic), *dir);
    return 0;
}

}  // namespace

int shot_main(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const Plan plan = parse_args(args);
    // Comes before the lock check, so help works on a locked screen too. A wrong command line goes
    // to stderr with status 2, help that was asked for to stdout with 0.
    if (const auto* u = std::get_if<Run_Usage>(&plan)) {
        if (!u->missing.empty()) {
            // `usage` is a string_view, so its length is passed along with %.*s instead of relying
            // on a closing null.
            std::fprintf(stderr, "morrin-shot: %s needs a value\n%.*s\n", u->missing.c_str(), int(usage.size()),
                         usage.data());
            return 2;
        }
        if (!u->unknown.empty()) {
            std::fprintf(stderr, "morrin-shot: no option called %s\n%.*s\n", u->unknown.c_str(), int(usage.size()),
                         usage.data());
            return 2;
        }
        std::printf("%.*s\n", int(usage.size()), usage.data());
        return 0;
    }
    // Nothing of a locked session is captured: grim would take the lock screen's picture.
    if (const auto c = compipc::connect(); c && compipc::screen_locked(*c)) {
        complain("the screenshot couldn't be taken: the screen is locked");
        // A run with --window reports on its error output alone; the other plans show a desktop
        // notification as well.
        if (!std::holds_alternative<Run_Window>(plan))
            run_sh("notify-send -a Screenshot 'Screenshot failed' 'The screen is locked.' 2>/dev/null");
        return 1;
    }
    if (auto* w = std::get_if<Run_Window>(&plan)) return run_window(*w);
    if (auto* q = std::get_if<Run_Quick>(&plan)) return run_quick(*q);
    // Usage, window and quick plans have returned by now, so the variant must hold Run_Overlay and
    // std::get can't throw.
    return run_overlay(std::get<Run_Overlay>(plan).record);
}

}  // namespace morrin_shot
