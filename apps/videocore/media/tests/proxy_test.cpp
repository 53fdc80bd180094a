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
    // A failure gives an empty path, which `made` passes on to the test as an empty folder name.
    if (!fixtures::ffmpeg_make({"-f", "lavfi", "-i", src, "-c:v", "libx264", "-g", "300", "-pix_fmt", "yuv420p"}, out))
        return {};
    return out;
}

struct Packet {
    double pts = 0;
    bool key = false;
};
// Reads lines such as "0.100000,K__": the time stands before the comma, and a K after it marks a
// key frame. Packets come in the order they are stored, and a failed ffprobe gives an empty list.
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

// A video made for a test, its media record (with the duration the container claims) and
// its cache folder.
struct Made {
    // Owns the files on disk; the paths below lead into it, so they are good only while this
    // record lives.
    testkit::Temp_Dir d;
    fs::path clip;
    Media m;
    std::string dir;
};
Made made(int seconds, int fps, Time claimed) {
    Made out;
    out.clip = video(out.d.path, seconds, fps);
    // The claimed duration goes into the record independently of the clip's real length, which
    // lets a test overstate it.
    out.m = fixtures::media_at(out.clip, Media_Kind::Video, claimed, 160, 90);
    out.dir = (out.d.path / "c").string();
    // An empty `dir` is the one sign of failure, so each test asserts on it before going on.
    if (out.clip.empty() || !cache_dir_make(out.dir)) out.dir.clear();
    return out;
}

std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VideoProxy, PiecesOfTenSecondsEveryFrameAKeyFrame) {
    Made v = made(25, 10, 25'000'000);
    ASSERT_FALSE(v.dir.empty());
    const Media& m = v.m;
    const std::string& dir = v.dir;
    // Left over as if from an interrupted run; it must neither stop the work nor survive it.
    std::ofstream(dir + "/proxy.part") << "stale";
    Import im;
    ASSERT_TRUE(make_pieces(m, dir, im));
    EXPECT_FALSE(has(dir, "proxy.part"));
    // The marker holds the number of pieces and a line break.
    EXPECT_EQ(text_of(dir + "/proxy.done"), "3\n");
    EXPECT_TRUE(proxy_whole(dir));
    EXPECT_EQ(im.step, Import_Step::Proxy);
    const auto done_time = fs::last_write_time(dir + "/proxy.done");
    for (int p = 0; p < 3; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "/proxy-%05d.mp4", p);
        const fs::path piece = dir + name;
        ASSERT_TRUE(fs::exists(piece)) << name;
        // No piece may be newer than the marker: it is written last, so its presence tells that
        // the pieces are all in place.
        EXPECT_LE(fs::last_write_time(piece), done_time);
        const auto pk = packets(piece);
        ASSERT_FALSE(pk.empty()) << name;
        // At 10 frames a second a full piece has 100 frames, and the last one, 20 to 25 s, has 50.
        EXPECT_EQ(pk.size(), p == 2 ? 50u : 100u) << name;
        // With key frames only, any frame can be decoded without the ones before it.
        for (const Packet& k : pk) EXPECT_TRUE(k.key) << name << " at " << k.pts;
        double first = pk[0].pts;
        for (const Packet& k : pk) first = std::min(first, k.pts);
        // Pieces keep the times of the source: piece 2 starts near 20 s and not at 0.
        EXPECT_NEAR(first, p * 10.0, 0.01) << name;
        const auto size = fixtures::tool_out({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=width,height,pix_fmt,color_space", "-of", "csv=p=0",
                                              piece.string()});
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, "160,90,yuv420p,bt709\n") << name;
    }
}

TEST(VideoProxy, WantedTimeComesFirstAndTheSearchWraps) {
    Made v = made(50, 2, 50'000'000);
    ASSERT_FALSE(v.dir.empty());
    const Media& m = v.m;
    const std::string& dir = v.dir;
    // Plain text will do for pieces that are already there, since they must be kept and not made
    // again.
    std::ofstream(dir + "/proxy-00000.mp4") << "made before";
    std::ofstream(dir + "/proxy-00003.mp4") << "made before";
    struct Seen {
        std::string dir;
        std::vector<std::vector<bool>> present;
        std::vector<int> percents;
    } seen{dir, {}, {}};
    Import im;
    // 35 s lies in piece 3, which exists, so 4 is made first; the search then wraps past 0 to 1
    // and 2.
    im.from = 35'000'000;
    im.user = &seen;
    // Notes which pieces exist at each report. The lambda captures nothing and reaches its state
    // through `user`.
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
    // A report comes before each missing piece is made and counts those already there: 2, 3 and 4
    // of 5. None follows the last piece.
    EXPECT_EQ(seen.percents, (std::vector<int>{40, 60, 80}));
    ASSERT_EQ(seen.present.size(), 3u);
    std::vector<int> order;
    // What was made shows as the difference between one snapshot and the next. As no report
    // follows the last piece, all five are taken as present after the final snapshot.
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
    // The container's duration overstates the video.
    Made v = made(12, 5, 25'000'000);
    ASSERT_FALSE(v.dir.empty());
    const Media& m = v.m;
    const std::string& dir = v.dir;
    Import im;
    ASSERT_TRUE(make_pieces(m, dir, im));
    // The clip ends at 12 s, so piece 1 holds only its last two seconds, while piece 2 would start
    // at 20 s, where there are no frames.
    EXPECT_GT(fs::file_size(dir + "/proxy-00001.mp4"), 0u);
    EXPECT_EQ(fs::file_size(dir + "/proxy-00002.mp4"), 0u);
    EXPECT_FALSE(has(dir, "proxy-00002.part"));
    // The empty piece counts as made: the marker says 3, and the proxy is complete instead of
    // waiting for frames that don't exist.
    EXPECT_EQ(text_of(dir + "/proxy.done"), "3\n");
}

TEST(VideoProxy, CancelAndFailureLeaveNoFinalNames) {
    Made v = made(25, 2, 25'000'000);
    ASSERT_FALSE(v.dir.empty());
    const Media& m = v.m;
    const std::string& dir = v.dir;
    Import im;
    im.on_step = [](Import& i) {
        // The first report has 0 percent because nothing is made yet; the next one comes when
        // piece 0 is in place, so the cancel falls between two pieces.
        if (i.percent > 0) i.cancel = true;  // after the first piece
    };
    EXPECT_FALSE(make_pieces(m, dir, im));
    // A finished piece outlives the cancel, and a later run can go on from it, but without the
    // marker the proxy isn't whole.
    EXPECT_TRUE(has(dir, "proxy-00000.mp4"));
    EXPECT_FALSE(has(dir, "proxy-00001.mp4"));
    EXPECT_FALSE(has(dir, "proxy.done"));
    EXPECT_FALSE(proxy_whole(dir));

    // A media file that ffmpeg can't read: the piece fails, and nothing is published.
    std::ofstream(v.d.path / "junk.mp4") << "not a video";
    const Media junk = fixtures::media_at(v.d.path / "junk.mp4", Media_Kind::Video, 5'000'000, 160, 90);
    const std::string jdir = (v.d.path / "j").string();
    ASSERT_TRUE(cache_dir_make(jdir));
    Import ji;
    EXPECT_FALSE(make_pieces(junk, jdir, ji));
    // Empty means that no part file is left behind either, not just no final name.
    EXPECT_TRUE(fs::is_empty(jdir));
}

}  // namespace
