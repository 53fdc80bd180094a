// The live job on the real ffmpeg and its test source, and the exchange between the job and
// its readers.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "apps/veska_camera/live/exchange.hpp"
#include "testkit/testkit.hpp"

namespace veska_camera {
namespace {

using cameracore::Device;
using cameracore::Mode;

TEST(CameraExchange, NoticesCoalesceUntilTheWindowHasShownTheFrame) {
    auto ex = exchange_make(Mode{cameracore::Format::Other, 2, 1, 30}, {});
    std::vector<std::uint8_t> out(8);
    EXPECT_FALSE(exchange_show(*ex, out, false)) << "nothing before the first frame";
    std::vector<std::uint8_t> a{1, 2, 3, 4, 5, 6, 7, 8}, b{9, 9, 9, 9, 8, 8, 8, 8};
    EXPECT_TRUE(exchange_publish(*ex, a));
    EXPECT_FALSE(exchange_publish(*ex, b)) << "one notice waits already";
    ASSERT_TRUE(exchange_show(*ex, out, false));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 9, 9, 9, 8, 8, 8, 8})) << "the newest frame";
    ASSERT_TRUE(exchange_show(*ex, out, true));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{8, 8, 8, 8, 9, 9, 9, 9})) << "mirrored on screen";
    EXPECT_EQ(exchange_copy(*ex), (std::vector<std::uint8_t>{9, 9, 9, 9, 8, 8, 8, 8})) << "a photo is not";
    std::vector<std::uint8_t> c(8, 1);
    EXPECT_TRUE(exchange_publish(*ex, c)) << "after the window has shown it, the next frame is told again";
    EXPECT_EQ(ex->frames, 3);
}

// The test source through the real ffmpeg: frames arrive, the window is told once per shown
// frame, the picture on screen is the frame flipped left to right, and a stop ends it
// without a message.
TEST(CameraLive, TestSourceArrivesAndStopsQuietly) {
    Device dev{"lavfi:testsrc2=size=1280x720:rate=30", "Test camera", {}};
    Mode mode{cameracore::Format::Other, 128, 72, 30};
    auto ex = exchange_make(mode, {});
    std::atomic<bool> stop{false};
    std::atomic<int> notices{0}, ended{0};
    std::jthread job([&] {
        live_work(dev, mode, *ex, stop, {.frame_new = [&] { ++notices; }, .ended = [&](std::string) { ++ended; }});
    });
    {
        std::unique_lock g(ex->lock);
        ASSERT_TRUE(ex->frame_cond.wait_for(g, std::chrono::seconds(30), [&] { return ex->frames >= 5; }));
    }
    EXPECT_EQ(notices.load(), 1) << "one notice until the window handles it";
    stop = true;
    job.join();
    EXPECT_EQ(ended.load(), 0);
    // With the job ended the last frame stands still: the window's copy is the photo's
    // flipped left to right.
    std::vector<std::uint8_t> shown(128 * 72 * 4);
    ASSERT_TRUE(exchange_show(*ex, shown, true));
    std::vector<std::uint8_t> photo = exchange_copy(*ex);
    ASSERT_NE(photo, std::vector<std::uint8_t>(photo.size(), 0));
    ASSERT_NE(photo, shown) << "testsrc2 is not symmetric";
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 128; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(shown[std::size_t((y * 128 + (127 - x)) * 4 + c)], photo[std::size_t((y * 128 + x) * 4 + c)]);
}

// Frames after `after` of the running job: waits for them, then a copy of the newest.
std::vector<std::uint8_t> frame_after(Exchange& ex, int after) {
    std::unique_lock g(ex.lock);
    if (!ex.frame_cond.wait_for(g, std::chrono::seconds(60), [&] { return ex.frames >= after; })) return {};
    return ex.pixels;
}

long row_energy(const std::vector<std::uint8_t>& f, int w, int h, int x0, int x1) {
    long e = 0;
    for (int y = 0; y < h; ++y)
        for (int x = x0; x + 1 < x1; ++x)
            for (int c = 0; c < 3; ++c)
                e += std::abs(int(f[std::size_t((y * w + x) * 4 + c)]) - int(f[std::size_t((y * w + x + 1) * 4 + c)]));
    return e;
}

// Effects switched on while the picture runs: the person finder (a stand-in answering the
// left half as the person) is started, the left half stays as it was and the right half is
// blurred; a finder whose model is missing is said in words.
TEST(CameraLive, BlurSwitchedOnWhileThePictureRuns) {
    testkit::Temp_Dir dir;
    std::vector<char> mask(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) mask[std::size_t(y * 256 + x)] = x < 128 ? char(255) : 0;
    std::ofstream(dir.path / "mask", std::ios::binary).write(mask.data(), std::streamsize(mask.size()));
    ::setenv("TANVO_CAMSEG", (testkit::source_dir() / "apps/camfx/testing/stub_finder.sh").c_str(), 1);
    ::setenv("CAMSEG_STUB", "ready", 1);
    ::setenv("CAMSEG_STUB_MASK", (dir.path / "mask").c_str(), 1);

    const int w = 320, h = 180;
    Device dev{"lavfi:smptebars=size=320x180:rate=30", "Test camera", {}};
    Mode mode{cameracore::Format::Other, 320, 180, 30};
    auto ex = exchange_make(mode, {});
    std::atomic<bool> stop{false};
    std::mutex why_lock;
    std::vector<std::string> whys;
    std::jthread job([&] {
        live_work(dev, mode, *ex, stop,
                  {.frame_new = [] {}, .ended = [](std::string) {}, .fx_why = [&](std::string t) {
                       std::lock_guard l(why_lock);
                       whys.push_back(t);
                   }});
    });
    auto plain = frame_after(*ex, 3);
    ASSERT_FALSE(plain.empty());
    int seen;
    {
        std::lock_guard g(ex->lock);
        ex->fx.background = Background::Blur;
        ex->fx.blur = 100;
        ++ex->fx_version;
        seen = ex->frames;
    }
    auto blurred = frame_after(*ex, seen + 3);
    ASSERT_FALSE(blurred.empty());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2 - 24; ++x)
            ASSERT_EQ(blurred[std::size_t((y * w + x) * 4)], plain[std::size_t((y * w + x) * 4)]) << x << "," << y;
    long sharp = row_energy(plain, w, h, w / 2 + 24, w), soft = row_energy(blurred, w, h, w / 2 + 24, w);
    EXPECT_LT(soft * 2, sharp) << soft << " of " << sharp;
    {
        std::lock_guard l(why_lock);
        EXPECT_TRUE(whys.empty()) << whys.front();
    }
    stop = true;
    job.join();

    ::setenv("CAMSEG_STUB", "err2", 1);
    auto ex2 = exchange_make(mode, Fx_Settings{.background = Background::Blur});
    stop = false;
    std::jthread job2([&] {
        live_work(dev, mode, *ex2, stop,
                  {.frame_new = [] {}, .ended = [](std::string) {}, .fx_why = [&](std::string t) {
                       std::lock_guard l(why_lock);
                       whys.push_back(t);
                   }});
    });
    EXPECT_TRUE(testkit::wait_for([&] {
        std::lock_guard l(why_lock);
        return !whys.empty();
    }, std::chrono::seconds(60)));
    stop = true;
    job2.join();
    std::lock_guard l(why_lock);
    ASSERT_EQ(whys.size(), 1u);
    EXPECT_EQ(whys[0], "The person finder's model isn't installed.");
}

TEST(CameraLive, ACameraThatFailsToStartIsReportedInWords) {
    std::string old = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    auto ex = exchange_make(Mode{cameracore::Format::YUYV, 4, 4, 30}, {});
    std::atomic<bool> stop{false};
    std::string why;
    live_work(Device{"/dev/video0", "Cam", {}}, Mode{cameracore::Format::YUYV, 4, 4, 30}, *ex, stop,
              {.frame_new = [] {}, .ended = [&](std::string w) { why = w; }});
    ::setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(why, "the camera couldn't be started (is ffmpeg installed?)");
}

}  // namespace
}  // namespace veska_camera
