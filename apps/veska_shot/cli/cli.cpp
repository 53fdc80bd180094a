/*
 * Turns the program's arguments into a Command_Line and then into one of three outcomes: a usage
 * text, a capture made at once, or the overlay. A capture runs from find_window (when a window is
 * wanted) through capture and png_of to a file or the clipboard, and a path is printed on standard
 * output only once its file is written. The overlay path alone takes the lock and arms the alarm,
 * in that order, and hands the lock's descriptor to the callback. Errors in the arguments end the
 * run before anything is captured or locked.
 */
#include "apps/veska_shot/cli/cli.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "apps/json/write.hpp"
#include "apps/veska_shot/capture/capture.hpp"
#include "apps/veska_shot/output/output.hpp"

namespace veska_shot {

namespace {

constexpr unsigned watchdog_seconds = 10;

}  // namespace

// One pass that does not skip values: a word after "-o" is stored by looking ahead, then read
// again as a word of its own. So "-o region" sets both `out` and Mode::Region, and "-o --help"
// asks for help.
Command_Line parse_args(std::span<const std::string_view> args) {
    Command_Line c;
    constexpr std::string_view words[] = {"-h",     "--help",  "--window", "-o",     "--out",    "region",
                                          "window", "display", "--copy",   "--save", "--record", "--overlay"};
    bool value = false;  // the argument is the value of the one before it
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        const bool has_next = i + 1 < args.size();
        const bool is_value = value;
        // A value is exempt from the word list, so "term" in "--window term" is not reported.
        // Later unknown words do not replace the first.
        if (!is_value && c.unknown.empty() && std::ranges::find(words, a) == std::end(words))
            c.unknown = std::string(a);
        value = a == "--window" || a == "-o" || a == "--out";
        // The is_value test keeps "--window -o" from being reported: "-o" is last there, but it is
        // the value of "--window".
        if (value && !is_value && !has_next && c.missing.empty()) c.missing = std::string(a);
        if (a == "-h" || a == "--help") c.help = true;
        if (a == "--window" && has_next && !c.window) c.window = std::string(args[i + 1]);
        if ((a == "-o" || a == "--out") && has_next) c.out = std::string(args[i + 1]);
        if (a == "region") c.launch.mode = Mode::Region;
        if (a == "window") c.launch.mode = Mode::Window;
        if (a == "display") c.launch.mode = Mode::Display;
        if (a == "--copy") c.launch.action = Action::Copy;
        if (a == "--save") c.launch.action = Action::Save;
        if (a == "--record") c.launch.action = Action::Record;
    }
    return c;
}

// "region --copy" gives false: the area still has to be picked, so both words travel to the
// overlay in its Launch.
bool immediate(const Command_Line& c) {
    if (c.window) return true;
    return (c.launch.mode == Mode::Window || c.launch.mode == Mode::Display) &&
           (c.launch.action == Action::Copy || c.launch.action == Action::Save);
}

// Failures are told on standard error only, with status 1; unlike capture_now, no desktop notice
// is sent.
int capture_window(std::string_view target, const std::optional<std::string>& out) {
    std::string path;
    files::Write_Options options;
    if (out) {
        path = *out;
    } else {
        std::string folder = runtime_folder();
        if (folder.empty()) {
            std::fprintf(stderr, "tanvo-shot: the window couldn't be captured\n");
            return 1;
        }
        path = folder + "/tanvo-shot-window.png";
        // The private mode and the refusal to follow a link apply only to this fixed name; a path
        // given with "-o" keeps the defaults of Write_Options.
        options.mode = 0600;
        options.follow_link = false;
    }
    auto id = find_window(target);
    if (!id) {
        std::string name;
        // The target is the user's own text, so it is shown as a JSON string, with quotes and
        // control characters escaped.
        json::write_string(name, target);
        std::fprintf(stderr, "tanvo-shot: no window %s\n", name.c_str());
        return 1;
    }
    auto pic = capture("win " + std::to_string(*id) + " 0");
    std::optional<std::vector<std::uint8_t>> png;
    if (pic) png = png_of(*pic);
    // An empty `png` means either that the capture failed or that the picture could not be
    // encoded. pic.error() may be read only in the first case, so `!pic` is tested before it.
    if (!png) {
        if (!pic && pic.error().error == compipc::Error::Locked)
            std::fprintf(stderr, "tanvo-shot: the window couldn't be captured: the screen is locked\n");
        else
            std::fprintf(stderr, "tanvo-shot: the window couldn't be captured\n");
        return 1;
    }
    if (auto wrote = files::write_atomic(path, std::span<const std::uint8_t>(*png), options); !wrote) {
        std::fprintf(stderr, "tanvo-shot: the picture couldn't be written to %s (%s)\n", path.c_str(),
                     files::error_text(wrote.error()).c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

// The focused output is the default request; Mode::Window replaces it with the id of the focused
// window, as in "win 7 0" for id 7.
int capture_now(Launch launch, const std::optional<std::string>& out) {
    std::string what = "out @focused 0";
    if (launch.mode == Mode::Window) {
        auto id = find_window("focused");
        if (!id) {
            notify("No window to take", "No window has the keyboard.");
            return 1;
        }
        what = "win " + std::to_string(*id) + " 0";
    }
    auto pic = capture(what);
    if (!pic) {
        std::fprintf(stderr, "tanvo-shot: the screenshot couldn't be taken: %s\n",
                     compipc::failure_text(pic.error()).c_str());
        notify("The screenshot couldn't be taken", capture_refusal(pic.error(), "The compositor gave no picture."));
        return 1;
    }
    auto png = png_of(*pic);
    // Copy is settled before `out` is looked at, so "display --copy -o a.png" fills the clipboard
    // and writes no file.
    if (launch.action == Action::Copy) return png && clipboard_png(*png) ? 0 : 1;
    if (out) {
        // A picture that could not be encoded is turned into a Content error with code 0, so the
        // branch below handles it together with real write errors.
        auto wrote = png ? files::write_atomic(*out, std::span<const std::uint8_t>(*png))
                         : std::unexpected(files::Write_Error{files::Write_Step::Content, 0});
        if (!wrote) {
            std::fprintf(stderr, "tanvo-shot: the screenshot couldn't be written to %s (%s)\n", out->c_str(),
                         files::error_text(wrote.error()).c_str());
            return 1;
        }
        std::printf("%s\n", out->c_str());
        return 0;
    }
    const std::string folder = screenshots_dir(), name = screenshot_name();
    std::expected<std::string, files::Write_Error> saved =
        png ? save_new(folder, name, *png) : std::unexpected(files::Write_Error{files::Write_Step::Content, 0});
    if (!saved) {
        notify("The screenshot couldn't be saved", folder + "/" + name + " couldn't be written.");
        return 1;
    }
    std::printf("%s\n", saved->c_str());
    return 0;
}

std::optional<int> take_lock(const std::string& folder) {
    if (folder.empty()) return -1;
    const std::string path = folder + "/tanvo-shot-overlay.lock";
    // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise go on
    // holding the lock. O_NOFOLLOW makes a link at this name fail to open, which gives −1.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    // LOCK_NB makes a second overlay give up at once instead of waiting. The kernel drops the lock
    // when its holder ends, even by a crash, so a lock file left in the folder blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

// Takes the −1 of take_lock too, and resetting `fd` makes a second call do nothing rather than
// close a number that may have been reused.
void release_lock(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A new alarm replaces the pending one, so each call starts the full time again.
void arm_watchdog() {
    ::alarm(watchdog_seconds);
}

int shot_main(int argc, char** argv, int (*overlay)(Launch launch, int lock_fd)) {
    // With argc 0 there is no program name to skip, and the range is empty instead of running
    // backwards.
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    Command_Line c = parse_args(args);
    if (c.help) {
        std::printf("%.*s\n", int(usage.size()), usage.data());
        return 0;
    }
    if (!c.unknown.empty()) {
        std::fprintf(stderr, "tanvo-shot: no option called %s\n%.*s\n", c.unknown.c_str(), int(usage.size()),
                     usage.data());
        return 2;
    }
    if (!c.missing.empty()) {
        std::fprintf(stderr, "tanvo-shot: %s needs a value\n%.*s\n", c.missing.c_str(), int(usage.size()),
                     usage.data());
        return 2;
    }
    // A named window wins over target and action words: "--window term region" captures "term" and
    // opens no overlay.
    if (c.window) return capture_window(*c.window, c.out);
    if (immediate(c)) return capture_now(c.launch, c.out);
    auto lock = take_lock(runtime_folder());
    // Only nullopt means that another overlay is open. A held −1 passes this test and reaches the
    // overlay as "no lock".
    if (!lock) {
        std::fprintf(stderr, "tanvo-shot: already open\n");
        return 0;
    }
    arm_watchdog();
    return overlay(c.launch, *lock);
}

}  // namespace veska_shot
