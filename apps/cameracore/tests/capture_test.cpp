// The live picture's ffmpeg child: its argument list, the real ffmpeg on a test source, and
// stand-in ffmpeg scripts for the failures a camera gives.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "apps/cameracore/capture/capture.hpp"

namespace cameracore {
namespace {

namespace fs = std::filesystem;

// Whole lists are compared because ffmpeg applies options to the input or output that follows
// them, so their order is part of the meaning.
TEST(CaptureArgs, CameraAndTestSourceLists) {
    Device cam{"/dev/video2", "Cam", {}};
    std::vector<std::string> want{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "v4l2",
                                  "-input_format", "mjpeg", "-video_size", "1280x720", "-framerate", "30", "-i",
                                  "/dev/video2", "-vf", "scale=1280:720", "-pix_fmt", "rgba", "-f", "rawvideo", "pipe:1"};
    EXPECT_EQ(capture_args(cam, {Format::MJPEG, 1280, 720, 29.97f}), want);

    // The 7.5 is a tie: adding 0.5 gives 8.0, so the rate goes up to 8.
    struct Case {
        Mode mode;
        std::string format, rate;
    } cases[] = {
        {{Format::YUYV, 640, 480, 7.5f}, "yuyv422", "8"},
        {{Format::NV12, 640, 480, 30}, "nv12", "30"},
        {{Format::H264, 640, 480, 15}, "h264", "15"},
    };
    for (const auto& c : cases) {
        auto a = capture_args(cam, c.mode);
        // Places 8 and 12 hold the values after -input_format and -framerate; the size check keeps
        // the indexing inside the list.
        ASSERT_GE(a.size(), 13u);
        EXPECT_EQ(a[8], c.format);
        EXPECT_EQ(a[12], c.rate) << c.mode.fps;
    }
    // Other asks for no input format.
    auto other = capture_args(cam, {Format::Other, 320, 240, 30});
    EXPECT_EQ(std::find(other.begin(), other.end(), "-input_format"), other.end());

    // The source's own size and rate stay in its filter text. The mode sets only the scale, so
    // neither -video_size nor -framerate appears.
    Device test{"lavfi:testsrc2=size=1280x720:rate=30", "Test camera", {}};
    std::vector<std::string> lavfi{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-f", "lavfi", "-i",
                                   "testsrc2=size=1280x720:rate=30", "-vf", "scale=64:36", "-pix_fmt", "rgba", "-f",
                                   "rawvideo", "pipe:1"};
    EXPECT_EQ(capture_args(test, {Format::Other, 64, 36, 30}), lavfi);
}

// After the known phrases come the fallback to the last line that isn't blank, with its outer
// spaces removed, and the bare sentence for empty or all-blank text.
TEST(CaptureWhy, ErrorTextsGiveTheirSentences) {
    struct Case {
        std::string_view text, why;
    } cases[] = {
        {"[video4linux2] ioctl(VIDIOC_STREAMON): Device or resource busy\n",
         "The camera is being used by another app. Close it there, then try again."},
        {"/dev/video0: Permission denied\n", "This account isn't allowed to use the camera."},
        {"/dev/video0: No such file or directory\n", "The camera went away \u2014 was it unplugged?"},
        {"[video4linux2] Some buffers are still owned by the caller: No such device\n",
         "The camera went away \u2014 was it unplugged?"},
        {"first line\n  Cannot allocate memory \n\n  \n", "The camera stopped: Cannot allocate memory"},
        {"only line without a line feed", "The camera stopped: only line without a line feed"},
        {"", "The camera stopped."},
        {" \n\t\n", "The camera stopped."},
    };
    for (const auto& c : cases) EXPECT_EQ(why_of(c.text), c.why) << c.text;
}

// Puts a shell script named ffmpeg ahead of the real one in PATH, so that capture_start runs it
// without knowing. The process id in the folder's name keeps test processes running side by side
// apart, and restoring PATH lets later tests find the real ffmpeg.
struct Fake_Ffmpeg : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("fake-ffmpeg-" + std::to_string(::getpid()));
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(dir);
    }
    // An ffmpeg of this shell body first in PATH.
    void script(const std::string& body) {
        fs::path p = dir / "ffmpeg";
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        // A newly written file isn't executable and couldn't be started without this.
        fs::permissions(p, fs::perms::owner_all);
        ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    }
};

const Device cam{"/dev/video0", "Cam", {}};
const Mode tiny{Format::YUYV, 4, 2, 30};  // 32 bytes a frame

// Reads frames until the stream ends; a watchdog stops a read that would never come back.
struct Outcome {
    int frames = 0;
    Read last = Read::Ended;
    // Set when the start fails or the stream ends; empty when the frame limit or the watchdog
    // ended the loop.
    std::string why;
};
Outcome run_to_end(const Device& dev, const Mode& mode, int max_frames = 1000) {
    auto c = capture_start(dev, mode);
    if (!c) return {0, Read::Ended, c.error()};
    std::atomic<bool> stop{false};
    // Raises stop after 60 seconds, or soon after the request below. A hang then shows up as
    // Read::Stopped instead of a test that never returns, and the 20 ms naps keep the join at the
    // end of the function short.
    std::jthread watchdog([&](std::stop_token st) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!st.stop_requested() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
    });
    std::vector<std::uint8_t> frame(std::size_t(mode.w * mode.h * 4));
    Outcome o;
    while (o.frames < max_frames && (o.last = capture_read(*c, frame, stop)) == Read::Frame) ++o.frames;
    // Has to come before capture_stop, which closes the error pipe that capture_why reads.
    if (o.last == Read::Ended) o.why = capture_why(*c);
    watchdog.request_stop();
    capture_stop(*c);
    return o;
}

// The start succeeds in every case, because the script itself does run. The failure shows only as
// the end of the stream, and the words must still be readable from the error pipe after the child
// has exited.
TEST_F(Fake_Ffmpeg, FailuresReachTheUserInWords) {
    struct Case {
        std::string body;
        int frames;
        std::string why;
    } cases[] = {
        {"echo '[video4linux2,v4l2 @ 0x1] ioctl(VIDIOC_STREAMON): Device or resource busy' >&2; exit 1", 0,
         "The camera is being used by another app. Close it there, then try again."},
        // Two frames, then the camera is pulled out.
        {"head -c 64 /dev/zero; echo '[video4linux2] ioctl(VIDIOC_DQBUF): No such device' >&2; exit 1", 2,
         "The camera went away \u2014 was it unplugged?"},
        {"printf 'Input #0, video4linux2\\nsomething odd happened\\n\\n' >&2; exit 1", 0,
         "The camera stopped: something odd happened"},
        {"exit 0", 0, "The camera stopped."},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, so the next start runs the new body.
        script(c.body);
        Outcome o = run_to_end(cam, tiny);
        EXPECT_EQ(o.last, Read::Ended) << c.body;
        EXPECT_EQ(o.frames, c.frames) << c.body;
        EXPECT_EQ(o.why, c.why) << c.body;
    }
}

// script isn't called here, so PATH names a single empty folder and no ffmpeg can be found.
TEST_F(Fake_Ffmpeg, WithoutFfmpegTheStartFailsInWords) {
    ::setenv("PATH", dir.string().c_str(), 1);
    auto c = capture_start(cam, tiny);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "the camera couldn't be started (is ffmpeg installed?)");
}

// A child repeating an error line fills its error pipe many times over before the frames
// come: the picture keeps moving, and the sentence is made from the last line.
TEST_F(Fake_Ffmpeg, AFloodOfErrorLinesDoesNotStallThePicture) {
    // The 10,000 lines of up to 47 bytes make over 460,000 bytes, far beyond a pipe's usual 64
    // KiB. If the errors weren't read along with the frames, the child would block in echo and
    // never reach head. The amount also passes err_keep, so the trimming in take_err runs and must
    // leave the final line whole. The 320 bytes are ten frames of 32.
    script(
        "i=0; while [ $i -lt 10000 ]; do echo \"[mjpeg @ 0x55] error in the picture, line $i\" >&2; i=$((i+1)); done\n"
        "head -c 320 /dev/zero\n"
        "echo 'last words' >&2");
    Outcome o = run_to_end(cam, tiny);
    EXPECT_EQ(o.frames, 10);
    EXPECT_EQ(o.last, Read::Ended);
    EXPECT_EQ(o.why, "The camera stopped: last words");
}

TEST_F(Fake_Ffmpeg, StopIsSeenWhileTheCameraSendsNothing) {
    // With exec, sleep takes the shell's place, so the kill in capture_stop reaches it; as a child
    // of the shell it could live on after the test.
    script("exec sleep 30");
    auto c = capture_start(cam, tiny);
    ASSERT_TRUE(c);
    std::atomic<bool> stop{false};
    std::vector<std::uint8_t> frame(32);
    // The delay gives the read time to enter its wait, so that the flag has to be noticed between
    // two polls and not just on entry.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(capture_read(*c, frame, stop), Read::Stopped);
    // The read should notice within about 150 ms; five seconds allows for a slow machine yet stays
    // well under the 30 of the sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    capture_stop(*c);
    // capture_stop sets -1 only after its wait for the child, so this shows that the reaping step
    // was passed.
    EXPECT_EQ(c->pid, -1);
}

// The real ffmpeg on the test source: whole frames of the mode's size that change over time.
TEST(CaptureLive, TestSourceFramesArriveScaledAndMoving) {
    Device dev{"lavfi:testsrc2=size=1280x720:rate=30", "Test camera", {}};
    Mode mode{Format::Other, 64, 36, 30};
    auto c = capture_start(dev, mode);
    ASSERT_TRUE(c) << c.error();
    std::atomic<bool> stop{false};
    std::vector<std::uint8_t> first(64 * 36 * 4), later(64 * 36 * 4);
    // The streamed message is evaluated only when the check fails, so capture_why doesn't wait on
    // the error pipe of a healthy child.
    ASSERT_EQ(capture_read(*c, first, stop), Read::Frame) << capture_why(*c);
    // The -re option paces the source at its own 30 frames a second, so ten more frames are about
    // a third of a second, in which the moving test pattern changes.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(capture_read(*c, later, stop), Read::Frame);
    EXPECT_NE(first, later);
    // Every pixel is opaque RGBA.
    for (std::size_t i = 3; i < first.size(); i += 4) ASSERT_EQ(first[i], 255);
    capture_stop(*c);
}

}  // namespace
}  // namespace cameracore
