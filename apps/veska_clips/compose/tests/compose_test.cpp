// The composer on the reference canvas host, whose CPU path defines what the GPU gives:
// placement, transitions, looks and region effects checked on the composed texels.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_clips/compose/compose.hpp"

namespace compose_test {

using namespace veska_clips;
using videocore::Tr_Role;
using videocore::Transition_Kind;

namespace {

// Small pictures are written to canvases on a CPU-only host, wrapped as layers and composed into a
// 64 × 36 frame, whose texels are then compared with values worked out by hand. The fixture sizes
// that frame once before each test, and each compose call draws it afresh, so a test can change a
// layer and compose again. The placement arithmetic is tested on its own through layer_matrix,
// with no host at all.
constexpr int W = 64, H = 36;

using Px = std::array<int, 4>;

struct Composing : ::testing::Test {
    veska::Canvas_Host host;
    Composer c;
    void SetUp() override {
        c.gpu = {&host};
        // A fatal failure here keeps the test body from running on a composer with no frame.
        ASSERT_TRUE(compose_frame(c, W, H));
    }
    veska::Canvas solid(int w, int h, Px rgba) {
        const veska::Canvas k = veska::canvas_create(&host, w, h);
        std::vector<std::uint8_t> px(std::size_t(w * h) * 4);
        // The bytes run R, G, B, A, so i % 4 picks the channel.
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(rgba[i % 4]);
        EXPECT_TRUE(veska::canvas_write(&host, k, 0, 0, w, h, px));
        return k;
    }
    // A picture whose left half is one colour and right half another.
    veska::Canvas halves(int w, int h, Px left, Px right) {
        const veska::Canvas k = veska::canvas_create(&host, w, h);
        std::vector<std::uint8_t> px(std::size_t(w * h) * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int q = 0; q < 4; ++q) px[std::size_t((y * w + x) * 4 + q)] = std::uint8_t((x < w / 2 ? left : right)[std::size_t(q)]);
        EXPECT_TRUE(veska::canvas_write(&host, k, 0, 0, w, h, px));
        return k;
    }
    // Reads one texel of canvas k, or of the composed frame when k is 0. The row length comes from
    // the canvas itself, so in the 64 wide frame (10, 5) starts at byte (5 × 64 + 10) × 4 = 1320.
    // Coordinates are not checked. The cast is needed because the lookup takes a mutable host and
    // this method is const.
    Px at(int x, int y, veska::Canvas k = 0) const {
        const veska::Canvas_Entry* e = veska::canvas_entry(const_cast<veska::Canvas_Host*>(&host), k ? k : c.out);
        const std::size_t i = std::size_t(y * e->size[0] + x) * 4;
        return {e->pixels[i], e->pixels[i + 1], e->pixels[i + 2], e->pixels[i + 3]};
    }
    // Fill is chosen so that the picture covers the whole frame and a test can probe any texel;
    // tests about bars switch to Fit themselves.
    static Compose_Layer picture(veska::Canvas k, int w, int h) {
        Compose_Layer l;
        l.canvas = k;
        l.w = w;
        l.h = h;
        l.ref.opacity = 1;
        l.ref.look.fit = videocore::Fit_Mode::Fill;
        return l;
    }
    // The layer is taken by value, so the caller's copy keeps its old transition.
    static Compose_Layer with(Compose_Layer l, Transition_Kind tr, Tr_Role role, float p) {
        l.ref.tr = tr;
        l.ref.tr_role = role;
        l.ref.tr_p = p;
        return l;
    }
};

void expect_px(Px got, Px want, int tol, const std::string& what) {
    for (std::size_t q = 0; q < 4; ++q) EXPECT_NEAR(got[q], want[q], tol) << what << " channel " << q;
}

}  // namespace

TEST_F(Composing, NoLayersGiveOpaqueBlack) {
    compose(c, {});
    expect_px(at(0, 0), {0, 0, 0, 255}, 0, "corner");
    expect_px(at(W - 1, H - 1), {0, 0, 0, 255}, 0, "corner");
    // The count rises with compose, not with compose_frame: the fixture has already sized the
    // frame and the count is still 1.
    EXPECT_EQ(c.composed, 1);
}

TEST_F(Composing, DipsPassThroughBlackOrWhite) {
    // 32 × 18 has the frame's own proportions, so filling doubles it exactly and crops nothing.
    const veska::Canvas red = solid(32, 18, {255, 0, 0, 255}), blue = solid(32, 18, {0, 0, 255, 255});
    // The dip colour is strongest in the middle and covers 2p before it and 2(1 - p) after. At
    // 0.25 half of red is left, 255 × 0.5 = 127.5, which rounds to 128; towards white the empty
    // channels rise to 128 instead.
    const struct {
        Transition_Kind kind;
        float p;
        Px want;
    } cases[] = {
        {Transition_Kind::Dip_Black, 0.25f, {128, 0, 0, 255}},  // the outgoing picture under 50 % black
        {Transition_Kind::Dip_Black, 0.5f, {0, 0, 0, 255}},
        {Transition_Kind::Dip_Black, 0.75f, {0, 0, 128, 255}},  // the incoming picture under 50 % black
        {Transition_Kind::Dip_Black, 1, {0, 0, 255, 255}},
        {Transition_Kind::Dip_White, 0.25f, {255, 128, 128, 255}},
        {Transition_Kind::Dip_White, 0.5f, {255, 255, 255, 255}},
        {Transition_Kind::Dip_White, 0.75f, {128, 128, 255, 255}},
    };
    for (const auto& k : cases) {
        const Compose_Layer layers[] = {with(picture(red, 32, 18), k.kind, Tr_Role::Out, k.p),
                                        with(picture(blue, 32, 18), k.kind, Tr_Role::In, k.p)};
        compose(c, layers);
        const std::string what = std::to_string(int(k.kind)) + " at " + std::to_string(k.p);
        expect_px(at(W / 2, H / 2), k.want, 1, what);
        // A second texel near the corner shows that the dip covers the whole frame evenly.
        expect_px(at(2, 2), k.want, 1, what);
    }
}

TEST_F(Composing, CrossfadeSlideAndWipe) {
    const veska::Canvas red = solid(32, 18, {255, 0, 0, 255}), blue = solid(32, 18, {0, 0, 255, 255});
    const auto frame = [&](Transition_Kind kind, float p) {
        const Compose_Layer layers[] = {with(picture(red, 32, 18), kind, Tr_Role::Out, p),
                                        with(picture(blue, 32, 18), kind, Tr_Role::In, p)};
        compose(c, layers);
    };
    frame(Transition_Kind::Crossfade, 0.25f);
    // Red keeps 255 × 0.75 = 191.25 and blue gets 255 × 0.25 = 63.75.
    expect_px(at(10, 10), {191, 0, 64, 255}, 1, "crossfade a quarter in");
    frame(Transition_Kind::Crossfade, 0);
    // With no progress the incoming picture must leave no trace, hence a tolerance of 0.
    expect_px(at(10, 10), {255, 0, 0, 255}, 0, "crossfade not begun");
    // Wipe: the incoming picture from the left edge.
    const struct {
        float p;
        int x;
        Px want;
    } wipes[] = {{0, 1, {255, 0, 0, 255}}, {0, W - 2, {255, 0, 0, 255}}, {0.5f, 10, {0, 0, 255, 255}},
                 {0.5f, 40, {255, 0, 0, 255}}, {1, W - 2, {0, 0, 255, 255}}, {1, 1, {0, 0, 255, 255}}};
    // At 0.5 the edge stands at x = 32, so 10 already shows blue and 40 still red. At 0 and 1 the
    // columns near both borders are probed, so that not even a thin strip of the wrong picture
    // remains.
    for (const auto& w : wipes) {
        frame(Transition_Kind::Wipe, w.p);
        expect_px(at(w.x, 5), w.want, 0, "wipe at " + std::to_string(w.p) + " x " + std::to_string(w.x));
    }
    // Slide: the outgoing picture leaves to the left as the incoming one comes in from the right.
    frame(Transition_Kind::Slide, 0.25f);
    // At 0.25 the seam has moved from 64 to 64 × 3/4 = 48; the probes at 46 and 50 sit on either
    // side of it.
    expect_px(at(W * 3 / 4 - 2, 5), {255, 0, 0, 255}, 0, "slide: the outgoing picture still left of 3/4");
    expect_px(at(W * 3 / 4 + 2, 5), {0, 0, 255, 255}, 0, "slide: the incoming one from 3/4");
}

TEST_F(Composing, PicturesFitOrFillAndObeyOpacity) {
    // A 16 × 16 picture fitted into 64 × 36: 36 × 36 in the middle, black bars beside it.
    const veska::Canvas green = solid(16, 16, {0, 255, 0, 255});
    Compose_Layer l = picture(green, 16, 16);
    l.ref.look.fit = videocore::Fit_Mode::Fit;
    compose(c, {&l, 1});
    expect_px(at(32, 18), {0, 255, 0, 255}, 0, "middle");
    expect_px(at(5, 18), {0, 0, 0, 255}, 0, "bar");
    // Filling scales the square to 64 × 64 and cuts off its top and bottom, so the texel that was
    // a bar is now covered.
    l.ref.look.fit = videocore::Fit_Mode::Fill;
    l.ref.opacity = 0.5f;
    compose(c, {&l, 1});
    expect_px(at(5, 18), {0, 128, 0, 255}, 1, "filled, half opaque over black");
    // 255 × 0.0005 is about 0.13, less than half a step of 8 bits, so the frame must stay exactly
    // black.
    l.ref.opacity = 0.0005f;
    compose(c, {&l, 1});
    expect_px(at(32, 18), {0, 0, 0, 255}, 0, "too faint to draw");
}

TEST(Placement, CropsAreClampedFlippedAndScaleDefaults) {
    videocore::Look look;
    look.fit = videocore::Fit_Mode::Fit;
    // The crop is given as left, top, right, bottom fractions, and the result as x, y, width,
    // height in picture pixels. For 100 × 50, {0.1, 0.2, 0.3, 0} starts at (10, 10) and leaves 60
    // × 40. When left and right add up to too much, the left one is kept and the right one gives
    // way: 0.6 and 0.6 become 0.6 and 0.3. Negative crops count as 0.
    const struct {
        std::array<float, 4> crop;
        bool flip_x;
        std::array<int, 4> want;
    } cases[] = {
        {{0, 0, 0, 0}, false, {0, 0, 100, 50}},
        {{0.1f, 0.2f, 0.3f, 0}, false, {10, 10, 60, 40}},
        {{0.6f, 0, 0.6f, 0}, false, {60, 0, 10, 50}},   // the sum is held to 0.9: 10 % stays
        {{0.95f, 0, 0, 0}, false, {90, 0, 10, 50}},     // one crop alone at most 0.9
        {{0.1f, 0, 0.3f, 0}, true, {30, 0, 60, 50}},    // flipped: left and right swap
        {{-1, 0, -1, 0}, false, {0, 0, 100, 50}},
    };
    for (const auto& k : cases) {
        look.crop = k.crop;
        look.flip_x = k.flip_x;
        EXPECT_EQ(layer_matrix(look, 100, 50, 200, 100, {}).crop, k.want) << k.crop[0] << " " << k.crop[2];
    }
    // Never fewer than 2 pixels.
    look.crop = {0.9f, 0, 0, 0};
    look.flip_x = false;
    // Cropping 0.9 of 10 pixels would leave a single one; the width is held at 2.
    EXPECT_EQ(layer_matrix(look, 10, 10, 200, 100, {}).crop[2], 2);
    // A scale of 0 or below is 1; the visible centre lands on pos + offset.
    look.crop = {};
    for (float scale : {0.f, -2.f, 1.f}) {
        look.scale = scale;
        // The matrix is column-major: m[0] and m[4] scale, m[6] and m[7] move. Fitting 100 × 50
        // into 200 × 100 scales by 2, and the picture's centre (50, 25) lands at x = 100 + 0.1 ×
        // 200 = 120, y = 50.
        const Placement p = layer_matrix(look, 100, 50, 200, 100, {0.1f, 0});
        EXPECT_FLOAT_EQ(p.m[0], 2) << scale;
        EXPECT_NEAR(p.m[0] * 50 + p.m[6], 120, 1e-3) << scale;
        EXPECT_NEAR(p.m[4] * 25 + p.m[7], 50, 1e-3) << scale;
    }
    look.flip_y = true;
    // A vertical flip shows as a negative vertical scale.
    EXPECT_LT(layer_matrix(look, 100, 50, 200, 100, {}).m[4], 0);
}

TEST_F(Composing, LooksMatchTheirColourSteps) {
    // Three different channel values tell steps that treat channels alike from those that do not,
    // and 200 is high enough to reach the upper limit.
    const veska::Canvas grey = solid(8, 8, {100, 150, 200, 255});
    // Black and white uses the luma weights: 21.26 + 107.28 + 14.44 = 142.98. Contrast 1 doubles
    // the distance from 127.5, so 100 gives 72.5, 150 gives 172.5 and 200 is clamped at 255.
    // Warmth raises red and lowers blue. Fade fits 0.78 × value + 36: 100 becomes 114 and 200
    // becomes 192.
    const struct {
        const char* name;
        videocore::Look look;
        Px want;
    } cases[] = {
        {"bw alone", [] { videocore::Look l; l.bw = true; return l; }(),
         {int(std::lround(0.2126 * 100 + 0.7152 * 150 + 0.0722 * 200)), 143, 143, 255}},
        {"bright", [] { videocore::Look l; l.bright = 0.2f; return l; }(), {113, 163, 213, 255}},
        {"contrast", [] { videocore::Look l; l.contrast = 1; return l; }(), {73, 172, 255, 255}},
        {"warmth", [] { videocore::Look l; l.warmth = 1; return l; }(), {112, 154, 176, 255}},
        {"fade", [] { videocore::Look l; l.fade = 1; return l; }(), {114, 153, 192, 255}},
    };
    for (const auto& k : cases) {
        Compose_Layer l = picture(grey, 8, 8);
        l.ref.look = k.look;
        l.ref.look.fit = videocore::Fit_Mode::Fill;
        // The look must also be reported as having work to do; the default look, checked after the
        // loop, must not be.
        ASSERT_TRUE(look_needs_work(l.ref.look)) << k.name;
        compose(c, {&l, 1});
        expect_px(at(30, 15), k.want, 1, k.name);
    }
    EXPECT_FALSE(look_needs_work({}));
}

TEST_F(Composing, TitlesArePlacedAtTheirCornerAndTurnAboutTheirPivot) {
    const veska::Canvas white = solid(10, 4, {255, 255, 255, 255});
    Compose_Layer t;
    t.ref.opacity = 1;
    t.canvas = white;
    t.title = true;
    t.w = 10;
    t.h = 4;
    // The title covers x 20 to 29 and y 10 to 13, which the three probes below mark out.
    t.at = {20, 10};
    t.pivot = {5, 2};
    compose(c, {&t, 1});
    expect_px(at(20, 10), {255, 255, 255, 255}, 0, "top-left");
    expect_px(at(29, 13), {255, 255, 255, 255}, 0, "bottom-right");
    expect_px(at(30, 10), {0, 0, 0, 255}, 0, "past the right");
    // Scale 2 about the pivot keeps the pivot where at + 2 × pivot puts it.
    t.scale = 2;
    compose(c, {&t, 1});
    expect_px(at(21, 11), {255, 255, 255, 255}, 0, "scaled");
    expect_px(at(38, 16), {255, 255, 255, 255}, 0, "scaled, far corner");
    expect_px(at(40, 12), {0, 0, 0, 255}, 0, "scaled, past the right");
    // A quarter turn about the pivot: tall instead of wide.
    t.scale = 1;
    // The pivot is back at (25, 12), and the turned title is 4 wide and 10 tall about it: x 23 to
    // 26, y 7 to 16. So (25, 8) is now inside and (21, 12), inside before, is not.
    t.tilt = 90;
    compose(c, {&t, 1});
    expect_px(at(25, 8), {255, 255, 255, 255}, 0, "turned, above the pivot");
    expect_px(at(21, 12), {0, 0, 0, 255}, 0, "turned, left of the pivot");
}

TEST_F(Composing, RegionEffectsAlterOnlyTheirBox) {
    const veska::Canvas stripes = halves(64, 36, {255, 255, 255, 255}, {0, 0, 0, 255});
    Compose_Layer base = picture(stripes, 64, 36);
    // A region has no canvas of its own: it alters what has been composed beneath it, so it must
    // follow the picture in the list.
    Compose_Layer region;
    region.ref.opacity = 1;
    region.region = true;
    region.w = 20;
    region.h = 20;
    // The box covers x 22 to 41 and y 8 to 27, with the edge between white and black at x = 32
    // running through its middle.
    region.at = {22, 8};
    region.pivot = {10, 10};
    region.amount = 1;
    const Compose_Layer layers[] = {base, region};
    compose(c, layers);
    const Px edge_left = at(31, 18), edge_right = at(32, 18);
    EXPECT_GT(edge_left[0], 0);
    EXPECT_LT(edge_left[0], 255) << "the edge blurred inside the box";
    EXPECT_GT(edge_right[0], 0);
    expect_px(at(31, 2), {255, 255, 255, 255}, 0, "above the box, sharp");
    expect_px(at(32, 2), {0, 0, 0, 255}, 0, "above the box, sharp");
    // Pixelate: whole blocks of one colour.
    Compose_Layer pix = region;
    pix.pixelate = true;
    const Compose_Layer layers2[] = {base, pix};
    compose(c, layers2);
    EXPECT_EQ(at(22, 8), at(23, 9)) << "one block";
    // Outside the frame, or a box at most a pixel wide: nothing happens.
    Compose_Layer away = region;
    // 200 lies well past the 64 wide frame, so no part of the box is left to work on.
    away.at = {200, 8};
    const Compose_Layer layers3[] = {base, away};
    compose(c, layers3);
    expect_px(at(31, 18), {255, 255, 255, 255}, 0, "untouched");
    Compose_Layer thin = region;
    thin.w = 1;
    const Compose_Layer layers4[] = {base, thin};
    compose(c, layers4);
    expect_px(at(31, 18), {255, 255, 255, 255}, 0, "untouched");
}

TEST_F(Composing, ScratchCanvasesAreKeptPerSlotAndFreedWithTheComposer) {
    const veska::Canvas a = work(c, 3, 10, 10);
    ASSERT_NE(a, 0u);
    // Asking for slot 3 first grows the list to hold slots 0 to 3.
    EXPECT_EQ(c.work.size(), 4u);
    // The same slot at the same size gives back the canvas it already has.
    EXPECT_EQ(work(c, 3, 10, 10), a);
    // Destroyed canvases can leave their entries in the host's list, so only those in use are
    // counted.
    const auto used = [&] {
        return std::count_if(host.entries.begin(), host.entries.end(), [](const auto& e) { return e.used; });
    };
    const auto before = used();
    work(c, 3, 12, 10);
    EXPECT_EQ(used(), before) << "the old size is destroyed";
    EXPECT_EQ(c.work[3].w, 12);
    EXPECT_TRUE(compose_frame(c, W, H));
    // A new frame size replaces the output canvas instead of adding one, so the count below is
    // unchanged.
    EXPECT_TRUE(compose_frame(c, W + 2, H));
    EXPECT_EQ(used(), before);
    EXPECT_EQ(c.w, W + 2);
    compose_free(c, false);
    // The test made no canvases of its own, so zero means that the frame and all the scratch
    // canvases are gone.
    EXPECT_EQ(used(), 0);
    EXPECT_EQ(c.out, 0u);
    EXPECT_TRUE(c.work.empty());
    // A frame with no width is refused.
    EXPECT_FALSE(compose_frame(c, 0, 10));
}

}  // namespace compose_test
