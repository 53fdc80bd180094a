// The camera window built into a tree without a surface: what the preview shows in each
// state (waiting, problem, live, countdown, recording), the shutter's face and the
// shortcuts each state declares.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_camera/core/state.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

namespace veska_camera {
namespace {

struct Window_Tree {
    veska::Ui ui{std::pmr::get_default_resource()};
    void build(State& s, veska::Vec2 size = {960, 660}) {
        ui.tree.viewport = size;
        veska::build_begin(ui);
        veska::input_view_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, size);
    }
    bool shows(std::string_view what) const {
        return std::ranges::contains(veska_test::tree_texts(ui.tree, true), std::string(what));
    }
    std::vector<std::size_t> shortcut_msgs() {
        std::vector<std::size_t> r;
        for (const veska::Shortcut& sc : veska::input_of(ui).shortcuts)
            if (const Msg* m = veska::msg_get<Msg>(sc.msg)) r.push_back(m->index());
        return r;
    }
    template <class T>
    bool has_shortcut() {
        return std::ranges::contains(shortcut_msgs(), Msg(T{}).index());
    }
};

// A state with a frame shown in a canvas of the reference path.
struct Live {
    veska::Canvas_Host host;
    State s;
    Live() {
        s.gpu = veska::Gpu{&host};
        s.gpu_ready = true;
        s.live_canvas = veska::canvas_create(&host, 4, 2);
        s.has_frame = true;
    }
};

TEST(CameraView, ThePreviewFollowsTheState) {
    struct Case {
        const char* what;
        bool finding, frame, canvas;
        std::string problem;
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {"looking",
         true,
         false,
         false,
         "",
         {"Looking for the camera\u2026"},
         {"Starting the camera\u2026", "Try Again"}},
        {"starting", false, false, false, "", {"Starting the camera\u2026"}, {"Looking for the camera\u2026"}},
        {"a problem while looking",
         true,
         false,
         false,
         "The camera went away.",
         {"The camera went away.", "Try Again"},
         {"Looking for the camera\u2026"}},
        {"a frame but no canvas", false, true, false, "", {"Starting the camera\u2026"}, {"What the camera sees"}},
        {"live",
         false,
         true,
         true,
         "",
         {"What the camera sees", "Photo or video", "Take Photo"},
         {"Starting the camera\u2026"}},
    };
    for (const Case& c : cases) {
        Live l;
        l.s.finding = c.finding;
        l.s.has_frame = c.frame;
        if (!c.canvas) l.s.live_canvas = 0;
        l.s.problem = c.problem;
        Window_Tree w;
        w.build(l.s);
        for (const std::string& t : c.shown) EXPECT_TRUE(w.shows(t)) << c.what << ": " << t;
        for (const std::string& t : c.hidden) EXPECT_FALSE(w.shows(t)) << c.what << ": " << t;
    }
}

TEST(CameraView, CountdownAndRecordingFloatOverThePictureWithoutTheModeSwitch) {
    Live l;
    Window_Tree w;
    l.s.count_left = 3;
    w.build(l.s);
    EXPECT_TRUE(w.shows("3"));
    EXPECT_TRUE(w.shows("Cancel"));
    EXPECT_FALSE(w.shows("Photo or video"));
    EXPECT_FALSE(w.has_shortcut<msg::Set_Video>()) << "no Ctrl+1 or Ctrl+2 during a countdown";
    EXPECT_TRUE(w.has_shortcut<msg::Shutter>());

    l.s.count_left = 0;
    l.s.recording = true;
    l.s.rec_seconds = 75;
    l.s.set.video = true;
    l.s.problem = "The camera went away.";
    l.s.has_frame = false;
    w.build(l.s);
    EXPECT_TRUE(w.shows("1:15"));
    EXPECT_TRUE(w.shows("Stop"));
    EXPECT_TRUE(w.shows("Try Again (disabled)"));
    EXPECT_FALSE(w.has_shortcut<msg::Set_Video>());
    l.s.rec_stopping = true;
    w.build(l.s);
    EXPECT_TRUE(w.shows("Saving\u2026"));
    EXPECT_FALSE(w.shows("1:15"));

    l.s.recording = l.s.rec_stopping = false;
    l.s.has_frame = true;
    l.s.problem.clear();
    w.build(l.s);
    EXPECT_TRUE(w.shows("Record")) << "the shutter of video mode";
    EXPECT_TRUE(w.has_shortcut<msg::Set_Video>());
    EXPECT_TRUE(w.has_shortcut<msg::Close>());
}

TEST(CameraView, AWindowNoHigherThanTheBarStillBuilds) {
    Live l;
    Window_Tree w;
    w.build(l.s, {960, 90});
    EXPECT_TRUE(w.shows("Take Photo"));
    const veska::Node pic = veska_test::find_named(w.ui.tree, "What the camera sees");
    ASSERT_NE(pic, veska::Node{});
    EXPECT_EQ(veska::node_get(w.ui.tree, pic)->rect.h, 1.0f) << "a preview 1 high";
}

}  // namespace
}  // namespace veska_camera
