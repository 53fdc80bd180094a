// Text titles on the toolkit's text engine: the timer's clock, the layout in proportion to
// the frame, outline, box and bubbles, the typing reveal, emoji, and the canvas cache on
// the reference canvas host.
#include <gtest/gtest.h>

#include "apps/veska_clips/titles/titles.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/testing/typeset_rig.hpp"

using namespace veska_clips;
using videocore::Title;
using videocore::Title_Style;

namespace {

videocore::Clip clip_of(videocore::Time at, videocore::Time span, float speed = 0) {
    videocore::Clip c;
    c.at = at;
    c.src_in = 2'000'000;
    c.src_out = 2'000'000 + span;
    c.speed = speed;
    return c;
}

Title timer(bool down, bool tenths) {
    Title t;
    t.style = Title_Style::Timer;
    t.count_down = down;
    t.tenths = tenths;
    return t;
}

Title words(std::string text) {
    Title t;
    t.id = 3;
    t.text = std::move(text);
    t.size = 0.1f;
    t.color = {1, 1, 1, 1};
    t.outline_color = {0, 0, 0, 1};
    t.box_color = {0, 0, 1, 1};
    t.pos = {0.5f, 0.5f};
    return t;
}

struct Titles : veska_test::Typeset_Rig {
    veska::Canvas_Host host;
    veska::Gpu g{&host};
    static int alpha(const Title_Picture& p, int x, int y) {
        return p.px[(std::size_t(y) * std::size_t(p.w) + std::size_t(x)) * 4 + 3];
    }
    // The columns of the picture that hold ink of at least `min` alpha.
    static std::vector<bool> inked_columns(const Title_Picture& p, int min) {
        std::vector<bool> cols(std::size_t(p.w));
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (alpha(p, x, y) >= min) cols[std::size_t(x)] = true;
        return cols;
    }
};

}  // namespace

TEST(Timer, TheClockReadsAsAUserCounts) {
    const videocore::Clip ten = clip_of(5'000'000, 10'000'000);
    const struct {
        bool down, tenths;
        videocore::Time t;
        const char* text;
    } cases[] = {
        {true, false, 5'000'000, "0:10"},    // start
        {true, false, 5'000'001, "0:10"},
        {true, false, 14'000'000, "0:01"},   // the last second
        {true, false, 14'999'999, "0:01"},
        {true, false, 15'000'000, "0:00"},   // only at the end
        {true, false, 99'000'000, "0:00"},   // after the clip: held at its end
        {true, true, 5'100'000, "0:09.9"},   // a tenth in, never rounded up
        {true, true, 5'000'000, "0:10.0"},
        {false, false, 0, "0:00"},           // before the clip: held at its start
        {false, false, 14'999'999, "0:09"},
        {false, true, 6'290'000, "0:01.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(title_shown(timer(c.down, c.tenths), ten, c.t).text, c.text) << c.t << " down " << c.down;
}

TEST(Timer, LongClocksAndFastClips) {
    const videocore::Clip hours = clip_of(0, 7'200'000'000);
    EXPECT_EQ(title_shown(timer(false, false), hours, 3'600'000'000).text, "1:00:00");
    EXPECT_EQ(title_shown(timer(false, false), hours, 3'599'000'000).text, "59:59");
    EXPECT_EQ(title_shown(timer(false, false), hours, 3'725'000'000).text, "1:02:05");
    // A 10 s span at speed 2 runs a 5 s timer.
    EXPECT_EQ(title_shown(timer(true, false), clip_of(0, 10'000'000, 2), 0).text, "0:05");
    EXPECT_EQ(title_shown(timer(false, false), clip_of(0, 10'000'000, 2), 9'000'000).text, "0:05");
    // Other styles keep their text.
    Title plain = words("Hello");
    EXPECT_EQ(title_shown(plain, hours, 5).text, "Hello");
}

TEST_F(Titles, OutlineAndBoxGrowInProportionToTheFrame) {
    Title ti = words("Hello");
    ti.outline = 0.1f;
    const auto plain = title_raster(t.get(), words("Hello"), 640, 360, -1);
    const auto lined = title_raster(t.get(), ti, 640, 360, -1);
    const auto lined2 = title_raster(t.get(), ti, 1280, 720, -1);
    ti.outline = 0;
    ti.box = true;
    const auto boxed = title_raster(t.get(), ti, 640, 360, -1);
    const auto boxed2 = title_raster(t.get(), ti, 1280, 720, -1);
    ASSERT_TRUE(plain && lined && lined2 && boxed && boxed2);
    // Font size 36 px: the outline adds 3.6 px a side, the box 12.6 px a side.
    EXPECT_NEAR(lined->w - plain->w, 7.2, 1.01);
    EXPECT_NEAR(boxed->w - plain->w, 25.2, 1.01);
    EXPECT_NEAR(boxed->h - plain->h, 25.2, 1.01);
    // Twice the frame: everything but the 3-pixel margin doubles.
    EXPECT_NEAR(lined2->w - 6, 2 * (lined->w - 6), 3);
    EXPECT_NEAR(boxed2->w - 6, 2 * (boxed->w - 6), 3);
    EXPECT_NEAR(boxed2->h - 6, 2 * (boxed->h - 6), 3);
    // The block's centre lies on pos.
    for (const auto* p : {&*plain, &*boxed})
        EXPECT_NEAR(p->at[0] + p->pivot[0], 320, 0.01f);
    // The box fills its corners' inside with its colour; the margin stays clear.
    const std::uint8_t* in = &boxed->px[(std::size_t(6) * std::size_t(boxed->w) + std::size_t(boxed->w / 2)) * 4];
    EXPECT_EQ(in[2], 255);
    EXPECT_EQ(in[3], 255);
    EXPECT_EQ(alpha(*boxed, 1, 1), 0);
    EXPECT_EQ(alpha(*boxed, 4, 4), 0) << "the rounded corner";
}

TEST_F(Titles, AnOutlineBelowHalfAPixelIsNotDrawn) {
    Title ti = words("Hello");
    ti.outline_color = {1, 0, 0, 1};
    ti.outline = 0.4f / 36;  // 0.4 px
    const auto thin = title_raster(t.get(), ti, 640, 360, -1);
    const auto plain = title_raster(t.get(), words("Hello"), 640, 360, -1);
    ASSERT_TRUE(thin && plain);
    int red = 0;
    for (std::size_t i = 0; i < thin->px.size(); i += 4) red += thin->px[i + 3] > 0 && thin->px[i] > thin->px[i + 1] + 20;
    EXPECT_EQ(red, 0);
}

TEST_F(Titles, TypingShowsWholeLettersOnlyAndTheOutlineFollows) {
    Title ti = words("WM");
    ti.box = true;
    ti.outline = 0.08f;
    ti.outline_color = {1, 0, 0, 1};
    const auto all = title_raster(t.get(), ti, 640, 360, -1);
    const auto none = title_raster(t.get(), ti, 640, 360, 0);
    const auto one = title_raster(t.get(), ti, 640, 360, 1);
    const auto both = title_raster(t.get(), ti, 640, 360, 2);
    ASSERT_TRUE(all && none && one && both);
    EXPECT_EQ(both->px, all->px);
    EXPECT_EQ(none->w, all->w) << "the box keeps its size while typing";
    // Nothing but the blue box with no letters typed.
    for (std::size_t i = 0; i < none->px.size(); i += 4)
        if (none->px[i + 3] > 0) ASSERT_EQ(none->px[i + 0], 0) << "no white letters nor red outline";
    // One letter typed: its pixels are the whole picture's on the left, the box on the right.
    const std::size_t row = std::size_t(all->w) * 4;
    int differs_left = 0, red_right = 0;
    for (int y = 0; y < all->h; ++y)
        for (int x = 0; x < all->w; ++x) {
            const std::size_t i = std::size_t(y) * row + std::size_t(x) * 4;
            if (x < all->w / 2 - 4 && one->px[i] != all->px[i]) ++differs_left;
            if (x > all->w / 2 + 8 && one->px[i] > 0) ++red_right;
        }
    EXPECT_EQ(differs_left, 0) << "the typed W is whole";
    EXPECT_EQ(red_right, 0) << "neither the M nor its outline shows";
}

TEST_F(Titles, BubblesSurroundTheTextWithRimAndFill) {
    for (auto shape : {videocore::Title_Shape::Speech, videocore::Title_Shape::Thought, videocore::Title_Shape::Burst}) {
        Title ti = words("Hi there");
        ti.shape = shape;
        ti.tail = {0, 1};
        ti.outline_color = {0, 0, 0, 1};
        ti.box_color = {1, 1, 0, 1};
        ti.color = {1, 0, 0, 1};
        const auto p = title_raster(t.get(), ti, 640, 360, -1);
        ASSERT_TRUE(p) << int(shape);
        const auto plain = title_raster(t.get(), words("Hi there"), 640, 360, -1);
        EXPECT_GT(p->w, plain->w + 30) << int(shape);
        // Yellow fill just inside the left edge of the middle row, black rim outside it.
        int first = -1;
        const int y = int(p->pivot[1]);
        for (int x = 0; x < p->w && first < 0; ++x)
            if (alpha(*p, x, y) == 255) first = x;
        ASSERT_GE(first, 0);
        const std::uint8_t* rim = &p->px[(std::size_t(y) * std::size_t(p->w) + std::size_t(first)) * 4];
        EXPECT_LT(rim[0], 40) << int(shape);
        int x = first;
        while (x < p->w && p->px[(std::size_t(y) * std::size_t(p->w) + std::size_t(x)) * 4 + 1] < 250) ++x;
        const std::uint8_t* fill = &p->px[(std::size_t(y) * std::size_t(p->w) + std::size_t(x)) * 4];
        EXPECT_EQ(fill[0], 255) << int(shape);
        EXPECT_EQ(fill[1], 255) << int(shape);
        EXPECT_LT(x - first, 12) << int(shape);
    }
}

TEST_F(Titles, EmptyTextOrNoEngineGivesNoPicture) {
    EXPECT_FALSE(title_raster(t.get(), words(""), 640, 360, -1));
    EXPECT_FALSE(title_raster(nullptr, words("Hi"), 640, 360, -1));
    veska::Tree bare;
    EXPECT_FALSE(title_raster(&bare, words("Hi"), 640, 360, -1));
    Title huge = words("Hi");
    huge.size = 100;  // 36000 px: beyond the text engine
    EXPECT_FALSE(title_raster(t.get(), huge, 640, 360, -1));
}

TEST_F(Titles, AFontThatCannotBeFoundFallsBackToTheDefault) {
    Title ti = words("Hello");
    ti.font = "No Such Family At All";
    const auto p = title_raster(t.get(), ti, 640, 360, -1);
    ASSERT_TRUE(p);
    EXPECT_GT(std::count_if(p->px.begin(), p->px.end(), [](std::uint8_t v) { return v == 255; }), 100);
}

TEST_F(Titles, EmojiAreDrawnInTheirOwnColours) {
    const auto p = title_raster(t.get(), words("A \xF0\x9F\x98\x80"), 640, 360, -1);  // A 😀
    ASSERT_TRUE(p);
    int coloured = 0;
    for (std::size_t i = 0; i < p->px.size(); i += 4)
        if (p->px[i + 3] > 200 && (std::abs(p->px[i] - p->px[i + 2]) > 60)) ++coloured;
    EXPECT_GT(coloured, 50) << "a yellow face, not white ink";
}

TEST_F(Titles, TheCacheKeepsAPictureUntilWhatItIsMadeFromChanges) {
    Title_Cache cache;
    Title ti = words("Hello");
    const auto a = title_canvas(g, t.get(), cache, ti, 640, 360, -1);
    ASSERT_TRUE(a);
    ASSERT_NE(a->canvas, 0u);
    const veska::Canvas_Entry* e = veska::canvas_entry(&host, a->canvas);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->size[0], a->w);
    const auto again = title_canvas(g, t.get(), cache, ti, 640, 360, -1);
    EXPECT_EQ(again->canvas, a->canvas);
    // Any change of the words, the frame or the reveal, makes a new picture; the id does not count.
    const auto changed = [&](Title u, int w, int h, std::int64_t chars) {
        return title_key(u, w, h, chars) != title_key(ti, 640, 360, -1);
    };
    Title other = ti;
    other.id = 99;
    EXPECT_FALSE(changed(other, 640, 360, -1));
    other = ti;
    other.text = "Hellp";
    EXPECT_TRUE(changed(other, 640, 360, -1));
    other = ti;
    other.tilt = 1;
    EXPECT_TRUE(changed(other, 640, 360, -1));
    other = ti;
    other.tenths = true;
    EXPECT_TRUE(changed(other, 640, 360, -1));
    EXPECT_TRUE(changed(ti, 640, 361, -1));
    EXPECT_TRUE(changed(ti, 640, 360, 2));
    ti.color = {1, 0, 0, 1};
    const auto red = title_canvas(g, t.get(), cache, ti, 640, 360, -1);
    ASSERT_TRUE(red);
    EXPECT_EQ(std::count_if(host.entries.begin(), host.entries.end(), [](const auto& e) { return e.used; }), 1)
        << "the old canvas is destroyed";
    EXPECT_EQ(cache.size(), 1u);
    // A canvas lost with the device is made again.
    veska::canvas_host_gpu_lost(&host);
    const auto remade = title_canvas(g, t.get(), cache, ti, 640, 360, -1);
    ASSERT_TRUE(remade);
    EXPECT_NE(veska::canvas_entry(&host, remade->canvas), nullptr);
    // Nothing to draw leaves no entry.
    Title empty = words("");
    empty.id = 5;
    EXPECT_FALSE(title_canvas(g, t.get(), cache, empty, 640, 360, -1));
    EXPECT_EQ(cache.count(5), 0u);
    title_cache_free(g, cache, false);
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(veska::canvas_entry(&host, remade->canvas), nullptr);
}

TEST_F(Titles, BlurAndPixelateAreasArePlacedWithoutAPicture) {
    Title_Cache cache;
    Title ti = words("");
    ti.style = Title_Style::Pixelate;
    ti.area = {0.25f, 0.001f};
    const auto r = title_canvas(g, t.get(), cache, ti, 640, 360, -1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->canvas, 0u);
    EXPECT_EQ(r->w, 160);
    EXPECT_EQ(r->h, 2) << "widened to 2 pixels";
    EXPECT_FLOAT_EQ(r->at[0], 240);
    EXPECT_FLOAT_EQ(r->pivot[0], 80);
    // Shapes come from the shape painter, with the drawing progress in thousandths.
    Title box = words("");
    box.id = 8;
    box.style = Title_Style::Box;
    box.area = {0.2f, 0.2f};
    box.color = {1, 0, 0, 1};
    const auto half = title_canvas(g, t.get(), cache, box, 640, 360, 500);
    ASSERT_TRUE(half);
    const veska::Canvas_Entry* e = veska::canvas_entry(&host, half->canvas);
    ASSERT_TRUE(e);
    const auto direct = shape_raster(box, 640, 360, 0.5f);
    EXPECT_EQ(e->pixels, direct->px);
    EXPECT_EQ(half->scale, 1);
}
