// The camera window built into a tree without a surface: what the preview shows in each
// state (waiting, problem, live, countdown, recording), the shutter's face and the
// shortcuts each state declares.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_camera/core/state.hpp"
#include "apps/veska_camera/view/parts.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

namespace veska_camera {
namespace {

// Holds one Ui for the whole test, so a second build() runs on the tree the first one left, as it
// does when the app redraws after a change of state. The queries below read only the latest build.
struct Window_Tree {
    veska::Ui ui{std::pmr::get_default_resource()};
    // The viewport has to be set before view(), which takes its width and height from it. layout()
    // comes last because the rects that panel_width and the low-window test read are filled in
    // there.
    void build(State& s, veska::Vec2 size = {960, 660}) {
        ui.tree.viewport = size;
        veska::build_begin(ui);
        veska::input_view_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, size);
    }
    // Compares whole entries, not parts of them: a tree that holds "Take Photo (disabled)" does
    // not show "Take Photo". The tests of disabled controls rely on this.
    bool shows(std::string_view what) const {
        return std::ranges::contains(veska_test::tree_texts(ui.tree, true), std::string(what));
    }
    // Lists the index of the Msg alternative behind each shortcut, in the order they were
    // declared. A shortcut whose message is no Msg is left out.
    std::vector<std::size_t> shortcut_msgs() {
        std::vector<std::size_t> r;
        for (const veska::Shortcut& sc : veska::input_of(ui).shortcuts)
            if (const Msg* m = veska::msg_get<Msg>(sc.msg)) r.push_back(m->index());
        return r;
    }
    // Only the kind of message counts, not what it carries: Set_Video{false} from Ctrl+1 and
    // Set_Video{true} from Ctrl+2 both answer for msg::Set_Video. T must be default-constructible.
    template <class T>
    bool has_shortcut() {
        return std::ranges::contains(shortcut_msgs(), Msg(T{}).index());
    }
};

// A state with a frame shown in a canvas of the reference path.
struct Live {
    // s.gpu keeps the address of this host, so a Live has to stay where it was made: in a copy,
    // s.gpu would still point at the first one's host. Declared before s, the host also outlives
    // it.
    veska::Canvas_Host host;
    State s;
    Live() {
        s.gpu = veska::Gpu{&host};
        s.gpu_ready = true;
        // The view takes a canvas id of 0 as no canvas, so the tests that want none put 0 here
        // again.
        s.live_canvas = veska::canvas_create(&host, 4, 2);
        s.has_frame = true;
    }
};

// Each case sets the four inputs that choose the middle of the preview. A problem wins over
// looking, and a frame without a canvas still counts as starting.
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
        // Live comes with a canvas, so only the cases without one have to change the id.
        if (!c.canvas) l.s.live_canvas = 0;
        l.s.problem = c.problem;
        Window_Tree w;
        w.build(l.s);
        for (const std::string& t : c.shown) EXPECT_TRUE(w.shows(t)) << c.what << ": " << t;
        for (const std::string& t : c.hidden) EXPECT_FALSE(w.shows(t)) << c.what << ": " << t;
    }
}

// Takes one tree through countdown, recording, saving and back to idle, so it also checks that
// nothing of one state stays behind in the next.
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
    // 75 seconds are one minute and 15 seconds, hence the "1:15" below.
    l.s.rec_seconds = 75;
    l.s.set.video = true;
    // A problem without a frame brings up the Try Again block even during a recording, but its
    // button is disabled until the recording has ended.
    l.s.problem = "The camera went away.";
    l.s.has_frame = false;
    w.build(l.s);
    EXPECT_TRUE(w.shows("1:15"));
    EXPECT_TRUE(w.shows("Stop"));
    EXPECT_TRUE(w.shows("Try Again (disabled)"));
    EXPECT_FALSE(w.has_shortcut<msg::Set_Video>());
    // recording is still true here: stopping only swaps the clock in the pill for the saving text.
    l.s.rec_stopping = true;
    w.build(l.s);
    EXPECT_TRUE(w.shows("Saving\u2026"));
    EXPECT_FALSE(w.shows("1:15"));

    // count_left is still 0 from above, so with a frame back all conditions of the mode switch and
    // its shortcuts hold again.
    l.s.recording = l.s.rec_stopping = false;
    l.s.has_frame = true;
    l.s.problem.clear();
    w.build(l.s);
    EXPECT_TRUE(w.shows("Record")) << "the shutter of video mode";
    EXPECT_TRUE(w.has_shortcut<msg::Set_Video>());
    EXPECT_TRUE(w.has_shortcut<msg::Close>());
}

TEST(CameraView, WithoutACameraTheShutterIsDisabledAndSaysWhy) {
    Live l;
    l.s.has_frame = false;
    l.s.live_canvas = 0;
    l.s.problem = "No camera was found. If there's one to plug in, plug it in, then press Try Again.";
    Window_Tree w;
    w.build(l.s);
    EXPECT_TRUE(w.shows("Take Photo (disabled)"));
    EXPECT_FALSE(w.shows("Take Photo"));
    // A second state with a live picture, built into the same tree, so the disabled shutter has to
    // give way to the working one.
    Live live;
    w.build(live.s);
    EXPECT_TRUE(w.shows("Take Photo")) << "with a picture it works";
}

TEST(CameraView, PopoverShortcutsAndSpaceWhilePopoversAreOpen) {
    Live l;
    Window_Tree w;
    w.build(l.s);
    EXPECT_TRUE(w.has_shortcut<msg::Settings_Open>());
    EXPECT_TRUE(w.has_shortcut<msg::Effects_Open>());
    EXPECT_TRUE(w.has_shortcut<msg::Shutter>());
    // One popover is open in each round, which shows that either alone is enough to take Space
    // away, while the shortcuts that open the popovers stay.
    for (bool settings : {true, false}) {
        l.s.settings_open = settings;
        l.s.effects_open = !settings;
        w.build(l.s);
        EXPECT_FALSE(w.has_shortcut<msg::Shutter>()) << "Space belongs to the popover's controls";
        EXPECT_TRUE(w.has_shortcut<msg::Settings_Open>());
        EXPECT_TRUE(w.has_shortcut<msg::Effects_Open>());
    }
}

// The width of the first ancestor of the named node at least 400 wide: the popover's panel.
float panel_width(const veska::Tree& t, std::string_view name) {
    // The climb starts at the node itself and ends when node_get gives null, so 0 means that the
    // name wasn't found or that nothing on the way up is 400 wide.
    veska::Node n = veska_test::find_named(t, name);
    for (const veska::Node_Data* d; (d = veska::node_get(t, n)); n = d->parent)
        if (d->rect.w >= 400) return d->rect.w;
    return 0;
}

TEST(CameraView, EffectsPopoverRowsAndItsWidth) {
    Live l;
    Window_Tree w;
    l.s.effects_open = true;
    w.build(l.s);
    w.build(l.s);
    EXPECT_TRUE(w.shows("Keep me in frame"));
    EXPECT_TRUE(w.shows("Fix the lighting"));
    EXPECT_FALSE(w.shows("How much blur"));
    EXPECT_FALSE(w.shows("Studio"));
    // The window is 960 wide, so a panel that stretched to it would give 960 here, and so would
    // one under 400, since the climb would pass it by.
    EXPECT_EQ(panel_width(w.ui.tree, "Background"), 420.f) << "not the window's width";
    // The reason alone isn't enough: it appears once an effect is switched on, here framing.
    l.s.fx_why = "The person finder stopped.";
    w.build(l.s);
    EXPECT_FALSE(w.shows("The person finder stopped.")) << "no effect is on";
    l.s.set.fx.framing = true;
    w.build(l.s);
    EXPECT_TRUE(w.shows("The person finder stopped."));
}

TEST(CameraView, PictureTilesAndTheChosenOne) {
    Live l;
    Window_Tree w;
    l.s.effects_open = true;
    l.s.set.fx.background = Background::Picture;
    w.build(l.s);
    for (const char* t : {"Studio", "Warm", "Calm", "Dusk", "Choose a Picture…"}) EXPECT_TRUE(w.shows(t)) << t;
    EXPECT_FALSE(w.shows("Your picture")) << "no own picture";
    // The tile goes by a fixed label, not by the file's name.
    l.s.set.own_picture = "/home/ann/Me.png";
    w.build(l.s);
    EXPECT_TRUE(w.shows("Your picture"));
    // The chosen tile's frame has the primary colour.
    auto frame_bg = [&](std::string_view label) {
        // Gives the alpha of the named node's background, or -1 when there is no such node.
        // Comparing with 0 therefore also proves that the tile exists.
        const veska::Node n = veska_test::find_named(w.ui.tree, label);
        const veska::Node_Data* d = veska::node_get(w.ui.tree, n);
        return d ? d->style.bg[3] : -1.f;
    };
    EXPECT_GT(frame_bg("Studio"), 0.f) << "an empty choice is Studio";
    EXPECT_EQ(frame_bg("Warm"), 0.f);
    // The own picture counts as chosen when the chosen path equals its path.
    l.s.set.fx.picture = l.s.set.own_picture;
    w.build(l.s);
    EXPECT_GT(frame_bg("Your picture"), 0.f);
    EXPECT_EQ(frame_bg("Studio"), 0.f);
    // A path that belongs to no tile leaves all five unmarked; it doesn't fall back to Studio as
    // the empty path does.
    l.s.set.fx.picture = "/elsewhere/x.jpg";
    w.build(l.s);
    for (const char* t : {"Studio", "Warm", "Calm", "Dusk", "Your picture"}) EXPECT_EQ(frame_bg(t), 0.f) << t;
}

TEST(CameraView, SettingsPopoverRowsFollowTheCameras) {
    Live l;
    Window_Tree w;
    l.s.settings_open = true;
    l.s.devices = {cameracore::Device{"/dev/video0",
                                      "Front",
                                      {cameracore::Mode{cameracore::Format::MJPEG, 1280, 720, 30},
                                       cameracore::Mode{cameracore::Format::MJPEG, 640, 480, 29.97f}}}};
    // An index into devices; -1, used further down, means no camera.
    l.s.camera = 0;
    w.build(l.s);
    EXPECT_FALSE(w.shows("Camera")) << "one camera: no choice";
    EXPECT_TRUE(w.shows("Quality"));
    EXPECT_TRUE(w.shows("Best — 1280 × 720 (HD)"));
    EXPECT_TRUE(w.shows("Mirror the picture"));
    EXPECT_TRUE(w.shows("Photos"));
    EXPECT_TRUE(w.shows("Videos"));
    EXPECT_FALSE(w.shows("Use the Default"));
    // A second entry is all the Camera row needs, even one equal to the first. push_back may take
    // an element of its own vector.
    l.s.devices.push_back(l.s.devices[0]);
    l.s.set.photos_dir = "/media/gone/Camera";
    w.build(l.s);
    EXPECT_TRUE(w.shows("Camera"));
    EXPECT_TRUE(w.shows("Use the Default"));
    EXPECT_TRUE(w.shows("Not there now — they'll go to the default folder till it's back."));
    EXPECT_FALSE(w.shows("Not while Reduce Motion is on."));
    // The note needs both reduce_motion and the flash setting. The flash is on by default, so it
    // shows here and goes when the flash is switched off.
    l.s.reduce_motion = true;
    w.build(l.s);
    EXPECT_TRUE(w.shows("Not while Reduce Motion is on."));
    l.s.set.flash = false;
    w.build(l.s);
    EXPECT_FALSE(w.shows("Not while Reduce Motion is on.")) << "only under the flash switched on";
    l.s.camera = -1;
    w.build(l.s);
    EXPECT_FALSE(w.shows("Quality")) << "no camera chosen";
    // The camera is still -1 and both devices are still listed, so the Camera row stays, only
    // disabled.
    l.s.recording = true;
    w.build(l.s);
    EXPECT_TRUE(w.shows("Camera (disabled)"));
    EXPECT_TRUE(w.shows("Timer (disabled)")) << "the Timer button while busy";
}

// An empty size gives no words. The name in brackets depends on width and height in that order:
// 1920 × 1080 is Full HD, 1080 × 1920 gets none.
TEST(CameraView, SizeWords) {
    struct Case {
        int w, h;
        const char* words;
    } cases[] = {{0, 0, ""},
                 {1920, 1080, "1920 × 1080 (Full HD)"},
                 {1280, 720, "1280 × 720 (HD)"},
                 {640, 480, "640 × 480"},
                 {1080, 1920, "1080 × 1920"}};
    for (const Case& c : cases) EXPECT_EQ(view_parts::size_words(c.w, c.h), c.words) << c.w << "x" << c.h;
}

TEST(CameraView, LastShotThumbnailAndItsMenu) {
    Live l;
    Window_Tree w;
    w.build(l.s);
    EXPECT_FALSE(w.shows("Open the last photo"));
    l.s.last_path = "/p/Photo 1.jpg";
    // The thumbnail has a canvas of its own, made on the same host as the live one.
    l.s.last_canvas = veska::canvas_create(&l.host, 4, 2);
    w.build(l.s);
    EXPECT_TRUE(w.shows("Open the last photo"));
    EXPECT_FALSE(w.shows("Show in Files"));
    l.s.last_menu = true;
    w.build(l.s);
    EXPECT_TRUE(w.shows("Show in Files"));
    EXPECT_TRUE(w.shows("Open"));
    // The label follows this flag, not the path, which still ends in .jpg.
    l.s.last_is_video = true;
    w.build(l.s);
    EXPECT_TRUE(w.shows("Open the last video"));
}

TEST(CameraView, AWindowNoHigherThanTheBarStillBuilds) {
    Live l;
    Window_Tree w;
    // At 90 high the bar leaves less than one unit for the picture, and view() then holds the
    // preview at 1 instead of going to zero or below.
    w.build(l.s, {960, 90});
    EXPECT_TRUE(w.shows("Take Photo"));
    const veska::Node pic = veska_test::find_named(w.ui.tree, "What the camera sees");
    // An ASSERT, because the next line dereferences the node's data.
    ASSERT_NE(pic, veska::Node{});
    EXPECT_EQ(veska::node_get(w.ui.tree, pic)->rect.h, 1.0f) << "a preview 1 high";
}

}  // namespace
}  // namespace veska_camera
