// Drag and drop between two programs of the toolkit on the project's compositor, driven
// through its seat: a card of files dragged out of one window is handed to the compositor
// as a file drag, highlights the drop target of the other window and lands there as its
// paths, and the source hears that it was taken.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/tests/drive.hpp"

namespace dnd_test {

using namespace e2e;

namespace {

constexpr int win_w = 320, win_h = 280;
constexpr int card_x = 60, card_y = 56;  // the card's middle, in the window
constexpr int well_x = 160, well_y = 192;

bool ok(const std::expected<void, std::string>& r) {
    return r.has_value();
}

std::string at(const Window& w, int x, int y) {
    return std::to_string(w.x + x) + " " + std::to_string(w.y + y);
}

// The window of this program once the compositor has moved it to (x, y) and it has drawn.
std::optional<Window> placed(Session& s, std::string_view app_id, int x, int y) {
    auto w = wait_window(s, app_id);
    if (!w || !ok(compipc::command(
                  s.ipc, "position id:" + std::to_string(w->id) + " " + std::to_string(x) + " " + std::to_string(y))))
        return std::nullopt;
    std::optional<Window> moved;
    testkit::wait_for([&] {
        moved = wait_window(s, app_id, 1, std::chrono::seconds(5));
        return moved && moved->x == x && moved->y == y;
    });
    return moved && settle(s, moved->id) ? moved : std::nullopt;
}

}  // namespace

TEST(Drag_End_To_End, ACardOfFilesDraggedIntoAnotherProgramLandsThereAsItsPaths) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(ok(compipc::command(s->ipc, "ws-layout 1 floating")));
    const std::string path = (s->dir.path / "a report (final).txt").string();
    std::ofstream(path) << "words";
    ASSERT_TRUE(
        run_app(*s, {(bin_dir() / "dnd-sample").string(), "org.tanvo.DragFrom", path}, {"VESKA_DEBUG_EVENTS=1"}, error))
        << error;
    auto to_log = s->dir.path / "to.log";
    auto to_app =
        testkit::spawn({(bin_dir() / "dnd-sample").string(), "org.tanvo.DragTo", "/nowhere"},
                       {.env = {"WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                "DISPLAY=", "VESKA_DEBUG_EVENTS=1"},
                        .log = to_log});
    ASSERT_TRUE(to_app) << to_app.error();
    auto from = placed(*s, "org.tanvo.DragFrom", 40, 40);
    ASSERT_TRUE(from) << s->log() << s->comp->log();
    auto to = placed(*s, "org.tanvo.DragTo", 40 + win_w + 80, 40);
    ASSERT_TRUE(to) << to_app->log_text() << s->comp->log();
    ASSERT_GE(from->w, win_w);
    ASSERT_GE(to->w, win_w);
    ASSERT_GT(to->x, from->x + from->w + 40) << "the windows stand apart";
    auto before = capture_window(*s, to->id);
    ASSERT_TRUE(before);

    // Picked up inside its window, then carried past its right edge: the window hands the
    // drag over, and once the compositor runs it the other window's well shows the drop.
    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat press left " + at(*from, card_x, card_y))));
    for (int dx : {8, 16, 40, 120})
        ASSERT_TRUE(ok(compipc::command(s->ipc, "seat move " + at(*from, card_x + dx, card_y + 4))));
    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat move " + at(*from, win_w + 40, card_y))));
    int wiggle = 0;
    auto shown = capture_until(*s, to->id, [&](const compipc::Picture& p) {
        (void)compipc::command(s->ipc, "seat move " + at(*to, well_x + (++wiggle % 2) * 6, well_y));
        return count_changed(*before, p, 16, 120, win_w - 32, win_h - 136) > 30;
    });
    ASSERT_TRUE(shown) << "no capture";
    ASSERT_GT(count_changed(*before, *shown, 16, 120, win_w - 32, win_h - 136), 30)
        << "the well never showed the drag\n"
        << s->log() << "\n"
        << to_app->log_text() << "\n"
        << s->comp->log() << keep(*shown, "dnd-over.png");
    EXPECT_EQ(count_changed(*before, *shown, 16, 16, win_w - 32, 80), 0) << "only the well shows it";

    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat release left")));
    EXPECT_TRUE(testkit::wait_for([&] { return to_app->log_text().find("dnd: dropped") != std::string::npos; },
                                  std::chrono::seconds(30)))
        << to_app->log_text();
    const std::string to_said = to_app->log_text();
    EXPECT_NE(to_said.find("veska/events: drop from the compositor"), std::string::npos) << to_said;
    EXPECT_NE(to_said.find(" 1 " + path + "\n"), std::string::npos) << to_said;
    EXPECT_TRUE(s->wait_log("dnd: out ", std::chrono::seconds(30))) << s->log();
    EXPECT_TRUE(s->log_has(path)) << s->log();
    EXPECT_EQ(s->log().find("dnd: dropped"), std::string::npos) << "nothing landed in the source's own well";

    // The well lets go of its highlight once the drop is done.
    auto after = capture_until(*s, to->id, [&](const compipc::Picture& p) {
        return count_changed(*before, p, 16, 120, win_w - 32, win_h - 136) < 10;
    });
    ASSERT_TRUE(after);
    EXPECT_LT(count_changed(*before, *after, 16, 120, win_w - 32, win_h - 136), 10) << keep(*after, "dnd-after.png");
    to_app->stop();
}

}  // namespace dnd_test
