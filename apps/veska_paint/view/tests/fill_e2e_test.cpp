// Edit's fills end to end on the project's compositor: Alt+Backspace fills the white
// picture with the foreground black; with everything selected Delete clears it to the
// transparency squares, Ctrl+Backspace fills it with the background white, and Ctrl+Z
// brings the squares back.
#include <gtest/gtest.h>

#include "apps/veska_paint/view/tests/paint_session.hpp"
#include "e2e/tests/drive.hpp"

namespace fill_e2e_test {

using namespace e2e;
using compipc::Picture;

namespace fill_e2e_test {
namespace {

constexpr Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255}, square_grey{204, 204, 204, 255};

// What a 32 × 32 patch at the middle of the canvas area shows.
enum class Shows { White, Black, Squares, Other };
Shows middle(const Picture& p) {
    const int x = 52 + (p.w - 352) / 2 - 16, y = 76 + (p.h - 104) / 2 - 16;
    const int n = 32 * 32, w = count_like(p, x, y, 32, 32, white, 3), g = count_like(p, x, y, 32, 32, square_grey, 3);
    if (w == n) return Shows::White;
    if (count_like(p, x, y, 32, 32, black, 3) == n) return Shows::Black;
    if (w > n / 4 && g > n / 4 && w + g == n) return Shows::Squares;
    return Shows::Other;
}

}  // namespace

TEST(Paint_Fill_End_To_End, TheFillKeysPaintThePictureAndDeleteClearsTheSelection) {
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(paint_e2e::start_paint(s, win, false));
    auto shows = [&](Shows what, const char* name) {
        auto got = capture_until(*s, win->id, [&](const Picture& p) { return p.w > 700 && middle(p) == what; });
        const std::string kept = keep(got ? *got : *capture_window(*s, win->id), name);
        EXPECT_TRUE(got) << kept;
        return got.has_value();
    };
    auto key = [&](const std::string& chord) { paint_e2e::key_to(*s, *win, chord); };
    ASSERT_TRUE(shows(Shows::White, "paint-fill-start.png")) << s->log();

    ASSERT_NO_FATAL_FAILURE(key("alt+BackSpace"));
    ASSERT_TRUE(shows(Shows::Black, "paint-filled.png")) << "no selection: the whole layer takes the foreground";
    ASSERT_NO_FATAL_FAILURE(key("ctrl+a"));
    ASSERT_NO_FATAL_FAILURE(key("Delete"));
    ASSERT_TRUE(shows(Shows::Squares, "paint-cleared.png")) << "cleared to transparency";
    ASSERT_NO_FATAL_FAILURE(key("ctrl+BackSpace"));
    ASSERT_TRUE(shows(Shows::White, "paint-filled-background.png")) << "the background colour";
    ASSERT_NO_FATAL_FAILURE(key("ctrl+z"));
    EXPECT_TRUE(shows(Shows::Squares, "paint-fill-undone.png"));
}

}  // namespace fill_e2e_test

}  // namespace fill_e2e_test
