// The canvas overlay's marks on the CPU host: the clone stamp's source, ringed and crossed
// for the Clone Stamp alone, and the gradient line's start ringed; each drawn once until
// something it shows moves.
#include <gtest/gtest.h>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"

using namespace veska_paint;
using veska::Mouse_Button;
using veska::Sample_Kind;

namespace overlay_test {
namespace {

// Drives the program through update with the messages a user's actions send, then reads the
// overlay's pixels from memory, so both the drawing and the decision to redraw are checked. SetUp
// fits a 200 × 150 picture into an 800 × 600 view. Tests name places in picture pixels; view_of
// turns them into view points, for the pointer samples and for alpha, which goes on to device
// pixels. Call overlay_update after the messages and before alpha, as it is the step that redraws.
struct Overlay : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 200, 150));
        update(s, msg::Zoom_Fit{});
    }
    // The overlay's alpha at a view point plus a device offset.
    int alpha(std::array<float, 2> view, std::array<int, 2> by = {}) {
        // The offset is added after scaling, so callers multiply their own offsets by the device
        // scale. Pixels are four bytes with alpha last, and the caller keeps the sum inside the
        // overlay.
        const float sc = device_scale(s);
        const auto x = std::size_t(int(view[0] * sc) + by[0]), y = std::size_t(int(view[1] * sc) + by[1]);
        return s.overlay.pixels[(y * std::size_t(s.overlay.width) + x) * 4 + 3];
    }
    std::array<float, 2> view_of(std::array<float, 2> p) {
        // Dividing the zoom by the device scale gives view points for a picture pixel; 400, 300 is
        // the middle of the view.
        const float per = effective_zoom(s) / device_scale(s);
        const auto c = effective_centre(s);
        return {400 + (p[0] - c[0]) * per, 300 + (p[1] - c[1]) * per};
    }
    veska::Pointer_Sample sample(Sample_Kind kind, std::array<float, 2> at, veska::Mods mods = {}) {
        veska::Pointer_Sample p;
        p.kind = kind;
        const auto v = view_of(at);
        p.pos = {v[0], v[1]};
        p.button = Mouse_Button::Left;
        // A release names the button that went up but holds none down.
        if (kind != Sample_Kind::Release) p.buttons = {Mouse_Button::Left};
        p.mods = mods;
        return p;
    }
};

TEST_F(Overlay, TheCloneSourceIsMarkedForTheCloneStampAlone) {
    update(s, msg::Pick_Tool{Tool::Clone});
    overlay_update(s);
    EXPECT_FALSE(s.overlay_shown) << "no source yet";
    update(s, msg::Samples{{sample(Sample_Kind::Press, {50, 40}, {veska::Mod::Alt}),
                            sample(Sample_Kind::Release, {50, 40}, {veska::Mod::Alt})}});
    ASSERT_TRUE(s.clone_source_set);
    EXPECT_TRUE(overlay_update(s));
    ASSERT_TRUE(s.overlay_shown);
    const auto o = view_of({50, 40});
    const int sc = int(device_scale(s));
    EXPECT_EQ(alpha(o), 255) << "the cross's middle";
    EXPECT_EQ(alpha(o, {9 * sc, 0}), 255) << "its arm";
    // Three points each way is about 4.2 from the centre, clear of the arms and short of the ring;
    // 14 each way is about 19.8, beyond it.
    EXPECT_EQ(alpha(o, {3 * sc, 3 * sc}), 0) << "inside the ring, off the cross";
    EXPECT_EQ(alpha(o, {14 * sc, 14 * sc}), 0) << "outside it";
    EXPECT_FALSE(overlay_update(s)) << "nothing moved";
    update(s, msg::Samples{{sample(Sample_Kind::Press, {120, 90}, {veska::Mod::Alt}),
                            sample(Sample_Kind::Release, {120, 90}, {veska::Mod::Alt})}});
    EXPECT_TRUE(overlay_update(s)) << "a new source moves the mark";
    EXPECT_EQ(alpha(view_of({120, 90})), 255);
    EXPECT_EQ(alpha(o), 0);
    update(s, msg::Pick_Tool{Tool::Heal});
    overlay_update(s);
    EXPECT_FALSE(s.overlay_shown) << "the Healing Brush shows no mark";
}

TEST_F(Overlay, TheGradientLinesStartIsRinged) {
    update(s, msg::Pick_Tool{Tool::Gradient});
    // Without a release the drag is still open when the overlay is drawn. Both ends lie at y 75,
    // so the line is level and 100, 75 is its midpoint.
    update(s, msg::Samples{{sample(Sample_Kind::Press, {40, 75}), sample(Sample_Kind::Move, {160, 75})}});
    overlay_update(s);
    ASSERT_TRUE(s.overlay_shown);
    const auto from = view_of({40, 75});
    const int sc = int(device_scale(s));
    EXPECT_GT(alpha(from, {0, 3 * sc}), 200) << "the ring under its start";
    EXPECT_EQ(alpha(view_of({100, 75})), 255) << "the line";
    EXPECT_EQ(alpha(view_of({100, 75}), {0, 3 * sc}), 0) << "nothing beside the line";
}

}  // namespace

}  // namespace overlay_test
