// The viewer's handles on titles in a Wide frame shown at half size: a shape's corner sizes
// its area, a title's body moves it within the frame, an arrow's end points it about its
// other end, words change their size from a corner, and a locked lane holds still.
#include <gtest/gtest.h>

#include <memory>

#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/titles/titles.hpp"
#include "apps/veska_clips/viewer/viewer.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/tree.hpp"

namespace veska_clips::title_handles_test {
namespace {

using testing::fresh;
using testing::send;
using videocore::Title_Style;

constexpr Time sec = 1'000'000;

struct Titled {
    State s = fresh();
    explicit Titled(Title_Style style) {
        s.playhead = 1 * sec;
        send(s, Msg{msg::Add_Title{style}});
        s.view_scale = 0.5f;  // 960 × 540 on screen
    }
    const videocore::Title& t() const { return s.project.titles->back(); }
    std::uint32_t clip() const { return s.sel.at(0); }
    // A drag in screen pixels of the viewer.
    void drag(veska::Vec2 from, veska::Vec2 to) { send(s, msg::View_Samples{testing::drag_samples(from, to, {960, 540})}); }
    std::int64_t hover(veska::Vec2 at) {
        testing::Pointer p;
        send(s, msg::View_Samples{p.hover(at.x, at.y).take({960, 540})});
        return s.handle_hover;
    }
    std::string last_step() const { return std::string(s.history.undo.back().name); }
};

TEST(Clips_Title_Handles, AShapesCornerSizesItsAreaAndItsBodyMovesItInTheFrame) {
    Titled v(Title_Style::Box);  // at the centre, 0.22 × 0.3 of the frame
    const auto q = sel_quad(v.s);
    ASSERT_TRUE(q);
    EXPECT_NEAR((*q)[0][0], 960 - 0.11f * 1920, 0.01f);
    EXPECT_NEAR((*q)[0][1], 540 - 0.15f * 1080, 0.01f);
    EXPECT_EQ(v.hover({374.4f, 189}), 2) << "over the top-left corner";
    EXPECT_EQ(v.hover({480, 270}), 1) << "over its middle";
    EXPECT_EQ(v.hover({20, 20}), 0);

    const auto steps = v.s.history.undo.size();
    v.drag({374.4f, 189}, {330, 170});  // the corner to 300 × 200 frame pixels from the centre
    EXPECT_NEAR(v.t().area[0], 600.f / 1920, 1e-4);
    EXPECT_NEAR(v.t().area[1], 400.f / 1080, 1e-4);
    ASSERT_EQ(v.s.history.undo.size(), steps + 1);
    EXPECT_EQ(v.last_step(), "Size");
    v.drag({480, 270}, {481, 271});
    v.drag({330, 170}, {480, 270});  // the corner onto the centre: the smallest area
    EXPECT_FLOAT_EQ(v.t().area[0], 0.02f);
    EXPECT_FLOAT_EQ(v.t().area[1], 0.02f);

    Titled m(Title_Style::Box);
    m.drag({480, 270}, {528, 297});  // 96 × 54 frame pixels
    EXPECT_FLOAT_EQ(m.t().pos[0], 0.55f);
    EXPECT_FLOAT_EQ(m.t().pos[1], 0.55f);
    EXPECT_EQ(m.last_step(), "Move");
    m.drag({528, 297}, {2000, -900});
    EXPECT_EQ(m.t().pos, (std::array<float, 2>{1, 0})) << "a title stays in the frame";
    send(m.s, msg::Undo{});
    EXPECT_FLOAT_EQ(m.t().pos[0], 0.55f) << "one undo takes one drag back";
}

TEST(Clips_Title_Handles, AnArrowsEndPointsItAboutItsOtherEnd) {
    Titled v(Title_Style::Arrow);  // centre (0.44, 0.58), reaching (0.16, −0.2) of the frame
    EXPECT_FALSE(sel_quad(v.s)) << "a line has ends, not corners";
    const auto e = sel_ends(v.s);
    ASSERT_TRUE(e);
    const Point start{0.44f * 1920 - 0.08f * 1920, 0.58f * 1080 + 0.1f * 1080};
    const Point end{0.44f * 1920 + 0.08f * 1920, 0.58f * 1080 - 0.1f * 1080};
    EXPECT_NEAR((*e)[0][0], start[0], 0.01f);
    EXPECT_NEAR((*e)[1][1], end[1], 0.01f);
    EXPECT_EQ(v.hover({end[0] / 2, end[1] / 2}), 3);
    EXPECT_EQ(v.hover({(start[0] + end[0]) / 4, (start[1] + end[1]) / 4}), 1) << "along the line";
    EXPECT_EQ(v.hover({start[0] / 2, end[1] / 2}), 0) << "beside it";

    v.drag({end[0] / 2, end[1] / 2}, {end[0] / 2 + 50, end[1] / 2 + 25});  // 100 × 50 frame pixels
    EXPECT_EQ(v.last_step(), "Size");
    const auto after = sel_ends(v.s);
    ASSERT_TRUE(after);
    EXPECT_NEAR((*after)[0][0], start[0], 0.05f) << "the other end stays put";
    EXPECT_NEAR((*after)[0][1], start[1], 0.05f);
    EXPECT_NEAR((*after)[1][0], end[0] + 100, 0.05f) << "the held end follows the pointer";
    EXPECT_NEAR((*after)[1][1], end[1] + 50, 0.05f);

    v.drag({start[0] / 2, start[1] / 2}, {start[0] / 2 - 30, start[1] / 2});
    const auto moved = sel_ends(v.s);
    EXPECT_NEAR((*moved)[0][0], start[0] - 60, 0.05f) << "the first end too";
    EXPECT_NEAR((*moved)[1][0], end[0] + 100, 0.05f);
}

TEST(Clips_Title_Handles, WordsChangeTheirSizeFromACornerWithinItsLimits) {
    Titled v(Title_Style::Plain);
    EXPECT_FALSE(sel_quad(v.s)) << "words not shown yet have no frame";
    // The words shown 200 × 50 in a 640-pixel preview: 600 × 150 frame pixels at the centre.
    v.s.view_px = {640, 360};
    v.s.drawn_sizes[v.clip()] = {200, 50};
    const auto q = sel_quad(v.s);
    ASSERT_TRUE(q);
    EXPECT_NEAR((*q)[0][0], 660, 0.01f);
    EXPECT_NEAR((*q)[0][1], 465, 0.01f);
    const float size = v.t().size;
    // From the corner half way to the centre.
    v.drag({330, 232.5f}, {405, 251.25f});
    EXPECT_NEAR(v.t().size, size / 2, 0.001f);
    EXPECT_EQ(v.last_step(), "Size");
    v.drag({330, 232.5f}, {-3000, -3000});
    EXPECT_FLOAT_EQ(v.t().size, 0.3f) << "never above 0.3";
    v.drag({330, 232.5f}, {479, 269});
    EXPECT_FLOAT_EQ(v.t().size, 0.02f) << "never below 0.02";

    // Locked: nothing moves.
    for (auto& t : v.s.project.tracks.edit())
        if (t.id == videocore::find_clip(v.s.project, v.clip())->track) t.locked = true;
    const auto steps = v.s.history.undo.size();
    v.drag({480, 270}, {600, 300});
    EXPECT_EQ(v.s.history.undo.size(), steps);
    EXPECT_EQ(v.t().pos, (std::array<float, 2>{0.5f, 0.5f}));
}

// A title of words just added, before the viewer has drawn it: its frame comes from its
// words laid out with the window's text engine, so it can be grabbed at once.
TEST(Clips_Title_Handles, WordsNotDrawnYetAreFramedByTheirLaidOutSize) {
    veska::Text_Engine e;
    ASSERT_TRUE(veska::text_engine_init(e, std::pmr::get_default_resource()));
    auto ui = std::make_unique<veska::Ui>();
    veska::text_engine_attach(ui->tree, e);
    {
        Titled v(Title_Style::Plain);
        v.s.the_ui = ui.get();
        const auto size = title_extent(&ui->tree, v.t(), 1920, 1080);
        ASSERT_TRUE(size);
        const auto q = sel_quad(v.s);
        ASSERT_TRUE(q) << "framed before it is drawn";
        EXPECT_NEAR((*q)[2][0] - (*q)[0][0], float((*size)[0]), 0.01f);
        EXPECT_NEAR((*q)[2][1] - (*q)[0][1], float((*size)[1]), 0.01f);
        EXPECT_NEAR(((*q)[0][0] + (*q)[2][0]) / 2, 960, 0.01f) << "about the title's place";
        // Its size matches the picture the viewer would draw.
        const auto pic = title_raster(&ui->tree, v.t(), 1920, 1080, -1);
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->w, (*size)[0]);
        EXPECT_EQ(pic->h, (*size)[1]);
        EXPECT_EQ(v.hover({480, 270}), 1) << "its middle grabs it";
        v.drag({480, 270}, {528, 297});
        EXPECT_FLOAT_EQ(v.t().pos[0], 0.55f);
        EXPECT_EQ(v.last_step(), "Move");
        // Once drawn, the drawn size holds.
        v.s.view_px = {640, 360};
        v.s.drawn_sizes[v.clip()] = {200, 50};
        const auto drawn = sel_quad(v.s);
        ASSERT_TRUE(drawn);
        EXPECT_NEAR((*drawn)[2][0] - (*drawn)[0][0], 600, 0.01f);
        v.s.the_ui = nullptr;
    }
    ui.reset();
    veska::text_engine_destroy(e);
}

TEST(Clips_Title_Handles, ATiltedShapesCornersAreTurned) {
    Titled v(Title_Style::Box);
    v.s.project.titles.edit().back().tilt = 90;
    const auto q = sel_quad(v.s);
    ASSERT_TRUE(q);
    // The top-left corner (−211.2, −162) turned a quarter: (162, −211.2) from the centre.
    EXPECT_NEAR((*q)[0][0], 960 + 162, 0.05f);
    EXPECT_NEAR((*q)[0][1], 540 - 211.2f, 0.05f);
    const auto [zoom, turn] = sel_turn(v.s, *videocore::find_clip(v.s.project, v.clip()), v.t());
    EXPECT_FLOAT_EQ(zoom, 1);
    EXPECT_FLOAT_EQ(turn, 3.1415927f / 2);
}

}  // namespace
}  // namespace veska_clips::title_handles_test
