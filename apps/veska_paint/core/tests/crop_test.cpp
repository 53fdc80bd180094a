// The Crop tool through the update step on the CPU host: the box drawn free and to fixed
// aspects, moved inside the picture, dropped when too thin, committed by Enter or the
// button as one step "Crop", closed by Cancel and Escape, and its shade and thirds drawn.
#include <gtest/gtest.h>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"

using namespace veska_paint;
using veska::Mouse_Button;
using veska::Sample_Kind;

namespace crop_test {
namespace {

// Drives the Crop tool with pointer samples given in picture coordinates: over() turns a picture
// point into a view position, drag() and corner_at() send the press, move and release, and the
// checks read the box, the document's size or the overlay's pixels. The box lives in the State and
// becomes a history step only when it is committed; until then it can be moved, redrawn or
// dropped. The picture is 400 × 420, so its own ratio differs from 1 : 1.
struct Crop_Tool : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    static constexpr std::int64_t W = 400, H = 420;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, W, H));
        update(s, msg::Zoom_Fit{});
        update(s, msg::Pick_Tool{Tool::Crop});
    }
    imagecore::Document& doc() { return *s.doc; }
    // The view is 800 × 600, so its middle, (400, 300), shows the picture point effective_centre.
    // The zoom counts device pixels, hence the division by the device scale: at zoom 2 and scale 2
    // a point 10 right of the centre lands at x 410.
    veska::Vec2 over(std::array<float, 2> p) {
        const float per = effective_zoom(s) / device_scale(s);
        const auto c = effective_centre(s);
        return {400 + (p[0] - c[0]) * per, 300 + (p[1] - c[1]) * per};
    }
    veska::Pointer_Sample sample(Sample_Kind kind, std::array<float, 2> at) {
        veska::Pointer_Sample p;
        p.kind = kind;
        p.pos = over(at);
        p.button = Mouse_Button::Left;
        if (kind != Sample_Kind::Release) p.buttons = {Mouse_Button::Left};
        return p;
    }
    void drag(std::array<float, 2> from, std::array<float, 2> to) {
        update(s, msg::Samples{{sample(Sample_Kind::Press, from), sample(Sample_Kind::Move, to),
                                sample(Sample_Kind::Release, to)}});
    }
    // The corner the drag reached while the button is still held.
    std::array<float, 2> corner_at(std::array<float, 2> from, std::array<float, 2> to) {
        update(s, msg::Samples{{sample(Sample_Kind::Press, from), sample(Sample_Kind::Move, to)}});
        // Read while the button is still down, before the release can settle or drop the box.
        const auto got = s.crop.to;
        update(s, msg::Samples{{sample(Sample_Kind::Release, to)}});
        return got;
    }
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (auto n : imagecore::history_names(doc()).names) out.emplace_back(n);
        return out;
    }
    // The slack is in picture pixels: the points have been through view coordinates and back in
    // floats.
    static void near(std::array<float, 2> got, std::array<float, 2> want) {
        EXPECT_NEAR(got[0], want[0], 0.05f);
        EXPECT_NEAR(got[1], want[1], 0.05f);
    }
};

TEST_F(Crop_Tool, FixedRatiosKeepTheBoxsShapeOnEitherSideOfTheStart) {
    update(s, msg::Crop{msg::Crop_Ratio{2}});  // 1 : 1
    // The start stays put and the tighter side rules: 200 by 80 gives a square of 80, so the
    // corner is (180, 180).
    near(corner_at({100, 100}, {300, 180}), {180, 180});
    near(s.crop.from, {100, 100});
    near(corner_at({100, 100}, {20, 400}), {20, 180});  // the square left of and below the start
    update(s, msg::Crop{msg::Crop_Ratio{5}});  // 16 : 9
    near(corner_at({0, 0}, {160, 400}), {160, 90});
    update(s, msg::Crop{msg::Crop_Ratio{1}});  // the picture's own
    // The height rules here: 50 high at 400 : 420 is about 47.6 wide.
    near(corner_at({0, 0}, {400, 50}), {50.f * W / H, 50});
}

TEST_F(Crop_Tool, AFreeCornerIsHeldToThePictureAndAThinBoxGoes) {
    near(corner_at({100, 100}, {900, -50}), {float(W), 0});
    EXPECT_TRUE(s.crop.active);
    drag({100, 100}, {100.5f, 200});
    EXPECT_FALSE(s.crop.active) << "half a pixel wide";
    EXPECT_TRUE(steps().empty());
}

TEST_F(Crop_Tool, RatioChoicesAreHeldToTheList) {
    // The first pair is spelled out to give the list its type. Choices run from 0 to 6, so -3 is
    // held to 0 and 99 to 6.
    for (auto [sent, kept] : {std::pair{-3, 0}, {4, 4}, {6, 6}, {99, 6}}) {
        update(s, msg::Crop{msg::Crop_Ratio{sent}});
        EXPECT_EQ(s.crop_ratio, kept) << sent;
    }
}

TEST_F(Crop_Tool, ADragInsideMovesTheBoxAndKeepsItOnThePicture) {
    drag({100, 100}, {200, 150});
    drag({150, 120}, {170, 130});
    near(s.crop.from, {120, 110});
    near(s.crop.to, {220, 160});
    EXPECT_FALSE(s.crop.moving);
    // A move keeps the 100 × 50 size and stops at the edges, so this far target leaves the box in
    // the top right corner, from (300, 0) to (400, 50).
    drag({150, 120}, {1000, -1000});
    near(s.crop.from, {float(W) - 100, 0});
    near(s.crop.to, {float(W), 50});
    // A press outside starts a new box.
    drag({10, 300}, {40, 330});
    near(s.crop.from, {10, 300});
    near(s.crop.to, {40, 330});
}

TEST_F(Crop_Tool, EnterCropsToTheBoxAtTheEdgeAsOneStepAndFits) {
    // A red mark at (350, 60) that lands at (50, 10) of the crop.
    veska::canvas_fill(doc().host, imagecore::layer(doc(), doc().active)->canvas, 350, 60, 1, 1, {1, 0, 0, 1});
    drag({300.4f, 50.2f}, {500, 150.6f});
    // Cleared by hand so that the check below can only be met by the crop asking for a new fit.
    s.fit_pending = false;
    update(s, msg::Enter_Key{});
    EXPECT_FALSE(s.crop.active);
    // The left edge goes to 300 and the right is held to 400, which leaves 100 columns; rows run
    // from 50 up to 151, which makes 101.
    EXPECT_EQ(doc().size, (std::array<std::int64_t, 2>{W - 300, 101})) << "past the right edge it crops at the edge";
    EXPECT_EQ(steps(), (std::vector<std::string>{"Crop"}));
    EXPECT_TRUE(s.fit_pending);
    const auto& px = veska::canvas_entry(&host, imagecore::layer(doc(), doc().active)->canvas)->pixels;
    EXPECT_EQ(px[std::size_t(10 * (W - 300) + 50) * 4 + 1], 0) << "the red mark moved with the crop";
    EXPECT_EQ(px[std::size_t(10 * (W - 300) + 49) * 4 + 1], 255);
    update(s, msg::Undo{});
    EXPECT_EQ(doc().size, (std::array<std::int64_t, 2>{W, H}));
}

TEST_F(Crop_Tool, TheButtonCropsAndCancelOrEscapeCloseTheBox) {
    drag({10, 10}, {60, 60});
    update(s, msg::Crop{msg::Crop_Cancel{}});
    EXPECT_FALSE(s.crop.active);
    update(s, msg::Crop{msg::Crop_Commit{}});
    EXPECT_EQ(doc().size[0], W) << "no box, no crop";
    drag({10, 10}, {60, 60});
    update(s, msg::Cancel_Stroke{});
    EXPECT_FALSE(s.crop.active);
    drag({10, 10}, {60, 60});
    update(s, msg::Crop{msg::Crop_Commit{}});
    EXPECT_EQ(doc().size, (std::array<std::int64_t, 2>{50, 50}));
    // A box wholly off the picture after the crop changes nothing but goes.
    s.crop = Crop_Box{.active = true, .from = {60, 60}, .to = {90, 90}};
    update(s, msg::Crop{msg::Crop_Commit{}});
    EXPECT_FALSE(s.crop.active);
    EXPECT_EQ(steps(), (std::vector<std::string>{"Crop"}));
}

TEST_F(Crop_Tool, EnterWithTheHandHeldDoesNotCrop) {
    drag({10, 10}, {60, 60});
    update(s, msg::Key_Held{{veska::Key::Space, true}});
    ASSERT_EQ(tool_in_effect(s), Tool::Hand);
    // Enter follows the tool in effect, which is the Hand while Space is down, even though Crop is
    // still the picked tool.
    update(s, msg::Enter_Key{});
    EXPECT_EQ(doc().size[0], W);
    EXPECT_TRUE(s.crop.active);
}

TEST_F(Crop_Tool, TheShadeCoversAllOutsideTheBoxAndGoesWithTheTool) {
    drag({100, 100}, {300, 300});
    overlay_update(s);
    ASSERT_TRUE(s.overlay_shown);
    const veska::Image& img = s.overlay;
    // Goes from picture point to view to device pixel, then takes the alpha byte. The image is a
    // reference to the live overlay, so a later redraw changes what this reads.
    auto alpha_at = [&](std::array<float, 2> p) {
        const auto v = over(p);
        const float sc = device_scale(s);
        return img.pixels[(std::size_t(v.y * sc) * std::size_t(img.width) + std::size_t(v.x * sc)) * 4 + 3];
    };
    EXPECT_EQ(alpha_at({50, 50}), 140);
    EXPECT_EQ(alpha_at({350, 200}), 140);
    EXPECT_EQ(img.pixels[3], 140) << "the ground around the picture too";
    EXPECT_EQ(alpha_at({140, 140}), 0) << "inside the box, between the thirds";
    // The box is 200 wide from x 100, so its thirds fall at 166.67 and 233.33.
    EXPECT_EQ(alpha_at({166.67f, 140}), 255) << "a third's line";
    const auto draws = s.overlay_draws;
    EXPECT_FALSE(overlay_update(s)) << "nothing moved";
    EXPECT_EQ(s.overlay_draws, draws);
    update(s, msg::Pick_Tool{Tool::Brush});
    EXPECT_TRUE(overlay_update(s));
    EXPECT_FALSE(s.overlay_shown) << "the box is the Crop tool's";
    EXPECT_TRUE(s.crop.active) << "and waits for it";
}

}  // namespace

}  // namespace crop_test
