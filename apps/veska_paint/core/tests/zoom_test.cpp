// The view's geometry: the zoom steps, the fit rule, zooming about a point, panning, and
// the tools that held keys lend.
#include <gtest/gtest.h>

#include "apps/veska_paint/core/state.hpp"

using namespace veska_paint;

namespace zoom_test {
namespace {

// Drives the view functions on a State that holds a 400 by 300 picture in an 800 by 600 view, with
// no window open. SetUp hands the State a canvas host before it makes the picture, and the host is
// declared first so that it outlives the State. Tests then zoom, pan or hold keys, and read back
// zoom, pan, fit_pending and the tool in effect. The last test uses a bare State to check the
// answers when there is no picture.
struct Zoom : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        s.gpu.host = &host;
        ASSERT_TRUE(new_document(s, 400, 300, gpu::Canvas_Format::RGBA8, false));
        s.view_size = {800, 600};
        s.ui_scale = 1;
    }
    // Leaves the fit mode, so that the zoom set here is the one the next step starts from; {200,
    // 150} is the middle of the picture.
    void at_zoom(float z) {
        s.fit_pending = false;
        s.zoom = z;
        s.pan = {200, 150};
    }
};

TEST_F(Zoom, StepsInAndOutFromOnAndBetweenSteps) {
    struct Case {
        // A zoom within a hair of a step counts as on it: 1.0005 goes out to 0.6667, not to 1.
        // Between steps, 0.7 goes to its neighbours. 64 and 0.01 are the ends.
        float from;
        bool in;
        float to;
    } cases[] = {{1.0005f, true, 1.5f}, {1.0005f, false, 0.6667f}, {0.7f, false, 0.6667f},
                 {0.7f, true, 1.0f},    {1.0f, true, 1.5f},        {0.9995f, true, 1.5f},
                 {64, true, 64},        {0.01f, false, 0.01f},     {0.005f, true, 0.01f}};
    for (const Case& c : cases) {
        at_zoom(c.from);
        zoom_preset(s, c.in, {400, 300});
        EXPECT_FLOAT_EQ(s.zoom, c.to) << c.from << (c.in ? " in" : " out");
    }
}

TEST_F(Zoom, FitLeavesTwelvePointsAroundAndStaysInRange) {
    struct Case {
        float scale;
        std::array<float, 2> view;
        std::int64_t w, h;
        // At scale 2 a 1000 by 500 view has 2000 by 1000 pixels; 24 off each side leaves 1952 by
        // 952, hence 1.0 in the first case.
        float zoom;
    } cases[] = {
        {2, {1000, 500}, 1952, 952, 1.0f},
        {2, {1000, 500}, 3904, 952, 0.5f},
        {1, {800, 600}, 400, 300, std::min(776.0f / 400, 576.0f / 300)},
        {1, {30, 30}, 30000, 30000, 0.01f},
        {1, {5000, 5000}, 2, 2, 64.0f},
        {0.5f, {1000, 500}, 976, 476, 1.0f},  // a scale below 1 counts as 1
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(new_document(s, c.w, c.h, gpu::Canvas_Format::R8, false));
        s.ui_scale = c.scale;
        s.view_size = c.view;
        EXPECT_NEAR(effective_zoom(s), c.zoom, 1e-5) << c.w << "x" << c.h;
        EXPECT_EQ(effective_centre(s), (std::array<float, 2>{float(c.w) / 2, float(c.h) / 2}));
    }
}

TEST_F(Zoom, ZoomingAboutAPointKeepsItAndTheCentreStaysOnThePicture) {
    zoom_to(s, 1.0f, {400, 300});
    EXPECT_FALSE(s.fit_pending);
    EXPECT_EQ(s.pan, (std::array<float, 2>{200, 150})) << "about the view centre the centre stays";
    // The picture point under (300, 300) stays there through a zoom in and back out.
    zoom_to(s, 4.0f, {300, 300});
    // At zoom 1 the view's x of 300 lies over picture x 100. At zoom 4 the same 100 points span 25
    // pixels, so the centre moves to 125.
    EXPECT_NEAR(s.pan[0], 125, 1e-3);
    zoom_to(s, 1.0f, {300, 300});
    EXPECT_NEAR(s.pan[0], 200, 1e-3);
    zoom_to(s, 0.5f, {0, 0});
    EXPECT_GE(s.pan[0], 0);
    EXPECT_GE(s.pan[1], 0);
    zoom_to(s, 64, {-100000, -100000});
    EXPECT_EQ(s.pan, (std::array<float, 2>{0, 0})) << "clamped to the picture";
    zoom_to(s, 1e9f, {400, 300});
    EXPECT_EQ(s.zoom, 64);
}

TEST_F(Zoom, PanningTurnsAShiftedWheelSidewaysAndKeepsTheFittedZoom) {
    const float fitted = effective_zoom(s);
    veska::Scroll wheel;
    wheel.delta = {0, 40};
    pan_by(s, wheel);
    EXPECT_FALSE(s.fit_pending);
    EXPECT_FLOAT_EQ(s.zoom, fitted);
    // The fitted zoom is 576 / 300 = 1.92, so 40 points of wheel move the centre by about 20.8
    // pixels.
    EXPECT_NEAR(s.pan[1], 150 + 40 / fitted, 1e-3);
    wheel.mods.set(veska::Mod::Shift);
    pan_by(s, wheel);
    EXPECT_NEAR(s.pan[0], 200 + 40 / fitted, 1e-3);
    // Shift is still set here, and a sideways delta goes sideways all the same, down to the
    // picture's edge.
    wheel.delta = {-1e9f, 0};
    pan_by(s, wheel);
    EXPECT_EQ(s.pan[0], 0);
}

TEST_F(Zoom, HeldKeysLendOneToolAtATime) {
    using K = veska::Key;
    key_held(s, {K::Space, true});
    EXPECT_EQ(tool_in_effect(s), Tool::Hand);
    key_held(s, {K::Alt_L, true});
    EXPECT_EQ(tool_in_effect(s), Tool::Hand) << "a loan is not replaced";
    key_held(s, {K::Alt_L, false});
    EXPECT_EQ(tool_in_effect(s), Tool::Hand);
    key_held(s, {K::Space, false});
    EXPECT_EQ(tool_in_effect(s), Tool::Brush);
    s.tool = Tool::Eraser;
    key_held(s, {K::Alt_L, true});
    EXPECT_EQ(tool_in_effect(s), Tool::Eyedropper);
    key_held(s, {K::Alt_L, false});
    s.tool = Tool::Bucket;
    // The Bucket gets no loan from Alt, yet alt_held is still recorded.
    key_held(s, {K::Alt_L, true});
    EXPECT_EQ(tool_in_effect(s), Tool::Bucket);
    EXPECT_TRUE(s.alt_held);
    key_held(s, {K::Alt_R, false});
    EXPECT_TRUE(s.alt_held) << "the right-hand Alt does nothing";
}

TEST(Zoom_No_Document, NothingMovesWithoutAPicture) {
    State s;
    zoom_to(s, 2, {0, 0});
    zoom_preset(s, true, {0, 0});
    EXPECT_TRUE(s.fit_pending);
    EXPECT_EQ(s.zoom, 0);
    EXPECT_EQ(fitted_zoom(s), 1);
}

}  // namespace

}  // namespace zoom_test
