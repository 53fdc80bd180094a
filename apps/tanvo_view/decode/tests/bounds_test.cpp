// The decode job's bounds on what it hands to outside converters: a file made to take the
// machine's memory is refused as too large to show, the whole tree of processes staying under
// a quarter of a gigabyte, sandboxed and not; the converters run with the limit and the
// variables that keep it for memory they use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "apps/picdecode/testing/fixtures.hpp"
#include "apps/tanvo_view/decode/decode.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/cost.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace decode_bounds_test {

namespace fs = std::filesystem;
using namespace tanvo_view;
using picdecode::testing::tool;

std::string text_of(const fs::path& p) {
    const auto bytes = picdecode::testing::slurp(p);
    return {bytes.begin(), bytes.end()};
}

constexpr std::int64_t tree_max = std::int64_t{256} << 20;

// A few hundred bytes of SVG whose filter keeps two dozen blurred copies of a page drawn at
// 2048²: half a gigabyte for rsvg-convert unbounded.
std::string blur_svg() {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='4096' height='4096'><filter id='f'>";
    for (char r = 'a'; r < 'a' + 24; ++r) s += "<feGaussianBlur stdDeviation='9' result='" + std::string(1, r) + "'/>";
    return s + "</filter><g filter='url(#f)'><rect width='4096' height='4096'/></g></svg>";
}

// Headers that declare far more than the decoder's limit over a few bytes of data.
void write_huge_headers(const std::string& d) {
    // 11,585² of 16-bit RGBA: a gigabyte a frame.
    ASSERT_EQ(tool({"python3", "-c",
                    "import struct,sys,zlib\n"
                    "def chunk(t,b): return struct.pack('>I',len(b))+t+b+struct.pack('>I',zlib.crc32(t+b))\n"
                    "w=h=11585\n"
                    "z=zlib.compressobj(9); data=z.compress(b'\\0'*(1+8*w)*64)+z.flush()\n"
                    "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,"
                    "16,6,0,0,0))+chunk(b'IDAT',data)+chunk(b'IEND',b''))\n",
                    d + "huge.png"}),
              "");
    // The 14-byte header and the end mark of a QOI of 12,500².
    std::string qoi = "qoif";
    for (std::uint32_t side : {12500u, 12500u})
        for (int shift = 24; shift >= 0; shift -= 8) qoi.push_back(static_cast<char>(side >> shift & 0xFF));
    qoi += std::string("\x04\x00", 2) + std::string(7, '\0') + "\x01";
    std::ofstream(d + "huge.qoi", std::ios::binary) << qoi;
    // A Radiance picture of 20,000² with one run-length scanline.
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 20000 +X 20000\n";
    hdr += std::string("\x02\x02\x4e\x20", 4);
    for (int c = 0; c < 4; ++c) hdr += std::string("\xff\x80", 2);
    std::ofstream(d + "huge.hdr", std::ios::binary) << hdr;
    std::ofstream(d + "blur.svg") << blur_svg();
}

struct Refused {
    const char* name;
};
constexpr Refused refused[] = {{"blur.svg"}, {"huge.png"}, {"huge.qoi"}, {"huge.hdr"}};

// Each file is refused as too large, within the bound for the whole tree, in the sandbox
// and without one.
void expect_refused_within_bounds(const std::string& d) {
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        bool too_large = false;
        std::shared_ptr<Pic> pic;
        const std::int64_t peak =
            testkit::tree_resident_peak([&] { pic = decode_picture(d + r.name, nullptr, &too_large); }).total();
        EXPECT_FALSE(pic);
        EXPECT_TRUE(too_large);
        EXPECT_LE(peak, tree_max) << peak / (1 << 20) << " MiB";
    }
}

TEST(DecodeBounds, FilesMadeToExhaustTheConvertersAreTooLargeToShow) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    write_huge_headers(d);
    ASSERT_TRUE(picdecode::sandbox_available());
    expect_refused_within_bounds(d);
}

TEST(DecodeBounds, WithoutTheSandboxTheConvertersAreBoundedToo) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    write_huge_headers(d);
    testkit::Env_Guard path("PATH", picdecode::testing::path_without_bwrap(dir.path / "bin"));
    ASSERT_FALSE(picdecode::sandbox_available());
    expect_refused_within_bounds(d);
}

// The converter's limit is sized for the picture asked and reaches the converter itself;
// an ordinary drawing and a photo the decoder does not read still show within it.
TEST(DecodeBounds, TheConvertersRunWithTheirLimit) {
    EXPECT_EQ(converter_memory({"rsvg-convert"}), std::uint64_t{256} << 20);
    EXPECT_EQ(converter_memory({"ffmpeg"}), std::uint64_t{640} << 20);
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    // rsvg-convert and ffmpeg behind shims that write down their limit and variables.
    const fs::path bin = dir.path / "bin";
    fs::create_directories(bin);
    for (const char* name : {"rsvg-convert", "ffmpeg"}) {
        std::ofstream(bin / name) << "#!/bin/sh\n"
                                     "grep 'Max address space' /proc/self/limits > '"
                                  << d << name << ".limits'\nenv > '" << d << name << ".env'\nexec /usr/bin/" << name
                                  << " \"$@\"\n";
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    std::ofstream(d + "plain.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'><filter "
                                      "id='f'><feGaussianBlur stdDeviation='4'/></filter><rect width='300' "
                                      "height='200' fill='blue' filter='url(#f)'/></svg>";
    ASSERT_EQ(tool({"magick", "-size", "3000x2000", "plasma:", d + "photo.tif"}), "");
    testkit::Env_Guard path("PATH", bin.string() + ":" + picdecode::testing::path_without_bwrap(dir.path));
    ASSERT_FALSE(picdecode::sandbox_available());
    struct Case {
        const char* file;
        const char* tool;
        int width;
    };
    for (const Case& c : {Case{"plain.svg", "rsvg-convert", 2048}, Case{"photo.tif", "ffmpeg", 3000}}) {
        SCOPED_TRACE(c.file);
        bool too_large = true;
        auto pic = decode_picture(d + c.file, nullptr, &too_large);
        ASSERT_TRUE(pic);
        EXPECT_FALSE(too_large);
        EXPECT_EQ(pic->img.width, c.width);
        // "Max address space  <soft>  <hard>  bytes"
        const std::string limits = text_of(d + c.tool + ".limits");
        const std::string bytes = std::to_string(converter_memory({c.tool}));
        const std::size_t soft = limits.find(bytes);
        EXPECT_TRUE(soft != std::string::npos && limits.find(bytes, soft + bytes.size()) != std::string::npos)
            << limits;
        const std::string env = text_of(d + c.tool + ".env");
        for (const std::string& e : spawn::bounded_env()) EXPECT_NE(env.find(e + "\n"), std::string::npos) << e;
    }
}

// A GIF whose screen is past the decoder's pixel limit (8200², a small image on it) is shown by
// ffmpeg scaled down, told it is a GIF by its name, in the sandbox and without one.
TEST(DecodeBounds, AGifTheDecoderRefusesIsShownThroughTheConverter) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    ASSERT_EQ(tool({"magick", "-size", "8x8", "xc:red", d + "small.gif"}), "");
    auto gif = picdecode::testing::slurp(d + "small.gif");
    ASSERT_GE(gif.size(), 10u);
    for (int at : {6, 8}) gif[std::size_t(at)] = 8200 & 0xFF, gif[std::size_t(at) + 1] = 8200 >> 8;
    picdecode::testing::spill(d + "wide.gif", gif);
    EXPECT_FALSE(picdecode::decode_here(d + "wide.gif", decode_side)) << "the decoder refuses it";
    for (bool sandbox : {true, false}) {
        SCOPED_TRACE(sandbox ? "sandboxed" : "without a sandbox");
        std::optional<testkit::Env_Guard> path;
        if (!sandbox) path.emplace("PATH", picdecode::testing::path_without_bwrap(dir.path));
        ASSERT_EQ(picdecode::sandbox_available(), sandbox);
        bool too_large = true;
        auto pic = decode_picture(d + "wide.gif", nullptr, &too_large);
        ASSERT_TRUE(pic);
        EXPECT_FALSE(too_large);
        EXPECT_EQ(pic->img.width, decode_side);
        EXPECT_EQ(pic->own, (std::array<int, 2>{8200, 8200}));
        EXPECT_EQ(pic->img.pixels[0], 255) << "the red image in its corner";
    }
}

}  // namespace decode_bounds_test
