// What the desktop's background helpers share (tanvo-idle, tanvo-nightlight, tanvo-clipd):
// one instance per session, where their files are, and one wait over the Wayland
// connection, the settings files they follow and the signals that end them.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inotify.hpp"
#include "platform/wayland/client.hpp"

namespace background {

// Holds "$XDG_RUNTIME_DIR/tanvo-NAME.lock" for the life of the process: false when
// another process of the session holds it (that one goes on; the new one has nothing to do).
bool sole_instance(std::string_view name);

// "$XDG_CONFIG_HOME/tanvo/FILE" (XDG_CONFIG_HOME when absolute, else "$HOME/.config").
std::string settings_path(std::string_view file);
// "$XDG_DATA_HOME/tanvo/NAME" (XDG_DATA_HOME when absolute, else "$HOME/.local/share").
std::string data_path(std::string_view name);

struct Loop {
    std::unique_ptr<platform::wayland::Client> wl;
    platform::Inotify files;
    int stop_fd = -1;  // SIGTERM, SIGINT and SIGHUP, read from a signalfd
    Loop() = default;
    Loop(Loop&& other) noexcept;
    Loop& operator=(Loop&& other) noexcept;
    ~Loop();
};

// Connects to the compositor (what `wants` says), watches `files` (each a path; an atomic
// rewrite counts) and takes the ending signals; the failure is the message to print.
std::expected<Loop, std::string> loop_open(platform::wayland::Client_Wants wants, const std::vector<std::string>& files);

struct Woke {
    bool files_changed = false;
    bool stop = false;  // a signal asked the program to end
    bool lost = false;  // the compositor is gone
};
// Waits up to `timeout_ms` (−1: without limit) for Wayland events, which are dispatched to
// their listeners, a watched file changing, or a signal.
Woke loop_wait(Loop& l, int timeout_ms);

}  // namespace background
