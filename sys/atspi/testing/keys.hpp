// For tests: a reader's keystroke listener through libatspi (`keystroke_listener.py`) on an
// accessibility bus, and the keys it heard.
#pragma once

#include <expected>
#include <sstream>
#include <string>
#include <vector>

#include "sys/atspi/testing/bus.hpp"

namespace atspi::testing {

// One key as the listener heard it.
struct Heard_Key {
    bool pressed = false;
    std::uint32_t keysym = 0, keycode = 0, modifiers = 0;
    bool is_text = false;
    std::string text;
    friend bool operator==(const Heard_Key&, const Heard_Key&) = default;
};

// Starts the listener on the bus once the registry answers, and waits until it has registered.
// With `delay`, a file holding a number of milliseconds, it waits that long before each answer.
inline std::expected<testkit::Process, std::string> start_key_listener(const Accessibility_Bus& bus,
                                                                       const std::filesystem::path& delay = {}) {
    auto c = dbus::connect_address(bus.address, 5000);
    if (!c) return std::unexpected("no accessibility bus");
    const bool up = testkit::wait_for(
        [&] {
            // A call starts the registry where the bus starts it on demand.
            dbus::Message m = dbus::method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                "org.freedesktop.DBus.Peer", "Ping");
            return dbus::call(**c, m, 2000).error == dbus::Error::None;
        },
        std::chrono::milliseconds(30000));
    dbus::disconnect(*c);
    if (!up) return std::unexpected("the registry did not start");
    const std::filesystem::path log = bus.session.dir.path / "keys.log";
    std::vector<std::string> argv = {"python3",
                                     (testkit::source_dir() / "sys/atspi/testing/keystroke_listener.py").string()};
    if (!delay.empty()) argv.push_back(delay.string());
    auto p = testkit::spawn(
        argv,
        {.env = {"AT_SPI_BUS_ADDRESS=" + bus.address, "DBUS_SESSION_BUS_ADDRESS=" + bus.session.address}, .log = log});
    if (!p) return std::unexpected(p.error());
    if (!testkit::wait_for([&] { return p->log_text().find("ready\n") != std::string::npos || !p->running(); },
                           std::chrono::milliseconds(30000)) ||
        p->log_text().find("ready\n") == std::string::npos)
        return std::unexpected("the keystroke listener did not register: " + p->log_text());
    return std::move(*p);
}

// The keys in the listener's output, in the order heard.
inline std::vector<Heard_Key> heard_keys(const testkit::Process& listener) {
    std::vector<Heard_Key> out;
    std::istringstream lines(listener.log_text());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        Heard_Key k;
        int is_text = 0;
        if (!(words >> kind >> k.keysym >> k.keycode >> k.modifiers >> is_text)) continue;
        if (kind != "press" && kind != "release") continue;
        k.pressed = kind == "press";
        k.is_text = is_text != 0;
        std::getline(words >> std::ws, k.text);
        out.push_back(std::move(k));
    }
    return out;
}

}  // namespace atspi::testing
