// The main window built into a tree without a surface: the error, video, sound-only and
// empty states, the notice, the toasts and the keep-awake request.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_videos/core/state.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

namespace veska_videos {
namespace {

struct Window_Tree {
    veska::Ui ui{std::pmr::get_default_resource()};
    std::vector<std::string> texts;
    void build(State& s, veska::Vec2 size = {960, 600}) {
        ui.tree.viewport = size;
        veska::build_begin(ui);
        veska::input_view_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, size);
        texts = veska_test::tree_texts(ui.tree, true);
    }
    bool shows(std::string_view what) const { return std::ranges::contains(texts, std::string(what)); }
    bool awake() { return veska::input_of(ui).keep_awake; }
};

// A state whose helper runs (a record only: nothing is started) with a frame in a canvas.
struct Playing {
    veska::Canvas_Host host;
    Player player;
    State s;
    Playing() {
        s.gpu = veska::Gpu{&host};
        s.gpu_ok = true;
        s.player = &player;
        s.loaded = true;
        s.path = "/v/The.Long.Road.1999.1080p.mkv";
        s.frame_canvas = veska::canvas_create(&host, 4, 2);
        s.has_frame = true;
        s.tracks = {{Track_Kind::Video, 1, "", "", true}, {Track_Kind::Audio, 1, "", "", true}};
    }
    ~Playing() { s.player = nullptr; }
};

TEST(VideosView, AVideoShowsItsCanvasAndKeepsTheScreenAwakeWhilePlaying) {
    Playing p;
    Window_Tree w;
    w.build(p.s);
    EXPECT_TRUE(w.shows("The video")) << "a video without a media title";
    EXPECT_TRUE(w.awake());
    p.s.media_title = "The Long Road";
    p.s.paused = true;
    w.build(p.s);
    EXPECT_TRUE(w.shows("The Long Road"));
    EXPECT_FALSE(w.awake()) << "paused";
    p.s.has_frame = false;
    p.s.paused = false;
    w.build(p.s);
    EXPECT_FALSE(w.shows("The Long Road")) << "no frame yet: the black ground";
}

TEST(VideosView, ASoundFileShowsTheMusicIconAndItsTitleAndNeverACanvas) {
    Playing p;
    p.s.tracks = {{Track_Kind::Audio, 1, "", "", true}};
    p.s.media_title = "Brook One";
    Window_Tree w;
    w.build(p.s);
    EXPECT_TRUE(w.shows("Brook One"));
    EXPECT_FALSE(w.shows("The video"));
    EXPECT_FALSE(w.awake()) << "sound alone does not hold the screen on";
}

TEST(VideosView, TheErrorWinsAndAnEmptyPathShowsNoName) {
    Playing p;
    set_err(p.s, "This video stopped the player. It may be damaged.");
    Window_Tree w;
    w.build(p.s);
    EXPECT_TRUE(w.shows("This video stopped the player. It may be damaged."));
    EXPECT_TRUE(w.shows("The.Long.Road.1999.1080p.mkv"));
    EXPECT_TRUE(w.shows("Open Another Video\u2026"));
    EXPECT_FALSE(w.shows("The video")) << "no canvas under an error";
    p.s.path.clear();
    w.build(p.s);
    EXPECT_FALSE(w.shows("The.Long.Road.1999.1080p.mkv"));
    EXPECT_TRUE(w.shows("Open Another Video\u2026"));
}

TEST(VideosView, TheEmptyWindowNoticesAndToasts) {
    State s;
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Open a video to watch it, or drop one here."));
    EXPECT_TRUE(w.shows("Open a Video\u2026"));
    note(s, "Volume 40%");
    toast(s, "Carrying on from 12:34", true);
    w.build(s);
    EXPECT_TRUE(w.shows("Volume 40%"));
    EXPECT_TRUE(w.shows("Carrying on from 12:34"));
    EXPECT_TRUE(w.shows("Start Over"));
}

}  // namespace
}  // namespace veska_videos
