// The selection tools through the update step on the CPU host: the marquee's rounding,
// clicks, operations from the modifiers and squares; the lassos; the feather; the ants
// traced from the readback and drawn only when they move; Enter and the nudge.
#include <gtest/gtest.h>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"

using namespace veska_paint;
using imagecore::Select_Op;
using veska::Mod;
using veska::Mouse_Button;
using veska::Sample_Kind;

namespace select_tools_test {
namespace {

// Sends pointer samples and messages through update and judges the outcome by the selection
// canvas, the history's step names and the ants' loops. SetUp fits a 64 × 36 picture and picks the
// marquee; drag then sends a press, a move and a release in one batch. The ants need one step
// more: a changed selection asks for a readback, and a test that wants the loops calls answer_read
// in the toolkit's place. Until then s.ants_pending stays set.
struct Select_Tools : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 64, 36));
        update(s, msg::Zoom_Fit{});
        update(s, msg::Pick_Tool{Tool::Marquee});
    }
    imagecore::Document& doc() { return *s.doc; }
    veska::Vec2 over(std::array<float, 2> p) {
        // The view's middle, 400, 300, shows the picture's middle, 32, 18. This holds while the
        // picture stays fitted and centred as SetUp leaves it.
        const float per = effective_zoom(s) / device_scale(s);
        return {400 + (p[0] - 32) * per, 300 + (p[1] - 18) * per};
    }
    veska::Pointer_Sample sample(Sample_Kind kind, std::array<float, 2> at, veska::Mods mods = {}, int clicks = 1) {
        veska::Pointer_Sample p;
        p.kind = kind;
        p.pos = over(at);
        p.button = Mouse_Button::Left;
        if (kind != Sample_Kind::Release) p.buttons = {Mouse_Button::Left};
        p.mods = mods;
        p.clicks = clicks;
        return p;
    }
    // The modifiers at the press and those afterwards are given apart, because the first choose
    // the operation and the later ones shape the box.
    Cmd drag(std::array<float, 2> from, std::array<float, 2> to, veska::Mods at_press = {}, veska::Mods moving = {}) {
        return update(s, msg::Samples{{sample(Sample_Kind::Press, from, at_press), sample(Sample_Kind::Move, to, moving),
                                       sample(Sample_Kind::Release, to, moving)}});
    }
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (auto n : imagecore::history_names(doc()).names) out.emplace_back(n);
        return out;
    }
    int sel_at(std::int64_t x, std::int64_t y) {
        // The mask is read from the first of the four bytes in a pixel, in rows of 64.
        return veska::canvas_entry(&host, doc().sel)->pixels[std::size_t(y * 64 + x) * 4];
    }
    // Answers the ants' readback as the toolkit would, from the selection canvas.
    void answer_read() {
        ASSERT_TRUE(s.ants_pending);
        // The readback covers the selection's bounding box alone, so its rows are cut out of the
        // full canvas one by one.
        const imagecore::Rect r = doc().sel_rect;
        veska::Canvas_Read read{doc().sel, r.x, r.y, r.w, r.h, 0, {}, true};
        const auto& px = veska::canvas_entry(&host, doc().sel)->pixels;
        for (std::int64_t y = r.y; y < r.y + r.h; ++y)
            read.pixels.insert(read.pixels.end(), px.begin() + (y * 64 + r.x) * 4, px.begin() + (y * 64 + r.x + r.w) * 4);
        // The version sent along is the current one, so the answer belongs to the selection as it
        // stands.
        update(s, msg::Sel_Read{read, doc().sel_version});
    }
};

TEST_F(Select_Tools, AMarqueeRoundsItsCornersToWholePixels) {
    Cmd c = drag({10.4f, 10.6f}, {20.5f, 30.2f});
    // The corners round to 10, 11 and 21, 30, the half at 20.5 going up, which leaves a box 11
    // wide and 19 high.
    EXPECT_EQ(doc().sel_rect, (imagecore::Rect{10, 11, 11, 19}));
    EXPECT_EQ(steps(), (std::vector<std::string>{"Rectangular Marquee"}));
    EXPECT_EQ(sel_at(10, 11), 255);
    EXPECT_EQ(sel_at(9, 11), 0);
    // Beside the safety copy the change schedules, the ants ask for the new selection.
    bool asks = c.core.kind == veska::Cmd_Kind::Canvas_Read && c.core.canvas == doc().sel;
    for (const veska::Cmd_Core& one : c.core.cmds)
        asks = asks || (one.kind == veska::Cmd_Kind::Canvas_Read && one.canvas == doc().sel);
    EXPECT_TRUE(asks) << "the ants ask for the new selection";
    EXPECT_TRUE(s.ants_pending);
    update(s, msg::Sel_Shape_Set{true});
    answer_read();
    drag({30, 5}, {50, 25});
    EXPECT_EQ(steps().back(), "Elliptical Marquee");
    EXPECT_EQ(sel_at(40, 15), 255);
    // The ellipse has its centre at 40, 15 and radius 10. The middle of pixel 31, 6 is 8.5 away on
    // both axes, about 12 in all, so it falls outside.
    EXPECT_EQ(sel_at(31, 6), 0) << "outside the ellipse, inside its box";
}

TEST_F(Select_Tools, ModifiersAtThePressChooseTheOperation) {
    struct Case {
        veska::Mods mods;
        Select_Op op;
    };
    // Ctrl chooses no operation of its own and falls back to Replace.
    const Case cases[] = {{{}, Select_Op::Replace},
                          {{Mod::Shift}, Select_Op::Add},
                          {{Mod::Alt}, Select_Op::Subtract},
                          {{Mod::Shift, Mod::Alt}, Select_Op::Intersect},
                          {{Mod::Ctrl}, Select_Op::Replace}};
    for (const Case& c : cases) {
        update(s, msg::Samples{{sample(Sample_Kind::Press, {5, 5}, c.mods)}});
        EXPECT_EQ(s.drag_op, c.op) << int(c.op);
        // Ends the open drag, so that the next case starts from a fresh press.
        update(s, msg::Cancel_Stroke{});
        EXPECT_FALSE(s.selecting);
    }
    drag({10, 10}, {30, 30});
    drag({20, 5}, {40, 20}, {Mod::Shift});
    // The boxes span x 10 to 40 and y 5 to 30 together, hence 30 × 25.
    EXPECT_EQ(doc().sel_rect, (imagecore::Rect{10, 5, 30, 25})) << "added";
    drag({12, 12}, {18, 18}, {Mod::Alt});
    EXPECT_EQ(sel_at(15, 15), 0) << "subtracted";
    drag({0, 0}, {25, 25}, {Mod::Shift, Mod::Alt});
    // Cut to 25 each way, the left edge is still the first box's 10 and the top still the second's
    // 5, which gives 15 × 20.
    EXPECT_EQ(doc().sel_rect, (imagecore::Rect{10, 5, 15, 20})) << "intersected";
    // Clicks: Add and Subtract change nothing; Replace deselects.
    const std::size_t n = steps().size();
    // A drag that ends where it began is a click, an empty box.
    drag({50, 30}, {50, 30}, {Mod::Shift});
    drag({50, 30}, {50, 30}, {Mod::Alt});
    EXPECT_EQ(steps().size(), n);
    EXPECT_TRUE(doc().sel_on);
    drag({50, 30}, {50, 30});
    EXPECT_FALSE(doc().sel_on);
}

TEST_F(Select_Tools, ShiftAfterThePressDrawsASquare) {
    // The box is 20 × 8; with Shift pressed only after the press, the longer side sets both.
    drag({10, 10}, {30, 18}, {}, {Mod::Shift});
    EXPECT_EQ(doc().sel_rect, (imagecore::Rect{10, 10, 20, 20}));
    drag({10, 10}, {30, 18}, {Mod::Shift}, {Mod::Shift});
    EXPECT_EQ(doc().sel_rect, (imagecore::Rect{10, 10, 20, 20})) << "added a 20 × 8 box, not a square";
    EXPECT_EQ(sel_at(25, 12), 255);
    // The pointer went 10 left and 2 up, so the side is 10 and the square runs left and up from
    // 40, 30 to 30, 20.
    drag({40, 30}, {30, 28}, {}, {Mod::Shift});
    EXPECT_EQ(doc().sel_rect, (imagecore::Rect{30, 20, 10, 10})) << "the square grows towards the pointer";
}

TEST_F(Select_Tools, FeatherIsClampedAndItsOwnStep) {
    // The feather is held between 0 and 250, whichever side it is set beyond.
    update(s, msg::Sel_Feather_Set{300});
    EXPECT_EQ(s.sel_feather, 250);
    update(s, msg::Sel_Feather_Set{-2});
    EXPECT_EQ(s.sel_feather, 0);
    update(s, msg::Sel_Feather_Set{3});
    drag({10, 10}, {40, 30});
    // One drag leaves two steps, the marquee and then its feather, so undo can take the softening
    // off alone.
    ASSERT_EQ(steps().size(), 2u);
    EXPECT_EQ(steps()[0], "Rectangular Marquee");
    // Column 10 is the first inside the hard edge, where the feather leaves partial cover.
    EXPECT_GT(sel_at(10, 20), 0);
    EXPECT_LT(sel_at(10, 20), 255) << "the edge is soft";
}

TEST_F(Select_Tools, APolygonLassoTakesACornerAPressAndClosesOnEnter) {
    update(s, msg::Pick_Tool{Tool::Lasso});
    update(s, msg::Lasso_Poly_Set{true});
    auto click = [&](std::array<float, 2> at, int clicks = 1) {
        update(s, msg::Samples{{sample(Sample_Kind::Press, at, {}, clicks), sample(Sample_Kind::Release, at)}});
    };
    click({10, 5});
    update(s, msg::Enter_Key{});
    EXPECT_TRUE(steps().empty()) << "a single corner changes nothing";
    EXPECT_FALSE(s.selecting);
    click({10, 5});
    click({40, 5});
    veska::Pointer_Sample hover = sample(Sample_Kind::Move, {40, 30});
    // A hover has no button down, while sample gives a move the left one.
    hover.buttons = {};
    update(s, msg::Samples{{hover}});
    // The last point is the loose end under the pointer, not yet a placed corner.
    EXPECT_EQ(s.lasso_points.back(), (std::array<float, 2>{40, 30})) << "the rubber band follows";
    click({40, 30});
    EXPECT_TRUE(s.selecting) << "open across drags";
    update(s, msg::Enter_Key{});
    EXPECT_EQ(steps(), (std::vector<std::string>{"Lasso"}));
    // The triangle's long side runs from 10, 5 to 40, 30. Pixel 35, 10 lies above it and inside,
    // while 15, 25 lies below it and outside.
    EXPECT_EQ(sel_at(35, 10), 255);
    EXPECT_EQ(sel_at(15, 25), 0);
    // A double click closes it too.
    click({5, 30});
    click({20, 30});
    // A double click arrives as two presses at one place, the second with a click count of 2; that
    // count closes the shape.
    click({20, 34});
    click({20, 34}, 2);
    EXPECT_EQ(steps().size(), 2u);
    EXPECT_FALSE(s.selecting);
}

TEST_F(Select_Tools, AFreehandLassoTakesPointsTwoViewPointsApart) {
    update(s, msg::Pick_Tool{Tool::Lasso});
    const float per = effective_zoom(s) / device_scale(s);
    std::vector<veska::Pointer_Sample> batch{sample(Sample_Kind::Press, {10, 10})};
    // The moves are 0.55 view points apart, so four are needed to pass two points (2.2). Forty
    // moves give 10 points, and the press makes 11.
    for (int i = 1; i <= 40; ++i) batch.push_back(sample(Sample_Kind::Move, {10 + float(i) * 0.55f / per, 10}));
    update(s, msg::Samples{batch});
    EXPECT_EQ(s.lasso_points.size(), 11u) << "one point every two view points";
    // The first batch had no release, so these moves carry on the same lasso.
    batch = {sample(Sample_Kind::Move, {30, 30}), sample(Sample_Kind::Move, {10, 30}),
             sample(Sample_Kind::Release, {10, 30})};
    update(s, msg::Samples{batch});
    EXPECT_EQ(steps(), (std::vector<std::string>{"Lasso"}));
    EXPECT_EQ(sel_at(12, 25), 255);
    EXPECT_EQ(sel_at(25, 12), 0) << "right of the line back to the start";
}

TEST_F(Select_Tools, TheAntsReRasteriseToTheMaskAndTwoCornerSquaresAreTwoLoops) {
    update(s, msg::Sel_Shape_Set{true});
    drag({8, 4}, {50, 33});
    answer_read();
    ASSERT_FALSE(s.ants.empty());
    std::vector<std::uint8_t> cover(64 * 36);
    veska::Mask m{.origin = {0, 0}, .size = {64, 36}, .alpha = cover};
    veska::Path path;
    // The loops are filled back into a mask of the picture's size. If they follow the selection's
    // edge, both masks agree for every pixel on which side of half cover, 128, it lies.
    for (const auto& loop : s.ants) {
        veska::path_move(&path, loop[0]);
        for (std::size_t i = 1; i < loop.size(); ++i) veska::path_line(&path, loop[i]);
        veska::path_close(&path);
    }
    veska::path_fill(path, &m, veska::Mask_Op::Add, false);
    int wrong = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) wrong += (cover[std::size_t(y * 64 + x)] >= 128) != (sel_at(x, y) >= 128);
    EXPECT_EQ(wrong, 0);
    // Two squares touching at a corner.
    drag({10, 10}, {20, 20});
    answer_read();
    drag({20, 20}, {30, 30}, {Mod::Shift});
    answer_read();
    EXPECT_EQ(s.ants.size(), 2u);
    // Deselecting clears the loops at once and leaves no answer to wait for.
    update(s, msg::Deselect{});
    EXPECT_TRUE(s.ants.empty()) << "no readback without a selection";
    EXPECT_FALSE(s.ants_pending);
}

TEST_F(Select_Tools, TheOverlayIsDrawnOncePerChange) {
    drag({10, 10}, {30, 30});
    answer_read();
    ASSERT_FALSE(s.ants.empty());
    overlay_update(s);
    ASSERT_TRUE(s.overlay_shown);
    const std::int64_t draws = s.overlay_draws;
    EXPECT_FALSE(overlay_update(s)) << "nothing changed";
    // A change to the picture alone must not cost an overlay redraw, as the overlay doesn't show
    // layer opacity.
    update(s, msg::Layer_Opacity{0.5f});
    EXPECT_FALSE(overlay_update(s)) << "nothing it shows changed";
    const std::vector<std::uint8_t> before = s.overlay.pixels;
    update(s, msg::Ants_Tick{});
    EXPECT_TRUE(overlay_update(s));
    EXPECT_FALSE(overlay_update(s));
    EXPECT_EQ(s.overlay_draws, draws + 1) << "one redraw per tick";
    EXPECT_NE(s.overlay.pixels, before) << "the ants moved";
    // With the tick above these make eight, a full round of the phase. Nothing is drawn between
    // them, so the picture depends on the phase and not on how many redraws came before.
    for (int i = 0; i < 7; ++i) update(s, msg::Ants_Tick{});
    EXPECT_EQ(s.ants_phase, 0);
    overlay_update(s);
    EXPECT_EQ(s.overlay.pixels, before) << "eight ticks come round again";
}

TEST_F(Select_Tools, EnterPutsDownWithTheMoveToolAndArrowsNudge) {
    drag({10, 10}, {30, 30});
    update(s, msg::Pick_Tool{Tool::Brush});
    update(s, msg::Enter_Key{});
    // Enter puts the selection down for the Move tool; with the brush it has to leave it.
    EXPECT_TRUE(doc().sel_on) << "not with the brush";
    update(s, msg::Pick_Tool{Tool::Move});
    update(s, msg::Enter_Key{});
    EXPECT_FALSE(doc().sel_on);
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    // Marks the 4 × 4 corner of the new layer, so the nudges have something to carry.
    veska::canvas_fill(&host, imagecore::layer(doc(), doc().active)->canvas, 0, 0, 4, 4, {1, 0, 0, 1});
    update(s, msg::Nudge{{10, 0}});
    update(s, msg::Nudge{{0, 1}});
    EXPECT_EQ(steps().back(), "Move");
    const auto& px = veska::canvas_entry(&host, imagecore::layer(doc(), doc().active)->canvas)->pixels;
    // Moved 10 right and 1 down, the block starts at 10, 1; the pixel above it, 10, 0, has to be
    // empty again after the second nudge.
    EXPECT_EQ(px[std::size_t(1 * 64 + 10) * 4 + 3], 255);
    EXPECT_EQ(px[std::size_t(0 * 64 + 10) * 4 + 3], 0);
    update(s, msg::Pick_Tool{Tool::Brush});
    const std::size_t n = steps().size();
    update(s, msg::Nudge{{1, 0}});
    EXPECT_EQ(steps().size(), n) << "only the Move tool nudges";
}

}  // namespace

}  // namespace select_tools_test
