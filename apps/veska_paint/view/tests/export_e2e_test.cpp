// The Export dialog end to end on the project's compositor: Ctrl+Shift+E through the seat
// shows its panel over the darkened picture; Escape takes it away and the picture is
// white again.
#include <gtest/gtest.h>

#include "apps/veska_paint/view/tests/paint_session.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

constexpr Rgba white{255, 255, 255, 255};

// The picture's share of the canvas area still white (right of the tool strip, under the
// bars, left of the side panel, above the status line).
int white_in_area(const Picture& p) {
    return count_like(p, 52, 76, p.w - 352, p.h - 104, white, 3);
}

}  // namespace

TEST(Paint_Export_End_To_End, CtrlShiftEShowsTheDialogAndEscapeClosesIt) {
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(paint_e2e::start_paint(s, win));
    const std::string id = "id:" + std::to_string(win->id);
    auto shown = capture_until(*s, win->id, [](const Picture& p) { return p.w > 700 && white_in_area(p) > 100000; });
    ASSERT_TRUE(shown) << s->log();
    const int white_before = white_in_area(*shown);

    // Tried again should the chord go astray while the window takes the keyboard.
    auto open = [](const Picture& p) {
        if (white_in_area(p) > 0) return false;  // the scrim darkens all of the picture
        const Rgba scrimmed = p.at(52 + 20, 76 + (p.h - 104) / 2);
        return count_unlike(p, p.w / 2 - 150, p.h / 2 - 60, 300, 120, scrimmed, 30) > 20000;
    };
    std::optional<Picture> dialog;
    for (int attempt = 0; attempt < 3 && !(dialog && open(*dialog)); ++attempt) {
        auto r = compipc::command(s->ipc, "seat key-in " + id + " ctrl+shift+e");
        ASSERT_TRUE(r) << r.error();
        dialog = capture_until(*s, win->id, open, std::chrono::seconds(15));
    }
    ASSERT_TRUE(dialog && open(*dialog)) << keep(*capture_window(*s, win->id), "paint-export-dialog.png");
    // Once it has come in, it stays.
    ASSERT_TRUE(settle(*s, win->id));
    auto still = capture_window(*s, win->id);
    ASSERT_TRUE(still);
    const std::string kept = keep(*still, "paint-export-dialog.png");
    ASSERT_TRUE(open(*still)) << kept;

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " escape"));
    auto closed = capture_until(*s, win->id, [&](const Picture& p) { return white_in_area(p) == white_before; });
    ASSERT_TRUE(closed && white_in_area(*closed) == white_before) << keep(*capture_window(*s, win->id), "paint-export-closed.png");
}
