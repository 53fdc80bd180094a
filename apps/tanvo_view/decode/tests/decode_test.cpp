// The decode job's road for each kind of file: the picture decoder, rsvg-convert for SVG
// with the size it declares, ffmpeg for what the decoder does not read, EXIF orientation
// by name; and the commands it builds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include <cstdlib>
#include <fstream>

#include "apps/picdecode/testing/fixtures.hpp"
#include "apps/tanvo_view/decode/decode.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace tanvo_view;
using picdecode::testing::tool;

TEST(DecodeJob, EveryRoad) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    std::ofstream(d + "wide.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='150'>"
                                     "<rect width='300' height='150' fill='blue'/></svg>";
    ASSERT_EQ(tool({"magick", "-size", "40x30", "xc:red", "PNG32:" + d + "red.png"}), "");
    ASSERT_EQ(tool({"magick", "-size", "60x40", "xc:green", d + "g.tif"}), "");
    ASSERT_EQ(tool({"magick", "-size", "30x20", "xc:yellow", "-quality", "95", d + "plain.jpg"}), "");
    auto rotated = picdecode::testing::with_exif_orientation(picdecode::testing::slurp(d + "plain.jpg"), 6);
    picdecode::testing::spill(d + "photo.JPEG", rotated);
    picdecode::testing::spill(d + "photo.bin", rotated);
    ASSERT_TRUE(picdecode::sandbox_available());
    struct Case {
        const char* name;
        int width, height, own_w, own_h;
        bool vector;
        std::array<int, 3> rgb;
    };
    const Case cases[] = {
        {"red.png", 40, 30, 40, 30, false, {255, 0, 0}},
        {"wide.svg", 2048, 1024, 300, 150, true, {0, 0, 255}},  // rasterised large, its own size kept
        {"g.tif", 60, 40, 60, 40, false, {0, 128, 0}},           // through ffmpeg
        {"photo.JPEG", 20, 30, 20, 30, false, {255, 255, 0}},    // turned upright by its name
        {"photo.bin", 30, 20, 30, 20, false, {255, 255, 0}},     // the same bytes: not turned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pic = decode_picture(d + c.name, nullptr);
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->img.width, c.width);
        EXPECT_EQ(pic->img.height, c.height);
        EXPECT_EQ(pic->own, (std::array<int, 2>{c.own_w, c.own_h}));
        EXPECT_EQ(pic->vector, c.vector);
        const auto* px = &pic->img.pixels[(std::size_t(c.height / 2) * std::size_t(c.width) + std::size_t(c.width / 2)) * 4];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], c.rgb[std::size_t(k)], 6) << k;
    }
    std::ofstream(d + "junk.png") << "not a picture";
    EXPECT_FALSE(decode_picture(d + "junk.png", nullptr));
}

// A pipe or a device given as a picture is refused at once, as the editors refuse one:
// opening a pipe to read it waits for a writer that never comes.
TEST(DecodeJob, APipeOrADeviceIsRefusedAtOnce) {
    testkit::Temp_Dir dir;
    const std::string pipe = (dir.path / "pipe.png").string(), plain = (dir.path / "red.png").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(picdecode::testing::tool({"magick", "-size", "4x4", "xc:red", "PNG32:" + plain}), "");
    EXPECT_TRUE(special_file(pipe));
    EXPECT_TRUE(special_file("/dev/null"));
    EXPECT_FALSE(special_file(plain));
    EXPECT_FALSE(special_file((dir.path / "gone.png").string())) << "a missing file fails as a decode does";
    for (const std::string& path : {pipe, std::string("/dev/zero")}) {
        auto answer = std::async(std::launch::async, [&] { return decode_picture(path, nullptr); });
        const bool quick = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!quick && path == pipe) ::close(::open(pipe.c_str(), O_RDWR | O_NONBLOCK));  // lets a reader go
        ASSERT_TRUE(quick) << path;
        EXPECT_FALSE(answer.get()) << path;
    }
    EXPECT_TRUE(decode_picture(plain, nullptr));
}

TEST(DecodeJob, ConverterCommands) {
    const auto sandboxed = converter("/p/x.heic", "/w/picture.png", true);
    ASSERT_FALSE(sandboxed.empty());
    EXPECT_EQ(sandboxed[0], "ffmpeg");
    EXPECT_EQ(std::ranges::count(sandboxed, "-protocol_whitelist"), 1);
    EXPECT_EQ(std::ranges::count(sandboxed, "image2"), 0);
    // Outside a sandbox ffmpeg reads the one file as a picture: no playlists, no other files.
    const auto open = converter("/p/x.heic", "/w/picture.png", false);
    EXPECT_EQ(std::ranges::count(open, "image2"), 1);
    EXPECT_EQ(std::ranges::count(open, "none"), 1);
    const auto svg = converter("/p/X.SVGZ", "/w/picture.png", false);
    ASSERT_FALSE(svg.empty());
    EXPECT_EQ(svg[0], "rsvg-convert");
}

TEST(DecodeJob, SvgSizeChild) {
    testkit::Temp_Dir dir;
    std::ofstream(dir.path / "a.svg") << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10.6 20.2'/>";
    auto r = testkit::run({picdecode::own_exe(), "--svg-size", (dir.path / "a.svg").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "11 20\n");
    {
        std::ofstream big(dir.path / "big.svg");
        big << "<svg xmlns='http://www.w3.org/2000/svg' width='5' height='5'>";
        big << std::string(std::size_t{20} << 20, ' ') << "</svg>";
    }
    auto huge = testkit::run({picdecode::own_exe(), "--svg-size", (dir.path / "big.svg").string()});
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.output, "");
}

TEST(DecodeJob, PrefetchOrder) {
    State s;
    s.files = {"a", "b", "c"};
    EXPECT_EQ(prefetch_order(s), (std::vector<std::string>{"a", "b", "c"}));
    s.files = {"a"};
    EXPECT_EQ(prefetch_order(s), (std::vector<std::string>{"a"}));
    s.files = {"0", "1", "2", "3", "4", "5"};
    s.index = 5;
    EXPECT_EQ(prefetch_order(s), (std::vector<std::string>{"5", "0", "4", "1", "3"}));
}

// The neighbours decoded ahead hold about two pictures of the decoder's largest side at most:
// with two such near, no more are started; with small ones, the next two (each decode counted at
// the most it can hand back); with none, the current picture and one neighbour (two decoders
// at once at most, each holding up to a picture of that side while it works).
TEST(DecodeJob, NeighboursDecodedAheadStayWithinTheirBudget) {
    struct Case {
        int held_side;  // b and e, the nearest neighbours, decoded at this side (0: not yet)
        std::vector<std::string> started;
    };
    for (const Case& c : {Case{decode_side, {}}, Case{1000, {"c", "d"}}, Case{0, {"a", "b"}}}) {
        SCOPED_TRACE(c.held_side);
        State s;
        s.files = {"a", "b", "c", "d", "e"};
        if (c.held_side > 0)
            for (const char* p : {"a", "b", "e"}) {
                auto pic = std::make_shared<Pic>();
                pic->img.width = pic->img.height = c.held_side;
                s.pics[p] = pic;
            }
        (void)want_decodes(s);
        std::vector<std::string> started;
        for (const auto& entry : s.decoding) started.push_back(entry.first);
        std::ranges::sort(started);
        EXPECT_EQ(started, c.started);
    }
}

// A PNG over the decoder's pixel limit goes through ffmpeg scaled down, and still reports its
// own size; a baseline JPEG cut short decodes its top with the word that it is damaged.
TEST(DecodeJob, ATooLargePictureKeepsItsSizeAndACutJpegIsDamaged) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    // 8200 × 8200 grey (just over 64 Mi pixels), written row by row.
    ASSERT_EQ(tool({"python3", "-c",
                    "import struct,sys,zlib\n"
                    "w=h=8200\n"
                    "def chunk(t,b): return struct.pack('>I',len(b))+t+b+struct.pack('>I',zlib.crc32(t+b))\n"
                    "z=zlib.compressobj(6); row=b'\\0'+b'\\x80'*w\n"
                    "data=b''.join(z.compress(row) for _ in range(h))+z.flush()\n"
                    "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,"
                    "0,0,0,0))"
                    "+chunk(b'IDAT',data)+chunk(b'IEND',b''))\n",
                    d + "huge.png"}),
              "");
    auto huge = decode_picture(d + "huge.png", nullptr);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->own, (std::array<int, 2>{8200, 8200})) << "the file's size, not the decoded one";
    EXPECT_EQ(huge->img.width, decode_side);
    EXPECT_FALSE(huge->damaged);

    ASSERT_EQ(tool({"magick", "-size", "400x300", "gradient:red-blue", "-interlace", "none", "-quality", "90",
                    d + "whole.jpg"}),
              "");
    const auto whole = picdecode::testing::slurp(d + "whole.jpg");
    picdecode::testing::spill(d + "cut.jpg", {whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 6 / 10)});
    auto cut = decode_picture(d + "cut.jpg", nullptr);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->damaged);
    EXPECT_EQ(cut->own, (std::array<int, 2>{400, 300}));
    EXPECT_GT(cut->img.pixels[0], 200) << "the top band read: red";
    auto good = decode_picture(d + "whole.jpg", nullptr);
    ASSERT_TRUE(good);
    EXPECT_FALSE(good->damaged);
}
