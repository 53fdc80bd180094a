// The adjustments panel on the run loop's view pass: each kind's controls, the numbers as
// shown, the tags and values its sliders send, the switches folded to their rows, a drag
// through the panel as one step, and the histogram strip and Curves picture with the
// conditions they are drawn again on.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/view/adjust_panel.hpp"
#include "veska/testing/tree_texts.hpp"
#include "apps/veska_paint/view/tests/panel_rig.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"

using namespace veska_paint;
using imagecore::Adjust_Kind;

namespace adjust_panel_test {
namespace {

// Drives the panel over a 32 by 24 picture. send() applies a message to the state but does not
// rebuild the tree, so a test calls build() before it reads texts or sliders. Messages from the
// widgets go the other way: they are collected through sent() and change nothing until a test
// passes them to update().
struct Panel_Rig : Paint_View_Rig {
    Panel_Rig() : Paint_View_Rig(32, 24) {}
    void send(msg::Adjust_Msg m) { update(s, msg::Adjust{std::move(m)}); }
    void add(Adjust_Kind k) {
        send(msg::Adjust_New{k});
        build();
        build();
    }
    // Gives write access to the active layer's settings inside the document, past the messages and
    // their history steps. The layer is looked up on every call, so the reference need not be kept
    // across an update.
    imagecore::Adjust& settings() {
        return const_cast<imagecore::Layer*>(imagecore::layer(*s.doc, s.doc->active))->props.adjust;
    }
    // Compares whole texts, not parts of them: "Level" is not found in "Levels", which lets the
    // tables below tell such labels apart.
    bool shows(std::string_view text) {
        const auto all = veska_test::tree_texts(t());
        return std::ranges::find(all, text) != all.end();
    }
    // The slider whose accessible name is `label`: the first of its role so named.
    veska::Node slider_named(std::string_view label) {
        veska::Node hit{};
        // Goes depth first: the loop follows the siblings and the call goes down to the children.
        // Once hit is set, the loop condition ends every level of the walk. The lambda takes
        // itself as a parameter because it has no name to call itself by.
        auto walk = [&](auto& self, veska::Node n) -> void {
            for (const veska::Node_Data* d; hit == veska::Node{} && (d = veska::node_get(t(), n)); n = d->next) {
                if (d->access.role == veska::Role::Slider && d->access.name == label) hit = n;
                self(self, d->first);
            }
        };
        walk(walk, t().root);
        // A missing slider is reported but does not stop the test, since a function that returns a
        // value can't use ASSERT; the empty node is returned.
        EXPECT_NE(hit, veska::Node{}) << label;
        return hit;
    }
    float slider_value(std::string_view label) {
        const veska::Node_Data* d = veska::node_get(t(), slider_named(label));
        return d ? d->access.value : -1;
    }
    std::vector<msg::Adjust_Msg> adjust_sent() {
        std::vector<msg::Adjust_Msg> out;
        for (Msg& m : sent())
            if (auto* a = std::get_if<msg::Adjust>(&m)) out.push_back(a->m);
        return out;
    }
    // The Adjust_Num a slider sends when set to v.
    msg::Adjust_Num slid(std::string_view label, float v) {
        // Takes out whatever was sent earlier, so that the number found below comes from this
        // slider.
        sent();
        veska::slider_set(ui(), slider_named(label), v);
        for (auto& m : adjust_sent())
            if (auto* n = std::get_if<msg::Adjust_Num>(&m)) return *n;
        ADD_FAILURE() << label << " sent no number";
        return {};
    }
};

TEST(Paint_Adjust_Panel, EachKindShowsItsHeadingAndControls) {
    const struct {
        Adjust_Kind kind;
        std::vector<std::string_view> shown, not_shown;
    } table[] = {
        {Adjust_Kind::Brightness_Contrast, {"Brightness", "Contrast"}, {"Histogram"}},
        {Adjust_Kind::Levels,
         {"Channel", "RGB", "Histogram", "Input black", "Midtones", "Input white", "Output black", "Output white",
          "1.00"},
         {"Curve"}},
        {Adjust_Kind::Curves,
         {"Channel", "Curve", "Drag a point; click to add one; drag one out to take it away."},
         {"Histogram", "Input black"}},
        {Adjust_Kind::Exposure, {"Exposure", "+0.00", "Offset", "+0.000", "Gamma", "1.00"}, {}},
        {Adjust_Kind::Hue_Saturation, {"Hue", "Saturation", "Lightness", "Colorize"}, {"Vibrance"}},
        {Adjust_Kind::Vibrance, {"Vibrance", "Saturation"}, {"Colorize"}},
        {Adjust_Kind::Colour_Balance,
         {"Tone", "Shadows", "Cyan \u2013 Red", "Magenta \u2013 Green", "Yellow \u2013 Blue", "Preserve luminosity"},
         {}},
        {Adjust_Kind::Black_White,
         {"Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas", "Tint"},
         {"Tint with the foreground colour"}},
        {Adjust_Kind::Photo_Filter, {"Use the foreground colour", "Density", "Preserve luminosity"}, {}},
        {Adjust_Kind::Channel_Mixer, {"Output", "Constant", "Monochrome"}, {}},
        {Adjust_Kind::Gradient_Map,
         {"\u2192", "Foreground \u2192 background colour", "Background \u2192 foreground colour"},
         {}},
        {Adjust_Kind::Invert, {"Every colour becomes its opposite."}, {"Histogram"}},
        {Adjust_Kind::Threshold, {"Histogram", "Level", "128"}, {"Channel"}},
        {Adjust_Kind::Posterize, {"Levels", "4"}, {"Histogram"}},
    };
    // Each kind gets a fresh rig, so nothing left over from the kind before can satisfy or spoil a
    // check.
    for (const auto& row : table) {
        Panel_Rig r;
        r.add(row.kind);
        const std::string_view name = imagecore::ADJUST_NAMES[std::size_t(row.kind)];
        SCOPED_TRACE(name);
        EXPECT_TRUE(r.shows(name));
        for (auto t : row.shown) EXPECT_TRUE(r.shows(t)) << t;
        for (auto t : row.not_shown) EXPECT_FALSE(r.shows(t)) << t;
    }
    // A pixel layer shows no panel.
    Panel_Rig r;
    r.build();
    EXPECT_FALSE(r.shows("Histogram"));
    EXPECT_FALSE(r.shows("Brightness"));
}

TEST(Paint_Adjust_Panel, NumbersShowAsTheirKindAsksAndSlidersSendTheirTags) {
    Panel_Rig r;
    r.add(Adjust_Kind::Levels);
    // The slider holds the exact 25.5 while the text beside it is rounded to 26, hence one check
    // on the value and one on the text.
    r.settings().levels[0][0] = 0.1f;  // 25.5 on the 0..255 scale
    r.build();
    EXPECT_NEAR(r.slider_value("Input black"), 25.5f, 1e-3f);
    EXPECT_TRUE(r.shows("26"));

    r.send(msg::Adj_Channel{1});
    r.build();
    const msg::Adjust_Num white = r.slid("Input white", 204);
    // 131329 is 2 << 16 | 1 << 8 | 1: the middle byte is the channel chosen above and the low byte
    // the slider, which is 2 for the midtones below. The value is sent as a fraction, 204 / 255 =
    // 0.8.
    EXPECT_EQ(white.tag, 131329u);
    EXPECT_NEAR(white.value, 0.8f, 1e-6f);
    const msg::Adjust_Num mid = r.slid("Midtones", 1.5f);
    EXPECT_EQ(mid.tag, 2u << 16 | 1u << 8 | 2u);
    EXPECT_FLOAT_EQ(mid.value, 1.5f) << "the midtones are sent as shown";

    Panel_Rig bw;
    bw.add(Adjust_Kind::Black_White);
    // 721920 is 11 << 16 | 4 << 8: here the middle byte picks the colour, and Blues is number 4
    // when Reds is 0.
    EXPECT_EQ(bw.slid("Blues", 10).tag, 721920u);

    Panel_Rig ex;
    ex.add(Adjust_Kind::Exposure);
    ex.settings().exposure = 0.5f;
    ex.settings().offset = -0.025f;
    ex.build();
    EXPECT_TRUE(ex.shows("+0.50"));
    EXPECT_TRUE(ex.shows("-0.025"));
    EXPECT_TRUE(ex.shows("1.00"));

    Panel_Rig hue;
    hue.add(Adjust_Kind::Hue_Saturation);
    // A half rounds away from zero. Rounding halves to the even number would also turn 25.5 into
    // 26, but would give -12 here, so this case settles which rule is in force.
    hue.settings().hue = -12.5f;
    hue.build();
    EXPECT_TRUE(hue.shows("-13"));
}

TEST(Paint_Adjust_Panel, SwitchesFoldTheChannelToTheirRows) {
    Panel_Rig r;
    r.add(Adjust_Kind::Colour_Balance);
    r.send(msg::Adj_Channel{3});
    r.build();
    // Blue chosen in Levels: the tone shown is Shadows (3 modulo 3), whose sliders are row 0.
    EXPECT_EQ(r.slid("Magenta \u2013 Green", 20).tag, 10u << 16 | 0u << 8 | 1u);

    r.send(msg::Adjust_New{Adjust_Kind::Channel_Mixer});
    r.send(msg::Adj_Channel{2});
    r.build();
    // Channel 2 is a valid output row, so it is used as it is. The low byte, 3, puts Constant
    // after the three colour sliders, 0 to 2.
    EXPECT_EQ(r.slid("Constant", 20).tag, 13u << 16 | 2u << 8 | 3u);
    EXPECT_FLOAT_EQ(r.slider_value("Blue"), 100) << "the blue output row";
    // The chosen channel is still 2; the flag alone moves the sliders to row 0. Red then reads 100
    // because each output starts with its own colour in full.
    r.settings().monochrome = true;
    r.build();
    EXPECT_EQ(r.slid("Constant", 20).tag, 13u << 16 | 0u << 8 | 3u) << "a monochrome mixer edits the red row";
    EXPECT_FLOAT_EQ(r.slider_value("Red"), 100);

    // Black & White's tint button shows only while it tints; Hue/Saturation's Colorize is the same flag.
    r.send(msg::Adjust_New{Adjust_Kind::Black_White});
    r.build();
    EXPECT_FALSE(r.shows("Tint with the foreground colour"));
    r.settings().colorize = true;
    r.build();
    EXPECT_TRUE(r.shows("Tint with the foreground colour"));
}

TEST(Paint_Adjust_Panel, ASliderDraggedThroughThePanelIsOneStepAndACheckBoxItsOwn) {
    Panel_Rig r;
    r.add(Adjust_Kind::Brightness_Contrast);
    // Counted after the layer was added, so the one extra name expected below can only come from
    // the drag.
    const std::size_t before = imagecore::history_names(*r.s.doc).names.size();
    const veska::Rect box = r.abs(r.slider_named("Brightness"));
    const float y = box.y + box.h / 2;
    r.press({box.x + box.w / 2, y}, true);
    // Six steps of a fourteenth of the width, from the middle: 7/14 + 6/14 = 13/14, the very point
    // where the button is released. Each move could have made a history step of its own, which is
    // what the count below rules out.
    for (int k = 1; k <= 6; ++k) r.move({box.x + box.w / 2 + float(k) * box.w / 14, y});
    r.press({box.x + box.w * 13 / 14, y}, false);
    bool done = false;
    // Applies the messages in the order they were sent. The look for Adjust_Done must come before
    // update(), which is handed the message by move.
    for (Msg& m : r.sent()) {
        if (auto* a = std::get_if<msg::Adjust>(&m)) done = done || std::holds_alternative<msg::Adjust_Done>(a->m);
        update(r.s, std::move(m));
    }
    EXPECT_TRUE(done) << "the release ends the step";
    EXPECT_GT(r.settings().brightness, 50);
    auto names = imagecore::history_names(*r.s.doc).names;
    ASSERT_EQ(names.size(), before + 1);
    EXPECT_EQ(names.back(), "Brightness/Contrast");

    r.send(msg::Adjust_New{Adjust_Kind::Hue_Saturation});
    r.build();
    // The click's message is only collected, not applied, so the check is on what the box sends:
    // exactly one flag message.
    r.click(r.centre(veska_test::find_named(r.t(), "Colorize")));
    const auto flags = r.adjust_sent();
    ASSERT_EQ(flags.size(), 1u);
    const auto* f = std::get_if<msg::Adjust_Flag>(&flags[0]);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->which, msg::Adjust_Switch::Colorize);
    EXPECT_TRUE(f->on);
}

// The histogram strip and the Curves picture, drawn straight into the state.
struct Adjust_Pictures : ::testing::Test {
    State s;
    const veska::Color ink{0.5f, 0.5f, 0.5f, 1};
    // Counts up from the bottom row and stops at the first pixel with zero alpha, so only an
    // unbroken bar standing on the bottom edge is measured.
    int bar(const veska::Image& img, int x) {  // the painted pixels of column x, from the bottom
        int n = 0;
        for (int y = img.height - 1;
             y >= 0 && img.pixels[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4 + 3]; --y)
            n += 1;
        return n;
    }
    // Points into the image's own pixels, four bytes each with alpha last; read through it before
    // the picture is drawn again.
    const std::uint8_t* at(const veska::Image& img, int x, int y) {
        return &img.pixels[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
    }
};

TEST_F(Adjust_Pictures, TheStripBarsEachBinAndIsDrawnAgainOnlyWhenItsHistogramOrChannelMoves) {
    s.histogram.assign(histo_bins, 0);
    // The composite counts start at 768 and red's at 0, while the strip's channel 0 means
    // composite and channel 1 red.
    s.histogram[768 + 0] = 100;  // composite
    s.histogram[768 + 255] = 50;
    s.histogram[1] = 10;  // red
    s.histo_key = 7;
    ASSERT_TRUE(histo_strip_draw(s, 0, 1, ink));
    const veska::Image& img = s.histo_picture;
    ASSERT_EQ(img.width, 276);
    ASSERT_EQ(img.height, 70);
    // 256 bins are spread over 276 columns, so column x shows bin x * 256 / 276: 0 gives 0, 138
    // gives 128 and 275 gives 255. Heights are relative to the largest count: 100 fills all 70
    // rows and 50 fills 35.
    EXPECT_EQ(bar(img, 0), 70);
    EXPECT_EQ(bar(img, 275), 35);
    EXPECT_EQ(bar(img, 138), 0);
    // The ink is linear and the picture holds sRGB bytes: 0.5 encodes to about 0.735, which gives
    // 187 after the fraction is dropped.
    const std::uint8_t want = std::uint8_t(veska::srgb_encode(0.5f) * 255);
    EXPECT_EQ(at(img, 0, 69)[0], want);
    EXPECT_EQ(at(img, 0, 69)[3], 200);

    EXPECT_FALSE(histo_strip_draw(s, 0, 1, ink)) << "nothing moved";
    ASSERT_TRUE(histo_strip_draw(s, 1, 1, ink)) << "another channel";
    EXPECT_EQ(bar(img, 0), 0) << "the red table's bin 0 is empty; the picture was cleared";
    // Column 2 falls in bin 1. Its count is only 10, yet the bar is full height, because each
    // channel is scaled to its own largest count and not to the composite's 100.
    EXPECT_EQ(bar(img, 2), 70);
    // Only the key changes here, not the counts: a new key is enough for a redraw.
    s.histo_key = 8;
    EXPECT_TRUE(histo_strip_draw(s, 1, 1, ink));
    ASSERT_TRUE(histo_strip_draw(s, 1, 2, ink)) << "another display scale";
    EXPECT_EQ(img.width, 552);
    EXPECT_EQ(img.height, 140);

    // With every count zero there is no largest count to scale by. The key moves as well, so that
    // the strip is due to be drawn again.
    s.histogram.assign(histo_bins, 0);
    s.histo_key = 9;
    ASSERT_TRUE(histo_strip_draw(s, 0, 1, ink));
    EXPECT_TRUE(std::ranges::all_of(img.pixels, [](std::uint8_t v) { return v == 0; })) << "all counts 0: no bars";
}

TEST_F(Adjust_Pictures, TheCurvePictureDrawsItsChannelsCurveAndPointsAndOnlyWhenTheyMove) {
    imagecore::Adjust a = imagecore::adjust_start(Adjust_Kind::Curves);
    s.histogram.assign(histo_bins, 0);
    ASSERT_TRUE(curve_picture_draw(s, a, 1, 1));
    const veska::Image& img = s.curve_picture;
    ASSERT_EQ(img.width, 200);
    ASSERT_EQ(img.height, 200);
    // The red curve, the identity, runs through the middle; the points sit at the corners.
    const std::uint8_t* mid = at(img, 100, 99);
    // Rows count from the top and the curve's values from the bottom, so an input of one half,
    // column 100, meets the identity at row 99.
    EXPECT_GT(mid[0], 200);
    EXPECT_LT(mid[1], 120);
    EXPECT_EQ(mid[3], 255);
    EXPECT_GT(at(img, 3, 199)[3], 100) << "the point circle at (0, 0), clear of the curve";
    // A grid line a quarter across, grey and half covered; between lines nothing.
    const std::uint8_t* grid = at(img, 50, 30);
    // Column 50 is 200 / 4. At that column the identity curve runs near row 149, so row 30 shows
    // the grid line alone.
    EXPECT_GT(grid[3], 30);
    EXPECT_NEAR(grid[0], grid[2], 2);
    EXPECT_EQ(at(img, 30, 20)[3], 0);

    EXPECT_FALSE(curve_picture_draw(s, a, 1, 1)) << "nothing moved";
    // Lowers the red curve's end point from 1 to 0.5, so at column 100 the curve passes at a
    // quarter of the height instead of half.
    a.curve[1][1] = {1, 0.5f};
    EXPECT_TRUE(curve_picture_draw(s, a, 1, 1)) << "a point moved";
    EXPECT_LT(at(img, 100, 99)[3], 255) << "the old curve is gone";
    EXPECT_FALSE(curve_picture_draw(s, a, 1, 1));
    // Edits the curve of channel 2 while channel 1 is shown. The edit stays in a, so the next
    // call, which asks for channel 2, draws it.
    a.curve[2][1] = {1, 0.2f};
    EXPECT_FALSE(curve_picture_draw(s, a, 1, 1)) << "another channel's points are not shown";
    EXPECT_TRUE(curve_picture_draw(s, a, 2, 1));
    s.histo_key = 3;
    EXPECT_TRUE(curve_picture_draw(s, a, 2, 1)) << "a new histogram";

    // With no points: the curve and the grid, no circles; a histogram's bars under them.
    a.curve_n[0] = 0;
    // The key is left alone here; the redraw comes from going to channel 0. As the only count, 4
    // is also the largest, so its bar reaches up to row 10, where it is read below.
    s.histogram[768 + 10] = 4;
    ASSERT_TRUE(curve_picture_draw(s, a, 0, 1));
    EXPECT_GT(at(img, 1, 198)[3], 0) << "the curve itself starts there";
    EXPECT_EQ(at(img, 3, 199)[3], 0) << "no circle beside it";
    const std::uint8_t* b = at(img, 8, 10);  // column 8 is bin 10
    // 8 * 256 / 200 is 10.24, hence bin 10 for column 8. The curve is near the bottom at that
    // column, so the pixel read is the bar's own.
    EXPECT_EQ(b[0], 128);
    EXPECT_EQ(b[3], 70);
}

}  // namespace

}  // namespace adjust_panel_test
