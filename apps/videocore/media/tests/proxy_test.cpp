// Proxy pieces and stills made by the real ffmpeg, checked with ffprobe.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/videocore/media/cache.hpp"
#include "apps/videocore/media/proxy.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace videocore;
namespace fs = std::filesystem;

// A video of `seconds` at `fps`, 160 × 90, key frames far apart as a camera writes them.
fs::path video(const fs::path& dir, int seconds, int fps) {
    const fs::path out = dir / ("v" + std::to_string(seconds) + ".mp4");
    const std::string src =
        "testsrc2=size=160x90:rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds);
    if (!fixtures::ffmpeg_make({"-f", "lavfi", "-i", src, "-c:v", "libx264", "-g", "300", "-pix_fmt", "yuv420p"}, out))
        return {};
    return out;
}

struct Packet {
    double pts = 0;
    bool key = false;
};
std::vector<Packet> packets(const fs::path& file) {
    std::vector<Packet> out;
    const auto text = fixtures::tool_out({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "packet=pts_time,flags", "-of", "csv=p=0", file.string()});
    if (!text) return out;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        out.push_back({std::stod(line.substr(0, comma)), line.find('K', comma) != std::string::npos});
    }
    return out;
}

std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VideoProxy, PiecesOfTenSecondsEveryFrameAKeyFrame) {
    testkit::Temp_Dir d;
    const fs::path clip = video(d.path, 25, 10);
    ASSERT_FALSE(clip.empty());
    const Media m = fixtures::media_at(clip, Media_Kind::Video, 25'000'000, 160, 90);
    const std::string dir = (d.path / "c").string();
    ASSERT_TRUE(cache_dir_make(dir));
    std::ofstream(dir + "/proxy.part") << "stale";
    Import im;
    ASSERT_TRUE(make_pieces(m, dir, im));
    EXPECT_FALSE(has(dir, "proxy.part"));
    EXPECT_EQ(text_of(dir + "/proxy.done"), "3\n");
    EXPECT_TRUE(proxy_whole(dir));
    EXPECT_EQ(im.step, Import_Step::Proxy);
    const auto done_time = fs::last_write_time(dir + "/proxy.done");
    for (int p = 0; p < 3; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "/proxy-%05d.mp4", p);
        const fs::path piece = dir + name;
        ASSERT_TRUE(fs::exists(piece)) << name;
        EXPECT_LE(fs::last_write_time(piece), done_time);
        const auto pk = packets(piece);
        ASSERT_FALSE(pk.empty()) << name;
        EXPECT_EQ(pk.size(), p == 2 ? 50u : 100u) << name;
        for (const Packet& k : pk) EXPECT_TRUE(k.key) << name << " at " << k.pts;
        double first = pk[0].pts;
        for (const Packet& k : pk) first = std::min(first, k.pts);
        EXPECT_NEAR(first, p * 10.0, 0.01) << name;
        const auto size = fixtures::tool_out({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=width,height,pix_fmt,color_space", "-of", "csv=p=0",
                                              piece.string()});
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, "160,90,yuv420p,bt709\n") << name;
    }
}

TEST(VideoProxy, WantedTimeComesFirstAndTheSearchWraps) {
    testkit::Temp_Dir d;
    const fs::path clip = video(d.path, 50, 2);
    ASSERT_FALSE(clip.empty());
    const Media m = fixtures::media_at(clip, Media_Kind::Video, 50'000'000, 160, 90);
    const std::string dir = (d.path / "c").string();
    ASSERT_TRUE(cache_dir_make(dir));
    std::ofstream(dir + "/proxy-00000.mp4") << "made before";
    std::ofstream(dir + "/proxy-00003.mp4") << "made before";
    struct Seen {
        std::string dir;
        std::vector<std::vector<bool>> present;
        std::vector<int> percents;
    } seen{dir, {}, {}};
    Import im;
    im.from = 35'000'000;
    im.user = &seen;
    im.on_step = [](Import& i) {
        auto& s = *static_cast<Seen*>(i.user);
        std::vector<bool> now;
        for (int p = 0; p < 5; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "proxy-%05d.mp4", p);
            now.push_back(has(s.dir, name));
        }
        s.present.push_back(now);
        s.percents.push_back(i.percent);
    };
    ASSERT_TRUE(make_pieces(m, dir, im));
    EXPECT_EQ(seen.percents, (std::vector<int>{40, 60, 80}));
    ASSERT_EQ(seen.present.size(), 3u);
    std::vector<int> order;
    for (std::size_t i = 1; i <= seen.present.size(); ++i) {
        const std::vector<bool> after = i < seen.present.size() ? seen.present[i] : std::vector<bool>(5, true);
        for (int p = 0; p < 5; ++p)
            if (after[std::size_t(p)] && !seen.present[i - 1][std::size_t(p)]) order.push_back(p);
    }
    EXPECT_EQ(order, (std::vector<int>{4, 1, 2}));
    EXPECT_EQ(text_of(dir + "/proxy.done"), "5\n");
    EXPECT_EQ(text_of(dir + "/proxy-00003.mp4"), "made before");  // kept, not made again
}

TEST(VideoProxy, PieceBeyondTheLastFrameIsAnEmptyFile) {
    testkit::Temp_Dir d;
    const fs::path clip = video(d.path, 12, 5);
    ASSERT_FALSE(clip.empty());
    // The container's duration overstates the video.
    const Media m = fixtures::media_at(clip, Media_Kind::Video, 25'000'000, 160, 90);
    const std::string dir = (d.path / "c").string();
    ASSERT_TRUE(cache_dir_make(dir));
    Import im;
    ASSERT_TRUE(make_pieces(m, dir, im));
    EXPECT_GT(fs::file_size(dir + "/proxy-00001.mp4"), 0u);
    EXPECT_EQ(fs::file_size(dir + "/proxy-00002.mp4"), 0u);
    EXPECT_FALSE(has(dir, "proxy-00002.part"));
    EXPECT_EQ(text_of(dir + "/proxy.done"), "3\n");
}

TEST(VideoProxy, CancelAndFailureLeaveNoFinalNames) {
    testkit::Temp_Dir d;
    const fs::path clip = video(d.path, 25, 2);
    ASSERT_FALSE(clip.empty());
    const Media m = fixtures::media_at(clip, Media_Kind::Video, 25'000'000, 160, 90);
    const std::string dir = (d.path / "c").string();
    ASSERT_TRUE(cache_dir_make(dir));
    Import im;
    im.on_step = [](Import& i) {
        if (i.percent > 0) i.cancel = true;  // after the first piece
    };
    EXPECT_FALSE(make_pieces(m, dir, im));
    EXPECT_TRUE(has(dir, "proxy-00000.mp4"));
    EXPECT_FALSE(has(dir, "proxy-00001.mp4"));
    EXPECT_FALSE(has(dir, "proxy.done"));
    EXPECT_FALSE(proxy_whole(dir));

    // A media file that ffmpeg can't read: the piece fails, and nothing is published.
    std::ofstream(d.path / "junk.mp4") << "not a video";
    const Media junk = fixtures::media_at(d.path / "junk.mp4", Media_Kind::Video, 5'000'000, 160, 90);
    const std::string jdir = (d.path / "j").string();
    ASSERT_TRUE(cache_dir_make(jdir));
    Import ji;
    EXPECT_FALSE(make_pieces(junk, jdir, ji));
    EXPECT_TRUE(fs::is_empty(jdir));
}

TEST(VideoProxy, PieceArithmetic) {
    EXPECT_EQ(piece_count(0), 1);
    EXPECT_EQ(piece_count(20'000'000), 2);
    EXPECT_EQ(piece_count(20'000'001), 3);
    EXPECT_EQ(piece_count(25'000'000), 3);
    EXPECT_EQ(secs(20'000'000), "20.000000");
    EXPECT_EQ(secs(1'234'567), "1.234567");
    const Media m{.duration = 25'000'000, .width = 1920, .height = 1080};
    EXPECT_EQ(piece_filter(m, 2, 3),
              "trim=start=20.000000,scale=1280:720:flags=bicubic:out_color_matrix=bt709:out_range=tv,format=yuv420p");
    Media hd = m;
    hd.hd_709 = true;
    EXPECT_EQ(piece_filter(hd, 0, 3), "trim=start=0.000000:end=10.000000,scale=1280:720:flags=bicubic:in_color_matrix="
                                      "bt709:out_color_matrix=bt709:out_range=tv,format=yuv420p");
    Media hdr = m;
    hdr.hdr = true;
    EXPECT_NE(piece_filter(hdr, 0, 3).find(",zscale=t=linear:npl=100,"), std::string::npos);

    std::vector<bool> present{true, false, false, true, false};
    EXPECT_EQ(next_piece(present, 35'000'000), 4);
    EXPECT_EQ(next_piece(present, 90'000'000), 4);
    EXPECT_EQ(next_piece(present, 0), 1);
    present[4] = true;
    EXPECT_EQ(next_piece(present, 90'000'000), 1);
    EXPECT_EQ(next_piece(std::vector<bool>(3, true), 0), -1);

    struct Fit {
        std::int64_t w, h;
        int pw, ph;
    };
    for (const Fit& f : {Fit{4000, 3000, 2048, 1536}, Fit{5000, 20, 2048, 8}, Fit{100, 80, 100, 80}, Fit{0, 0, 1, 1}}) {
        const Size s = picture_size(Media{.width = f.w, .height = f.h});
        EXPECT_EQ(s.w, f.pw) << f.w;
        EXPECT_EQ(s.h, f.ph) << f.w;
    }
    EXPECT_NEAR(ratio("30000/1001"), 29.97002997, 1e-8);
    EXPECT_EQ(ratio("25/1"), 25);
    EXPECT_EQ(ratio("0/0"), 0);
    EXPECT_EQ(ratio("25"), 25);
    EXPECT_EQ(ratio("x/2"), 0);
    EXPECT_EQ(ratio(""), 0);
}

TEST(VideoStill, PictureFileOfItsSizeWithTheDecodedPixels) {
    testkit::Temp_Dir d;
    const fs::path png = d.path / "still.png";
    ASSERT_TRUE(fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=300x200", "-frames:v", "1"}, png));
    const Media m = fixtures::media_at(png, Media_Kind::Image, 0, 300, 200);
    const std::string dir = (d.path / "c").string();
    ASSERT_TRUE(cache_dir_make(dir));
    ASSERT_TRUE(make_picture(m, dir, nullptr));
    EXPECT_FALSE(has(dir, "picture.raw"));
    const auto bytes = fixtures::file_bytes(dir + "/picture.rgba");
    Picture_File pic;
    ASSERT_TRUE(picture_read(bytes, pic));
    EXPECT_EQ(pic.w, 300);
    EXPECT_EQ(pic.h, 200);
    const auto theirs = fixtures::tool_out(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", png.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    ASSERT_TRUE(theirs);
    ASSERT_EQ(theirs->size(), pic.rgba.size());
    EXPECT_TRUE(std::equal(pic.rgba.begin(), pic.rgba.end(), theirs->begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));

    // Large pictures are fitted within 2048 × 2048.
    const fs::path big = d.path / "big.png";
    ASSERT_TRUE(fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=4000x3000", "-frames:v", "1"}, big));
    const std::string bdir = (d.path / "b").string();
    ASSERT_TRUE(cache_dir_make(bdir));
    ASSERT_TRUE(make_picture(fixtures::media_at(big, Media_Kind::Image, 0, 4000, 3000), bdir, nullptr));
    EXPECT_EQ(fs::file_size(bdir + "/picture.rgba"), 2048u * 1536 * 4 + 8);

    // A still that ffmpeg can't read publishes nothing.
    const std::string wdir = (d.path / "w").string();
    ASSERT_TRUE(cache_dir_make(wdir));
    Media wrong = m;
    wrong.path = (d.path / "missing.png").string();
    EXPECT_FALSE(make_picture(wrong, wdir, nullptr));
    EXPECT_FALSE(has(wdir, "picture.rgba"));
}

}  // namespace
