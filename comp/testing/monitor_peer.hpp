// For tests: a screen reader's keyboard monitor client in a process of its own
// (comp/input/tests/grabbing_reader.py on python3-dbus), which owns the reader's name on a private
// session bus, watches the keys (and grabs them as it is asked) and writes what it hears.
#pragma once

#include "testkit/testkit.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace comptest {

// `how`: "--grab" grabs the whole keyboard, "--letters" names every letter, digit, Return and
// Shift its modifier and grabs the letters. Returns once the compositor serves it.
inline std::expected<testkit::Process, std::string> start_monitor_peer(const std::string& bus_address,
                                                                       const std::vector<std::string>& how,
                                                                       const std::filesystem::path& log) {
    std::vector<std::string> argv = {"python3",
                                     (testkit::source_dir() / "comp/input/tests/grabbing_reader.py").string()};
    argv.insert(argv.end(), how.begin(), how.end());
    auto p = testkit::spawn(argv, {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus_address}, .log = log});
    if (!p) return std::unexpected(p.error());
    if (!testkit::wait_for([&] { return p->log_text().find("grabbing") != std::string::npos || !p->running(); },
                           std::chrono::seconds(60)) ||
        p->log_text().find("grabbing") == std::string::npos)
        return std::unexpected("the monitor client was not served: " + p->log_text());
    return p;
}

struct Heard_Press {
    std::uint32_t keysym = 0, unichar = 0, keycode = 0;
};

// The presses the monitor client heard, in order.
inline std::vector<Heard_Press> heard_presses(const std::string& log) {
    std::vector<Heard_Press> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        int pressed = 0;
        Heard_Press h;
        if (words >> word >> pressed >> h.keysym >> h.unichar >> h.keycode && word == "heard" && pressed)
            out.push_back(h);
    }
    return out;
}

// Those of `letters` the presses were heard as (by keysym or character), in order.
inline std::string letters_heard(const std::vector<Heard_Press>& presses, std::string_view letters) {
    std::string out;
    for (const Heard_Press& h : presses)
        for (char c : letters)
            if (h.keysym == std::uint32_t(c) || h.unichar == std::uint32_t(c)) {
                out += c;
                break;
            }
    return out;
}

}  // namespace comptest
