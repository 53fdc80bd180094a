// Shader effect parameters and shadow pictures.
#include "comp/effects/shader_fx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace comp;

namespace {

// The buffer is filled with a marker first, so that a pixel shadow_pixels does not write can be
// told from a clear one. Rows are packed, with the width as the stride.
std::vector<std::uint32_t> picture(const Shadow_Key& k) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(k.w) * k.h, 0xdeadbeef);
    shadow_pixels(k, px.data(), k.w);
    return px;
}
// Alpha is the top byte of the 32-bit pixel.
int alpha_at(const std::vector<std::uint32_t>& px, const Shadow_Key& k, int x, int y) {
    return static_cast<int>(px[static_cast<std::size_t>(y) * k.w + x] >> 24);
}

// The shadow by brute force: the box inset by sigma with its rounded corners, sampled
// 4 × 4 per pixel and convolved with a Gaussian of sigma / 2, scaled so its middle is 1.
double reference(const Shadow_Key& k, int px, int py) {
    // A sigma of 16, for example, insets the box by 16 and blurs with a standard deviation of 8.
    const double sd = k.sigma / 2.0, x0 = k.sigma, y0 = k.sigma, x1 = k.w - k.sigma, y1 = k.h - k.sigma;
    const double r = k.radius;
    const auto inside = [&](double x, double y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        // The point is pulled to the nearest spot of the box shrunk by the radius. Along the
        // straight edges the distance is at most r, so only the corners are cut round.
        const double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return std::hypot(x - cx, y - cy) <= r;
    };
    double sum = 0, weights = 0;
    // Four standard deviations out, the weight has dropped to about 0.0003, so cutting the kernel
    // there changes little. Dividing by the sum of weights at the end makes up for the cut.
    const int reach = static_cast<int>(std::ceil(4 * sd));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const double g = std::exp(-(dx * dx + dy * dy) / (2 * sd * sd));
            weights += g;
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) hits += inside(px + dx + (sx + 0.5) / 4, py + dy + (sy + 0.5) / 4);
            sum += g * hits / 16.0;
        }
    return sum / weights;
}

}  // namespace

TEST(CompShaderFx, ShadowPictureFollowsABlurredRoundedBox) {
    const Shadow_Key k = {90, 70, 12, 16, {0, 0, 0, 1}, {}, {}};
    const auto px = picture(k);
    // Keeps the largest error, so one bad spot fails the test even if the average is good. The
    // limit of 0.05 is about 13 of 255 steps.
    double worst = 0;
    // Every third pixel each way is enough to see the shape.
    for (int y = 0; y < k.h; y += 3)
        for (int x = 0; x < k.w; x += 3)
            worst = std::max(worst, std::fabs(alpha_at(px, k, x, y) / 255.0 - reference(k, x, y)));
    EXPECT_LT(worst, 0.05) << "the picture strays from a Gaussian blur of the box";
    EXPECT_EQ(alpha_at(px, k, 45, 35), 255) << "full in the middle";
    EXPECT_EQ(alpha_at(px, k, 0, 0), 0) << "the rounded corner fades to nothing";
    for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
            // Every pixel written, the mirrored halves alike.
            ASSERT_NE(px[static_cast<std::size_t>(y) * k.w + x], 0xdeadbeefu) << x << "," << y;
            // Compares each pixel with the one diagonally opposite through the centre. The shadow
            // colour is black, so a written pixel has zero colour bytes and cannot equal the
            // marker by chance.
            ASSERT_EQ(alpha_at(px, k, x, y), alpha_at(px, k, k.w - 1 - x, k.h - 1 - y)) << x << "," << y;
        }
}

TEST(CompShaderFx, ShadowPictureIsPremultipliedAndLeavesTheClipOut) {
    // Half-transparent orange: with alpha about 128, a premultiplied pixel holds red 128, green 64
    // and blue 0. Red would be 255 if the colour were not multiplied.
    Shadow_Key k = {120, 100, 8, 12, {1, 0.5f, 0, 0.5f}, {40, 30, 40, 40}, {10, 10, 10, 10}};
    const auto px = picture(k);
    // The clip covers x from 40 to 80, so (30, 50) lies 10 pixels to its left, far enough inside
    // the shadow to be at full strength.
    const std::uint32_t full = px[static_cast<std::size_t>(50) * k.w + 30];  // beside the clip
    const int a = static_cast<int>(full >> 24);
    EXPECT_NEAR(a, 128, 1) << "the colour's alpha where the shadow is full";
    EXPECT_NEAR(static_cast<int>(full >> 16 & 0xff), a, 1);
    EXPECT_NEAR(static_cast<int>(full >> 8 & 0xff), a / 2, 1);
    EXPECT_EQ(full & 0xff, 0u);
    EXPECT_EQ(alpha_at(px, k, 60, 50), 0) << "nothing under the window";
    EXPECT_EQ(alpha_at(px, k, 42, 50), 0) << "just inside the clip's edge";
    // The corner's circle is centred at (50, 40) with radius 10. The middle of this pixel is about
    // 12 away, so it is outside the rounded clip though inside its rectangle.
    EXPECT_NEAR(alpha_at(px, k, 41, 31), 128, 1) << "the clip's rounded corner leaves the shadow showing";
    // An empty clip box cuts nothing out.
    k.clip = {};
    EXPECT_NEAR(alpha_at(picture(k), k, 60, 50), 128, 1) << "unclipped, the middle is full";
}

TEST(CompShaderFx, FourSlotsReplaceTheLeastRecentlyUsed) {
    Shadow_Slots slots;
    // The keys differ in width alone, so the number stands for the picture in the steps below.
    const auto key = [](int w) { return Shadow_Key{w, 10, 0, 4, {0, 0, 0, 1}, {}, {}}; };
    struct Step {
        int w, slot;
        bool hit;
    } steps[] = {
        {1, 0, false}, {2, 1, false}, {3, 2, false}, {4, 3, false}, {1, 0, true},  // bumps slot 0
        {5, 1, false},                                                             // 2 was the least recently used
        {2, 2, false},                                                             // and now 3 is
        {5, 1, true},  {1, 0, true},
    };
    for (const Step& s : steps) {
        const Shadow_Slots::Pick p = slots.pick(key(s.w));
        EXPECT_EQ(p.slot, s.slot) << s.w;
        EXPECT_EQ(p.hit, s.hit) << s.w;
    }
    // Only the alpha differs from a key that is still held, so the lookup has to compare colours
    // and not just sizes.
    Shadow_Key other = key(1);
    other.colour[3] = 0.5f;
    EXPECT_FALSE(slots.pick(other).hit) << "a different colour is a different picture";
}

TEST(CompShaderFx, EffectColoursFromNamesDigitsOrTheAccent) {
    // The light shade of a computed colour lies 60 % of the way from the deep one to white. For
    // this accent: 0.2 + 0.8 × 0.6 = 0.68 and 0.4 + 0.6 × 0.6 = 0.76.
    const std::array<float, 3> accent = {0.2f, 0.4f, 1.0f};
    struct Case {
        const char* word;
        std::array<float, 3> a, b;
    } cases[] = {
        {"fire", {1.00f, 0.82f, 0.35f}, {0.95f, 0.28f, 0.04f}},
        {"ice", {0.80f, 0.96f, 1.00f}, {0.12f, 0.50f, 1.00f}},
        {"rose", {1.00f, 0.86f, 0.78f}, {0.88f, 0.42f, 0.48f}},
        {"00ff00", {0.6f, 1, 0.6f}, {0, 1, 0}},
        {"FF0000", {1, 0.6f, 0.6f}, {1, 0, 0}},
        {"accent", {0.68f, 0.76f, 1}, {0.2f, 0.4f, 1}},
        {"00ff0", {0.98f, 0.712f, 0.616f}, {0.95f, 0.28f, 0.04f}},   // five digits: the base
        {"00gg00", {0.98f, 0.712f, 0.616f}, {0.95f, 0.28f, 0.04f}},  // not hexadecimal
        {"", {0.98f, 0.712f, 0.616f}, {0.95f, 0.28f, 0.04f}},
    };
    for (const Case& c : cases) {
        // Named colours bring their own light shade. Words that cannot be read get the deep shade
        // of fire, but with the light one computed from it: 0.28 + 0.72 × 0.6 = 0.712.
        const Fx_Colours got = fx_colours(c.word, accent);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got.a[i], c.a[i], 1e-5) << c.word << " light " << i;
            EXPECT_NEAR(got.b[i], c.b[i], 1e-5) << c.word << " deep " << i;
        }
    }
}

TEST(CompShaderFx, MarginsGiveEachEffectRoomOutsideTheWindow) {
    const Box now = {400, 200, 600, 400};  // bottom at 600
    struct Case {
        int kind;
        std::optional<int> output_bottom;
        Box target;
        // The order is left, top, right, bottom. Melt needs 1080 - 600 + 40 = 520 below; with an
        // output ending at 700 that would be 140, so the minimum of 300 applies, as it does with
        // no output. Shatter gets 1440 - 600 + 40 = 880. The first genie needs 400 - 300 + 4 = 104
        // on the left and 1068 - 600 + 4 = 472 below.
        Fx_Margins want;
    } cases[] = {
        {Sh_Glitch, 1080, {}, {130, 0, 130, 0}},
        {Sh_Lightning, 1080, {}, {0, 270, 0, 0}},
        {Sh_Dust, 1080, {}, {0, 190, 300, 0}},
        {Sh_Melt, 1080, {}, {0, 0, 0, 520}},  // down to the output's bottom and 40 more
        {Sh_Melt, 700, {}, {0, 0, 0, 300}},   // at least 300
        {Sh_Melt, std::nullopt, {}, {0, 0, 0, 300}},
        {Sh_Shatter, 1440, {}, {140, 0, 140, 880}},
        {Sh_Explode, 1080, {}, {360, 360, 360, 360}},
        {Sh_Burn, 1080, {}, {}},
        {Sh_Portal, 1080, {}, {}},
        // The genie reaches its bar spot below and to the left: only those sides, plus 4.
        {Sh_Genie, 1080, {300, 1040, 56, 28}, {104, 0, 0, 472}},
        {Sh_Genie, 1080, {500, 300, 40, 30}, {}},  // inside the window: no room needed
    };
    for (const Case& c : cases) {
        const Fx_Margins m = fx_shader_margins(c.kind, now, c.output_bottom, c.target);
        EXPECT_EQ(m, c.want) << c.kind << ": " << m.left << "/" << m.top << "/" << m.right << "/" << m.bottom;
    }
}

TEST(CompShaderFx, LiveShadowsFadeEarlyAndTheMainPartIsTheLargestBuffer) {
    // The portal's shadow fades with progress and is gone at 0.4, so 0.2 gives half. The wobble
    // ignores progress and goes by reach: 12 of 24 gives half, and beyond 24 it stays at 0.
    struct Fade {
        int kind;
        double g, reach, want;
    } fades[] = {
        {Sh_Portal, 0, 0, 1},   {Sh_Portal, 0.2, 0, 0.5}, {Sh_Portal, 0.4, 0, 0}, {Sh_Portal, 0.9, 0, 0},
        {Sh_Wobble, 0.9, 0, 1}, {Sh_Wobble, 0, 12, 0.5},  {Sh_Wobble, 0, 24, 0},  {Sh_Wobble, 0, 40, 0},
    };
    for (const Fade& f : fades)
        EXPECT_NEAR(shader_shadow_fade(f.kind, f.g, f.reach), f.want, 1e-9) << f.kind << " " << f.g;

    // Shadows are left out of the choice whatever their size. The surface and the last part both
    // cover 480000 pixels, and the tie keeps the earlier one, index 2.
    const Shader_Part parts[] = {
        {{0, 0, 900, 900}, true},    // the shadow, larger than anything
        {{0, 0, 800, 30}, false},    // a title bar
        {{0, 30, 800, 600}, false},  // the surface
        {{0, 0, 600, 800}, false},   // as large: the first one stays
    };
    EXPECT_EQ(shader_main_part(parts), 2);
    // A part without area and a shadow leave nothing to choose, which is reported as -1.
    const Shader_Part empty[] = {{{0, 0, 0, 50}, false}, {{0, 0, 50, 50}, true}};
    EXPECT_EQ(shader_main_part(empty), -1);

    EXPECT_TRUE(shadow_as_picture(Sh_Dissolve, 640, 480));
    EXPECT_FALSE(shadow_as_picture(Sh_Portal, 640, 480)) << "the portal keeps its shadow live";
    // One pixel over the limit on a single side is enough to keep the shadow live.
    EXPECT_FALSE(shadow_as_picture(Sh_Dissolve, shadow_picture_max_side + 1, 480)) << "too large: live";
}
