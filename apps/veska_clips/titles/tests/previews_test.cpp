// The style cards' pictures: made once the Titles tab shows and the window's text engine is
// there, by the real renderers for the words and shapes, computed for the effects, none
// for stickers.
#include <gtest/gtest.h>

#include <memory>

#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/titles/titles.hpp"
#include "apps/videocore/look/looks.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/tree.hpp"

namespace veska_clips {
namespace {

using videocore::Title_Style;

// Each test here puts the app state in some condition, sends an empty message so that the app
// takes a turn, and reads the pictures left in the state's style_previews. The fixture owns the
// text engine, the window's Ui and a fresh state. SetUp attaches the engine to the Ui's tree but
// leaves it to the test to hand the Ui to the state. A picture can be expected only after both
// the_ui and bin_tab 2 are set and a message has then been sent.
struct Clips_Style_Previews : ::testing::Test {
    veska::Text_Engine e;
    std::unique_ptr<veska::Ui> owned = std::make_unique<veska::Ui>();
    veska::Ui& ui = *owned;
    State s = testing::fresh();
    void SetUp() override {
        ASSERT_TRUE(veska::text_engine_init(e, std::pmr::get_default_resource()));
        veska::text_engine_attach(ui.tree, e);
    }
    // The state's pointer is cleared first, so it never points at a dead Ui, and the Ui goes
    // before the engine that was attached to its tree.
    void TearDown() override {
        s.the_ui = nullptr;
        owned.reset();
        veska::text_engine_destroy(e);
    }
    const veska::Image& of(Title_Style st) const { return s.style_previews[std::size_t(st)]; }
    // Reads one RGBA pixel as ints, so that a mismatch prints as numbers. Nothing checks x and y,
    // so they must lie inside the picture.
    std::array<int, 4> px(Title_Style st, int x, int y) const {
        const veska::Image& img = of(st);
        const std::size_t i = (std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4;
        return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
    }
    // Pixels with some ink.
    static int inked(const veska::Image& img) {
        int n = 0;
        // Byte 3 of every four is the alpha, and even the faintest nonzero alpha counts as ink.
        for (std::size_t i = 3; i < img.pixels.size(); i += 4) n += img.pixels[i] > 0;
        return n;
    }
};

TEST_F(Clips_Style_Previews, MadeOnlyOnceTheTabShowsWithTheTextEngineThere) {
    s.bin_tab = 2;
    testing::send(s, Msg{msg::Nothing{}});
    EXPECT_FALSE(s.style_previews_built) << "no window laid out yet: a later turn makes them";
    s.the_ui = &ui;
    s.bin_tab = 0;
    testing::send(s, Msg{msg::Nothing{}});
    EXPECT_FALSE(s.style_previews_built) << "the Media tab: not asked for";
    s.bin_tab = 2;
    testing::send(s, Msg{msg::Nothing{}});
    ASSERT_TRUE(s.style_previews_built);
    // Sticker is missing from this list because it is expected to have no picture, which is
    // checked after the loop.
    for (Title_Style st : {Title_Style::Plain, Title_Style::Lower_Third, Title_Style::Big, Title_Style::Subtitle,
                           Title_Style::Speech, Title_Style::Thought, Title_Style::Bang, Title_Style::Timer,
                           Title_Style::Arrow, Title_Style::Line, Title_Style::Box, Title_Style::Circle,
                           Title_Style::Colour, Title_Style::Blur, Title_Style::Pixelate, Title_Style::Spotlight}) {
        SCOPED_TRACE(videocore::TITLE_STYLE_NAMES[std::size_t(st)]);
        EXPECT_TRUE(veska::image_drawable(of(st)));
        EXPECT_GT(inked(of(st)), 100) << "something to see on the card";
    }
    EXPECT_FALSE(veska::image_drawable(of(Title_Style::Sticker))) << "stickers show their emoji instead";
    // Built once: a picture dropped stays dropped.
    s.style_previews[std::size_t(Title_Style::Plain)] = veska::Image{};
    // The tab and the window are still as they were, so a build that ran every turn would fill the
    // emptied picture again.
    testing::send(s, Msg{msg::Nothing{}});
    EXPECT_FALSE(veska::image_drawable(of(Title_Style::Plain)));
}

TEST_F(Clips_Style_Previews, TheEffectCardsAreComputed) {
    s.the_ui = &ui;
    s.bin_tab = 2;
    testing::send(s, Msg{msg::Nothing{}});
    ASSERT_EQ(of(Title_Style::Pixelate).width, 192);
    ASSERT_EQ(of(Title_Style::Pixelate).height, 72);
    EXPECT_EQ(px(Title_Style::Pixelate, 0, 0), (std::array<int, 4>{90, 81, 115, 255}));
    // Pixel (23, 23) is the last one of the first block, which runs from 0 to 23 both ways.
    EXPECT_EQ(px(Title_Style::Pixelate, 23, 23), px(Title_Style::Pixelate, 0, 0)) << "24-pixel blocks";
    // Row block 1, column block 2: v = 97 + 2 × 84 = 265, m = 25.
    EXPECT_EQ(px(Title_Style::Pixelate, 50, 30), (std::array<int, 4>{115, 103, 140, 255}));
    // Column 50 falls in 48 to 71 and row 30 in 24 to 47, which gives the block numbers 2 and 1
    // used above.
    EXPECT_EQ(px(Title_Style::Blur, 0, 0)[3], 0) << "the band's edges fade out";
    EXPECT_EQ(px(Title_Style::Blur, 96, 36), (std::array<int, 4>{215, 215, 227, 220}));
    ASSERT_EQ(of(Title_Style::Spotlight).width, 192);
    ASSERT_EQ(of(Title_Style::Spotlight).height, 108);
    // (96, 54) is half of 192 × 108, the size asserted just before.
    EXPECT_EQ(px(Title_Style::Spotlight, 96, 54)[3], 0) << "clear in the middle";
    EXPECT_EQ(px(Title_Style::Spotlight, 0, 0), (std::array<int, 4>{0, 0, 0, 170})) << "dark in the corners";
}

}  // namespace
}  // namespace veska_clips
