// Reading a capture of the bar in end-to-end tests.
#pragma once

#include "comp/testing/harness.hpp"
#include "e2e/tests/drive.hpp"

namespace morrin_panel_test {

// The rightmost column of the bar (rows 8 to bar_h - 8) whose colour is far from the bar's
// own: the right end of the last applet; 0 when the right half is empty.
inline int rightmost_ink(const compipc::Picture& p, int bar_h, int tolerance) {
    e2e::Rgba bar = p.at(p.w / 3, 4);
    for (int x = p.w - 1; x > p.w / 2; --x)
        for (int y = 8; y < bar_h - 8; ++y)
            if (e2e::distance(p.at(x, y), bar) > tolerance) return x;
    return 0;
}

}  // namespace morrin_panel_test

namespace morrin_panel_test {

// The compositor in classic mode starting the panel, with a bar of `bar_h` holding the
// workspaces on the left, the clock in the middle and `right` on the right; `env` more
// NAME=value entries for the compositor and so for the panel.
inline comptest::Comp_Options panel_options(const std::string& right, int bar_h, std::vector<std::string> env = {}) {
    comptest::Comp_Options o;
    o.env = {"TANVO_STARTUP=" + (e2e::bin_dir() / "tanvo-panel").string()};
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.config_files["panel.conf"] = "height = " + std::to_string(bar_h) +
                                   "\nleft = workspaces\ncenter = clock\nright = " + right +
                                   "\nmigrated = tiling, remote, weather, replay\n";
    return o;
}

}  // namespace morrin_panel_test
