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

// An object's description as the reader hears it ("Sorted ascending" on a sorted header).
inline std::string description(dbus::Connection& c, const atspi::testing::Seen& s) {
    return atspi::testing::string_of(atspi::testing::ask(c, s.at, "org.freedesktop.DBus.Properties", "Get",
                                                         {std::string("org.a11y.atspi.Accessible"),
                                                          std::string("Description")}));
}

// The column header whose name starts with `start`.
inline std::optional<atspi::testing::Seen> header(const std::vector<atspi::testing::Seen>& all,
                                                  std::string_view start) {
    for (const atspi::testing::Seen& e : all)
        if (e.role == "table column header" && e.name.starts_with(start)) return e;
    return std::nullopt;
}

// Clicks the Name header until the table is heard sorted by name, ascending: rows then keep
// their order while the programs' figures change (by CPU, the default, two near-idle
// programs swap places as the machine's load comes and goes).
inline bool sort_by_name(Tasks_Heard& t, std::vector<atspi::testing::Seen>& all) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        all = atspi::testing::tree_of(*t.reader, t.app);
        auto name = header(all, "Name");
        if (!name) return false;
        if (description(*t.reader, *name) == "Sorted ascending") return true;
        if (!e2e::click_seen(*t.s, t.win, *t.reader, *name)) return false;
        if (::testkit::wait_for([&] {
                all = atspi::testing::tree_of(*t.reader, t.app);
                auto h = header(all, "Name");
                return h && description(*t.reader, *h) == "Sorted ascending";
            }))
            return true;
    }
    return false;
}

}  // namespace veska_tasks::testing
