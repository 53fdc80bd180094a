// Drag pictures: the card's size limits, the badge, pictures fitted into the icon
// square, the border at a scale, and colour atlas pages read as straight alpha.
#include <gtest/gtest.h>

#include <memory>

#include "veska/paint/drag_picture.hpp"
#include "veska/picture/image.hpp"
#include "veska/text/text_engine.hpp"

using namespace veska;

namespace {

struct Drag : ::testing::Test {
    Text_Engine e;
    std::unique_ptr<Tree> t = std::make_unique<Tree>();
    void SetUp() override {
        ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
        text_engine_attach(*t, e);
        auto& c = t->theme.color;
        c.surface_high = {0.1f, 0.1f, 0.12f, 1};
        c.outline_variant = {0.6f, 0.6f, 0.6f, 1};
        c.accent_text = {0.2f, 0.5f, 1, 1};
        c.on_primary = {1, 1, 1, 1};
    }
    void TearDown() override {
        t.reset();
        text_engine_destroy(e);
    }
    static std::array<int, 4> at(const Drag_Picture& p, int x, int y) {
        const std::uint8_t* q = &p.pixels[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4];
        return {q[0], q[1], q[2], q[3]};
    }
};

}  // namespace

TEST_F(Drag, NothingToShowMeansNoPicture) {
    EXPECT_EQ(drag_picture_make(*t, {}, 1).width, 0);
    Tree bare;  // no text engine
    EXPECT_TRUE(drag_picture_make(bare, {.label = "file.txt"}, 1).pixels.empty());
}

TEST_F(Drag, LongNamesStayWithinTheCardWidth) {
    std::string name(120, 'W');
    auto p = drag_picture_make(*t, {.label = name, .icon = Icon::File}, 1);
    ASSERT_GT(p.width, 0);
    EXPECT_LE(p.width, 280);
    EXPECT_EQ(p.pixels.size(), std::size_t(p.width) * std::size_t(p.height) * 4);
    auto short_name = drag_picture_make(*t, {.label = "a", .icon = Icon::File}, 1);
    EXPECT_LT(short_name.width, p.width);
}

TEST_F(Drag, ABadgeCountsSeveralItems) {
    auto one = drag_picture_make(*t, {.label = "x", .icon = Icon::File}, 1);
    auto twelve = drag_picture_make(*t, {.label = "x", .icon = Icon::File, .count = 12}, 1);
    ASSERT_GT(one.width, 0);
    // The badge adds at least its height (it is never narrower than tall) and a gap.
    EXPECT_GE(twelve.width - one.width, twelve.height - 2 * int(t->theme.space[std::size_t(Space_Token::xs)]));
    // Its fill is the primary colour somewhere right of the label.
    const Color pr = t->theme.color.primary;
    const float pm[4] = {pr[0], pr[1], pr[2], 1};
    const auto want = drag_pixel_out(pm);
    bool found = false;
    for (int x = one.width - 8; x < twelve.width && !found; ++x)
        for (int y = 0; y < twelve.height && !found; ++y) {
            auto px = at(twelve, x, y);
            found = px[3] > 250 && std::abs(px[0] - want[0]) <= 2 && std::abs(px[1] - want[1]) <= 2 &&
                    std::abs(px[2] - want[2]) <= 2;
        }
    EXPECT_TRUE(found);
}

TEST_F(Drag, PicturesFitTheIconSquare) {
    Image img;
    img.width = 200;
    img.height = 100;
    img.version = 1;
    img.pixels.assign(200 * 100 * 4, 0);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) img.pixels[i + 1] = img.pixels[i + 3] = 255;  // green
    auto p = drag_picture_make(*t, {.picture = &img, .picture_size = 64}, 1);
    ASSERT_GT(p.width, 0);
    // Clamped to 48: drawn 48 × 24, centred vertically in the 48-pixel square.
    int x0 = p.width, x1 = -1, y0 = p.height, y1 = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (auto px = at(p, x, y); px[1] == 255 && px[0] == 0 && px[3] == 255) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    EXPECT_EQ(x1 - x0 + 1, 48);
    EXPECT_EQ(y1 - y0 + 1, 24);
    EXPECT_EQ(x0, int(t->theme.space[std::size_t(Space_Token::md)]));
    EXPECT_EQ(y0 + 12, p.height / 2);
}

TEST_F(Drag, HotspotAndBorderFollowTheScale) {
    auto p2 = drag_picture_make(*t, {.label = "scaled", .icon = Icon::File}, 2);
    EXPECT_EQ(p2.hotspot, (std::array<int, 2>{28, 20}));
    EXPECT_EQ(p2.scale, 2);
    // The border: two rows of the outline colour at the top middle, then the card.
    const int mid = p2.width / 2;
    EXPECT_EQ(at(p2, mid, 0), at(p2, mid, 1));
    EXPECT_NE(at(p2, mid, 1), at(p2, mid, 2));
    auto p125 = drag_picture_make(*t, {.label = "scaled", .icon = Icon::File}, 1.25f);
    const int m = p125.width / 2;
    EXPECT_NE(at(p125, m, 0), at(p125, m, 1));  // round(1.25) = 1
    EXPECT_EQ(at(p125, m, 1), at(p125, m, 2));
}

TEST_F(Drag, CanvasPixelsComeOutStraight) {
    const float premul[4] = {0.5f, 0, 0, 0.5f};
    EXPECT_EQ(drag_pixel_out(premul), (std::array<std::uint8_t, 4>{255, 0, 0, 128}));
    const float none[4] = {0.3f, 0.3f, 0.3f, 0};
    EXPECT_EQ(drag_pixel_out(none), (std::array<std::uint8_t, 4>{}));
}

// Colour atlas pages hold straight alpha: a half-transparent red texel stays full red.
TEST_F(Drag, ColourPagesAreReadAsStraightAlpha) {
    const std::vector<std::uint8_t> texel{255, 0, 0, 128};
    auto packed = ostel::raster::atlas_pack_rgba(e.atlas, texel, 1, 1, {0, 0});
    ASSERT_EQ(packed.error, ostel::Font_Error::None);
    Drag_Canvas c{std::vector<float>(4, 0.0f), 1, 1};
    drag_slot_into(e, c, packed.slot, true, 0, 0, {1, 1, 1, 1}, 0);
    EXPECT_NEAR(c.px[3], 128 / 255.0f, 1e-6);
    EXPECT_NEAR(c.px[0] / c.px[3], 1, 1e-6);  // not darkened by a second alpha
    EXPECT_EQ(drag_pixel_out(c.px.data()), (std::array<std::uint8_t, 4>{255, 0, 0, 128}));
}
