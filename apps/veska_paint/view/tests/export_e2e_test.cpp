// The Export dialog end to end on the project's compositor: Ctrl+Shift+E through the seat
// shows its panel over the darkened picture; Escape takes it away and the picture is
// white again.
#include <gtest/gtest.h>

#include "apps/veska_paint/view/tests/paint_session.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

TEST(Paint_Export_End_To_End, CtrlShiftEShowsTheDialogAndEscapeClosesIt) {
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(paint_e2e::start_paint(s, win));
    const std::string id = "id:" + std::to_string(win->id);
    auto shown =
        capture_until(*s, win->id, [](const Picture& p) { return p.w > 700 && paint_e2e::white_in_area(p) > 100000; });
    ASSERT_TRUE(shown) << s->log();
    const int white_before = paint_e2e::white_in_area(*shown);

    const auto dialog = paint_e2e::chord_until_dialog(*s, *win, "ctrl+shift+e");
    ASSERT_TRUE(dialog && paint_e2e::dialog_over_picture(*dialog))
        << keep(*capture_window(*s, win->id), "paint-export-dialog.png");
    // Once it has come in, it stays.
    ASSERT_TRUE(settle(*s, win->id));
    auto still = capture_window(*s, win->id);
    ASSERT_TRUE(still);
    const std::string kept = keep(*still, "paint-export-dialog.png");
    ASSERT_TRUE(paint_e2e::dialog_over_picture(*still)) << kept;

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " escape"));
    auto closed =
        capture_until(*s, win->id, [&](const Picture& p) { return paint_e2e::white_in_area(p) == white_before; });
    ASSERT_TRUE(closed && paint_e2e::white_in_area(*closed) == white_before)
        << keep(*capture_window(*s, win->id), "paint-export-closed.png");
}
