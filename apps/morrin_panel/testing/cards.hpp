// For the panel's end-to-end tests: the compositor starting a panel on each output, and a
// bar button clicked once through the seat, its card waited for in the output's capture.
#pragma once

#include <optional>
#include <string>

#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "e2e/tests/drive.hpp"

namespace panel_testing {

// The compositor in classic mode with `o` (and panel.conf when given): it starts a panel on
// each of its outputs; the session once every panel has drawn.
inline std::optional<e2e::Session> start_panels(std::string& error, comptest::Comp_Options o,
                                                const std::string& panel_conf = {}) {
    o.env.push_back("TANVO_STARTUP=" + (e2e::bin_dir() / "tanvo-panel").string());
    if (!panel_conf.empty()) o.config_files["panel.conf"] = panel_conf;
    auto s = e2e::start_session(error, o);
    if (!s) return s;
    for (int i = 1; i <= o.outputs; ++i)
        if (!s->comp->wait_log("tanvo-panel[HEADLESS-" + std::to_string(i) + "]: drawn", 60000)) {
            error = "no panel drew on HEADLESS-" + std::to_string(i) + ":\n" + s->comp->log();
            return std::nullopt;
        }
    return s;
}

// panel.conf for a bar 40 high with the taskbar, the clock and `right` on the right.
inline std::string bar_with(const std::string& right, const std::string& more = {}) {
    return more + "height = 40\nleft = taskbar\ncenter = clock\nright = " + right +
           "\nmigrated = tiling, remote, weather, replay\n";
}

inline compipc::Picture capture(e2e::Session& s, const std::string& output) {
    return compipc::capture(s.ipc, "out " + output).value_or(compipc::Picture{});
}

// One click at (x, y) (layout coordinates), then captures of `output` until `shows` holds
// (a minute at most): the last capture. A click the panel loses is its fault, not the
// test's to click again.
template <class Pred>
compipc::Picture click_and_wait(e2e::Session& s, const std::string& output, int x, int y, Pred shows) {
    compipc::Picture shot;
    if (!e2e::seat_click(s, x, y)) return shot;
    testkit::wait_for(
        [&] {
            shot = capture(s, output);
            return shot.w > 0 && shows(shot);
        },
        std::chrono::seconds(60));
    return shot;
}

}  // namespace panel_testing
