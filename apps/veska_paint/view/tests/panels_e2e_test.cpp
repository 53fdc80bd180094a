// The window's help and task bar end to end on the project's compositor: F1 through the
// seat shows the shortcut sheet over the darkened picture and Escape takes it away; the
// task bar floats over the bottom of the canvas, and its last button, clicked through the
// seat, hides it.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_paint/view/tests/paint_session.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace panels_e2e_test {
namespace {

constexpr Rgba white{255, 255, 255, 255};

// The bottom of the white picture, going down the canvas area near its left edge (clear of
// the bar).
int picture_bottom(const Picture& p) {
    const int ax = 52, ay = 76, ah = p.h - 104;
    int y = ay + ah - 1;
    while (y > ay && distance(p.at(ax + 40, y), white) > 3) --y;
    return y;
}

// The pixels that are not the picture's white in a band across the task bar's upper part,
// 300 wide about the canvas area's centre, where the fitted picture lies under the bar.
int bar_ink(const Picture& p) {
    const int ax = 52, ay = 76, aw = p.w - 352, ah = p.h - 104;
    const int top = ay + ah - 54 + 6, bottom = std::min(ay + ah - 54 + 14, picture_bottom(p));
    int out = 0;
    for (int y = top; y < bottom; ++y) out += 300 - count_like(p, ax + aw / 2 - 150, y, 300, 1, white, 3);
    return out;
}

// Where the bar's last button stands: the bar's right end along a row over the picture,
// less the bar's padding and half a button, at the bar's middle height.
std::array<int, 2> hide_button(const Picture& p) {
    const int ax = 52, ay = 76, aw = p.w - 352, ah = p.h - 104;
    const int top = ay + ah - 54;
    int x = ax + aw / 2 + 150;
    while (x < ax + aw - 1 && distance(p.at(x, top + 8), white) > 3) ++x;  // through the bar to the picture
    return {x - 17, top + 18};
}

}  // namespace

TEST(Paint_Panels_End_To_End, F1ShowsTheShortcutSheetAndTheTaskBarHidesItself) {
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(paint_e2e::start_paint(s, win));
    const std::string id = "id:" + std::to_string(win->id);
    auto shown = capture_until(*s, win->id, [](const Picture& p) {
        return p.w > 700 && paint_e2e::white_in_area(p) > 100000 && bar_ink(p) > 600;
    });
    // (The fitted picture reaches under the bar in the window the session gives.)
    ASSERT_TRUE(shown) << keep(*capture_window(*s, win->id), "paint-task-bar.png");
    keep(*shown, "paint-task-bar.png");
    const int white_before = paint_e2e::white_in_area(*shown);

    const auto sheet = paint_e2e::chord_until_dialog(*s, *win, "f1");
    const std::string kept = keep(sheet ? *sheet : *capture_window(*s, win->id), "paint-help-sheet.png");
    ASSERT_TRUE(sheet && paint_e2e::dialog_over_picture(*sheet)) << kept;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " escape"));
    auto closed =
        capture_until(*s, win->id, [&](const Picture& p) { return paint_e2e::white_in_area(p) == white_before; });
    ASSERT_TRUE(closed) << keep(*capture_window(*s, win->id), "paint-help-closed.png");

    // The bar's last button hides it: the band across its middle is like the area's left.
    std::optional<Picture> hidden;
    for (int attempt = 0; attempt < 3 && !(hidden && bar_ink(*hidden) < 40); ++attempt) {
        ASSERT_TRUE(settle(*s, win->id));
        win = wait_window(*s, "tanvo-paint");
        ASSERT_TRUE(win);
        const auto now = capture_window(*s, win->id);
        ASSERT_TRUE(now);
        if (bar_ink(*now) < 40) {
            hidden = now;
            break;
        }
        const auto [x, y] = hide_button(*now);
        ASSERT_TRUE(seat_click(*s, win->x + x, win->y + y));
        hidden = capture_until(*s, win->id, [](const Picture& p) { return bar_ink(p) < 40; }, std::chrono::seconds(10));
    }
    const std::string kept_hidden = keep(hidden ? *hidden : *capture_window(*s, win->id), "paint-task-bar-hidden.png");
    ASSERT_TRUE(hidden && bar_ink(*hidden) < 40) << kept_hidden;
}

}  // namespace panels_e2e_test
