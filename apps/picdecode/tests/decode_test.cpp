// Pictures made by real encoders, decoded through both routes (a sandboxed child under
// bubblewrap, and this process with no bubblewrap on the search path): the two give the
// same bytes, and those lie within two levels of what `vips thumbnail` makes of the file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/picdecode/testing/fixtures.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace picdecode;
using namespace picdecode::testing;

namespace {

struct Files {
    testkit::Temp_Dir dir{"picdecode-fixtures"};
    std::string no_bwrap;
    std::string made;  // what failed while making them
    fs::path at(const char* name) const { return dir.path / name; }
};

const Files& files() {
    static Files* f = [] {
        auto* f = new Files;
        auto run = [&](std::vector<std::string> argv) {
            if (f->made.empty()) f->made = tool(argv);
        };
        const std::string d = f->dir.path.string() + "/";
        run({"magick", "-size", "5000x3000", "gradient:red-blue", "-swirl", "120", "-quality", "92", d + "big.jpg"});
        run({"magick", "-size", "400x300", "gradient:white-navy", "-depth", "16", "PNG48:" + d + "deep.png"});
        run({"magick", "-size", "300x200", "gradient:yellow-green", "-fill", "red", "-draw", "rectangle 0,0 60,40",
             "-quality", "95", d + "plain.jpg"});
        run({"magick", "-size", "120x90", "gradient:orange-purple", d + "f0.gif"});
        run({"magick", "-size", "120x90", "gradient:cyan-black", d + "f1.gif"});
        run({"sh", "-c", "gifsicle --delay 10 '" + d + "f0.gif' '" + d + "f1.gif' > '" + d + "anim.gif'"});
        run({"magick", "-size", "96x64", "gradient:lime-blue", d + "still.png"});
        run({"cwebp", "-quiet", "-lossless", d + "still.png", "-o", d + "still.webp"});
        run({"webpmux", "-frame", d + "still.webp", "+100", "-loop", "0", "-o", d + "one.webp"});
        if (f->made.empty()) {
            spill(f->at("o6.jpg"), with_exif_orientation(slurp(f->at("plain.jpg")), 6));
            Bytes big = slurp(f->at("big.jpg"));
            big.resize(4096);
            spill(f->at("cut.jpg"), big);
        }
        f->no_bwrap = path_without_bwrap(f->dir.path);
        return f;
    }();
    return *f;
}

// PATH with or without bubblewrap for the life of the record.
struct Route_Path {
    std::string old;
    explicit Route_Path(bool sandbox) {
        old = std::getenv("PATH") ? std::getenv("PATH") : "";
        if (!sandbox) setenv("PATH", files().no_bwrap.c_str(), 1);
    }
    ~Route_Path() { setenv("PATH", old.c_str(), 1); }
};

struct Both {
    std::optional<Picture> sandboxed, here;
};
Both both(const fs::path& p, int side) {
    Both b;
    {
        Route_Path route(true);
        EXPECT_TRUE(sandbox_available()) << "bubblewrap does not work here";
        b.sandboxed = decode(p, side);
    }
    {
        Route_Path route(false);
        EXPECT_FALSE(sandbox_available());
        b.here = decode(p, side);
    }
    return b;
}

}  // namespace

TEST(Decode, BothRoutesMatchVips) {
    const Files& f = files();
    ASSERT_TRUE(f.made.empty()) << f.made;
    struct Case {
        const char* name;
        int side;
        int width, height, full_width, full_height;
        bool upright;  // turned for its EXIF orientation, as the viewer does for a JPEG
    };
    const Case cases[] = {
        {"big.jpg", 1000, 1000, 600, 5000, 3000, false},  // DCT scale 1/4, then area resampling
        {"deep.png", 4096, 400, 300, 400, 300, false},    // 16-bit samples
        {"o6.jpg", 4096, 200, 300, 300, 200, true},       // EXIF orientation 6
        {"anim.gif", 4096, 120, 90, 120, 90, false},      // the first frame
        {"one.webp", 4096, 96, 64, 96, 64, false},        // an animated WebP of one frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Both b = both(f.at(c.name), c.side);
        ASSERT_TRUE(b.sandboxed && b.here);
        EXPECT_EQ(b.sandboxed->pixels, b.here->pixels);
        Picture got = std::move(*b.here);
        EXPECT_EQ(got.full_width, c.full_width);
        EXPECT_EQ(got.full_height, c.full_height);
        if (c.upright) orient(&got, read_orientation(f.at(c.name)));
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        auto want = vips_thumbnail(f.at(c.name), c.side, f.dir.path);
        ASSERT_TRUE(want);
        EXPECT_LT(mean_difference(got, *want), 2.0);
    }
}

// Where the target side is the JPEG's own side at a DCT scale, the picture is that scale's
// decoding as it stands: the same pixels `djpeg -scale` writes.
TEST(Decode, JpegAtAnExactDctScaleIsDjpegs) {
    const Files& f = files();
    ASSERT_TRUE(f.made.empty()) << f.made;
    struct Case {
        int side;
        const char* scale;
        int width, height;
    };
    for (const Case& c : {Case{1250, "1/4", 1250, 750}, Case{2500, "1/2", 2500, 1500}}) {
        SCOPED_TRACE(c.scale);
        const fs::path out = f.dir.path / ("djpeg-" + std::to_string(c.side) + ".png");
        ASSERT_EQ(tool({"sh", "-c", "djpeg -scale " + std::string(c.scale) + " '" + f.at("big.jpg").string() +
                                        "' | magick ppm:- PNG32:'" + out.string() + "'"}),
                  "");
        auto want = load(out);
        ASSERT_TRUE(want);
        Both b = both(f.at("big.jpg"), c.side);
        ASSERT_TRUE(b.sandboxed && b.here);
        EXPECT_EQ(b.sandboxed->pixels, b.here->pixels);
        EXPECT_EQ(b.here->width, c.width);
        EXPECT_EQ(b.here->height, c.height);
        EXPECT_LT(mean_difference(*b.here, *want), 0.5);
    }
}

TEST(Decode, MeasuringAndRefusals) {
    const Files& f = files();
    ASSERT_TRUE(f.made.empty()) << f.made;
    for (const char* name : {"big.jpg", "deep.png", "anim.gif", "one.webp"}) {
        SCOPED_TRACE(name);
        Both b = both(f.at(name), 0);
        ASSERT_TRUE(b.sandboxed && b.here);
        for (const Picture* p : {&*b.sandboxed, &*b.here}) {
            EXPECT_TRUE(p->pixels.empty());
            EXPECT_EQ(p->width, 0);
            EXPECT_GT(p->full_width, 0);
        }
        EXPECT_EQ(b.sandboxed->full_width, b.here->full_width);
        EXPECT_EQ(b.sandboxed->full_height, b.here->full_height);
    }
    Both cut = both(f.at("cut.jpg"), 1000);
    EXPECT_FALSE(cut.sandboxed) << "a JPEG cut off in its first scan";
    EXPECT_FALSE(cut.here);
    Both none = both(f.at("missing.png"), 1000);
    EXPECT_FALSE(none.sandboxed || none.here);
    // Larger sides than the package hands out are asked for: at most 4096 on every route.
    Both big = both(f.at("big.jpg"), 9000);
    ASSERT_TRUE(big.sandboxed && big.here);
    EXPECT_EQ(big.here->width, 4096);
    EXPECT_EQ(big.sandboxed->pixels, big.here->pixels);
}

TEST(Decode, OrientationReading) {
    const Files& f = files();
    ASSERT_TRUE(f.made.empty()) << f.made;
    const Bytes plain = slurp(f.at("plain.jpg"));
    for (int o = 1; o <= 8; ++o) {
        spill(f.at("o.jpg"), with_exif_orientation(plain, o));
        EXPECT_EQ(read_orientation(f.at("o.jpg")), o);
    }
    for (int o : {0, 9}) {
        spill(f.at("o.jpg"), with_exif_orientation(plain, o));
        EXPECT_EQ(read_orientation(f.at("o.jpg")), 1) << o;
    }
    EXPECT_EQ(read_orientation(f.at("deep.png")), 1);
    // Turning 90° clockwise: the top-left pixel comes from the bottom-left one.
    Picture p{.pixels = Bytes(4 * 2 * 4), .width = 4, .height = 2};
    p.pixels[(4 * 1 + 0) * 4] = 77;
    orient(&p, 6);
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(p.height, 4);
    EXPECT_EQ(p.pixels[0], 77);
}
