// The proxy decoder on proxies made by the import's own piece maker from an ffmpeg test
// video: pieces missing and empty, the size checked, the pictures' times against ffprobe's,
// forward decoding reused and backward jumps sought, a whole proxy taken first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/veska_clips/video/decode.hpp"
#include "apps/videocore/media/cache.hpp"
#include "apps/videocore/media/proxy.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace veska_clips::decode_test {
namespace {

namespace fs = std::filesystem;
using videocore::PIECE;

// Proxies are made from a 10 fps test pattern, so a picture starts at each 100'000 µs and the
// expected times can be written as literals. Proxy builds the media and its pieces in a temporary
// folder, tq_dec_open opens a decoder on that folder, and at() asks it for one time and gathers
// the answer in a Pic. The decoder keeps its position between calls, so the order of the at()
// calls within a test is part of what is tested. A Proxy whose dir is empty failed to build, which
// is why the tests assert on it first.
constexpr int W = 160, H = 90;

// A 60 s video at 10 fps and its proxy folder with the pieces asked for (six in all).
struct Proxy {
    testkit::Temp_Dir d;
    std::string dir;
    videocore::Media m;
    // Each early return leaves dir empty. With `-g 300` the source's key pictures may lie 30 s
    // apart, further than one 10 s piece, so a piece need not begin at one.
    explicit Proxy(std::initializer_list<int> made) {
        const fs::path clip = d.path / "v.mp4";
        if (!videocore::fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=60",
                                               "-c:v", "libx264", "-g", "300", "-pix_fmt", "yuv420p"},
                                              clip))
            return;
        m = videocore::fixtures::media_at(clip, videocore::Media_Kind::Video, 60'000'000, W, H);
        const std::string folder = (d.path / "c").string();
        if (!videocore::cache_dir_make(folder)) return;
        for (int p : made)
            if (!videocore::make_piece(m, folder, p, 6, nullptr)) return;
        // Set last, so a non-empty dir means that all the pieces asked for were made.
        dir = folder;
    }
    // The name has to match the one make_piece writes: piece 3 is "/proxy-00003.mp4".
    std::string piece(int p) const {
        char name[32];
        std::snprintf(name, sizeof name, "/proxy-%05d.mp4", p);
        return dir + name;
    }
};

// The buffer holds one I420 picture: 14'400 luma bytes and two quarter-size chroma planes of
// 3'600, 21'600 in all. r starts at -1, so an unfilled Pic can't pass for a picture.
struct Pic {
    int r = -1;
    std::int64_t pts = 0, until = 0;
    Yuv_Kind kind{};
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(W * H * 3 / 2);
};
Pic at(Tq_Dec* d, std::int64_t t) {
    Pic p;
    p.r = tq_dec_frame(d, t, p.bytes, &p.kind, &p.pts, &p.until);
    return p;
}

// ffprobe's frame times of a file in µs.
std::vector<std::int64_t> probe_pts(const std::string& file) {
    std::vector<std::int64_t> out;
    const auto text = videocore::fixtures::tool_out({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                     "-show_entries", "frame=best_effort_timestamp_time", "-of",
                                                     "csv=p=0", file});
    if (!text) return out;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(std::llround(std::stod(line) * 1e6));
    return out;
}

TEST(Clips_Decode, AMissingPieceEndsWhatTheProxyCanServe) {
    Proxy px({0, 1, 2, 3, 5});
    ASSERT_FALSE(px.dir.empty());
    Tq_Dec* d = tq_dec_open(px.dir.c_str(), W, H, PIECE, 6);
    ASSERT_NE(d, nullptr);
    // 45 s falls in piece 4 (40 to 50 s). The 2 says the proxy can't serve this time, and the
    // decoder stays usable for the next call.
    EXPECT_EQ(at(d, 45'000'000).r, 2) << "piece 4 is missing";
    EXPECT_EQ(at(d, 55'000'000).r, 1) << "piece 5 is there";
    const Pic last = at(d, 39'950'000);
    ASSERT_EQ(last.r, 1);
    EXPECT_EQ(last.pts, 39'900'000);
    EXPECT_EQ(last.until, 40'000'000) << "the start of the missing piece";
    EXPECT_EQ(at(d, 40'000'000).r, 2);
    tq_dec_close(d);
}

TEST(Clips_Decode, ThePicturesAndTheirTimesAreFFprobes) {
    Proxy px({0, 1});
    ASSERT_FALSE(px.dir.empty());
    std::vector<std::int64_t> want = probe_pts(px.piece(0));
    const auto second = probe_pts(px.piece(1));
    // Piece 1's times are appended without an offset: the pieces carry times on the media's own
    // timeline.
    want.insert(want.end(), second.begin(), second.end());
    ASSERT_EQ(want.size(), 200u);
    std::sort(want.begin(), want.end());
    Tq_Dec* d = tq_dec_open(px.dir.c_str(), W, H, PIECE, 2);
    ASSERT_NE(d, nullptr);
    std::vector<std::int64_t> got;
    std::int64_t t = 0;
    // Each picture's until is the next time asked for, so a skipped or repeated picture would show
    // up in `got`. An until of -1 ends the walk; the two asserts keep it from running for ever.
    for (;;) {
        const Pic p = at(d, t);
        ASSERT_EQ(p.r, 1) << "at " << t;
        got.push_back(p.pts);
        EXPECT_EQ(p.kind, Yuv_Kind::BT709);
        if (p.until < 0) break;
        ASSERT_GT(p.until, p.pts);
        t = p.until;
        ASSERT_LT(got.size(), 1000u);
    }
    EXPECT_EQ(got, want);
    // The picture is the video's, not a blank.
    const Pic p = at(d, 5'000'000);
    // The first W * H bytes are the luma plane.
    const auto [lo, hi] = std::minmax_element(p.bytes.begin(), p.bytes.begin() + W * H);
    EXPECT_GT(*hi - *lo, 100);
    tq_dec_close(d);
}

TEST(Clips_Decode, TheSameTimesComeAgainAndABackwardJumpSeeks) {
    Proxy px({0});
    ASSERT_FALSE(px.dir.empty());
    Tq_Dec* d = tq_dec_open(px.dir.c_str(), W, H, PIECE, 1);
    ASSERT_NE(d, nullptr);
    const Pic a = at(d, 5'050'000);
    ASSERT_EQ(a.r, 1);
    EXPECT_EQ(a.pts, 5'000'000);
    EXPECT_EQ(a.until, 5'100'000);
    // A picture covers its start up to, but not including, its until: 5'099'999 is the last
    // microsecond of this one.
    const Pic again = at(d, 5'099'999);
    EXPECT_EQ(again.pts, 5'000'000);
    EXPECT_EQ(again.bytes, a.bytes);
    EXPECT_EQ(at(d, 5'100'000).pts, 5'100'000) << "exactly the next picture's time advances";
    const Pic back = at(d, 4'900'000);
    ASSERT_EQ(back.r, 1);
    EXPECT_EQ(back.pts, 4'900'000) << "200 ms back is sought";
    EXPECT_EQ(at(d, 5'000'000).bytes, a.bytes);
    // Opened with one piece, the proxy is 10 s long, so its last picture starts at 9.9 s.
    const Pic end = at(d, 30'000'000);
    EXPECT_EQ(end.r, 1) << "beyond the length: the last picture";
    EXPECT_EQ(end.pts, 9'900'000);
    EXPECT_EQ(end.until, -1);
    tq_dec_close(d);
}

TEST(Clips_Decode, AnEmptyPieceIsPassedOver) {
    Proxy px({0, 2});
    ASSERT_FALSE(px.dir.empty());
    // Creates a file of no bytes. Unlike a missing piece, which gives 2, it is skipped, and piece
    // 0's last picture is held until piece 2 begins.
    std::ofstream(px.piece(1)).close();
    Tq_Dec* d = tq_dec_open(px.dir.c_str(), W, H, PIECE, 3);
    ASSERT_NE(d, nullptr);
    const Pic p = at(d, 15'000'000);
    ASSERT_EQ(p.r, 1);
    EXPECT_EQ(p.pts, 9'900'000);
    EXPECT_EQ(p.until, 20'000'000) << "the next picture is piece 2's first";
    EXPECT_EQ(at(d, 20'000'000).pts, 20'000'000);
    tq_dec_close(d);
}

TEST(Clips_Decode, AProxyOfAnotherSizeIsRefusedAndAWholeOneIsTakenFirst) {
    Proxy px({0});
    ASSERT_FALSE(px.dir.empty());
    Tq_Dec* wrong = tq_dec_open(px.dir.c_str(), 2 * W, 2 * H, PIECE, 1);
    ASSERT_NE(wrong, nullptr) << "pieces open on demand";
    // Sized for the doubled width and height that this decoder was opened with.
    std::vector<std::uint8_t> big(4 * W * H * 3 / 2);
    Yuv_Kind k{};
    std::int64_t pts = 0, until = 0;
    EXPECT_EQ(tq_dec_frame(wrong, 1'000'000, big, &k, &pts, &until), 2);
    tq_dec_close(wrong);

    // Piece 0 becomes the whole proxy, so no numbered piece is left to answer the calls below. A
    // whole proxy has its size checked when it is opened, not at the first picture.
    fs::rename(px.piece(0), px.dir + "/proxy.mp4");
    EXPECT_EQ(tq_dec_open(px.dir.c_str(), 2 * W, 2 * H, PIECE, 1), nullptr) << "a whole proxy of another size";
    Tq_Dec* d = tq_dec_open(px.dir.c_str(), W, H, PIECE, 1);
    ASSERT_NE(d, nullptr);
    const Pic p = at(d, 3'000'000);
    EXPECT_EQ(p.r, 1) << "no pieces, but the whole proxy";
    EXPECT_EQ(p.pts, 3'000'000);
    tq_dec_close(d);
    EXPECT_EQ(tq_dec_open((px.d.path / "none").c_str(), W, H, 0, 0), nullptr);
}

}  // namespace
}  // namespace veska_clips
