// Exporting: what each kind's file holds, read back by other programs (dwebp, ffprobe and
// the decoders here), flattening onto the matte, scaling, depth and the paths chosen.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

using namespace veska_paint;
using imagecore::Bytes;

namespace export_test {
namespace {

// The stream is a temporary, flushed and closed at the end of this statement, so another program
// can read the whole file once the function returns.
void save_file(const std::filesystem::path& p, std::span<const std::uint8_t> b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// w × h: the left half opaque orange, the right half clear.
imagecore::File_Doc half_clear(std::int64_t w, std::int64_t h, gpu::Canvas_Format f = gpu::Canvas_Format::RGBA8) {
    // Only the size, format and composite are filled in. No layer is added, so the encoding tests
    // depend on the composite alone.
    imagecore::File_Doc d;
    d.size = {w, h};
    d.format = f;
    const std::size_t bpp = imagecore::pixel_bytes(f);
    d.composite.resize(std::size_t(w * h) * bpp);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            // Whole-number division gives an odd width's middle column to the clear side: at 101
            // wide, columns 0 to 49 are orange. At a width of 1 nothing is orange.
            const bool left = x < w / 2;
            // Rows are packed without padding, so pixel (x, y) starts at byte (y * w + x) * bpp,
            // whichever format is asked for.
            imagecore::texel_put(std::span(d.composite).subspan(std::size_t(y * w + x) * bpp, bpp), f,
                                 left ? std::array<float, 4>{1, 0.5f, 0, 1} : std::array<float, 4>{0, 0, 0, 0});
        }
    return d;
}

// Fixes scale at 1 and the matte colour at white, and leaves the other settings at their defaults;
// tests change single fields on the copy they get.
Export_Options options(Export_Kind k) {
    Export_Options o{.kind = k, .scale = 1};
    o.matte_rgb = {1, 1, 1};
    return o;
}

// Gives the first video stream's width, height and pixel format as one comma-separated line. The
// newline at its end is part of what callers compare.
std::string probe(const std::filesystem::path& p) {
    return testkit::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "stream=width,height,pix_fmt", "-of", "csv=p=0", p.string()})
        .output;
}

TEST(Export, PngKeepsOrFlattensTheTransparency) {
    const auto d = half_clear(8, 2);
    auto kept = export_encode(d, options(Export_Kind::Png));
    ASSERT_TRUE(kept);
    auto a = imagecore::picture_decode(*kept, 8, 100, 100);
    ASSERT_TRUE(a);
    // Pixel 7 of the first row lies in the clear half (columns 4 to 7), and its alpha is byte 7 *
    // 4 + 3 = 31. Byte 3 is the alpha of the orange pixel 0.
    EXPECT_EQ(a->pixels[7 * 4 + 3], 0);
    EXPECT_EQ(a->pixels[3], 255);
    Export_Options flat = options(Export_Kind::Png);
    flat.transparent = false;
    flat.matte_rgb = {0, 0, 0};
    auto f = imagecore::picture_decode(*export_encode(d, flat), 8, 100, 100);
    ASSERT_TRUE(f);
    EXPECT_EQ(std::vector<std::uint8_t>(f->pixels.begin() + 28, f->pixels.begin() + 32),
              (std::vector<std::uint8_t>{0, 0, 0, 255}))
        << "the clear half is the black matte";
    // The green of 0.5 is 127.5 on the 8-bit scale and is stored as 128.
    EXPECT_EQ(std::vector<std::uint8_t>(f->pixels.begin(), f->pixels.begin() + 4),
              (std::vector<std::uint8_t>{255, 128, 0, 255}));
}

// JPEG has no alpha channel, so the clear half must take the matte colour even though these
// options don't turn transparency off.
TEST(Export, JpegIsFlattenedOntoTheMatteAtItsQuality) {
    const auto d = half_clear(16, 16);
    auto jpg = export_encode(d, options(Export_Kind::Jpeg));
    ASSERT_TRUE(jpg);
    auto p = imagecore::picture_decode(*jpg, 8, 100, 100);
    ASSERT_TRUE(p);
    // Samples (14, 8) and, below, (2, 8), each six columns from the colour edge at x = 8, where
    // ringing from the lossy coding matters less. The tolerances allow for what remains.
    const std::uint8_t* right = p->pixels.data() + (8 * 16 + 14) * 4;
    EXPECT_GE(right[0], 250);  // white matte
    EXPECT_GE(right[2], 250);
    const std::uint8_t* left = p->pixels.data() + (8 * 16 + 2) * 4;
    EXPECT_NEAR(left[0], 255, 6);
    EXPECT_NEAR(left[1], 128, 6);
    EXPECT_NEAR(left[2], 0, 6);
    Export_Options low = options(Export_Kind::Jpeg);
    low.quality = 0.1f;
    // A smaller file for the same picture shows that the quality setting reaches the encoder.
    EXPECT_LT(export_encode(d, low)->size(), jpg->size());
}

TEST(Export, ScaleAndDepth) {
    Export_Options half = options(Export_Kind::Png);
    half.scale = 0.5f;
    auto p = imagecore::picture_decode(*export_encode(half_clear(101, 51), half), 16, 1000, 1000);
    ASSERT_TRUE(p);
    // Half of 101 × 51 is 50.5 × 25.5, and both sides go up to the next whole pixel.
    EXPECT_EQ(p->width, 51);
    EXPECT_EQ(p->height, 26);
    EXPECT_EQ(p->depth, 8);
    // Far from the edge the colour stays as it was, and the clear half stays clear.
    const std::uint8_t* in = p->pixels.data() + (13 * 51 + 10) * 4;
    // Column 10 of 51 is well left of the scaled edge near column 25, so resampling mixes in no
    // clear pixels. Column 45, below, is as far inside the clear half.
    EXPECT_NEAR(in[0], 255, 1);
    EXPECT_NEAR(in[1], 128, 1);
    EXPECT_EQ(p->pixels[(13 * 51 + 45) * 4 + 3], 0);
    Export_Options tiny = options(Export_Kind::Png);
    // One pixel at this scale would be 0.01 of a pixel; the size must stop at 1, as a picture
    // can't have an empty side.
    tiny.scale = 0.01f;
    auto one = imagecore::picture_decode(*export_encode(half_clear(1, 1), tiny), 8, 10, 10);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->width, 1);
    Export_Options deep = options(Export_Kind::Png);
    // Sixteen bits need both this setting and a source deeper than 8 bits; the two decodes below
    // differ only in the source's format.
    deep.deep = true;
    auto sixteen = imagecore::picture_decode(*export_encode(half_clear(4, 2, gpu::Canvas_Format::RGBA16), deep), 16, 10, 10);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->depth, 16);
    auto eight = imagecore::picture_decode(*export_encode(half_clear(4, 2), deep), 16, 10, 10);
    EXPECT_EQ(eight->depth, 8) << "an 8-bit document has no more to give";
}

TEST(Export, WebpAvifAndTiffReadBackByOtherPrograms) {
    testkit::Temp_Dir dir;
    // The source has 16 bits a channel, so the deep setting alone decides the depth in the cases
    // below.
    const auto d = half_clear(40, 20, gpu::Canvas_Format::RGBA16);
    struct Case {
        Export_Kind kind;
        bool deep, transparent;
        // The pixel format shows both alpha and depth: rgba is 8 bits with alpha, rgb48le three
        // 16-bit channels without it, and yuv444p10le 10 bits a channel.
        std::string probed;
    };
    const Case cases[] = {
        {Export_Kind::Tiff, false, true, "40,20,rgba\n"},
        {Export_Kind::Tiff, true, false, "40,20,rgb48le\n"},
        {Export_Kind::Avif, false, true, "40,20,yuv444p\n"},  // always flattened
        {Export_Kind::Avif, true, true, "40,20,yuv444p10le\n"},
        {Export_Kind::Webp, false, false, "40,20,yuv420p\n"},
    };
    for (const Case& c : cases) {
        // EXPORT_NAME and EXPORT_EXT are indexed by the enum's value, so their entries must keep
        // the order of Export_Kind.
        SCOPED_TRACE(std::string(EXPORT_NAME[std::size_t(c.kind)]) + (c.deep ? " deep" : ""));
        Export_Options o = options(c.kind);
        o.deep = c.deep;
        o.transparent = c.transparent;
        auto bytes = export_encode(d, o);
        ASSERT_TRUE(bytes);
        const auto path = dir.path / ("out." + std::string(EXPORT_EXT[std::size_t(c.kind)]));
        save_file(path, *bytes);
        const std::string got = probe(path);
        EXPECT_EQ(got, c.probed);
    }
    // dwebp decodes a transparent WebP with its alpha.
    Export_Options o = options(Export_Kind::Webp);
    o.lossless = true;
    save_file(dir.path / "alpha.webp", *export_encode(d, o));
    auto dwebp = testkit::run({"dwebp", (dir.path / "alpha.webp").string(), "-o", (dir.path / "alpha.png").string()});
    ASSERT_EQ(dwebp.status, 0) << dwebp.output;
    imagecore::File_Doc back;
    ASSERT_EQ(imagecore::open_here(dir.path / "alpha.png", &back), imagecore::Open_Error::None);
    EXPECT_EQ(back.size, (std::array<std::int64_t, 2>{40, 20}));
    // Pixel (35, 10) is right of the edge at x = 20 and must be clear; (5, 10) on the left must be
    // opaque. The factor of 4 relies on dwebp's PNG opening at 8 bits a channel.
    EXPECT_EQ(back.layers[0].pixels[(10 * 40 + 35) * 4 + 3], 0);
    EXPECT_EQ(back.layers[0].pixels[(10 * 40 + 5) * 4 + 3], 255);
}

TEST(Export, PathsAndTheFlowLeaveTheDocumentAsItWas) {
    // An extension is added unless the name already ends in one that suits the kind. Case is
    // ignored, and .jpeg and .tif count as well as .jpg and .tiff. Another kind's extension stays
    // as part of the name.
    EXPECT_EQ(export_path_for("cat", Export_Kind::Jpeg), "cat.jpg");
    EXPECT_EQ(export_path_for("cat.png", Export_Kind::Jpeg), "cat.png.jpg");
    EXPECT_EQ(export_path_for("CAT.JPEG", Export_Kind::Jpeg), "CAT.JPEG");
    EXPECT_EQ(export_path_for("photo.tif", Export_Kind::Tiff), "photo.tif");
    EXPECT_EQ(export_path_for("photo", Export_Kind::Tiff), "photo.tiff");

    veska::Canvas_Host host;
    State s;
    s.view_size = {800, 600};
    ASSERT_TRUE(gpu_ready_with_picture(s, host, 8, 4));
    // The new layer leaves unsaved changes, so the title kept here would differ afterwards if
    // exporting marked the document as saved.
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    const std::string title = window_title(s);
    update(s, msg::Export_Ask{Export_Kind::Jpeg});
    EXPECT_TRUE(s.export_open);
    EXPECT_EQ(s.export_options.scale, 1);
    EXPECT_FLOAT_EQ(s.export_options.quality, 0.9f);
    Cmd dialog = update(s, msg::Export_Go{});
    ASSERT_EQ(dialog.core.kind, veska::Cmd_Kind::Save_File);
    EXPECT_EQ(dialog.core.dialog.name, "Untitled.jpg");
    EXPECT_EQ(dialog.core.dialog.title, "Export as JPEG");
    testkit::Temp_Dir dir;
    // The message says Png, yet the file is expected as out.jpg: the kind set by Export_Ask
    // decides both the format and the extension.
    Cmd reads = update(s, msg::Export_Chosen{Export_Kind::Png, (dir.path / "out").string()});
    EXPECT_EQ(s.busy_text, "Exporting\u2026");
    ASSERT_EQ(reads.core.kind, veska::Cmd_Kind::Canvas_Read) << "the composite alone is read";
    const auto* e = veska::canvas_entry(&host, reads.core.canvas);
    // The test stands in for the toolkit and answers the read with the canvas's own pixels,
    // handing back the command's tag. Only this answer brings the write job.
    Cmd job = update(s, msg::Read_Done{{reads.core.canvas, 0, 0, 8, 4, 0, e->pixels, true}, reads.core.tag});
    ASSERT_EQ(job.core.kind, veska::Cmd_Kind::Job);
    auto w = veska::job_take<std::shared_ptr<Write_Job>>(job.core.data);
    ASSERT_TRUE(w);
    // The job's work runs here on the test's thread, so its result is ready before Exported
    // reports it.
    write_work(**w);
    EXPECT_TRUE((*w)->ok) << (*w)->error;
    update(s, msg::Exported{*w});
    EXPECT_EQ(s.status, "Exported out.jpg");
    EXPECT_TRUE(std::filesystem::exists(dir.path / "out.jpg"));
    EXPECT_EQ(window_title(s), title) << "still unsaved, still its own name";
    // An empty path means the exported file hasn't become the document's own, so a later Save
    // won't write over it.
    EXPECT_EQ(s.doc_path, "");
}

}  // namespace

}  // namespace export_test
