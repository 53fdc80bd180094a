// The Crop tool end to end on the project's compositor: C and a drag over the white picture
// shade everything outside the box; Enter crops the picture to it, fitted again in the
// canvas area with the box's shape; Ctrl+Z brings the whole picture back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "apps/veska_paint/view/tests/paint_session.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace crop_e2e_test {
namespace {

// White under the shade's 55 % black, blended in linear light.
constexpr Rgba white{255, 255, 255, 255}, shaded{179, 179, 179, 255};

// The longest runs of white across and down through a point.
std::array<int, 2> white_through(const Picture& p, int x, int y, int ax, int ay, int aw, int ah) {
    std::array<int, 2> out{};
    for (const Run& r : runs_across(p, y, ax, ax + aw, 3))
        if (distance(r.color, white) <= 3) out[0] = std::max(out[0], r.length);
    for (const Run& r : runs_down(p, x, ay, ay + ah, 3))
        if (distance(r.color, white) <= 3) out[1] = std::max(out[1], r.length);
    return out;
}

}  // namespace

TEST(Paint_Crop_End_To_End, ADraggedBoxIsShadedAroundAndEnterCropsToIt) {
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(paint_e2e::start_paint(s, win, false));
    auto shown = capture_until(*s, win->id, [](const Picture& p) {
        return p.w > 700 && p.h > 400 && count_like(p, p.w / 3, p.h / 2, 4, 4, white, 3) == 16;
    });
    ASSERT_TRUE(shown) << s->log();
    const int ax = 52, ay = 76, aw = shown->w - 352, ah = shown->h - 104;
    const auto whole = white_through(*shown, ax + aw / 2, ay + ah / 2, ax, ay, aw, ah);
    ASSERT_GT(whole[0], whole[1]) << "a wide picture";
    auto seat = [&](const std::string& what, int x, int y) { paint_e2e::seat_at(*s, *win, what, x, y); };
    auto key = [&](const std::string& chord) { paint_e2e::key_to(*s, *win, chord); };

    // C and a drag from a quarter across and down to the middle across and three quarters
    // down: a box a quarter of the area wide and half of it high.
    ASSERT_NO_FATAL_FAILURE(key("c"));
    const int x0 = ax + aw / 4, y0 = ay + ah / 4, x1 = ax + aw / 2, y1 = ay + ah * 3 / 4;
    ASSERT_NO_FATAL_FAILURE(seat("seat move", x0, y0));
    ASSERT_NO_FATAL_FAILURE(seat("seat press left", x0, y0));
    for (int step = 1; step <= 8; ++step)
        ASSERT_NO_FATAL_FAILURE(seat("seat move", x0 + (x1 - x0) * step / 8, y0 + (y1 - y0) * step / 8));
    ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));
    // Inside the box, between its thirds: still white; the picture right of it: shaded.
    const int in_x = x0 + (x1 - x0) / 6, in_y = y0 + (y1 - y0) / 6;
    auto boxed = capture_until(*s, win->id, [&](const Picture& p) {
        return count_like(p, in_x, in_y, 6, 6, white, 3) == 36 && count_like(p, x1 + 30, y0 + 20, 6, 6, shaded, 12) == 36;
    });
    ASSERT_TRUE(boxed) << keep(*capture_window(*s, win->id), "paint-crop-box.png");
    const std::string kept_box = keep(*boxed, "paint-crop-box.png");
    EXPECT_EQ(count_like(*boxed, ax + aw / 8, y0 + 20, 6, 6, shaded, 12), 36) << "left of it: " << kept_box;
    EXPECT_EQ(count_like(*boxed, in_x, ay + ah / 8, 6, 6, shaded, 12), 36) << "above it: " << kept_box;

    // Enter: the picture is the box, fitted again, as tall for its width as the box was.
    ASSERT_NO_FATAL_FAILURE(key("Return"));
    const float want = float(x1 - x0) / float(y1 - y0);
    auto shape = [&](const Picture& p) {
        const auto e = white_through(p, ax + aw / 2, ay + ah / 2, ax, ay, aw, ah);
        return e[1] > 0 ? float(e[0]) / float(e[1]) : 0.0f;
    };
    auto cropped = capture_until(*s, win->id, [&](const Picture& p) { return std::abs(shape(p) - want) < 0.05f; });
    ASSERT_TRUE(cropped) << keep(*capture_window(*s, win->id), "paint-cropped.png");
    const std::string kept = keep(*cropped, "paint-cropped.png");
    EXPECT_NEAR(shape(*cropped), want, 0.05f) << kept;
    EXPECT_EQ(count_like(*cropped, ax + 4, ay + 4, 6, 6, shown->at(ax + 4, ay + 4), 3), 36)
        << "the ground no longer shaded: " << kept;
    EXPECT_LT(count_like(*boxed, ax + 4, ay + 4, 6, 6, shown->at(ax + 4, ay + 4), 3), 36)
        << "as it was around the box: " << kept_box;

    // Ctrl+Z: the whole wide picture again.
    ASSERT_NO_FATAL_FAILURE(key("ctrl+z"));
    auto back = capture_until(*s, win->id, [&](const Picture& p) {
        return white_through(p, ax + aw / 2, ay + ah / 2, ax, ay, aw, ah) == whole;
    });
    ASSERT_TRUE(back) << keep(*capture_window(*s, win->id), "paint-uncropped.png");
    keep(*back, "paint-uncropped.png");
}

}  // namespace crop_e2e_test
