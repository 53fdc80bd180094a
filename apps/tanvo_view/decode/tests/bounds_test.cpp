// The decode job's bounds on what it hands to outside converters: a file made to take the
// machine's memory is refused as too large to show, the whole tree of processes staying under
// a quarter of a gigabyte, sandboxed and not; the converters run with the limit and the
// variables that keep it for memory they use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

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

// Under a kilobyte of SVG whose filter keeps two dozen copies of a page drawn at 2048², one
// blurred and the rest shifted from it: 460 MiB for rsvg-convert unbounded. Copies that cost
// little to make, so that it reaches its bound long before its deadline on a machine under
// heavy load (two dozen blurs took a second and a half alone, over 20 s beside other work).
std::string blur_svg() {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='4096' height='4096'><filter id='f'>"
                    "<feGaussianBlur stdDeviation='9' result='a'/>";
    for (char r = 'b'; r < 'a' + 24; ++r) s += "<feOffset dx='1' result='" + std::string(1, r) + "'/>";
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
        const testkit::Tree_Peak peak =
            testkit::tree_resident_peak([&] { pic = decode_picture(d + r.name, nullptr, &too_large); });
        EXPECT_FALSE(pic);
        EXPECT_TRUE(too_large);
        EXPECT_LE(peak.total(), tree_max)
            << peak.own / (1 << 20) << " MiB in this process, " << peak.below / (1 << 20) << " MiB below it";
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
    EXPECT_EQ(converter_memory({"ffmpeg"}), std::uint64_t{768} << 20);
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
    // A photo's size in smooth colour: what ffmpeg holds is that of any photo of its size, and
    // the picture it writes is small, so that it and the decoder are quick under load.
    ASSERT_EQ(tool({"magick", "-size", "3000x2000", "gradient:orange-navy", d + "photo.tif"}), "");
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

// ffmpeg behind a shim that writes a line to `log` as each run starts and another as it ends.
fs::path logged_ffmpeg(const fs::path& dir, const fs::path& log) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho start >> '" << log.string()
                                  << "'\n/usr/bin/ffmpeg \"$@\"\nstatus=$?\necho end >> '" << log.string()
                                  << "'\nexit $status\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    return bin;
}

// A PNG of side² whose first rows alone hold data (8-bit RGBA): a few kilobytes.
void png_of_side(const std::string& path, int side) {
    ASSERT_EQ(tool({"python3", "-c",
                    "import struct,sys,zlib\n"
                    "def chunk(t,b): return struct.pack('>I',len(b))+t+b+struct.pack('>I',zlib.crc32(t+b))\n"
                    "w=h=int(sys.argv[2])\n"
                    "z=zlib.compressobj(9); data=z.compress(b'\\0'*(1+4*w)*64)+z.flush()\n"
                    "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,"
                    "8,6,0,0,0))+chunk(b'IDAT',data)+chunk(b'IEND',b''))\n",
                    path, std::to_string(side)}),
              "");
}

// A picture the decoder measures past what the converter could hold within its limit (the
// picture whole beside the one it scales it to) is too large to show without the converter
// being run; one just past the decoder's limit is still handed to it.
TEST(DecodeBounds, APictureMeasuredPastTheConvertersLimitIsRefusedUnconverted) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    struct Case {
        int side;
        bool converted;
    };
    for (const Case c : {Case{11585, false}, Case{8400, true}}) {
        SCOPED_TRACE(c.side);
        const std::string png = d + std::to_string(c.side) + ".png";
        png_of_side(png, c.side);
        EXPECT_EQ(converter_could({"ffmpeg"}, std::int64_t{c.side} * c.side), c.converted);
        const fs::path log = dir.path / (std::to_string(c.side) + ".log");
        testkit::Env_Guard path(
            "PATH", logged_ffmpeg(dir.path, log).string() + ":" + picdecode::testing::path_without_bwrap(dir.path));
        bool too_large = false;
        auto pic = decode_picture(png, nullptr, &too_large);
        EXPECT_EQ(fs::exists(log), c.converted);
        if (!c.converted) {
            EXPECT_FALSE(pic);
            EXPECT_TRUE(too_large);
        }
    }
}

// The decodes of a folder (three at once) run their converters one after another: their
// limits summed would pass the budget the converters share.
TEST(DecodeBounds, ConvertersOfAFolderRunInTurn) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    ASSERT_GT(2 * converter_memory({"ffmpeg"}), picdecode::outside_memory_most);
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(tool({"magick", "-size", "300x200", "gradient:orange-navy", d + std::to_string(k) + ".tif"}), "");
    const fs::path log = dir.path / "runs.log";
    testkit::Env_Guard path(
        "PATH", logged_ffmpeg(dir.path, log).string() + ":" + picdecode::testing::path_without_bwrap(dir.path));
    std::shared_ptr<Pic> pics[3];
    {
        std::vector<std::jthread> decodes;
        for (int k = 0; k < 3; ++k)
            decodes.emplace_back([&, k] { pics[k] = decode_picture(d + std::to_string(k) + ".tif", nullptr); });
    }
    for (const auto& pic : pics) {
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->img.width, 300);
    }
    EXPECT_EQ(text_of(log), "start\nend\nstart\nend\nstart\nend\n");
}

}  // namespace decode_bounds_test
