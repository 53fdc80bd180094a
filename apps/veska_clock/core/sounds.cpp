/*
 * Turns a stored sound value into the labels of a choice, and into a player process for the
 * preview. A value passes through preview_file to preview_start, whose result carries the pid and
 * pidfd. preview_wait closes that pidfd, so it comes once per preview and no preview_stop may
 * follow it.
 */
#include "apps/veska_clock/core/sounds.hpp"

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "apps/clockfile/clockfile.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_clock {

Sound_Options sound_options(std::string_view value) {
    Sound_Options o;
    for (std::size_t i = 0; i < std::size(clockfile::SOUNDS); ++i) {
        o.labels.emplace_back(clockfile::SOUNDS[i].label);
        if (clockfile::SOUNDS[i].key == value) o.index = i;
    }
    if (value.starts_with('/')) {
        // "/music/bell.ogg" shows as "bell.ogg", at index 4 after the four built-in sounds.
        o.labels.emplace_back(value.substr(value.rfind('/') + 1));
        o.index = o.labels.size() - 1;
    }
    o.labels.emplace_back("Your own sound\u2026");
    return o;
}

std::string preview_file(std::string_view value) {
    std::string file = clockfile::builtin_sound(value);
    return file.empty() ? std::string(value) : file;
}

Preview preview_start(const std::string& file) {
    if (file == "none") return {};
    spawn::Options o;
    o.argv = {spawn::find_in_path("pw-play").empty() ? "paplay" : "pw-play", file};
    o.input = spawn::Input::Null;
    auto child = spawn::start(o);
    if (!child) return {};
    return {child->pid, spawn::pidfd_of(child->pid)};
}

void preview_stop(const Preview& p) {
    if (p.pid > 0) spawn::signal_pidfd(p.pidfd, SIGTERM);
}

pid_t preview_wait(Preview p) {
    int status = 0;
    // A signal can interrupt the wait, which is then taken up again; any other error ends the
    // loop, so the pidfd is still closed.
    while (p.pid > 0 && ::waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (p.pidfd >= 0) ::close(p.pidfd);
    return p.pid;
}

}  // namespace veska_clock
