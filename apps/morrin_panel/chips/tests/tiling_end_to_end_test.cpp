// The tiling applet on the software compositor: its menu under the bar button (saved as the
// artifact panel-tiling.png), and choosing "Grid" makes the compositor tile the workspace
// in that mode, as its workspace list then says.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/json/json.hpp"
#include "apps/morrin_panel/testing/bar_shot.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "e2e/tests/drive.hpp"

namespace tiling_end_to_end_test {

using namespace e2e;
using compipc::Picture;

namespace {

constexpr int bar_h = 40;

std::string first_tile_mode(Session& s) {
    std::string reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_WORKSPACES).value_or("");
    json::Doc doc(reply);
    yyjson_val* ws = yyjson_arr_get_first(doc.root());
    return json::boolean(ws, "tiling") ? json::str(ws, "tile_mode") : "floating";
}

// The card's top row: the first row under the bar where the card's columns leave the desktop.
int card_top(const Picture& p, int x0, int x1) {
    Rgba desk = p.at(p.w / 4, p.h - 10);
    for (int y = bar_h + 1; y < p.h / 2; ++y)
        if (count_unlike(p, x0, y, x1 - x0, 1, desk, 10) > (x1 - x0) / 2) return y;
    return -1;
}

TEST(Panel_End_To_End, TilingMenuSetsTheWorkspacesMode) {
    comptest::Comp_Options o = morrin_panel_test::panel_options("tiling", bar_h);
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    std::string out = output_names(*s).at(0);
    auto bar = compipc::capture(s->ipc, "out " + out);
    ASSERT_TRUE(bar);
    int right = morrin_panel_test::rightmost_ink(*bar, bar_h, 40);
    ASSERT_GT(right, 0) << keep(*bar, "panel-tiling-bar.png");
    ASSERT_EQ(first_tile_mode(*s), "floating");

    std::optional<Picture> shot;
    int top = -1;
    for (int attempt = 0; attempt < 5 && top < 0; ++attempt) {
        ASSERT_TRUE(seat_click(*s, right - 8, bar_h / 2));
        testkit::wait_for(
            [&] {
                auto p = compipc::capture(s->ipc, "out " + out);
                if (!p) return false;
                shot = std::move(*p);
                top = card_top(*shot, shot->w - 250, shot->w - 20);
                return top >= 0;
            },
            std::chrono::seconds(5));
    }
    ASSERT_GE(top, 0) << (shot ? keep(*shot, "panel-tiling-failed.png") : "");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-tiling.png"));

    // Rows from the card's top: the heading, Floating, a gap, the heading, Master, Grid. A
    // click that did not take is tried again, the menu opened again when it closed.
    const int grid_y = top + 8 + 27 + 2 + 31 + 2 + 4 + 2 + 27 + 2 + 31 + 2 + 15;
    bool grid = false;
    for (int attempt = 0; attempt < 5 && !grid; ++attempt) {
        auto now = compipc::capture(s->ipc, "out " + out);
        ASSERT_TRUE(now);
        if (card_top(*now, now->w - 250, now->w - 20) < 0) {
            ASSERT_TRUE(seat_click(*s, right - 8, bar_h / 2));
            testkit::wait_for(
                [&] {
                    auto p = compipc::capture(s->ipc, "out " + out);
                    return p && card_top(*p, p->w - 250, p->w - 20) >= 0;
                },
                std::chrono::seconds(5));
        }
        ASSERT_TRUE(seat_click(*s, shot->w - 140, grid_y));
        grid = testkit::wait_for([&] { return first_tile_mode(*s) == "grid"; }, std::chrono::seconds(5));
    }
    EXPECT_TRUE(grid) << first_tile_mode(*s) << keep(*shot, "panel-tiling-menu.png");
}

}  // namespace

}  // namespace tiling_end_to_end_test
