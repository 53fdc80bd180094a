// tanvo-tasks in a session of the project's compositor, with a reader on a private
// accessibility bus: what the end-to-end tests start with.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"

namespace veska_tasks::testing {

struct Tasks_Heard {
    atspi::testing::Accessibility_Bus bus;
    std::optional<e2e::Session> s;
    e2e::Window win;
    dbus::Connection_Ptr reader;
    atspi::testing::Object app;
    std::string id;  // "id:N", the window in seat words
};

// Starts the session (light, unless `o` says otherwise) and the program, and waits until
// the reader hears it; the reason in `error` when something did not come.
inline std::unique_ptr<Tasks_Heard> hear_tasks(std::string& error, comptest::Comp_Options o = {}) {
    if (o.config_files.empty()) o.config_files = {{"appearance.conf", "theme = light\n"}};
    auto bus = atspi::testing::start_accessibility_bus();
    if (!bus) {
        error = bus.error();
        return nullptr;
    }
    auto t = std::make_unique<Tasks_Heard>(Tasks_Heard{.bus = std::move(*bus)});
    t->s = e2e::start_session(error, o);
    if (!t->s) return nullptr;
    e2e::Session& s = *t->s;
    if (!e2e::run_app(s, {(e2e::bin_dir() / "tanvo-tasks").string()},
                      {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
                       "DBUS_SESSION_BUS_ADDRESS=" + t->bus.session.address,
                       "XDG_CONFIG_HOME=" + s.comp->config.string(), "VESKA_A11Y_DEBUG=1"},
                      error))
        return nullptr;
    auto heard = e2e::hear_settings(s, t->bus.address, "tanvo-tasks");
    if (!heard) {
        error = heard.error();
        return nullptr;
    }
    t->win = heard->win;
    t->reader = std::move(heard->reader);
    t->app = heard->app;
    t->id = "id:" + std::to_string(t->win.id);
    return t;
}

}  // namespace veska_tasks::testing
