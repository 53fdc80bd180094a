// Text and shape layers end to end on the project's compositor: a rectangle dragged out
// with the Shape tool, filled in the foreground colour; a click of the Text tool on the
// picture, words typed through the seat and shown in black where it was clicked.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_paint/view/tests/paint_session.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace text_shape_e2e_test {
namespace {

constexpr Rgba black{0, 0, 0, 255};

// Dark pixels of a rectangle of the window.
int dark(const Picture& p, int x, int y, int w, int h) {
    return count_like(p, x, y, w, h, black, 90);
}
// The words' black ink, told from the grey of the editor's card under them.
int ink(const Picture& p, int x, int y, int w, int h) {
    return count_like(p, x, y, w, h, black, 24);
}

}  // namespace

TEST(Paint_Text_Shape_End_To_End, AShapeIsDraggedOutAndTypedWordsShowWhereTheTextToolClicked) {
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(paint_e2e::start_paint(s, win));
    // The canvas area: right of the tool strip, under the menu and options bars, left of the
    // side panel, above the status line; the white picture fitted in it.
    auto shown = capture_until(*s, win->id, [](const Picture& p) {
        return p.w > 700 && p.h > 400 && count_like(p, p.w / 3, p.h / 2, 4, 4, {255, 255, 255, 255}, 3) == 16;
    });
    ASSERT_TRUE(shown) << s->log();
    const int ax = 52, ay = 76, aw = shown->w - 352, ah = shown->h - 104;
    auto seat = [&](const std::string& what, int x, int y) { paint_e2e::seat_at(*s, *win, what, x, y); };
    auto key = [&](const std::string& chord) { paint_e2e::key_to(*s, *win, chord); };

    // U and a drag across the lower right of the picture: a rectangle filled in black. (Its
    // key first: once the words take the keyboard, a U is a letter of them.)
    ASSERT_NO_FATAL_FAILURE(key("u"));
    const int x0 = ax + aw / 2, y0 = ay + ah / 2 + 20, x1 = ax + aw * 3 / 4, y1 = ay + ah * 3 / 4;
    ASSERT_NO_FATAL_FAILURE(seat("seat move", x0, y0));
    ASSERT_NO_FATAL_FAILURE(seat("seat press left", x0, y0));
    for (int step = 1; step <= 8; ++step)
        ASSERT_NO_FATAL_FAILURE(seat("seat move", x0 + (x1 - x0) * step / 8, y0 + (y1 - y0) * step / 8));
    ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));
    const int inner = (x1 - x0 - 8) * (y1 - y0 - 8);
    auto filled = capture_until(*s, win->id, [&](const Picture& p) {
        return dark(p, x0 + 4, y0 + 4, x1 - x0 - 8, y1 - y0 - 8) == inner;
    });
    ASSERT_TRUE(filled) << s->log();
    const std::string kept_shape = keep(*filled, "paint-shape.png");
    ASSERT_EQ(dark(*filled, x0 + 4, y0 + 4, x1 - x0 - 8, y1 - y0 - 8), inner) << kept_shape;
    EXPECT_EQ(dark(*filled, x0 + 4, y1 + 6, x1 - x0 - 8, 10), 0) << "white below it: " << kept_shape;
    EXPECT_EQ(dark(*filled, x1 + 6, y0 + 4, 10, y1 - y0 - 8), 0) << "white right of it: " << kept_shape;

    // T, then a click on the upper left of the picture: a new text layer whose words take
    // the keyboard. The words' box: right of and below the click, within a few lines.
    const int tx = ax + aw / 6, ty = ay + ah / 4;
    const std::array<int, 4> words{tx - 4, ty - 8, aw / 2, ah / 4};
    ASSERT_EQ(dark(*filled, words[0], words[1], words[2], words[3]), 0);
    ASSERT_NO_FATAL_FAILURE(key("t"));
    ASSERT_NO_FATAL_FAILURE(seat("seat move", tx, ty));
    ASSERT_TRUE(compipc::command(s->ipc, "seat press left"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_type(*s, "Hello"));
    auto typed = capture_until(*s, win->id, [&](const Picture& p) {
        return ink(p, words[0], words[1], words[2], words[3]) > 200;
    });
    ASSERT_TRUE(typed) << s->log();
    const std::string kept = keep(*typed, "paint-text.png");
    ASSERT_GT(ink(*typed, words[0], words[1], words[2], words[3]), 200) << kept;
    EXPECT_EQ(dark(*typed, words[0] + words[2] + 4, words[1], aw / 8, words[3]), 0) << "nothing elsewhere: " << kept;
    // The editor over the canvas: a grey card under the words, where they were typed.
    const auto card = [&](const Picture& p) {
        return count_like(p, tx + 20, ty + 60, 200, 40, {58, 58, 58, 255}, 40);
    };
    EXPECT_GT(card(*typed), 2000) << "the editor under the words: " << kept;
    // More words widen the ink to the right.
    const auto right_end = [&](const Picture& p) {
        int last = -1;
        for (int x = words[0]; x < words[0] + words[2]; ++x)
            if (ink(p, x, words[1], 1, words[3]) > 0) last = x;
        return last;
    };
    const int before = right_end(*typed);
    ASSERT_TRUE(seat_type(*s, " world"));
    auto more = capture_until(*s, win->id, [&](const Picture& p) { return right_end(p) > before + 40; });
    ASSERT_TRUE(more && right_end(*more) > before + 40) << keep(*capture_window(*s, win->id), "paint-text-more.png");
    keep(*more, "paint-text-more.png");

    EXPECT_EQ(dark(*more, x0 + 4, y0 + 4, x1 - x0 - 8, y1 - y0 - 8), inner) << "the shape stays under it";

    // Escape closes the editor; the words stay on the picture.
    ASSERT_NO_FATAL_FAILURE(key("Escape"));
    auto closed = capture_until(*s, win->id, [&](const Picture& p) { return card(p) == 0; });
    ASSERT_TRUE(closed) << keep(*capture_window(*s, win->id), "paint-text-done.png");
    const std::string kept_done = keep(*closed, "paint-text-done.png");
    EXPECT_GT(ink(*closed, words[0], words[1], words[2], words[3]), 200) << kept_done;
}

}  // namespace text_shape_e2e_test
