/*
 * Builds lock, settings and data paths from the environment, and gathers a Wayland connection, an
 * inotify descriptor and a signalfd into one Loop that a single poll waits on. loop_open fills the
 * Loop, and loop_wait then reports each wake as flags, running Wayland listeners inside the call.
 * The Loop owns both descriptors, so moving it must leave -1 behind.
 */
#include "apps/background/background.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <utility>
#include <cstdlib>

namespace background {

namespace {

std::string base(const char* var, const char* fallback) {
    if (const char* v = std::getenv(var); v && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + fallback;
}

}  // namespace

bool sole_instance(std::string_view name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string path = std::string(runtime && *runtime ? runtime : "/tmp") + "/tanvo-" + std::string(name) + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // nowhere to keep the mark: run rather than do nothing
    // The lock belongs to this open of the file, so a second call conflicts even within one
    // process. The kernel drops it when the process ends, so a leftover file blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // kept open until the process ends
    ::close(fd);
    return false;
}

std::string settings_path(std::string_view file) {
    return base("XDG_CONFIG_HOME", "/.config") + "/tanvo/" + std::string(file);
}

std::string data_path(std::string_view name) {
    return base("XDG_DATA_HOME", "/.local/share") + "/tanvo/" + std::string(name);
}

Loop::Loop(Loop&& other) noexcept
    : wl(std::move(other.wl)), files(std::move(other.files)), stop_fd(std::exchange(other.stop_fd, -1)) {
    // The member move is expected to leave the number in `other.files`; clearing it here keeps two
    // destructors from closing one descriptor.
    files.fd = std::exchange(other.files.fd, -1);
}

Loop& Loop::operator=(Loop&& other) noexcept {
    if (this == &other) return *this;
    this->~Loop();
    return *new (this) Loop(std::move(other));
}

Loop::~Loop() {
    if (files.fd >= 0) ::close(files.fd);
    if (stop_fd >= 0) ::close(stop_fd);
    files.fd = stop_fd = -1;
}

std::expected<Loop, std::string> loop_open(platform::wayland::Client_Wants wants, const std::vector<std::string>& files) {
    Loop l;
    auto wl = platform::wayland::client_connect(wants);
    if (!wl) return std::unexpected(wl.error());
    l.wl = std::move(*wl);
    l.files.fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::uint64_t token = 0;
    for (const std::string& f : files) platform::inotify_watch(l.files, f, ++token);
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    l.stop_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    return l;
}

Woke loop_wait(Loop& l, int timeout_ms) {
    Woke w;
    // Requests still buffered are sent before sleeping, or the compositor might never produce the
    // event being waited for.
    if (!platform::wayland::client_flush(*l.wl)) {
        w.lost = true;
        return w;
    }
    pollfd p[3] = {{platform::wayland::client_fd(*l.wl), POLLIN, 0}, {l.files.fd, POLLIN, 0}, {l.stop_fd, POLLIN, 0}};
    // A timeout and an interrupted poll both return with every flag false.
    if (::poll(p, 3, timeout_ms) <= 0) return w;
    // Any event counts, not just POLLIN, so a hang-up also reaches the dispatch.
    if (p[0].revents) w.lost = !platform::wayland::client_dispatch(*l.wl);
    if (p[1].revents & POLLIN) {
        std::pmr::vector<platform::Event> events;
        platform::inotify_drain(l.files, events, std::pmr::get_default_resource());
        w.files_changed = !events.empty();
    }
    if (p[2].revents & POLLIN) w.stop = true;
    return w;
}

}  // namespace background
