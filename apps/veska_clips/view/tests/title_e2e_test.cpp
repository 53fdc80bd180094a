// Titles end to end on the project's compositor: Ctrl+T through the seat adds a Plain title
// at the playhead, its words showing in the viewer and its inspector open; a click into the
// words box, Ctrl+A and words typed through the seat put the new words in the viewer, and a
// drag of their body in the viewer moves them down; a title card dragged from the bin lands
// on the lane under the pointer.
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

// The editor on an empty project in a session of its own, its window placed.
bool start_editor(std::optional<Session>& s, std::optional<Window>& win, std::string& error) {
    s = start_session(error);
    if (!s) return false;
    if (!compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000")) return error = "no output mode", false;
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_DATA_HOME=" + (s->dir.path / "data").string(),
                                          "XDG_CACHE_HOME=" + (s->dir.path / "cache").string(),
                                          "TQ_CLIPS_NO_SOUND=1"};
    if (!run_app(*s, {(bin_dir() / "tanvo-clips").string()}, env, error)) return false;
    auto listed = wait_window_titled(*s, "tanvo-clips", "Untitled \u2014 Clips");
    if (!listed || !settle(*s, listed->id)) return error = "no window placed\n" + s->log(), false;
    // Read again after settling: the first listing can come before the placing.
    win = wait_window_titled(*s, "tanvo-clips", "Untitled \u2014 Clips");
    if (!win) return error = "the window went away\n" + s->log(), false;
    return true;
}

TEST(Clips_Title_End_To_End, WordsTypedThroughTheSeatShowInTheViewer) {
    const std::array<int, 4> box = words_box();
    ASSERT_GT(box[2], 100) << "the inspector lays out a words box";
    ASSERT_GE(box[0], 1030);
    std::string error;
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_TRUE(start_editor(s, win, error)) << error;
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

// A title card dragged from the Titles tab through the seat onto the empty V1 lane at 5 s
// lands there as a title clip.
TEST(Clips_Title_End_To_End, ATitleCardDraggedOntoTheTimelineLandsUnderThePointer) {
    std::string error;
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_TRUE(start_editor(s, win, error)) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    // The Titles tab: "BIG TITLE" in white on the second card.
    auto big_card = [](const compipc::Picture& p) {
        return count_like(p, 152, 124, 124, 68, {255, 255, 255, 255}, 30) > 150;
    };
    std::optional<compipc::Picture> tab;
    for (int attempt = 0; attempt < 3 && !tab; ++attempt) {
        ASSERT_TRUE(seat_click(*s, win->x + 174, win->y + 59)) << "the Titles segment";
        tab = capture_until(*s, win->id, big_card, std::chrono::seconds(10));
    }
    ASSERT_TRUE(tab) << keep(*capture_window(*s, win->id), "clips-title-card.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    // The board at 40 px a second from x 150; V1's lane round y 654. A title clip is orange.
    const Rgba title_clip = {0xcb, 0x85, 0x2e, 255};
    auto landed = [&](const compipc::Picture& p) { return count_like(p, 360, 640, 140, 28, title_clip, 40) > 2000; };
    std::optional<compipc::Picture> dropped;
    for (int attempt = 0; attempt < 3 && !dropped; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, std::format("seat drag {} {} {} {}", win->x + 214, win->y + 160,
                                                         win->x + 350, win->y + 654)));
        dropped = capture_until(*s, win->id, landed, std::chrono::seconds(10));
    }
    ASSERT_TRUE(dropped) << keep(*capture_window(*s, win->id), "clips-title-card.png") << "\n" << s->log();
    keep(*dropped, "clips-title-card.png");
    EXPECT_LT(count_like(*dropped, 160, 640, 180, 28, title_clip, 40), 100) << "nothing before the drop point";
}

}  // namespace
}  // namespace veska_clips
