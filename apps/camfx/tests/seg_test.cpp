/*
 * Drives the segmentation client, first alone through seg_ready, seg_mask and seg_end and then
 * inside the effects engine, against a shell script that stands in for the finder. The environment
 * tells the script everything: how to behave, which mask to answer with and where to log its
 * starts. A Stub sets these variables and must therefore exist before the client first looks for
 * its program; they stay set after it is gone. The ten-second pause between tries is passed by
 * moving last_try back, so only the start, answer and end limits cost real time.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "apps/camfx/engine/fx.hpp"
#include "apps/camfx/seg/seg.hpp"
#include "testkit/testkit.hpp"

namespace camfx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The stand-in finder in one of its ways, its starts counted in a log.
struct Stub {
    testkit::Temp_Dir dir;
    std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(grid_cells);
    explicit Stub(const char* mode) {
        // Left half 255, right half 0, row by row: a mask that comes back mirrored or transposed
        // no longer equals this one.
        for (int y = 0; y < grid_side; ++y)
            for (int x = 0; x < grid_side; ++x) mask[y * grid_side + x] = x < grid_side / 2 ? 255 : 0;
        // The stream is a temporary, closed at the end of this statement, so the whole mask is on
        // disk before a finder can be started.
        std::ofstream(dir.path / "mask", std::ios::binary).write(reinterpret_cast<const char*>(mask.data()), grid_cells);
        ::setenv("TANVO_CAMSEG", (testkit::source_dir() / "apps/camfx/testing/stub_finder.sh").c_str(), 1);
        ::setenv("CAMSEG_STUB", mode, 1);
        ::setenv("CAMSEG_STUB_MASK", (dir.path / "mask").c_str(), 1);
        ::setenv("CAMSEG_STUB_LOG", (dir.path / "log").c_str(), 1);
    }
    // Counts log lines, one for each start. A log that was never written can't be opened and gives
    // 0.
    int starts() const {
        std::ifstream in(dir.path / "log");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
};

// Signal 0 delivers nothing and only asks whether the pid exists. A child that has exited but was
// not waited for still exists, so true also means that the client reaped it.
bool ended(pid_t pid) { return ::kill(pid, 0) != 0; }

const std::vector<std::uint8_t> picture(small_bytes, 90);

TEST(CamfxSeg, FinderLookup) {
    EXPECT_FALSE(seg_find("none", nullptr, ""));
    // A named program is taken as given; one that can't be run shows only later, in seg_ready.
    auto named = seg_find("/opt/x/finder", "/opt/models", "");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->program, "/opt/x/finder");
    EXPECT_EQ(named->models, "/opt/models");
    EXPECT_EQ(seg_find("/opt/x/finder", "", "")->models, "");
    // An empty TANVO_CAMSEG is as good as unset: the program beside the camera.
    testkit::Temp_Dir bin;
    // An empty file without execute permission is enough for the lookup, so finding a program
    // doesn't tell whether it will start.
    std::ofstream(bin.path / "tanvo-camseg") << "";
    auto beside = seg_find("", nullptr, bin.path.string());
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->program, (bin.path / "tanvo-camseg").string());
}

TEST(CamfxSeg, NoneNeverStartsAProcessAndSaysSo) {
    // The Stub comes first because its constructor sets TANVO_CAMSEG, which the next line
    // replaces; its log then shows that nothing ran.
    Stub stub("ready");
    ::setenv("TANVO_CAMSEG", "none", 1);
    Seg s;
    EXPECT_FALSE(seg_ready(s));
    EXPECT_EQ(s.why, seg_said::not_installed);
    EXPECT_FALSE(s.running);
    // Ten seconds on it looks again and finds the same.
    s.last_try -= 11'000'000'000;
    // last_try counts nanoseconds and now lies 11 s further back, past the ten-second pause, so
    // this call looks again instead of repeating the earlier answer.
    EXPECT_FALSE(seg_ready(s));
    EXPECT_EQ(s.why, seg_said::not_installed);
    EXPECT_EQ(stub.starts(), 0);
}

TEST(CamfxSeg, ReadyFinderAnswersEachPictureWithItsMask) {
    Stub stub("ready");
    Seg s;
    ASSERT_TRUE(seg_ready(s)) << s.why;
    EXPECT_TRUE(s.why.empty());
    std::vector<std::uint8_t> got(grid_cells);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(seg_mask(s, picture.data(), got.data())) << s.why;
        EXPECT_EQ(got, stub.mask);
    }
    // Copied before seg_end, after which the child's record need not name the process any more.
    pid_t pid = s.child.pid;
    seg_end(s, {});
    EXPECT_FALSE(s.running);
    EXPECT_TRUE(s.why.empty());
    EXPECT_TRUE(ended(pid));
    EXPECT_EQ(stub.starts(), 1);
}

TEST(CamfxSeg, StartFailuresInWords) {
    struct Case {
        const char* mode;
        std::string_view why;
    } cases[] = {
        {"err2", seg_said::model_missing}, {"err3", seg_said::no_runtime}, {"other", seg_said::not_started},
        {"long", seg_said::not_started},   {"silent", seg_said::not_started},
    };
    for (auto& c : cases) {
        Stub stub(c.mode);
        Seg s;
        // Cut from 15 s so that the silent case takes about one second: 700 ms waiting for the
        // start and 300 ms for the end.
        s.limits.start = 700ms;
        auto t0 = Clock::now();
        EXPECT_FALSE(seg_ready(s)) << c.mode;
        EXPECT_EQ(s.why, c.why) << c.mode;
        EXPECT_FALSE(s.running);
        if (std::string_view(c.mode) == "silent") {
            // Given up at the start's limit, then killed once its 300 ms to end have passed.
            EXPECT_GE(Clock::now() - t0, 700ms + 300ms);
        }
    }
    ::setenv("TANVO_CAMSEG", "/nonexistent/tanvo-camseg", 1);
    Seg s;
    EXPECT_FALSE(seg_ready(s));
    EXPECT_EQ(s.why, seg_said::not_started);
    EXPECT_EQ(Seg_Limits{}.start, 15000ms);
    EXPECT_EQ(Seg_Limits{}.end_wait, 300ms);
}

TEST(CamfxSeg, KilledFinderIsSaidAndStartedAgainTenSecondsLater) {
    Stub stub("ready");
    Seg s;
    ASSERT_TRUE(seg_ready(s));
    std::vector<std::uint8_t> got(grid_cells);
    ASSERT_TRUE(seg_mask(s, picture.data(), got.data()));
    ::kill(s.child.pid, SIGKILL);
    // Whether the death is noticed while sending or while waiting for the answer, the reason must
    // be the same.
    EXPECT_FALSE(seg_mask(s, picture.data(), got.data()));
    EXPECT_EQ(s.why, seg_said::stopped);
    EXPECT_FALSE(s.running);
    // Not again at once...
    EXPECT_FALSE(seg_ready(s));
    EXPECT_EQ(stub.starts(), 1);
    // ...but once ten seconds have passed since the failure.
    s.last_try -= 10'000'000'000;
    ASSERT_TRUE(seg_ready(s)) << s.why;
    EXPECT_TRUE(s.why.empty());
    EXPECT_TRUE(seg_mask(s, picture.data(), got.data()));
    EXPECT_EQ(stub.starts(), 2);
    seg_end(s, {});
}

TEST(CamfxSeg, FinderThatStopsReadingOrAnsweringIsGivenUpWithinItsLimit) {
    // Both modes start properly and fail only at the first picture, so the limit tested here is
    // the one on answers.
    for (const char* mode : {"deaf", "mute"}) {
        Stub stub(mode);
        Seg s;
        ASSERT_TRUE(seg_ready(s)) << mode;
        pid_t pid = s.child.pid;
        std::vector<std::uint8_t> got(grid_cells);
        auto t0 = Clock::now();
        EXPECT_FALSE(seg_mask(s, picture.data(), got.data())) << mode;
        auto took = Clock::now() - t0;
        EXPECT_EQ(s.why, seg_said::not_answering) << mode;
        // The lower bound shows that the finder was given its full time, the upper one that the
        // client didn't hang.
        EXPECT_GE(took, 1000ms) << mode;
        EXPECT_LT(took, 6000ms) << mode;  // about a second and the 300 ms to end, on a loaded machine
        EXPECT_FALSE(s.running);
        EXPECT_TRUE(ended(pid)) << mode;
    }
}

TEST(CamfxSeg, EffectsUseTheFinderAndSwitchingThemOffEndsItSilently) {
    Stub stub("ready");
    Fx_Settings blur;
    blur.background = Background::Blur;
    blur.blur = 100;
    auto fx = fx_make(256, 144, blur, 1);
    std::vector<std::uint8_t> frame(256 * 144 * 4);
    // A one-pixel checkerboard with opaque alpha, which a blur visibly changes. A row is 1024
    // bytes, so i / 4 is the pixel and i / 1024 the row: byte 4 is pixel 1 in row 0, an odd sum,
    // so 220; byte 0 gives 30.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = (i % 4 == 3) ? 255 : ((i / 4 + i / 1024) % 2 ? 220 : 30);
    auto before = frame;
    fx_apply(*fx, frame);
    EXPECT_TRUE(fx->mask_valid);
    EXPECT_TRUE(fx->seg.running);
    EXPECT_EQ(fx_status(*fx), "");
    // The finder's half is the person: left sharp, right changed.
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 64 * 4, before.begin()));
    // The last 64 pixels are columns 192 to 255 of the bottom row, well inside the mask's
    // background half.
    EXPECT_FALSE(std::equal(frame.end() - 64 * 4, frame.end(), before.end() - 64 * 4));

    pid_t pid = fx->seg.child.pid;
    fx_settings_change(*fx, Fx_Settings{});
    EXPECT_FALSE(fx->seg.running);
    EXPECT_TRUE(fx->seg.why.empty());
    EXPECT_TRUE(ended(pid));
    // Light alone still needs the finder running: it stays.
    fx_settings_change(*fx, blur);
    fx_apply(*fx, frame);
    ASSERT_TRUE(fx->seg.running);
    Fx_Settings light;
    light.light = true;
    fx_settings_change(*fx, light);
    EXPECT_TRUE(fx->seg.running);
    // One start for the first blur and one after the switch-off; going from blur to light kept the
    // second process.
    EXPECT_EQ(stub.starts(), 2);
    pid = fx->seg.child.pid;
    fx.reset();
    EXPECT_TRUE(ended(pid));
}

TEST(CamfxSeg, StatusTellsWhyTheEffectsAreMissing) {
    Stub stub("err2");
    Fx_Settings blur;
    blur.background = Background::Blur;
    auto fx = fx_make(64, 64, blur, 1);
    std::vector<std::uint8_t> frame(64 * 64 * 4, 128), before = frame;
    fx_apply(*fx, frame);
    EXPECT_FALSE(fx->mask_valid);
    EXPECT_EQ(frame, before);
    EXPECT_EQ(fx_status(*fx), seg_said::model_missing);
    fx_settings_change(*fx, Fx_Settings{});
    // The reason for a failure is told only while an effect is wanted.
    EXPECT_EQ(fx_status(*fx), "");
}

}  // namespace
}  // namespace camfx
