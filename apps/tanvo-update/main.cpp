// tanvo-update: installs every update apt has, through the privileged apt helper, in a
// terminal window where the user sees its progress and its result.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "apps/apthelper/apthelper.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace {

constexpr const char* usage =
    "usage: tanvo-update [--here]\n"
    "Installs every update apt has (the store's helper, full-upgrade), in a terminal window.\n"
    "  --here   in this terminal\n";

// The lock that one update at a time holds: in the runtime folder, else the cache folder.
std::string lock_path() {
    std::string run = xdg::runtime_dir();
    if (!run.empty()) return run + "/tanvo-update.lock";
    std::string cache = xdg::cache_home();
    if (cache.empty()) return {};
    ::mkdir((cache + "/tanvo").c_str(), 0700);
    return cache + "/tanvo/update.lock";
}

// The lock held, or -1 when another update holds it (or it can't be had at all: -2).
int take_lock() {
    std::string path = lock_path();
    if (path.empty()) return -2;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -2;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A desktop notification of the result, when notify-send is there.
void notify(const std::string& text) {
    spawn::Options o;
    o.argv = {"notify-send", "--app-name=Updates", "--", "Updates", text};
    o.out = o.err = spawn::Output::Null;
    if (!spawn::find_in_path("notify-send").empty()) (void)spawn::run(o, std::chrono::seconds(10));
}

// Runs the helper's full upgrade, showing its progress and apt's own lines; the outcome.
apthelper::Outcome upgrade(bool tty) {
    apthelper::Outcome o = apthelper::run({"full-upgrade"}, true, [&](std::string_view l, const auto& moved) {
        if (moved)
            std::printf(tty ? "\r\033[K[%3lld%%] %s" : "[%3lld%%] %s\n", static_cast<long long>(moved->percent),
                        moved->what.c_str());
        else if (!l.starts_with("dlstatus:") && !l.starts_with("pmstatus:") && !l.starts_with("pmerror:") &&
                 !l.starts_with("pmconffile:"))
            std::printf(tty ? "\r\033[K%.*s\n" : "%.*s\n", int(l.size()), l.data());
        std::fflush(stdout);
    });
    if (tty) std::printf("\r\033[K");
    return o;
}

int here() {
    const bool tty = ::isatty(1);
    int lock = take_lock();
    if (lock == -1) {
        std::fputs("tanvo-update: an update is already running\n", stderr);
        return 1;
    }
    std::puts("Installing the updates…");
    std::fflush(stdout);
    apthelper::Outcome o = upgrade(tty);
    std::string said = o.ok          ? "All updates are installed."
                       : o.cancelled ? "Nothing was installed: the password wasn't given."
                                     : "The updates weren't installed. " + o.msg;
    std::printf("%s\n", said.c_str());
    notify(said);
    if (tty && ::isatty(0)) {
        std::fputs("Press Enter to close this window.", stdout);
        std::fflush(stdout);
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
    if (lock >= 0) ::close(lock);
    return o.ok ? 0 : 1;
}

// From the desktop (no terminal): the same in a terminal window, unless one runs already.
int in_terminal() {
    int lock = take_lock();
    if (lock == -1) {
        std::fputs("tanvo-update: an update is already running\n", stderr);
        notify("An update is already running.");
        return 1;
    }
    if (lock >= 0) ::close(lock);  // the window's own run takes it
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string me = n > 0 ? std::string(self, std::size_t(n)) : std::string("tanvo-update");
    spawn::Options o;
    o.argv = {"tanvo-terminal", "-e", spawn::sh_quote(me) + " --here"};
    auto started = spawn::start_detached(o);
    if (!started) {
        std::fprintf(stderr, "tanvo-update: no terminal could be opened (%s)\n",
                     spawn::failure_text(started.error()).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view arg = argc > 1 ? argv[1] : "";
    if (argc > 2 || (argc == 2 && arg != "--here" && arg != "--help" && arg != "-h")) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (arg == "--help" || arg == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (arg == "--here" || (::isatty(0) && ::isatty(1))) return here();
    return in_terminal();
}
