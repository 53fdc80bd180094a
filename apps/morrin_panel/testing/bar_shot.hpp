// Reading a capture of the bar in end-to-end tests.
#pragma once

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
