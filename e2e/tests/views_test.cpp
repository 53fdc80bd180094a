// The data views end to end: a tree view and a chart in the software compositor, checked
// through captures and driven by the virtual pointer and keyboard.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <cstdio>
#include <cstdlib>

#include "e2e/tests/drive.hpp"

namespace views_test {

using namespace e2e;
using compipc::Picture;

namespace {

const char* app_id = "org.tanvo.ViewsSample";

// The sample's bands, from the window's top left corner.
constexpr int pad = 16, tree_w = 240, chart_x = 272, chart_w = 432, chart_h = 300;
// The chart's plot inside its node: 52 from the left, 12 from the right, 10 from the top,
// 28 from the bottom; the series runs over x 0 … 4 and y 0 … 100.
constexpr int plot_x = chart_x + 52, plot_y = pad + 10, plot_w = chart_w - 64, plot_h = chart_h - 38;

int plot_px(double x) {
    return plot_x + int(x / 4 * plot_w);
}

// The series' line in the first palette colour, light or dark.
bool series_drawn(const Picture& p) {
    return count_like(p, plot_x, plot_y, plot_w, plot_h, {0x2a, 0x78, 0xd6, 255}, 40) +
               count_like(p, plot_x, plot_y, plot_w, plot_h, {0x39, 0x87, 0xe5, 255}, 40) >
           150;
}

Rgba background(const Picture& p) {
    return p.at(4, 4);
}

// Ink in the tree's band of row k (rows about 28 high from y 16).
int row_ink(const Picture& p, int k) {
    return count_unlike(p, pad + 24, pad + k * 29 + 4, tree_w - 40, 20, background(p), 60);
}

}  // namespace

TEST(Views_End_To_End, ATreeOpensByItsChevronAndKeysAndAChartTakesPressesOnItsPoints) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "views-sample").string()}, {}, error)) << error;
    auto win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log() << "\ncompositor:\n" << s->comp->log();
    ASSERT_GE(win->w, chart_x + chart_w);

    auto shot = capture_until(*s, win->id, series_drawn);
    ASSERT_TRUE(shot) << "no capture of the window";
    ASSERT_TRUE(settle(*s, win->id));
    shot = capture_window(*s, win->id);
    ASSERT_TRUE(shot);
    const Picture first = *shot;
    std::filesystem::path png = artifact_dir() / "views.png";
    ASSERT_TRUE(write_png(first, png));
    std::printf("capture of the views sample: %s\n", png.c_str());
    EXPECT_TRUE(series_drawn(first)) << keep(first, "views-failed.png");
    EXPECT_GT(row_ink(first, 0), 20) << "Documents" << keep(first, "views-failed.png");
    EXPECT_GT(row_ink(first, 1), 20) << "Photos" << keep(first, "views-failed.png");
    EXPECT_LT(row_ink(first, 2), 5) << "nothing below the two rows" << keep(first, "views-failed.png");
    EXPECT_GT(count_unlike(first, chart_x, plot_y, 48, plot_h, background(first), 60), 30) << "no tick labels";

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    auto keyboard = comptest::virtual_keyboard(*client);

    // The chevron opens the branch: its two children show under it.
    click(*pointer, win->x + pad + 8 + 8, win->y + pad + 14);
    EXPECT_TRUE(s->wait_log("views: opened Documents")) << s->log();
    auto opened = capture_until(*s, win->id, [](const Picture& p) { return row_ink(p, 3) > 20; });
    ASSERT_TRUE(opened);
    EXPECT_GT(row_ink(*opened, 3), 20) << "four rows now" << keep(*opened, "views-failed.png");

    // A click on the row focuses the tree; Left closes the open branch again.
    click(*pointer, win->x + pad + 120, win->y + pad + 14);
    EXPECT_TRUE(s->wait_log("views: clicked Documents")) << s->log();
    keyboard->key(KEY_LEFT, true);
    keyboard->key(KEY_LEFT, false);
    EXPECT_TRUE(s->wait_log("views: closed Documents")) << s->log();
    auto closed = capture_until(*s, win->id, [](const Picture& p) { return row_ink(p, 3) < 5; });
    ASSERT_TRUE(closed);
    EXPECT_LT(row_ink(*closed, 2), 5) << keep(*closed, "views-failed.png");

    // A press over the third point sends it; the readout and its marker appear.
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    int px = plot_px(2);
    pointer->move_to(win->x + px, win->y + plot_y + plot_h / 2);
    pointer->button(BTN_LEFT, true);
    pointer->button(BTN_LEFT, false);
    EXPECT_TRUE(s->wait_log("views: point 0 2")) << s->log();
    auto marked = capture_until(
        *s, win->id, [&](const Picture& p) { return count_changed(p, *before, px - 30, plot_y, 120, plot_h) > 40; });
    ASSERT_TRUE(marked);
    EXPECT_GT(count_changed(*marked, *before, px - 30, plot_y, 120, plot_h), 40)
        << "no readout" << keep(*marked, "views-failed.png");
}

}  // namespace views_test
