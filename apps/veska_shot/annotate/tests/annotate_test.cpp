// The annotation model: which drags are kept, how Steps are numbered, what text is kept,
// what is hit, and the composed picture against pixels worked out by hand; the box blur
// against a plain sum over each window.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>

#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/mailbox.hpp"

#include "apps/veska_shot/annotate/annotate.hpp"
#include "apps/veska_shot/overlay/overlay.hpp"

namespace {

using namespace veska_shot;

compipc::Picture solid(int w, int h, std::array<std::uint8_t, 4> c) {
    compipc::Picture p{w, h, {}};
    for (int i = 0; i < w * h; ++i) p.px.insert(p.px.end(), c.begin(), c.end());
    return p;
}

// One screen of 200 × 100 at scale 2, a selection from (10, 10) of 100 × 50.
State desk() {
    State s = init();
    // At scale 2 the selection covers 200 × 100 pixels, far below blur_inline_pixels, so a Blur
    // drawn on this desk is finished within draw_end.
    s.screens.push_back({"HEADLESS-1", {0, 0, 200, 100}, 2, solid(400, 200, {40, 80, 120, 255}), 0});
    s.sel = {10, 10, 100, 50};
    s.has_sel = true;
    return s;
}

// Plays a whole drag without the pointer code: the end point is written straight into s.live and
// is therefore not clamped. A Pen that does not move gets no second point.
void drag(State& s, Tool tool, Point a, Point b) {
    s.tool = tool;
    draw_start(s, a);
    if (tool == Tool::Pen) {
        if (a != b) s.live.points.push_back(b);
    } else {
        // This slot exists because draw_start stores the start twice for tools other than Pen.
        s.live.points[1] = b;
    }
    draw_end(s);
}

// The cases sit on both sides of each limit: 3 units a side for a Box, 6 in length for an Arrow.
// The Mark runs up and to the left, which shows that direction does not matter, and a Pen has no
// least size, only a second point.
TEST(Shot_Annot, DragsTooSmallForTheirKindAreDropped) {
    struct Case {
        Tool tool;
        Point from, to;
        bool kept;
    } cases[] = {
        {Tool::Box, {20, 20}, {23, 23}, true},       {Tool::Box, {20, 20}, {22.9f, 30}, false},
        {Tool::Fill, {20, 20}, {30, 22.9f}, false},  {Tool::Mark, {30, 30}, {20, 20}, true},
        {Tool::Arrow, {20, 20}, {25.9f, 20}, false}, {Tool::Arrow, {20, 20}, {26, 20}, true},
        {Tool::Arrow, {20, 20}, {20, 20}, false},    {Tool::Pen, {20, 20}, {20, 20}, false},
        {Tool::Pen, {20, 20}, {21, 21}, true},       {Tool::Blur, {20, 20}, {40, 40}, true},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps the count of annotations at 0 or 1.
        State s = desk();
        drag(s, c.tool, c.from, c.to);
        EXPECT_FALSE(s.drawing);
        EXPECT_EQ(s.annots.size(), c.kept ? 1u : 0u) << int(c.tool) << " to " << c.to[0] << "," << c.to[1];
        if (c.kept) {
            EXPECT_EQ(s.annots[0].color, palette[0]);
        }
    }
}

TEST(Shot_Annot, PointsAreClampedIntoTheSelectionEdgesIncluded) {
    State s = desk();
    s.tool = Tool::Box;
    // Index 2 is the last entry of widths, hence the width 8 expected below.
    s.width = 2;
    draw_start(s, {0, 0});
    EXPECT_EQ(s.live.points[0], (Point{10, 10}));
    // Writes past the selection on purpose, to show that draw_end leaves the point as it finds it.
    s.live.points[1] = {500, 500};
    draw_end(s);
    ASSERT_EQ(s.annots.size(), 1u);
    EXPECT_EQ(s.annots[0].points[1], (Point{500, 500})) << "the pointer clamps as it moves, not draw_end";
    EXPECT_EQ(s.annots[0].width, 8);
}

TEST(Shot_Annot, StepsAreNumberedFromTheLargestLeft) {
    State s = desk();
    for (int i = 0; i < 3; ++i) step_add(s, {20.f + 10 * float(i), 20});
    ASSERT_EQ(s.annots.size(), 3u);
    EXPECT_EQ(s.annots[2].step, 3);
    annots_clear(s);
    step_add(s, {20, 20});
    EXPECT_EQ(s.annots.back().step, 1) << "back to 1 when none is left";
    step_add(s, {30, 20});
    step_add(s, {40, 20});
    s.annots.erase(s.annots.begin() + 1);  // Steps 1 and 3 are left
    step_add(s, {50, 20});
    EXPECT_EQ(s.annots.back().step, 4);
    step_add(s, {500, -5});
    // The selection ends at x = 110 and begins at y = 10, so both coordinates are pulled to an
    // edge.
    EXPECT_EQ(s.annots.back().points[0], (Point{110, 10}));
    // The size comes from the text size init() sets; a Step has none of its own.
    EXPECT_EQ(s.annots.back().size, 22);
}

// The cases mix ASCII and multi-byte spaces, as the trimming must step by whole characters. In the
// last one é ends in a continuation byte, so the backward walk has to find its first byte and
// recognise it as no space. The inner space of "hi there" must survive.
TEST(Shot_Annot, TextIsTrimmedAndSpacesAloneAddNothing) {
    struct Case {
        const char* typed;
        const char* kept;  // nullptr: nothing
    } cases[] = {{"   ", nullptr},
                 {"", nullptr},
                 {"\xC2\xA0 \xE3\x80\x80", nullptr},
                 {"  hi there \t", "hi there"},
                 {"\xE2\x80\x83"
                  "é\xE2\x80\x83",
                  "é"}};
    for (const Case& c : cases) {
        State s = desk();
        s.typing = true;
        s.text_at = {30, 30};
        veska::text_set(s.text, c.typed);
        text_commit(s);
        EXPECT_FALSE(s.typing) << "the entry closes either way";
        // Checked for the dropped texts too, since leftovers would show up in the next entry.
        EXPECT_TRUE(veska::text_view(s.text).empty());
        if (!c.kept) {
            EXPECT_TRUE(s.annots.empty()) << c.typed;
        } else {
            ASSERT_EQ(s.annots.size(), 1u);
            EXPECT_EQ(s.annots[0].text, c.kept);
            EXPECT_EQ(s.annots[0].points[0], (Point{30, 30}));
        }
    }
    State closed = desk();
    veska::text_set(closed.text, "kept");
    text_commit(closed);
    EXPECT_TRUE(closed.annots.empty()) << "nothing happens unless typing";
}

// A Step of size 22 is a square of 33 units around its point. The first spans 3.5 to 36.5 in x,
// the second 8.5 to 41.5, so x = 22 lies in both and the later one wins, while x = 5 lies in the
// first alone.
TEST(Shot_Annot, TheTopmostBakedAnnotationIsHit) {
    State s = desk();
    step_add(s, {20, 20});
    EXPECT_EQ(annot_at(s, {20, 20}), -1) << "not baked yet";
    EXPECT_TRUE(annots_unset(s));
    step_add(s, {25, 20});
    // A null font tree makes the digits fail and leaves the discs, which is enough for a rect and
    // a picture.
    for (Annot& a : s.annots) annot_bake(a, 2, nullptr);
    EXPECT_FALSE(annots_unset(s)) << "a Step without fonts keeps its disc";
    EXPECT_EQ(annot_at(s, {22, 20}), 1);
    EXPECT_EQ(annot_at(s, {5, 20}), 0);
    EXPECT_EQ(annot_at(s, {60, 60}), -1);
}

// The sides come from trunc(size × scale + 0.99): 7.5 gives 8, 6.02 gives 7, an exact 2 stays 2,
// and 0 is raised to 1.
TEST(Shot_Annot, NewPicturesAreAtLeastOnePixel) {
    struct Case {
        Point size;
        float scale;
        int w, h;
    } cases[] = {
        {{0, 0}, 1, 1, 1}, {{1, 1}, 1, 1, 1}, {{2, 3}, 1, 2, 3}, {{10, 5}, 1.5f, 15, 8}, {{3.01f, 1}, 2, 7, 2}};
    for (const Case& c : cases) {
        Annot a;
        picture_new(a, {5, 6}, c.size, c.scale);
        EXPECT_EQ(a.image.width, c.w);
        EXPECT_EQ(a.image.height, c.h);
        EXPECT_EQ(a.image.pixels.size(), std::size_t(c.w * c.h * 4));
        // The rect keeps the size asked for, not the one rounded to whole pixels.
        EXPECT_EQ(a.rect, (Rect{5, 6, c.size[0], c.size[1]}));
    }
}

TEST(Shot_Annot, ThePictureWithoutAnnotationsIsTheCrop) {
    State s = desk();
    compipc::Picture p = picture(s);
    compipc::Picture c = crop(s.screens, s.sel);
    // 100 × 50 units at scale 2.
    EXPECT_EQ(p.w, 200);
    EXPECT_EQ(p.h, 100);
    EXPECT_EQ(p.px, c.px);
}

// A 2 × 2 picture at (0, 5) with alpha 255, 128, 0 and 64: blended by the formula,
// clipped at the selection's left edge, alpha kept.
TEST(Shot_Annot, AnnotationsBlendOverTheBaseClippedAtTheEdge) {
    State s = desk();
    Annot a;
    a.kind = Tool::Fill;
    picture_new(a, {5, 20}, {10, 10}, 2);  // 20 × 20 pixels; half of it left of the selection
    // Replaces the 20 × 20 picture by one of 2 × 2 while rect stays, so compose has to stretch
    // each source pixel over about ten output pixels.
    a.image.width = 2, a.image.height = 2;
    a.image.pixels = {200, 0, 0, 255, 0, 200, 0, 128, 9, 9, 9, 0, 255, 255, 255, 64};
    // Filled in by hand as a baked annotation; compose itself looks at the image and rect, not at
    // these flags.
    a.stale = false;
    a.scale = 2;
    s.annots.push_back(std::move(a));
    compipc::Picture p = picture(s);
    // x0 = trunc(−9.5) = −9, x1 = 10; y0 = 20, y1 = 40: column 0 takes source column 0,
    // columns 1..9 source column 1.
    auto mix = [](int src, int dst, double al) { return int(std::trunc(src * al + dst * (1 - al) + 0.5)); };
    // The source column is (i + 9) × 2 / 19 in whole numbers: 18 / 19 = 0 for column 0 and 20 / 19
    // = 1 for column 1. Rows 20 to 29 take source row 0 and rows 30 to 39 source row 1.
    EXPECT_EQ(p.at(0, 20), (std::array<int, 4>{200, 0, 0, 255}));
    EXPECT_EQ(p.at(1, 20),
              (std::array<int, 4>{mix(0, 40, 128 / 255.0), mix(200, 80, 128 / 255.0), mix(0, 120, 128 / 255.0), 255}));
    EXPECT_EQ(p.at(9, 39),
              (std::array<int, 4>{mix(255, 40, 64 / 255.0), mix(255, 80, 64 / 255.0), mix(255, 120, 64 / 255.0), 255}));
    EXPECT_EQ(p.at(10, 20), (std::array<int, 4>{40, 80, 120, 255})) << "right of the annotation";
    EXPECT_EQ(p.at(0, 19), (std::array<int, 4>{40, 80, 120, 255})) << "above it";
    EXPECT_EQ(p.at(0, 30), (std::array<int, 4>{40, 80, 120, 255})) << "alpha 0 leaves it alone";
    EXPECT_EQ(p.at(5, 40), (std::array<int, 4>{40, 80, 120, 255})) << "below it";

    Annot outside;
    // It would start at pixel (300 − 10) × 2 = 580 of a base 200 wide, so the clipped loops have
    // nothing to visit. The pixels are made opaque so that any leak would show.
    picture_new(outside, {300, 300}, {10, 10}, 2);
    std::fill(outside.image.pixels.begin(), outside.image.pixels.end(), 255);
    s.annots.push_back(std::move(outside));
    EXPECT_EQ(picture(s).px, p.px) << "an annotation wholly outside adds nothing";
}

// Each output pixel is the window's sum divided by its size, border pixels repeated.
std::vector<std::uint8_t> naive(const std::vector<std::uint8_t>& src, int w, int h, int r, bool horizontal) {
    std::vector<std::uint8_t> out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                long sum = 0;
                for (int k = -r; k <= r; ++k) {
                    // Clamping the coordinate repeats the border pixel, which must match how
                    // blur_line reads beyond the ends.
                    const int xx = horizontal ? std::clamp(x + k, 0, w - 1) : x;
                    const int yy = horizontal ? y : std::clamp(y + k, 0, h - 1);
                    sum += src[(std::size_t(yy) * w + xx) * 4 + c];
                }
                // Whole-number division drops the fraction just as blur_line does; rounding here
                // would break the exact comparison.
                out[(std::size_t(y) * w + x) * 4 + c] = std::uint8_t(sum / (2 * r + 1));
            }
    return out;
}

TEST(Shot_Annot, TheBlurEqualsTheWindowSums) {
    // Odd, unequal sides make a mix-up of width and height show.
    const int w = 37, h = 23;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    std::uint32_t seed = 12345;
    // A fixed seed gives the same noise on each run. The unsigned product wraps by definition, and
    // the top byte is taken because the low bits of such a generator repeat quickly.
    for (auto& b : px) b = std::uint8_t((seed = seed * 1103515245 + 12345) >> 24);
    for (int r : {2, 3, 16, 40}) {  // 40 is wider than the picture
        compipc::Picture p{w, h, px};
        blur(p, r);
        std::vector<std::uint8_t> ref = px;
        // Horizontal first, then vertical, as in blur. The order counts because each pass
        // truncates, so swapping them can change the last digit.
        for (int round = 0; round < 3; ++round) ref = naive(naive(ref, w, h, r, true), w, h, r, false);
        EXPECT_EQ(p.px, ref) << "radius " << r;
    }
    EXPECT_EQ(blur_radius(1), 8);
    EXPECT_EQ(blur_radius(2), 16);
    // 8 × 0.3 truncates to 2, the least radius allowed.
    EXPECT_EQ(blur_radius(0.3f), 2);
}

TEST(Shot_Annot, ABlurBakesTheFrozenPixelsWhenItsDragEnds) {
    State s = desk();
    // A white square at (30..40) of an otherwise even screen.
    for (int y = 60; y < 80; ++y)
        for (int x = 60; x < 80; ++x)
            for (int c = 0; c < 3; ++c) s.screens[0].still.px[(std::size_t(y) * 400 + x) * 4 + c] = 255;
    // 30 × 30 units are 60 × 60 pixels, few enough to be blurred inline. The white square lies
    // inside, so the blur has an edge to spread.
    drag(s, Tool::Blur, {20, 20}, {50, 50});
    ASSERT_EQ(s.annots.size(), 1u);
    const Annot& a = s.annots[0];
    EXPECT_FALSE(a.stale);
    EXPECT_EQ(a.scale, 2);
    EXPECT_EQ(a.rect, (Rect{20, 20, 30, 30}));
    ASSERT_EQ(a.image.width, 60);
    // The screen has not changed since the drag, so cropping the baked rect again gives the same
    // input; 16 is the radius for scale 2.
    compipc::Picture ref = crop(s.screens, a.rect);
    blur(ref, 16);
    EXPECT_EQ(a.image.pixels, ref.px);
    EXPECT_FALSE(annots_unset(s)) << "a Blur never waits for the view";
}

}  // namespace

namespace {

// ffmpeg's box blur of the same picture with the same radius and rounds: the two agree
// but at the borders, which they treat each their own way.
TEST(Shot_Annot, TheBlurAgreesWithFfmpegsBoxBlur) {
    // Radius 8 and three rounds match the boxblur arguments below; one changed without the other
    // makes the comparison meaningless.
    const int w = 320, h = 240, r = 8;
    compipc::Picture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255)};
    std::string rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p.px[(std::size_t(y) * w + x) * 4];
            // One colour holds a smooth ramp, one a hard checkerboard and one a fine pattern, so
            // slow changes, edges and detail are all compared.
            px[0] = std::uint8_t(x * 255 / w);
            px[1] = std::uint8_t(((x / 40 + y / 40) % 2) ? 220 : 30);
            px[2] = std::uint8_t((x * y) % 251);
            rgb.append(reinterpret_cast<const char*>(px), 3);
        }
    testkit::Temp_Dir dir{"shot-blur"};
    const auto in = dir.path / "in.rgb", out = dir.path / "out.rgb";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ffmpeg reads it.
    std::ofstream(in, std::ios::binary) << rgb;
    // Converting to planar gbrp makes the filter work on the colour planes at full size; in a YUV
    // format the conversion would add differences of its own.
    auto run = testkit::run(
        {"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "320x240", "-i", in.string(), "-vf",
         "format=gbrp,boxblur=8:3:8:3,format=rgb24", "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", out.string()},
        {}, std::chrono::seconds(60));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string theirs = files::read_small_file(out.string(), 1 << 20);
    ASSERT_EQ(theirs.size(), rgb.size());
    blur(p, r);
    // Three rounds reach 3r past a border; inside that both see the same pixels.
    const int m = 3 * r;
    // The squared differences give the PSNR; the signed sum shows whether one side is darker on
    // the whole, as truncating in each pass can make it.
    double err = 0, bias = 0;
    for (int y = m; y < h - m; ++y)
        for (int x = m; x < w - m; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = std::size_t(y) * w + x;
                const double d =
                    double(p.px[i * 4 + std::size_t(c)]) - double(std::uint8_t(theirs[i * 3 + std::size_t(c)]));
                err += d * d;
                bias += d;
            }
    const double n = double(w - 2 * m) * (h - 2 * m) * 3;
    const double mse = err / n;
    std::cout << "mean difference " << bias / n << "\n";
    // Equal pictures would divide by zero, so 99 is used instead. A PSNR above 40 dB means a mean
    // squared error below about 6.5.
    const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GT(psnr, 40) << "PSNR " << psnr << " dB";
    std::cout << "blur beside ffmpeg boxblur=8:3: " << psnr << " dB\n";
}

}  // namespace

namespace {

// A Blur too large for a frame is blurred by a job; until its answer comes a copy waits,
// and an answer for a Blur undone in the meantime is dropped.
TEST(Shot_Annot, ALargeBlurIsBlurredInAJob) {
    State s = init();
    s.screens.push_back({"A", {0, 0, 1000, 800}, 2, solid(2000, 1600, {10, 200, 30, 255}), 0});
    s.sel = {0, 0, 1000, 800};
    s.has_sel = true;
    s.tool = Tool::Blur;
    // Sets up the drag by hand up to its last moment, so that the release below goes through
    // pointer(), which must hand the queued work out as a job.
    s.pressed = true;
    draw_start(s, {100, 100});
    s.live.points[1] = {700, 600};  // 1200 × 1000 pixels
    Cmd c = pointer(
        s, msg::Pointer_Samples{{veska::Pointer_Sample{.kind = veska::Sample_Kind::Release, .pos = {700, 600}}}, 0});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    ASSERT_EQ(s.annots.size(), 1u);
    EXPECT_EQ(s.annots[0].image.width, 0);
    EXPECT_TRUE(annots_unset(s)) << "a copy waits for it";
    // Stands in for the run loop: the command's data moves into a job with a mailbox of its own,
    // and the work runs on this thread, so its answer is there when the call returns.
    veska::Job j;
    j.data = std::move(c.core.data);
    j.mailbox = std::make_shared<veska::Mailbox>();
    c.core.work(j);
    ASSERT_EQ(j.mailbox->mail.size(), 1u);
    Msg* got = veska::msg_get<Msg>(j.mailbox->mail[0].msg);
    ASSERT_TRUE(got);
    auto* done = std::get_if<msg::Blurred>(&got->v);
    ASSERT_TRUE(done);
    // The same area in units, cropped afresh; the job must give exactly what the inline blur
    // would.
    compipc::Picture ref = crop(s.screens, {100, 100, 600, 500});
    blur(ref, 16);
    EXPECT_EQ(done->pic.px, ref.px);
    // A copy is kept because the first answer is used up now and a second one has to arrive after
    // the undo.
    msg::Blurred late = *done;
    update(s, Msg{*done});
    EXPECT_EQ(s.annots[0].image.width, 1200);
    // The answer has been taken in, so nothing is waiting any more and a copy could go ahead.
    EXPECT_FALSE(annots_unset(s));
    // Removes the Blur, so the late answer carries an id that no annotation has and must neither
    // fail nor bring the Blur back.
    update(s, Msg{msg::Undo{}});
    update(s, Msg{std::move(late)});
    EXPECT_TRUE(s.annots.empty()) << "an answer for an undone Blur finds nothing";
}

}  // namespace
