// The order outputs found at start are laid out and given workspaces in.
#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

#include "comp/server/server.hpp"

namespace {

// Numbers compare by value: as plain text, HEADLESS-10 would come before HEADLESS-9. Panels sort
// by name among themselves, so DSI-1 precedes LVDS-1, and both precede DP-2.
TEST(OutputOrder, BuiltInPanelsFirstThenConnectorsNumbersByValue) {
    struct Case {
        std::vector<std::string_view> announced, want;
    } cases[] = {
        {{"HEADLESS-2", "HEADLESS-1"}, {"HEADLESS-1", "HEADLESS-2"}},
        {{"HEADLESS-10", "HEADLESS-9", "HEADLESS-1"}, {"HEADLESS-1", "HEADLESS-9", "HEADLESS-10"}},
        {{"DP-1", "HDMI-A-1", "eDP-1"}, {"eDP-1", "DP-1", "HDMI-A-1"}},
        {{"DP-2", "LVDS-1", "DSI-1"}, {"DSI-1", "LVDS-1", "DP-2"}},
        {{"WL-1"}, {"WL-1"}},
    };
    // Taken by value because the sort reorders announced in place.
    for (Case k : cases) {
        std::ranges::sort(k.announced, comp::output_starts_before);
        EXPECT_EQ(k.announced, k.want);
    }
}

}  // namespace
