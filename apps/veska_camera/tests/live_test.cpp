// The live job on the real ffmpeg and its test source, and the exchange between the job and
// its readers.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "apps/veska_camera/live/exchange.hpp"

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
