// tanvo-settings run in a session, waited for until a screen reader can hear it: its window
// drawn twice, its registration with the accessibility registry, and a reader's connection
// to the accessibility bus with the program's application object.
#pragma once

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>

#include "drive.hpp"
#include "sys/atspi/testing/bus.hpp"

namespace e2e {

// The value of an environment variable, empty when it is not set (for PATH=shims:$PATH).
inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// An executable shell script at `p`: a stand-in for an outside program the pane runs.
inline void write_script(const std::filesystem::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    namespace fs = std::filesystem;
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
}

struct Settings_Heard {
    Window win;
    dbus::Connection_Ptr reader;
    atspi::testing::Object app;
};

// After run_app started tanvo-settings with DBUS_SESSION_BUS_ADDRESS of the bus at
// `a11y_address` and VESKA_A11Y_DEBUG=1; what failed, with the logs, otherwise.
inline std::expected<Settings_Heard, std::string> hear_settings(Session& s, const std::string& a11y_address) {
    auto win = wait_window(s, "tanvo-settings", 2);
    if (!win) return std::unexpected("no settings window\n" + s.log() + s.comp->log());
    if (!s.wait_log("registered with the accessibility registry"))
        return std::unexpected("settings did not register with the accessibility registry\n" + s.log());
    auto reader = dbus::connect_address(a11y_address, 5000);
    if (!reader) return std::unexpected(std::string("no connection to the accessibility bus"));
    auto app = atspi::testing::wait_application(**reader, std::chrono::seconds(30));
    if (!app) return std::unexpected("the registry lists no application\n" + s.log());
    return Settings_Heard{*win, std::move(*reader), *app};
}

}  // namespace e2e
