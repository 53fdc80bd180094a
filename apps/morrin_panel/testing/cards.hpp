// For the end-to-end tests of the panel's pop-ups: a bar button clicked through the seat
// until its card shows in the output's capture.
#pragma once

#include <optional>
#include <string>

#include "comp/testing/ipc_client.hpp"
#include "e2e/tests/drive.hpp"

namespace panel_testing {

inline compipc::Picture capture(e2e::Session& s, const std::string& output) {
    return compipc::capture(s.ipc, "out " + output).value_or(compipc::Picture{});
}

// Clicks at (x, y) (layout coordinates) until `shows` holds for a capture of `output`, five
// clicks at most, each given five seconds to show; the last capture.
template <class Pred>
compipc::Picture click_until(e2e::Session& s, const std::string& output, int x, int y, Pred shows) {
    compipc::Picture shot = capture(s, output);
    for (int attempt = 0; attempt < 5 && !(shot.w > 0 && shows(shot)); ++attempt) {
        if (!e2e::seat_click(s, x, y)) break;
        testkit::wait_for(
            [&] {
                shot = capture(s, output);
                return shot.w > 0 && shows(shot);
            },
            std::chrono::seconds(5));
    }
    return shot;
}

}  // namespace panel_testing
