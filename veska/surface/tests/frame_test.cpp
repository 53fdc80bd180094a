// Frame production on the software GPU: damage decides what is presented, a frame with
// nothing on the surface is skipped, and a GPU loss rebuilds the window and its canvases
// and redraws everything.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/renderer.hpp"
#include "veska/run/runtime.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/surface/frame.hpp"
#include "veska/surface/gpu_reset.hpp"
#include "veska/testing/layout_helpers.hpp"
#include "veska/tree/scroll.hpp"

using namespace veska;
namespace pf = platform;

namespace {

// Reads the first surface without a check, so open_surface must have run before.
Tree& sc_tree(Runtime& rt) { return rt.surfaces[0]->ui->tree; }

// What frame production tells the backend.
struct Told {
    // Each entry is {least, preferred}, in the order the backend received them.
    std::vector<std::array<std::uint32_t, 2>> hints;
    std::vector<pf::Vec2> layers;
    int frames_asked = 0;
    // Unlike the other fields this is an answer and not a record: a test fills it in, and the
    // backend's surface_geometry hands it out.
    pf::Geometry geometry;
    std::vector<pf::Present_Step> presents;
};

// Tests draw through `f`, which shows the fixture's own tree on a 64 by 48 offscreen target, or
// through a copy of it opened in `rt` when the runtime has to know the surface. The reference
// members bind to members declared above them, so the order of declaration matters.
struct Gpu_Frame : testing::Test {
    std::unique_ptr<gpu::Renderer> owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    Ui ui;
    Tree& t = ui.tree;
    Surface_Frame f;
    Node box{};
    pf::Backend b;
    Told told;
    App_Core app;
    Runtime rt;

    void SetUp() override {
        // Set before gpu::init, so the renderer can see it while it starts; TearDown then expects
        // a count of zero validation errors.
        setenv("VESKA_VALIDATE", "1", 1);
        auto ok = gpu::init(r, {});
        ASSERT_TRUE(ok) << ok.error();
        auto target = gpu::target_add_offscreen(r, {64, 48}, false);
        ASSERT_TRUE(target) << r.last_error;
        f.ui = &ui;
        f.renderer = &r;
        f.target = *target;
        f.size = {64, 48};
        f.size_px = {64, 48};
        // Turns on the "veska/events" lines on stderr, which several tests read to learn whether a
        // frame was drawn or skipped.
        f.debug_events = true;
        f.app_clear = {0, 0, 0, 1};
        // A red box of 20 by 10 is the tree's only content. The applet and layer tests count on
        // these numbers as the content's width and height.
        box = node_new(t, Kind_Tag::Box, std::source_location::current());
        node_insert_before(t, t.root, box, no_node);
        node_get(t, box)->style.bg = Color{1, 0, 0, 1};
        node_get(t, box)->layout.width = 20;
        node_get(t, box)->layout.height = 10;
        // The hooks below capture nothing and find the log through this pointer, so `told` has to
        // outlive the calls made on `b`.
        b.data = &told;
        b.surface_set_size_hint = [](pf::Backend& b, pf::Surface, std::uint32_t least, std::uint32_t preferred) {
            static_cast<Told*>(b.data)->hints.push_back({least, preferred});
        };
        b.surface_set_layer = [](pf::Backend& b, pf::Surface, const pf::Layer_Placement&, pf::Vec2 size) {
            static_cast<Told*>(b.data)->layers.push_back(size);
            return true;
        };
        b.surface_request_frame = [](pf::Backend& b, pf::Surface) { static_cast<Told*>(b.data)->frames_asked++; };
        b.surface_geometry = [](pf::Backend& b, pf::Surface) { return static_cast<Told*>(b.data)->geometry; };
        b.surface_presenting = [](pf::Backend& b, pf::Surface, pf::Present_Step step) {
            static_cast<Told*>(b.data)->presents.push_back(step);
        };
        f.backend = &b;
        rt.app = &app;
        rt.renderer = &r;
        rt.backend = &b;
    }
    // The frame as the runtime's one open surface, with a tree of its own.
    Surface_Frame& open_surface() {
        // The copy shares the target, renderer and backend of `f`, but its tree is new and does
        // not hold the red box. The context is held by pointer, so the returned reference stays
        // good when `rt.surfaces` grows, until TearDown clears it.
        auto sc = std::make_unique<Surface_Ctx>();
        sc->ui = std::make_unique<Ui>();
        sc->frame = f;
        sc->frame.ui = sc->ui.get();
        sc->view_wanted = false;
        rt.surfaces.push_back(std::move(sc));
        return rt.surfaces.back()->frame;
    }
    void TearDown() override {
        // The surfaces go first, while the renderer they point to is still up. The error count can
        // be read after destroy because `owner` keeps the Renderer object itself alive.
        rt.surfaces.clear();
        gpu::destroy(r);
        EXPECT_EQ(r.validation_errors, 0);
    }
    // One call, with what it printed.
    std::string frame() {
        // Capturing covers just this call, so the text returned belongs to one frame. Captures
        // cannot be nested, so a test calls this only when it has none open.
        testing::internal::CaptureStderr();
        do_frame(f);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Gpu_Frame, AFrameOutsideTheDamageIsSkippedAndAResizeDrawsItWhole) {
    frame();  // nothing recorded yet: a whole frame
    EXPECT_EQ(f.frames, 1u);
    EXPECT_EQ(f.last_result, gpu::Render_Result::OK) << r.last_error;
    EXPECT_EQ(f.drawn_px, (pf::Vec2u{64, 48}));

    // The rectangle starts at 100, 100, outside the 64 by 48 surface. The frame is skipped, yet
    // the damage is used up and does not linger for the next one.
    damage_add(t, {100, 100, 10, 10});
    std::string said = frame();
    EXPECT_EQ(f.frames, 1u);
    EXPECT_EQ(said, "veska/events: surface 0 frame skipped: nothing changed on it\n");
    EXPECT_TRUE(t.damage.empty());

    // The same damage after a resize: the surface is drawn whole at its new size.
    gpu::target_resize(r, f.target, {80, 60});
    // The logical size and the pixel size are set along with the target's own, as the three have
    // to agree. The damage still lies outside 80 by 60, so only the resize can cause the drawing,
    // and an empty damage_px stands for the whole surface.
    f.size = {80, 60};
    f.size_px = {80, 60};
    damage_add(t, {100, 100, 10, 10});
    frame();
    EXPECT_EQ(f.frames, 2u);
    EXPECT_TRUE(f.damage_px.empty());
    EXPECT_EQ(f.drawn_px, (pf::Vec2u{80, 60}));

    // Damage partly on the surface is clipped to it.
    damage_add(t, {70, 50, 20, 20});
    said = frame();
    EXPECT_EQ(f.frames, 3u);
    ASSERT_EQ(f.damage_px.size(), 1u);
    // The rectangle runs from 70, 50 to 90, 70; cut at 80, 60 it keeps 10 by 10.
    EXPECT_EQ(f.damage_px[0], (gpu::Vec4{70, 50, 10, 10}));
    EXPECT_NE(said.find("veska/events: surface 0 frame 3: "), std::string::npos) << said;
    EXPECT_NE(said.find("1 damage rects, OK"), std::string::npos) << said;
}

TEST_F(Gpu_Frame, AFrameWithNothingChangedIsSkippedAndOneAfterAFailureIsDrawnWhole) {
    // `before` makes the change ahead of the frame under test. `whole` says whether that frame
    // should present everything, which shows as an empty damage_px, and counts only when a frame
    // is drawn.
    struct Case {
        const char* what;
        void (*before)(Gpu_Frame&);
        bool drawn, whole;
    } cases[] = {
        {"nothing changed", [](Gpu_Frame&) {}, false, false},
        {"a colour changed",
         [](Gpu_Frame& g) {
             Style st = node_get(g.t, g.box)->style;
             st.bg = Color{0, 0, 1, 1};
             set_style(g.t, g.box, st);
         },
         true, false},
        {"the last frame failed",
         [](Gpu_Frame& g) {
             g.f.last_result = gpu::Render_Result::Error;
             damage_add(g.t, {1, 1, 2, 2});
         },
         true, true},
    };
    for (const Case& c : cases) {
        // The first call takes up whatever is still to be drawn and the second has nothing left to
        // do, so the frame measured afterwards answers only to the case's own change.
        frame();
        frame();  // settled
        std::uint64_t frames = f.frames;
        c.before(*this);
        std::string said = frame();
        EXPECT_EQ(f.frames, frames + (c.drawn ? 1 : 0)) << c.what;
        if (!c.drawn) { EXPECT_NE(said.find("frame skipped: nothing changed on it"), std::string::npos) << c.what; }
        // The failure case adds damage of just 2 by 2. After a failed frame the target's content
        // cannot be relied on, so the list must be empty, meaning whole; the colour change must
        // leave it filled.
        if (c.drawn) { EXPECT_EQ(f.damage_px.empty(), c.whole) << c.what; }
        if (c.drawn) { EXPECT_EQ(f.last_result, gpu::Render_Result::OK) << c.what << ": " << r.last_error; }
    }
}

// The backend hears of each present before it goes out (its commit carries the frame
// callback), of one that did not go out after all, and of nothing for a skipped frame.
TEST_F(Gpu_Frame, TheBackendHearsOfEachPresentAheadAndOfOneThatFailed) {
    using S = pf::Present_Step;
    // `told` is the exact sequence expected from one frame. A failed present gives two steps,
    // because Ahead has already been sent by the time the failure is known.
    struct Case {
        const char* what;
        void (*before)(Gpu_Frame&);
        std::vector<S> told;
    } cases[] = {
        {"drawn", [](Gpu_Frame& g) { damage_add(g.t, {1, 1, 2, 2}); }, {S::Ahead}},
        {"nothing changed", [](Gpu_Frame&) {}, {}},
        {"the target is gone",
         [](Gpu_Frame& g) {
             damage_add(g.t, {1, 1, 2, 2});
             // Target handles count from 1, so handle 1 is entry 0 of r.targets. Marking the entry
             // lost makes the present fail without harming the device.
             g.r.targets[std::uint32_t(g.f.target) - 1].lost = true;
         },
         {S::Ahead, S::Failed}},
    };
    frame();
    for (const Case& c : cases) {
        // Emptied for each case, so the first frame above and the earlier cases leave no steps
        // behind.
        told.presents.clear();
        c.before(*this);
        frame();
        EXPECT_EQ(told.presents, c.told) << c.what;
    }
    // Puts back the mark the last case set by hand, so teardown meets the target as it was made.
    r.targets[std::uint32_t(f.target) - 1].lost = false;
}

TEST_F(Gpu_Frame, ABlurredBackdropIsPresentedWholeWithAnyDamage) {
    frame();
    Layer* root = t.layers.find(t.root);
    ASSERT_NE(root, nullptr);
    // The backdrop goes straight into the commands already recorded for the root layer, without a
    // node behind it. That is why a frame has to run first, and why the layer is checked for null.
    root->cmds.push_back(Draw_Backdrop{.rect = {30, 10, 20, 20}, .material = {.blur = 4}});
    damage_add(t, {0, 0, 4, 4});
    frame();
    // The damage covers 0 to 4 and the backdrop starts at x 30, so the two do not touch. The
    // backdrop's full rectangle is still added, as the second entry.
    ASSERT_EQ(f.damage_px.size(), 2u);
    EXPECT_EQ(f.damage_px[1], (gpu::Vec4{30, 10, 20, 20}));
}

TEST_F(Gpu_Frame, RepaintAllAndTheSlideOffsetPresentTheWholeSurface) {
    frame();
    f.repaint_all = true;
    damage_add(t, {100, 100, 10, 10});  // nothing on the surface, yet the whole is asked for
    frame();
    EXPECT_EQ(f.frames, 2u);
    // The request holds for one frame: drawing clears it, so the next frame goes back to following
    // the damage.
    EXPECT_FALSE(f.repaint_all);
    // With the content shifted by 10, a small damage rectangle no longer describes what changed on
    // the surface, so the list comes out empty, meaning whole.
    f.hide_offset = {0, -10};
    damage_add(t, {1, 1, 2, 2});
    frame();
    EXPECT_TRUE(f.damage_px.empty());
}

TEST_F(Gpu_Frame, NoTargetOrNoPixelsDrawsNothing) {
    f.size_px = {0, 48};
    frame();
    // The handle is kept aside while the second call runs without one, and is put back at the end.
    // Both calls must return before counting a frame.
    gpu::Target kept = f.target;
    f.size_px = {64, 48};
    f.target = {};
    frame();
    EXPECT_EQ(f.frames, 0u);
    f.target = kept;
}

// The value reads as "first" or "first,every", in milliseconds. The first time is counted from the
// `now` passed in, so 5000 at 100 gives 5100, while the interval stays as written. A bad or
// negative interval leaves a single loss; a first part that is missing, not a number or not above
// zero turns the whole thing off.
TEST(Gpu_Rehearsal, TheSwitchSchedulesPretendedLosses) {
    struct Case {
        const char* value;
        double first, every;
    };
    const Case cases[] = {
        {"5000", 5100, 0}, {"5000,20000", 5100, 20000}, {" 5000 , 20000 ", 5100, 20000}, {"5000,x", 5100, 0},
        {"5000,-3", 5100, 0}, {"0", 0, 0}, {"-1", 0, 0}, {"soon", 0, 0}, {"", 0, 0}, {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("VESKA_SIMULATE_GPU_RESET", c.value, 1);
        else
            unsetenv("VESKA_SIMULATE_GPU_RESET");
        // Starts at a value no case expects, so the check below also proves that `first` is
        // written when the switch is unset or unreadable.
        double first = -1;
        double every = gpu_rehearsal_read(first, 100);
        EXPECT_EQ(first, c.first) << (c.value ? c.value : "unset");
        EXPECT_EQ(every, c.every) << (c.value ? c.value : "unset");
    }
    // The environment belongs to the whole process, so the switch is cleared to keep later tests
    // from rehearsing a loss.
    unsetenv("VESKA_SIMULATE_GPU_RESET");
}

TEST_F(Gpu_Frame, ARehearsedLossRebuildsTheDeviceAndRedrawsEverything) {
    // The runtime must own the surface here, since gpu_reset_step works on `rt` and the message
    // goes to that surface's queue.
    Surface_Frame& sf = open_surface();
    testing::internal::CaptureStderr();
    do_frame(sf);
    damage_add(sc_tree(rt), {500, 500, 1, 1});
    do_frame(sf);  // nothing on the surface changed: skipped
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sf.frames, 1u);

    app.on_gpu_reset = box_msg(std::string("the GPU is back"));
    // Counted beforehand, so the check further down holds whatever the queue already contained.
    const std::size_t queued = rt.surfaces[0]->ui->msgs.size();
    setenv("VESKA_SIMULATE_GPU_RESET", "50", 1);
    // Read at time 0, the value 50 schedules the loss for 50. The step at 10 is therefore too
    // early and the one at 60 sets it off. The variable can go at once, as the times now live in
    // `rt`.
    rt.gpu_rehearsal_every = gpu_rehearsal_read(rt.gpu_rehearsal_at, 0);
    unsetenv("VESKA_SIMULATE_GPU_RESET");
    rt.now_ms = 10;
    gpu_reset_step(rt);
    EXPECT_FALSE(r.lost);
    rt.now_ms = 60;
    testing::internal::CaptureStderr();
    gpu_reset_step(rt);
    std::string said = testing::internal::GetCapturedStderr();
    std::size_t gone = said.find("veska: VESKA_SIMULATE_GPU_RESET: pretending the device has gone\n");
    std::size_t back = said.find("veska: the GPU is back; everything drawn is being uploaded again\n");
    EXPECT_NE(gone, std::string::npos) << said;
    EXPECT_NE(back, std::string::npos) << said;
    EXPECT_LT(gone, back);
    EXPECT_FALSE(r.lost);
    // No interval was given, so the schedule falls back to 0, meaning none, and later steps do not
    // repeat the loss.
    EXPECT_EQ(rt.gpu_rehearsal_at, 0);  // once
    EXPECT_TRUE(rt.surfaces[0]->view_wanted);
    // The count starts again from 0 with the new device, so the surface is treated as never drawn
    // and its next frame is whole.
    EXPECT_EQ(sf.frames, 0u);
    // The application hears of it once, with its own message.
    ASSERT_EQ(rt.surfaces[0]->ui->msgs.size(), queued + 1);
    const std::string* told_app = msg_get<std::string>(rt.surfaces[0]->ui->msgs.back());
    ASSERT_TRUE(told_app);
    EXPECT_EQ(*told_app, "the GPU is back");
    rt.surfaces[0]->ui->msgs.pop_back();

    // The next frame draws the whole surface on the rebuilt device.
    testing::internal::CaptureStderr();
    do_frame(sf);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sf.frames, 1u);
    EXPECT_EQ(sf.last_result, gpu::Render_Result::OK) << r.last_error;
    EXPECT_TRUE(sf.damage_px.empty());
}

TEST_F(Gpu_Frame, ALostDeviceIsToldOnceAndRetriedEveryQuarterSecond) {
    r.lost = true;
    std::string said = frame();
    EXPECT_EQ(f.last_result, gpu::Render_Result::Lost);
    EXPECT_NE(said.find("veska: the GPU was reset; rebuilding the device\n"), std::string::npos) << said;
    // Without this the second call might be skipped for lack of changes, and its silence would
    // prove nothing about the message being printed once.
    f.repaint_all = true;
    said = frame();
    EXPECT_EQ(said.find("veska: the GPU was reset"), std::string::npos) << said;

    auto fail_create = [](VkPhysicalDevice, const VkDeviceCreateInfo*, const VkAllocationCallbacks*, VkDevice*) {
        return VK_ERROR_INITIALIZATION_FAILED;
    };
    // Swapping the entry in the renderer's function table makes every rebuild fail at device
    // creation, until the real function is put back.
    PFN_vkCreateDevice real = r.vk.vkCreateDevice;
    r.vk.vkCreateDevice = fail_create;
    testing::internal::CaptureStderr();
    rt.now_ms = 1000;
    gpu_reset_step(rt);
    EXPECT_EQ(r.recoveries_failed, 1);
    // Only 100 ms have passed since the attempt at 1000, so none is made and the failure count
    // stays at 1. At 1250 exactly 250 ms have passed, which is enough for the next try.
    rt.now_ms = 1100;
    gpu_reset_step(rt);  // too soon to try again
    EXPECT_EQ(r.recoveries_failed, 1);
    // Restored before the step at 1250, the attempt that has to succeed.
    r.vk.vkCreateDevice = real;
    rt.now_ms = 1250;
    gpu_reset_step(rt);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.lost);
    EXPECT_TRUE(r.targets[std::uint32_t(f.target) - 1].used);
}

TEST_F(Gpu_Frame, ALossRebuildsTheWindowAndItsCanvasesTogether) {
    // Three targets on one device: the window's, a canvas its view shows and one kept
    // aside with a read outstanding. The window keeps its handle through the loss; the
    // canvases are lost until the application makes them again, and then draw as before.
    Surface_Frame& sf = open_surface();
    // Hides the fixture's `ui`: the surface opened in the runtime has its own, and the canvas node
    // must be built there to appear in `sf`.
    Ui& ui = *rt.surfaces[0]->ui;
    Canvas_Host* host = canvas_host_for(rt);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->r, &r);
    // Both calls create the canvases in the same order, so the handles can be compared after the
    // loss. The fills differ, green for the one shown and blue for the one kept aside, so the
    // pixels tell which canvas was read.
    auto make = [&] {
        Canvas shown = canvas_create(host, 4, 4), aside = canvas_create(host, 2, 2);
        canvas_fill(host, shown, 0, 0, 4, 4, {0, 1, 0, 1});
        canvas_fill(host, aside, 0, 0, 2, 2, {0, 0, 1, 1});
        return std::array<Canvas, 2>{shown, aside};
    };
    auto view = [&](Canvas c) {
        build_begin(ui);
        canvas(ui, Gpu{host}, c, {.width = 16, .height = 16});
        build_finish(ui);
    };
    // Sends off the canvas work collected so far and returns the batch's number, by which its
    // fence can be found later.
    auto flush = [&] {
        std::uint64_t batch = 0;
        gpu::canvas_flush(r, batch);
        return batch;
    };
    // What the window shows inside the canvas node and beside it.
    auto shows = [&] {
        testing::internal::CaptureStderr();
        do_frame(sf);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(sf.last_result, gpu::Render_Result::OK) << r.last_error;
        auto px = gpu::target_read(r, sf.target);
        // An ASSERT cannot be used in a lambda that returns a value, so a failed read is reported
        // here and answered with black pixels.
        if (!px) {
            ADD_FAILURE() << px.error();
            return std::array<std::array<int, 3>, 2>{};
        }
        auto at = [&](int x, int y) {
            // Rows are 64 pixels of 4 bytes, so the point 40, 30 starts at byte (30 * 64 + 40) * 4
            // = 7840.
            const std::uint8_t* p = px->data() + (std::size_t(y) * 64 + std::size_t(x)) * 4;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        // The canvas node is 16 by 16, so 8, 8 lies in its middle and 40, 30 well outside it.
        return std::array{at(8, 8), at(40, 30)};
    };
    constexpr std::array<int, 3> green{0, 255, 0};
    auto [shown, aside] = make();
    view(shown);
    flush();
    auto first = shows();
    EXPECT_EQ(first[0], green);
    // The colour beside the canvas is taken from the frame itself, so the test does not depend on
    // the theme. It must differ from green, or a vanished canvas would look the same as a drawn
    // one.
    const std::array<int, 3> ground = first[1];
    ASSERT_NE(ground, green);

    // Asked for but not flushed, so the read is still open when the device goes. Its number is
    // picked up from the host on the next line.
    canvas_read_ask(*host, aside, 0, 0, 2, 2, {}, 0);
    std::uint32_t read = host->next_read;
    gpu::Target window = sf.target;
    std::uint64_t generation = r.generation;
    r.lost = true;  // as a submission that reported VK_ERROR_DEVICE_LOST leaves it
    rt.now_ms = 1000;
    testing::internal::CaptureStderr();
    gpu_reset_step(rt);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.lost) << r.last_error;
    EXPECT_EQ(r.generation, generation + 1);
    EXPECT_EQ(sf.target, window) << "the window keeps its target";
    EXPECT_TRUE(r.targets[std::uint32_t(window) - 1].used);
    // The handles still exist as numbers but have no entry behind them. Using one must fail
    // cleanly, both for the canvas on show and for the one kept aside.
    for (Canvas c : {shown, aside}) {
        EXPECT_EQ(canvas_entry(host, c), nullptr) << "canvas " << c << " is lost";
        const std::uint8_t white[4] = {255, 255, 255, 255};
        EXPECT_FALSE(canvas_write(host, c, 0, 0, 1, 1, white)) << "a lost canvas refuses writes";
    }
    ASSERT_EQ(host->done.size(), 1u);
    EXPECT_EQ(host->done[0].id, read);
    EXPECT_FALSE(host->done[0].read.ok) << "the outstanding read is answered as failed";
    // Cleared so that the single answer expected after the rebuild cannot be mistaken for the
    // failed one.
    host->done.clear();
    host->asks.clear();
    // Before the application makes its canvases again, the view shows nothing of them and
    // nothing samples a page of the old device.
    EXPECT_EQ(shows(), (std::array{ground, ground}));

    // The application makes them again: the same handles, the same pixels.
    for (Canvas c : {shown, aside}) canvas_destroy(host, c);
    auto again = make();
    EXPECT_EQ(again, (std::array{shown, aside}));
    view(shown);
    std::uint32_t read_again = canvas_host_read(*host, aside, 0, 0, 2, 2);
    gpu::Canvas_Batch* b = gpu::canvas_batch_find(r, flush());
    ASSERT_NE(b, nullptr);
    // The copy runs on the GPU, so its fence has to signal before the pixels are taken. The
    // timeout is in nanoseconds, 20 seconds, so a hang ends as a failure.
    EXPECT_EQ(r.vk.vkWaitForFences(r.device, 1, &b->fence, VK_TRUE, 20'000'000'000ull), VK_SUCCESS);
    canvas_host_take(*host, b->id);
    ASSERT_EQ(host->done.size(), 1u);
    EXPECT_EQ(host->done[0].id, read_again);
    EXPECT_NE(read_again, read) << "read numbers stay unique across the loss";
    EXPECT_TRUE(host->done[0].read.ok);
    // Four pixels of opaque blue, the fill of the canvas kept aside, in rows of two.
    EXPECT_EQ(host->done[0].read.pixels,
              (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255}));
    host->done.clear();
    EXPECT_EQ(shows(), (std::array{green, ground}));
    // The canvases live on the fixture's renderer, so they are shut down before TearDown destroys
    // it.
    canvases_shutdown(rt);
}

}  // namespace

namespace {

TEST_F(Gpu_Frame, AnAppletTellsItsHostItsLengthOnlyWhenItChanges) {
    f.applet = true;
    f.edge = pf::Edge::Top;
    frame();
    ASSERT_EQ(told.hints.size(), 1u);
    // On a top bar the length runs sideways, so the red box's width of 20 is what counts.
    EXPECT_EQ(told.hints[0][1], 20u);  // the preferred length is the content's width
    EXPECT_LE(told.hints[0][0], 20u);
    frame();
    EXPECT_EQ(told.hints.size(), 1u);
    // Writing the field alone tells the tree nothing; the call below is what makes the next frame
    // lay out again.
    node_get(t, box)->layout.width = 50.5f;
    mark_layout_dirty(t, box);
    frame();
    ASSERT_EQ(told.hints.size(), 2u);
    EXPECT_EQ(told.hints[1][1], 51u);  // rounded up
    // Nothing in the tree changes here. Turning the bar upright makes the box's height of 10 the
    // length, and that alone is reason for a new hint.
    f.edge = pf::Edge::Left;  // on a side bar both lengths are the content's height
    frame();
    ASSERT_EQ(told.hints.size(), 3u);
    EXPECT_EQ(told.hints[2], (std::array<std::uint32_t, 2>{10, 10}));
}

TEST_F(Gpu_Frame, ALayerSurfaceThatFitsItsContentAsksForTheSizeFirst) {
    pf::Layer_Placement place;
    f.placement = &place;
    f.fill_h = true;
    // The width is fixed at 64 and the height left to the content, so the size asked for is 64 by
    // 10, the height of the red box.
    f.layer_size = {64, -1};
    frame();
    EXPECT_EQ(f.frames, 0u) << "the configure brings the frame at the new size";
    ASSERT_EQ(told.layers.size(), 1u);
    EXPECT_EQ(told.layers[0], (pf::Vec2{64, 10}));
    frame();
    EXPECT_EQ(f.frames, 1u);
    // The second frame wants the same size as before, so it does not ask again and goes on to
    // draw.
    EXPECT_EQ(told.layers.size(), 1u);
}

TEST_F(Gpu_Frame, AnAutoHiddenSurfaceSlidesAwayOrJumpsUnderReducedMotion) {
    f.hide_enabled = true;
    f.hidden = true;
    f.hide_edge = std::uint8_t(pf::Edge::Top);
    frame();  // the first frame takes the hidden state at once
    // Hidden at the top edge means moved up by the full height of the surface, 48.
    EXPECT_EQ(f.hide_offset, (pf::Vec2{0, -48}));
    EXPECT_TRUE(f.damage_px.empty());

    f.hidden = false;
    f.frame_now_ms = 1000;
    frame();
    EXPECT_TRUE(t.anim_active);
    EXPECT_EQ(told.frames_asked, 1) << "each step of the slide asks for the next frame";
    // Cleared by hand, in place of the frame callback that no real backend delivers here.
    f.frame_asked = false;
    // The slide began at 1000. After 90 ms the surface is on its way, strictly between -48 and 0,
    // and by 1200 it has arrived.
    f.frame_now_ms = 1090;
    frame();
    EXPECT_LT(f.hide_offset[1], 0);
    EXPECT_GT(f.hide_offset[1], -48);
    f.frame_now_ms = 1200;
    frame();
    EXPECT_EQ(f.hide_offset, (pf::Vec2{0, 0}));

    // With motion reduced, the single frame at 1300 goes from 0 to -48 with no steps between.
    t.theme.motion.reduce = true;
    f.hidden = true;
    f.frame_now_ms = 1300;
    frame();
    EXPECT_EQ(f.hide_offset, (pf::Vec2{0, -48}));
}

TEST_F(Gpu_Frame, TheRedrawHookDrawsAtTheBackendsSize) {
    Surface_Frame& sf = open_surface();
    sf.surface = pf::Surface(3);
    std::vector<Surface_Frame*> frames{&sf};
    // The backend reports 32 by 24 while the frame still holds 64 by 48. The redraw has to take
    // over the new size, resize the target to match and then draw.
    told.geometry = {{32, 24}, {32, 24}, 1};
    testing::internal::CaptureStderr();
    modal_redraw(frames, pf::Surface(9));  // not one of them
    EXPECT_EQ(sf.frames, 0u);
    modal_redraw(frames, pf::Surface(3));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sf.size_px, (pf::Vec2u{32, 24}));
    EXPECT_EQ(r.targets[std::uint32_t(sf.target) - 1].size_px, (std::array<std::uint32_t, 2>{32, 24}));
    EXPECT_EQ(sf.frames, 1u);
    EXPECT_EQ(sf.last_result, gpu::Render_Result::OK) << r.last_error;
}

}  // namespace

namespace {

// The paint hook is a plain function with no data of its own, so it leaves its finding in this
// variable: the name of the theme the tree held while painting.
std::string painted_with;
void note_theme(Tree& t, Node, Node_Data&, Layer&) { painted_with = t.theme.name; }

// A layer under an overlay child, recorded again on its own.
struct Overlay_Layers : vt::Layout_Fixture {
    // `top` is the child of the overlay and `inner` a layer inside it. Settings made on `top` must
    // therefore reach `inner`, although `inner` alone is recorded again.
    Node top{}, inner{};
    Overlay_Layers() {
        top = box(t.overlay);
        set_layer(t, top, true);
        inner = add(top, Kind_Tag::Custom);
        set_layer(t, inner, true);
        d(inner).abs = {0, 0, 10, 10};
        d(inner).style.bg = {1, 1, 1, 1};
        d(inner).custom()->paint = note_theme;
        t.theme.name = "tree";
        t.in_app_theme.name = "in-app";
    }
    void record() {
        mark_paint_dirty(t, inner);
        // Cleared after the marking, so any damage found afterwards came from recording the layers
        // and from nothing else.
        t.damage.clear();
        painted_with.clear();
        emit_dirty_layers(t);
    }
};

TEST(Overlay_Layers, APopupsLayerDamagesNothingHereAndInWindowGlassTakesItsTheme) {
    Overlay_Layers f;
    f.record();
    EXPECT_FALSE(f.t.damage.empty());
    EXPECT_EQ(painted_with, "tree");

    f.t.popups_on = true;
    // Accepts every node, so the overlay child counts as a popup once popups are on.
    f.t.popup_candidate = [](const Tree&, Node) { return true; };
    f.record();
    EXPECT_TRUE(f.t.damage.empty()) << "it draws on a surface of its own";
    // Recording must leave this switch off again, or later damage to the window itself would be
    // dropped.
    EXPECT_FALSE(f.t.damage_off);

    f.t.popups_on = false;
    f.t.in_app_theme_ok = true;
    // The flag sits on `top`, while the hook paints `inner`: the theme has to be found through the
    // parent.
    f.d(f.top).set(Node_Flag::Glass_In_App);
    f.record();
    EXPECT_EQ(painted_with, "in-app");
    // The in-app theme is in place only while the layer is painted; the tree has its own back
    // afterwards.
    EXPECT_EQ(f.t.theme.name, "tree");
}

}  // namespace

TEST_F(Gpu_Frame, ThePageHooksMakeAtlasesOfOneLevelAndPicturesWithTheirMipChain) {
    Page_Host h = page_host_of(r);
    ASSERT_TRUE(h.atlas_create && h.atlas_upload && h.picture_create && h.page_destroy);
    // Page handles count from 1, so 0 is no page and handle 1 is r.pages[0].
    auto valid = [&](gpu::Page p) {
        auto i = std::uint32_t(p);
        return i >= 1 && i <= r.pages.size() && r.pages[i - 1].used;
    };
    auto levels = [&](gpu::Page p) { return valid(p) ? r.pages[std::uint32_t(p) - 1].levels : 0u; };
    struct Case {
        std::array<std::int32_t, 2> size;
        std::uint32_t picture_levels;  // with mip blits; an atlas page always has 1
    };
    // The chain halves the longer side down to 1: 300 goes 300, 150, 75, 37, 18, 9, 4, 2, 1, which
    // is 9 levels. The shorter side stops at 1 and adds none.
    const Case cases[] = {{{1, 1}, 1}, {{3, 3}, 2}, {{4, 4}, 3}, {{1024, 512}, 11}, {{1, 300}, 9}};
    for (bool mips : {true, false}) {
        // The renderer's own setting is saved and put back after each round. The second round
        // turns blits off, and a picture then gets a single level like an atlas.
        const bool had = r.blit_mips;
        r.blit_mips = r.blit_mips && mips;
        if (mips) {
            ASSERT_TRUE(r.blit_mips) << "lavapipe blits mips";
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.size[0]) + "x" + std::to_string(c.size[1]) + (mips ? "" : " without blits"));
            gpu::Page pic = h.picture_create(h.user, c.size);
            EXPECT_EQ(levels(pic), mips ? c.picture_levels : 1u);
            // The second argument picks the format: 1 gives RGBA8 here, and 0 gives Alpha8 further
            // down.
            gpu::Page atlas = h.atlas_create(h.user, 1, c.size);
            ASSERT_TRUE(valid(atlas)) << r.last_error;
            EXPECT_EQ(levels(atlas), 1u);
            EXPECT_EQ(r.pages[std::uint32_t(atlas) - 1].format, gpu::Page_Format::RGBA8);
            h.page_destroy(h.user, pic);
            h.page_destroy(h.user, atlas);
            EXPECT_FALSE(valid(pic));
            EXPECT_FALSE(valid(atlas));
        }
        r.blit_mips = had;
    }
    // Sizes that are no size make no page and reach no renderer call.
    EXPECT_EQ(h.picture_create(h.user, {0, 4}), gpu::no_page);
    EXPECT_EQ(h.atlas_create(h.user, 0, {4, -1}), gpu::no_page);
    gpu::Page a8 = h.atlas_create(h.user, 0, {8, 8});
    ASSERT_TRUE(valid(a8)) << r.last_error;
    EXPECT_EQ(r.pages[std::uint32_t(a8) - 1].format, gpu::Page_Format::Alpha8);
    // Sixteen bytes are exactly 4 by 4 texels on a page with one byte each.
    const std::vector<std::uint8_t> texels(16, 200);
    const std::size_t queued = r.uploads.size();
    // The rectangle ends at 6, 6, inside the 8 by 8 page, so one upload is queued. The last one
    // would reach 10, 10 and must add nothing.
    h.atlas_upload(h.user, a8, 2, 2, 4, 4, texels);
    EXPECT_EQ(r.uploads.size(), queued + 1);
    h.atlas_upload(h.user, a8, -1, 0, 4, 4, texels);  // refused before the renderer sees it
    h.atlas_upload(h.user, a8, 6, 6, 4, 4, texels);   // outside the page: the renderer refuses
    EXPECT_EQ(r.uploads.size(), queued + 1);
    h.page_destroy(h.user, a8);
}

// A scrolled list is drawn by copying the rows that stay in sight from the frame before:
// each frame has the pixels of the same surface drawn whole.
TEST_F(Gpu_Frame, AScrolledListCopiesWhatStaysInSightAndLooksAsWhenDrawnWhole) {
    gpu::target_resize(r, f.target, {64, 120});
    f.size = {64, 120};
    f.size_px = {64, 120};
    Node area = node_new(t, Kind_Tag::Box, std::source_location::current());
    node_insert_before(t, t.root, area, no_node);
    Node_Data& a = *node_get(t, area);
    a.set(Node_Flag::Scroll_V);
    a.set(Node_Flag::Clips);
    a.layout.width = 40;
    a.layout.height = 90;
    a.style.bg = Color{1, 1, 1, 1};
    a.style.radius = 4;
    // The rows' heights add up to 280 against 90 in view, which leaves room to scroll to 152.
    // Colours repeat every three rows and corners every two, so a copy off by a row shows, and the
    // translucent rows would show being blended twice.
    for (int i = 0; i < 40; ++i) {
        Node row = node_new(t, Kind_Tag::Box, std::source_location::current());
        node_insert_before(t, area, row, no_node);
        Node_Data& d = *node_get(t, row);
        d.layout.width = 40;
        d.layout.height = 7;
        d.style.bg = i % 3 ? Color{0.2f, 0.5f, 0.9f, 1} : Color{0.9f, 0.6f, 0.1f, 0.7f};
        d.style.radius = i % 2 ? 2 : 0;
    }
    f.frame_now_ms = 1000;
    frame();
    // Rows can be copied when the list moves by whole pixels and some stay in view: 3 to 10 moves
    // 7, and 6.5 to 9.5 moves 3. Half a pixel, 6 to 6.5, needs new drawing, and so does 9.5 to
    // 150, farther than the 90 in view. The first step, from 0 to 3, copies nothing either.
    struct Step {
        float to;
        bool copies;
    } steps[] = {{3, false}, {10, true}, {6, true}, {6.5f, false}, {9.5f, true}, {150, false}, {152, true}};
    double now = 1000;
    for (const Step& s : steps) {
        ASSERT_TRUE(scroll_to(ui, area, {0, s.to}));
        // Both frames of a step at one time, the scrollbar fading in alike.
        now += 50;
        f.frame_now_ms = now;
        frame();
        auto copied = gpu::target_read(r, f.target);
        ASSERT_TRUE(copied) << copied.error();
        EXPECT_EQ(r.targets[std::uint32_t(f.target) - 1].scrolled_px > 0, s.copies) << "to " << s.to;
        // Even a step that copies nothing must redraw less than the whole surface of 7680 pixels.
        EXPECT_LT(r.targets[std::uint32_t(f.target) - 1].redrawn_px, 64u * 120u) << "to " << s.to;
        // Draws the same scroll position again without copying, which gives the picture to compare
        // against. It is also the frame the next step copies from.
        f.repaint_all = true;
        f.frame_now_ms = now;
        frame();
        auto whole = gpu::target_read(r, f.target);
        ASSERT_TRUE(whole) << whole.error();
        // `at` is the first differing byte. Divided by 4 it is a pixel, and 64 to a row gives its
        // place: byte 1044 is pixel 261, at x 5, y 4.
        auto at = std::ranges::mismatch(*copied, *whole).in1 - copied->begin();
        EXPECT_TRUE(*copied == *whole) << "to " << s.to << ": first at " << at / 4 % 64 << ", " << at / 4 / 64;
    }
}
