// The separable blend modes beside libvips: a layer of random colours in each mode over an
// opaque picture, composited here and by `vips composite2` in sRGB, agree within a level or
// two; so does Normal with random alphas. (vips applies a mode's formula to the upper
// colour premultiplied by its alpha, so the modes are compared where it is opaque.)
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "apps/imagecore/files/file_doc.hpp"
#include "apps/imagecore/files/files.hpp"
#include "apps/imagecore/testing/doc_fixture.hpp"
#include "testkit/testkit.hpp"

namespace composite_vips_test {

using namespace imagecore;
using namespace imagecore::testing;

namespace {

// Three pictures of random 4 by 4 blocks are drawn from one seeded generator and written as PNG
// files for the command-line tool. For each mode vips composites two of the files, and its result
// is read back through the program's own opener. The same bytes then go into a fresh two-layer
// document, and the two flattened pictures are compared channel by channel. Both sides here are
// multiples of 4, so the blocks fill the picture exactly and no write passes the buffer's end.
constexpr std::int64_t W = 48, H = 32;

// Blocks of random colours (alpha given by `alpha`), so that most pixels are away from edges.
std::vector<std::uint8_t> blocks(std::mt19937& rng, bool opaque) {
    std::vector<std::uint8_t> px(std::size_t(W * H * 4));
    for (std::int64_t by = 0; by < H; by += 4)
        for (std::int64_t bx = 0; bx < W; bx += 4) {
            // Braces fix the order of the draws from left to right. An opaque block makes three
            // draws and a see-through one four, so changing either count shifts the colours of
            // what is drawn later. The alpha 40 + (0 to 215) stays within 40 to 255 and is not
            // clipped by the cast.
            std::array<std::uint8_t, 4> c{std::uint8_t(rng() % 256), std::uint8_t(rng() % 256),
                                          std::uint8_t(rng() % 256), std::uint8_t(opaque ? 255 : 40 + rng() % 216)};
            for (std::int64_t y = by; y < by + 4; ++y)
                for (std::int64_t x = bx; x < bx + 4; ++x)
                    for (int k = 0; k < 4; ++k) px[std::size_t((y * W + x) * 4 + k)] = c[std::size_t(k)];
        }
    return px;
}

void write_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& px) {
    const auto png = png_encode(W, H, 4, 8, px);
    ASSERT_TRUE(png);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // vips opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

// Pairs a mode here with the name vips gives the same formula, which also names that case's output
// file.
struct Mode_Case {
    gpu::Blend_Mode mode;
    const char* vips;
};

TEST(Composite_Oracle, SeparableModesAgreeWithVips) {
    const Mode_Case cases[] = {{gpu::Blend_Mode::Normal, "over"},          {gpu::Blend_Mode::Multiply, "multiply"},
                               {gpu::Blend_Mode::Screen, "screen"},        {gpu::Blend_Mode::Overlay, "overlay"},
                               {gpu::Blend_Mode::Darken, "darken"},        {gpu::Blend_Mode::Lighten, "lighten"},
                               {gpu::Blend_Mode::Color_Dodge, "colour-dodge"},
                               {gpu::Blend_Mode::Color_Burn, "colour-burn"},
                               {gpu::Blend_Mode::Hard_Light, "hard-light"},
                               {gpu::Blend_Mode::Soft_Light, "soft-light"},
                               {gpu::Blend_Mode::Difference, "difference"},
                               {gpu::Blend_Mode::Exclusion, "exclusion"}};
    testkit::Temp_Dir dir;
    std::mt19937 rng(11);
    // The pictures are drawn in the order declared, from the one generator; reordering them
    // changes the colours under test.
    const std::vector<std::uint8_t> base = blocks(rng, true), see_through = blocks(rng, false),
                                    opaque = blocks(rng, true);
    const auto base_png = dir.path / "base.png", see_through_png = dir.path / "see_through.png",
               opaque_png = dir.path / "opaque.png";
    write_png(base_png, base);
    write_png(see_through_png, see_through);
    write_png(opaque_png, opaque);
    for (const Mode_Case& c : cases) {
        const bool normal = c.mode == gpu::Blend_Mode::Normal;
        // The buffer and the file must be switched together, or the two sides would composite
        // different layers.
        const std::vector<std::uint8_t>& top = normal ? see_through : opaque;
        const auto& top_png = normal ? see_through_png : opaque_png;
        const auto out = dir.path / (std::string(c.vips) + ".png");
        const auto r = testkit::run({"vips", "composite2", base_png.string(), top_png.string(), out.string(), c.vips,
                                     "--compositing-space", "srgb"},
                                    {}, std::chrono::seconds(60));
        ASSERT_EQ(r.status, 0) << c.vips << ": " << r.output;
        File_Doc theirs;
        ASSERT_EQ(open_here(out.string(), &theirs), Open_Error::None) << c.vips;
        ASSERT_EQ(theirs.layers.size(), 1u);
        // Must hold before the loop below indexes both buffers alike: 48 * 32 * 4 = 6144 bytes.
        ASSERT_EQ(theirs.layers[0].pixels.size(), base.size());

        // Declared before the document, so it is destroyed after it: freeing the document still
        // needs the host.
        veska::Canvas_Host host;
        Doc_Ptr doc = doc_blank(&host, W, H);
        const std::uint32_t under = add_pixels(*doc, 0, {0, 0, 0, 1}, {0, 0, W, H});
        const std::uint32_t over = add_pixels(*doc, 0, {0, 0, 0, 0}, {0, 0, W, H});
        veska::canvas_write(&host, layer(*doc, under)->canvas, 0, 0, W, H, base);
        veska::canvas_write(&host, layer(*doc, over)->canvas, 0, 0, W, H, top);
        layer(*doc, over)->props.mode = c.mode;
        // The canvas and the mode were written directly, so the whole document is marked by hand
        // before the update.
        doc->dirty = doc_rect(*doc);
        composite_update(*doc);
        const std::vector<std::uint8_t> ours = pixels(host, doc->composite);
        int worst = 0;
        std::int64_t worst_at = 0;
        for (std::int64_t i = 0; i < W * H; ++i)
            for (int k = 0; k < 4; ++k) {
                const std::size_t at = std::size_t(i * 4 + k);
                const int d = std::abs(int(ours[at]) - int(theirs.layers[0].pixels[at]));
                // Only a larger difference replaces the worst, so the first such pixel is kept. It
                // is a pixel index: 100 means x = 100 % 48 = 4, y = 100 / 48 = 2.
                if (d > worst) worst = d, worst_at = i;
            }
        const std::size_t p = std::size_t(worst_at * 4);
        // A failed expectation lets the remaining modes run.
        EXPECT_LE(worst, 2) << c.vips << " at pixel " << worst_at << ": base " << int(base[p]) << "," << int(base[p + 1])
                            << "," << int(base[p + 2]) << " top " << int(top[p]) << "," << int(top[p + 1]) << ","
                            << int(top[p + 2]) << "," << int(top[p + 3]) << " ours " << int(ours[p]) << ","
                            << int(ours[p + 1]) << "," << int(ours[p + 2]) << " vips "
                            << int(theirs.layers[0].pixels[p]) << "," << int(theirs.layers[0].pixels[p + 1]) << ","
                            << int(theirs.layers[0].pixels[p + 2]);
    }
}

}  // namespace

}  // namespace composite_vips_test
