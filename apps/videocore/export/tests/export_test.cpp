/*
 * Checks the export helpers against files in temporary folders, sizes worked out by hand and the
 * output of ffmpeg. The tests do not depend on one another's results, and those that touch files
 * make their own temporary folder. One test changes HOME for the whole process while it runs, and
 * the last needs an ffmpeg that can be started.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/videocore/export/export.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace videocore;
namespace fs = std::filesystem;

TEST(VideoExport, VersionsNewestFirstInTheProjectsOwnFolder) {
    testkit::Temp_Dir d;
    const std::string root = d.path.string();
    const std::string folder = versions_folder(root, "/home/ana/Trip.clips");
    EXPECT_EQ(folder, versions_folder(root, "/home/ana/Trip.clips"));
    EXPECT_NE(folder, versions_folder(root, "/home/ana/Trip 2.clips"));
    // One slash and sixteen hex digits.
    EXPECT_EQ(folder.size(), root.size() + 17);
    // The folder has not been made yet, and one that can't be opened gives an empty list.
    EXPECT_TRUE(versions_of(root, "/home/ana/Trip.clips").empty());
    fs::create_directories(folder);
    // The number may be written in several ways: "0x10" reads as 16 and "1_000" as 1000, and a
    // minus sign is accepted. A doubled or leading underscore, a name without a number and any
    // other ending are passed over.
    for (const char* name : {"3.clips", "12.clips", "notes.txt", "x.clips", ".clips", "0x10.clips", "1_000.clips",
                             "1__0.clips", "-2.clips", "7.clips.bak", "_5.clips"})
        std::ofstream(folder + "/" + name) << "{}";
    const auto v = versions_of(root, "/home/ana/Trip.clips");
    std::vector<std::int64_t> numbers;
    for (const Version& x : v) numbers.push_back(x.number);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1000, 16, 12, 3, -2}));
    // Third, after 1000 and 16.
    EXPECT_EQ(v[2].path, folder + "/12.clips");
}

TEST(VideoExport, PresetSizesAndNames) {
    struct Case {
        Preset p;
        Shape s;
        std::int64_t w, h;
    };
    // The Portrait cases have the width as the shorter side, so 720 and 360 land there. Shorts
    // stays upright for a Wide project, and Sound_Only still reports the project's size.
    for (const Case& c : {Case{Preset::Small, Shape::Portrait, 720, 900}, Case{Preset::GIF, Shape::Portrait, 360, 450},
                          Case{Preset::Shorts, Shape::Wide, 1080, 1920}, Case{Preset::YouTube_4K, Shape::Tall, 2160, 3840},
                          Case{Preset::HD_720, Shape::Wide, 1280, 720}, Case{Preset::Still, Shape::Square, 1080, 1080},
                          Case{Preset::GIF, Shape::Wide, 640, 360}, Case{Preset::Sound_Only, Shape::Tall, 1080, 1920}}) {
        const Export_Size s = export_size(c.p, c.s);
        EXPECT_EQ(s.w, c.w) << int(c.p) << " " << int(c.s);
        EXPECT_EQ(s.h, c.h) << int(c.p) << " " << int(c.s);
    }
    // The text tables are indexed by the enum's value, so their order must follow that of Preset.
    EXPECT_EQ(PRESET_KEYS[std::size_t(Preset::Shorts)], "shorts");
    EXPECT_EQ(PRESET_NAMES[std::size_t(Preset::Still)], "This frame, as a picture");

    testkit::Temp_Dir d;
    const std::string f = d.path.string();
    // With the plain name and "(2)" both in use, the search has to go on to 3.
    std::ofstream(f + "/a-b.mp4") << "x";
    std::ofstream(f + "/a-b (2).mp4") << "x";
    EXPECT_EQ(export_path(f, "a/b", Preset::YouTube_1080), f + "/a-b (3).mp4");
    EXPECT_EQ(export_path(f, "", Preset::HD_720), f + "/Video.mp4");
    // The extension is part of the name looked for, so the .mp4 files do not stand in the way.
    EXPECT_EQ(export_path(f, "a/b", Preset::GIF), f + "/a-b.gif");
    EXPECT_EQ(export_path(f, "x", Preset::Still), f + "/x.png");
    fs::create_directory(f + "/Video.m4a");  // a folder takes the name too
    EXPECT_EQ(export_path(f, "", Preset::Sound_Only), f + "/Video (2).m4a");

    EXPECT_EQ(with_ext("Trip.MOV", ".mp4"), "Trip.mp4");
    EXPECT_EQ(with_ext("Trip", ".mp4"), "Trip.mp4");
    // The last extension is swapped for the same one and the inner one stays.
    EXPECT_EQ(with_ext("Trip.mp4.mp4", ".mp4"), "Trip.mp4.mp4");
    EXPECT_EQ(with_ext("clip.WEBM", ".gif"), "clip.gif");
    // The whole name is an extension, so it is kept and the new one is added.
    EXPECT_EQ(with_ext(".mp4", ".mp4"), ".mp4.mp4");
    EXPECT_EQ(with_ext("a.txt", ".png"), "a.txt.png");
}

TEST(VideoExport, FoldersAndFreeSpace) {
    const char* old = std::getenv("HOME");
    // Copied before setenv, which may make the pointer from getenv invalid.
    const std::string keep = old ? old : "";
    ::setenv("HOME", "/home/ana", 1);
    EXPECT_EQ(videos_folder(), "/home/ana/Videos");
    EXPECT_EQ(pictures_folder(), "/home/ana/Pictures");
    ::unsetenv("HOME");
    EXPECT_EQ(videos_folder(), "/Videos");
    // Put back only if it was set before; otherwise it stays unset, as it was.
    if (old) ::setenv("HOME", keep.c_str(), 1);
    testkit::Temp_Dir d;
    const std::int64_t free = free_space(d.path.string());
    EXPECT_GT(free, 0);
    EXPECT_LT(free, std::numeric_limits<std::int64_t>::max());
    // A failed query gives the largest value, which is why the real folder above must give less.
    EXPECT_EQ(free_space("/no/such/folder"), std::numeric_limits<std::int64_t>::max());
}

TEST(VideoExport, DecodeSizeGivesTheDetailTheFrameShows) {
    const Media uhd{.width = 3840, .height = 2160}, phone{.width = 1080, .height = 1920};
    auto size = [](const Media& m, Look l, std::int64_t ow, std::int64_t oh) {
        const Export_Size s = decode_size(m, l, ow, oh);
        return std::pair{s.w, s.h};
    };
    Look l;
    EXPECT_EQ(size(uhd, l, 1920, 1080), (std::pair<std::int64_t, std::int64_t>{1920, 1080}));
    // Zoom 2 needs 1920 × 2 = 3840, exactly what the source has; zoom 3 would need 5760 and is
    // held at 3840.
    l.scale = 2;
    EXPECT_EQ(size(uhd, l, 1920, 1080), (std::pair<std::int64_t, std::int64_t>{3840, 2160}));
    l.scale = 3;
    EXPECT_EQ(size(uhd, l, 1920, 1080), (std::pair<std::int64_t, std::int64_t>{3840, 2160}));
    l = {};
    // Fitted by height, the width is 1080 × 1080 ÷ 1920 = 607.5, rounded to the even 608.
    EXPECT_EQ(size(phone, l, 1920, 1080), (std::pair<std::int64_t, std::int64_t>{608, 1080}));
    l.fit = Fit_Mode::Fill;
    // Filling would need a width of 1920, but the source has only 1080.
    EXPECT_EQ(size(phone, l, 1920, 1080), (std::pair<std::int64_t, std::int64_t>{1080, 1920}));
    l = {};
    l.crop = {0.25f, 0, 0.25f, 0};  // half the width kept
    EXPECT_EQ(size(uhd, l, 1920, 1080), (std::pair<std::int64_t, std::int64_t>{3840, 2160}));
    l.crop = {0.1f, 0, 0.1f, 0};
    // Four fifths of the width are kept, so 1280 ÷ 0.8 = 1600, and the height follows the source's
    // proportions.
    EXPECT_EQ(size(uhd, l, 1280, 720), (std::pair<std::int64_t, std::int64_t>{1600, 900}));
    l = {};
    l.kb = true;
    l.kb_to.scale = 1.5f;
    // The larger end of the slow zoom decides: 1280 × 1.5 = 1920.
    EXPECT_EQ(size(uhd, l, 1280, 720), (std::pair<std::int64_t, std::int64_t>{1920, 1080}));
    l.kb_to.scale = 0.5f;  // never below the plain size
    EXPECT_EQ(size(uhd, l, 1280, 720), (std::pair<std::int64_t, std::int64_t>{1280, 720}));
    // A media item without a size counts as 2 × 2, and the result is held to that.
    EXPECT_EQ(size(Media{}, Look{}, 1920, 1080), (std::pair<std::int64_t, std::int64_t>{2, 2}));
}

TEST(VideoExport, ColoursAndTheTinyPicture) {
    // Greys have both colour bytes at the middle, 128; white and black give the ends of the
    // limited Y range, 235 and 16.
    EXPECT_EQ(rgb_to_yuv(255, 255, 255), 235u | 128u << 8 | 128u << 16);
    EXPECT_EQ(rgb_to_yuv(0, 0, 0), 16u | 128u << 8 | 128u << 16);
    // Y is 0.2126 × 219 + 16 = 62.6, rounded to 63, and Cr reaches its upper end of 240.
    EXPECT_EQ(rgb_to_yuv(255, 0, 0), 63u | 102u << 8 | 240u << 16);

    // 3 × 3: nine Y bytes and one Cb and one Cr from the top-left 2 × 2.
    std::vector<std::uint8_t> rgba(3 * 3 * 4, 0);
    // In rows of three pixels, 0 and 1 begin the first row and 3 and 4 the second. Alpha stays 0
    // everywhere, which must not matter.
    for (int i : {0, 1, 3, 4}) rgba[std::size_t(4 * i)] = 255;  // the top-left block red
    // The filler value shows afterwards which bytes were written.
    std::vector<std::uint8_t> out(9 + 2, 0xAA);
    rgba_to_i420(rgba, 3, 3, out);
    EXPECT_EQ(out[0], 63);
    // The third column is black and lies outside the only colour block.
    EXPECT_EQ(out[2], 16);
    EXPECT_EQ(out[9], 102);
    EXPECT_EQ(out[10], 240);
    // One byte short of the 11 needed.
    std::vector<std::uint8_t> small(10, 0xAA);
    rgba_to_i420(rgba, 3, 3, small);  // too small: untouched
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](std::uint8_t b) { return b == 0xAA; }));
    // Filled again, as the first conversion wrote over it.
    std::fill(out.begin(), out.end(), 0xAA);
    // One byte short of the 36 that nine pixels take.
    rgba_to_i420(std::span(rgba).first(35), 3, 3, out);  // input too short: untouched
    EXPECT_EQ(out[0], 0xAA);
}

// The conversion beside ffmpeg's own to yuv420p with the BT.709 matrix, on a picture of
// gradients (smooth, so that ffmpeg's chroma filter and a 2 × 2 mean agree).
TEST(VideoExport, I420MatchesFfmpegWithinOneStep) {
    testkit::Temp_Dir d;
    const int w = 64, h = 48;
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[std::size_t(y * w + x) * 4];
            // The steps are chosen so that no channel wraps round: the highest values are 252 and
            // 235, and blue goes no lower than 255 − 126 − 47 = 82. A wrap would make a sharp
            // edge, where the two ways of averaging colour differ.
            p[0] = std::uint8_t(x * 4);
            p[1] = std::uint8_t(y * 5);
            p[2] = std::uint8_t(255 - x * 2 - y);
            p[3] = 255;
        }
    const fs::path in = d.path / "in.rgba";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
    // The filter asks for the BT.709 matrix and limited range, and raw yuv420p comes out in the
    // same plane order as ours: Y, Cb, Cr.
    const auto theirs = fixtures::tool_out(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "64x48", "-i", in.string(),
         "-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int", "-pix_fmt", "yuv420p",
         "-f", "rawvideo", "-"});
    // Stops here if the tool gave nothing, because the result is dereferenced below.
    ASSERT_TRUE(theirs);
    // A full Y plane and two quarter-size colour planes; exact because both sides are even.
    std::vector<std::uint8_t> ours(std::size_t(w) * h * 3 / 2);
    ASSERT_EQ(theirs->size(), ours.size());
    rgba_to_i420(rgba, w, h, ours);
    int worst = 0;
    // Their bytes are cast to unsigned first, so that values above 127 can't turn negative in the
    // difference.
    for (std::size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(int(ours[i]) - int(static_cast<std::uint8_t>((*theirs)[i]))));
    // One step is allowed for differences in rounding.
    EXPECT_LE(worst, 1);
}

}  // namespace
