// A title end to end on the project's compositor: Ctrl+T through the seat adds a Plain title
// at the playhead, its words showing in the viewer and its inspector open; a click into the
// words box, Ctrl+A and words typed through the seat put the new words in the viewer, and a
// drag of their body in the viewer moves them down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <format>

#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;

namespace veska_clips {
namespace {

// At 1360 × 860 with a clip selected the viewer spans x 300–1030 and y 36–458.8 (the
// transport row under it), the inspector x 1030–1360.
constexpr int view_x = 300, view_y = 36, view_w = 730, view_h = 422;

// The width the white words take across the viewer: from the first to the last column with
// white in it.
int ink_width(const compipc::Picture& p) {
    int first = -1, last = -1;
    for (int x = view_x; x < view_x + view_w && x < p.w; ++x)
        if (count_like(p, x, view_y, 1, view_h, {255, 255, 255, 255}, 24) > 0) {
            if (first < 0) first = x;
            last = x;
        }
    return first < 0 ? 0 : last - first + 1;
}

// The mean height of the white in the viewer; 0 with none.
double ink_y(const compipc::Picture& p) {
    double sum = 0;
    int n = 0;
    for (int y = view_y; y < view_y + view_h && y < p.h; ++y) {
        const int here = count_like(p, view_x, y, view_w, 1, {255, 255, 255, 255}, 24);
        sum += double(here) * y;
        n += here;
    }
    return n ? sum / n : 0;
}

// Where the words box lies in the window, from the editor's own layout with a Plain title
// selected.
std::array<int, 4> words_box() {
    State s = testing::fresh();
    testing::send(s, Msg{msg::Add_Title{videocore::Title_Style::Plain}});
    testing::Window w({1360, 860});
    w.build(s);
    const auto r = w.named("The title's words");
    if (!r) return {};
    return {int(r->x), int(r->y), int(r->w), int(r->h)};
}

TEST(Clips_Title_End_To_End, WordsTypedThroughTheSeatShowInTheViewer) {
    const std::array<int, 4> box = words_box();
    ASSERT_GT(box[2], 100) << "the inspector lays out a words box";
    ASSERT_GE(box[0], 1030);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_DATA_HOME=" + (s->dir.path / "data").string(),
                                          "XDG_CACHE_HOME=" + (s->dir.path / "cache").string(),
                                          "TQ_CLIPS_NO_SOUND=1"};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-clips").string()}, env, error)) << error;
    auto listed = wait_window_titled(*s, "tanvo-clips", "Untitled \u2014 Clips");
    ASSERT_TRUE(listed && settle(*s, listed->id)) << s->log();
    auto win = wait_window_titled(*s, "tanvo-clips", "Untitled \u2014 Clips");
    ASSERT_TRUE(win) << s->log();
    ASSERT_EQ(win->w, 1360);
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));

    // Ctrl+T: "Your title" in white at the middle of the picture.
    std::optional<compipc::Picture> added;
    for (int attempt = 0; attempt < 3 && !added; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+t"));
        added = capture_until(
            *s, win->id, [](const compipc::Picture& p) { return ink_width(p) > 60; }, std::chrono::seconds(15));
    }
    ASSERT_TRUE(added) << keep(*capture_window(*s, win->id), "clips-title-added.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    const auto first = capture_window(*s, win->id);
    ASSERT_TRUE(first);
    keep(*first, "clips-title-added.png");
    const int before = ink_width(*first);
    ASSERT_GT(before, 60);

    // New words, more than twice as long, typed into the box.
    constexpr std::string_view words = "Sunset over the quiet lake";
    std::optional<compipc::Picture> typed;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        ASSERT_TRUE(click_centre(*s, *win, box));
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+a"));
        ASSERT_TRUE(seat_type(*s, words));
        typed = capture_until(
            *s, win->id, [&](const compipc::Picture& p) { return ink_width(p) > before * 2; },
            std::chrono::seconds(15));
    }
    ASSERT_TRUE(typed) << keep(*capture_window(*s, win->id), "clips-title-words.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    const auto shown = capture_window(*s, win->id);
    ASSERT_TRUE(shown);
    keep(*shown, "clips-title-words.png");
    EXPECT_LT(ink_width(*shown), view_w) << "the words fit in the picture";

    // Dragged by their body in the viewer, the words go 80 pixels down.
    const double was = ink_y(*shown);
    const int cx = win->x + view_x + view_w / 2, cy = win->y + int(std::lround(was));
    std::optional<compipc::Picture> moved;
    for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, std::format("seat drag {} {} {} {}", cx, cy, cx, cy + 80)));
        moved = capture_until(
            *s, win->id, [&](const compipc::Picture& p) { return ink_y(p) > was + 60; }, std::chrono::seconds(15));
    }
    ASSERT_TRUE(moved) << keep(*capture_window(*s, win->id), "clips-title-moved.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    keep(*capture_window(*s, win->id), "clips-title-moved.png");

}

}  // namespace
}  // namespace veska_clips
