// The camera's messages on a state of the test's own: the search and the live jobs kept
// apart by tag, the shutter with its self-timer and flash, the recording and closing, and
// the live picture written into a canvas of the reference path.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "apps/veska_camera/core/state.hpp"
#include "testkit/testkit.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_camera {
namespace {

using cameracore::Device;
using cameracore::Format;
using cameracore::Mode;
using veska::Cmd_Kind;

std::vector<Cmd_Kind> kinds(const veska::Cmd_Core& c) {
    if (c.kind != Cmd_Kind::Batch) return {c.kind};
    std::vector<Cmd_Kind> r;
    for (const veska::Cmd_Core& part : c.cmds)
        for (Cmd_Kind k : kinds(part)) r.push_back(k);
    return r;
}

std::string text_of(const std::string& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Device camera(std::string name, std::string path = "/dev/video0") {
    return Device{std::move(path), std::move(name), {Mode{Format::MJPEG, 4, 2, 30}, Mode{Format::YUYV, 2, 1, 30}}};
}

struct Camera {
    testkit::Temp_Dir tmp;
    veska::Canvas_Host host;
    State s;
    Camera() {
        s.conf_path = (tmp.path / "camera.conf").string();
        s.set.photos_dir = (tmp.path / "Photos").string();
        s.set.videos_dir = (tmp.path / "Videos").string();
        std::filesystem::create_directories(s.set.photos_dir);
        std::filesystem::create_directories(s.set.videos_dir);
        s.set.sound = false;
    }
    Cmd send(Msg m) { return update(s, std::move(m)); }
    // Found with one camera, then the GPU, then a first frame of the live job.
    void live() {
        send(msg::Found{{camera("Cam")}});
        send(msg::Gpu_Ready{veska::Gpu{&host}});
        std::vector<std::uint8_t> frame(std::size_t(s.exchange->w) * std::size_t(s.exchange->h) * 4);
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::uint8_t(i);
        exchange_publish(*s.exchange, frame);
        send(msg::Frame_New{});
    }
};

TEST(CameraUpdate, FoundChoosesTheLaterOfTwoSavedNamesAndStartsLiveJobsWithNewTags) {
    Camera c;
    c.s.set.camera_name = "Cam";
    Cmd go = c.send(msg::Found{{camera("Cam", "/dev/video0"), camera("Other", "/dev/video2"), camera("Cam", "/dev/video4")}});
    EXPECT_EQ(c.s.camera, 2);
    ASSERT_EQ(go.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(go.core.tag, 101u);
    EXPECT_EQ(c.s.mode, (Mode{Format::MJPEG, 4, 2, 30}));
    ASSERT_TRUE(c.s.exchange);

    // Another camera: the running job is cancelled and the next starts on its end only.
    Cmd pick = c.send(msg::Pick_Camera{0});
    ASSERT_EQ(pick.core.kind, Cmd_Kind::Cancel);
    EXPECT_EQ(pick.core.tag, 101u);
    EXPECT_EQ(c.send(msg::Live_Done{99}).core.kind, Cmd_Kind::None) << "an older job's end changes nothing";
    EXPECT_EQ(c.s.live_tag, 101u);
    Cmd next = c.send(msg::Live_Done{101});
    ASSERT_EQ(next.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(next.core.tag, 102u);
    EXPECT_EQ(c.s.set.camera_name, "Cam") << "the picked device's name is kept";
    EXPECT_EQ(c.send(msg::Pick_Camera{0}).core.kind, Cmd_Kind::None) << "already chosen";

    // An old job's problem is not shown.
    c.send(msg::Live_Ended{101, "old news"});
    EXPECT_EQ(c.s.problem, "");
    c.send(msg::Live_Ended{102, "The camera went away."});
    EXPECT_EQ(c.s.problem, "The camera went away.");
}

TEST(CameraUpdate, NoCameraShowsTheTextAndRetryLooksAgain) {
    Camera c;
    EXPECT_EQ(c.send(msg::Found{{}}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(c.s.problem, "No camera was found. If there's one to plug in, plug it in, then press Try Again.");
    Cmd again = c.send(msg::Retry{});
    ASSERT_EQ(again.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(again.core.tag, find_tag);
    EXPECT_TRUE(c.s.finding);
    EXPECT_EQ(c.s.problem, "");

    // A camera without a usable mode.
    Cmd none = c.send(msg::Found{{Device{"/dev/video0", "Big", {Mode{Format::MJPEG, 3840, 2160, 30}}}}});
    EXPECT_EQ(none.core.kind, Cmd_Kind::None);
    EXPECT_EQ(c.s.problem, "This camera doesn't say how it can be used.");
}

TEST(CameraUpdate, TheLivePictureIsMirroredIntoItsCanvasOnly) {
    Camera c;
    c.live();
    ASSERT_TRUE(c.s.has_frame);
    veska::Canvas_Entry* e = veska::canvas_entry(&c.host, c.s.live_canvas);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->size, (std::array<std::int64_t, 2>{4, 2}));
    const std::vector<std::uint8_t> photo = exchange_copy(*c.s.exchange);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(std::memcmp(e->pixels.data() + (y * 4 + x) * 4, photo.data() + (y * 4 + 3 - x) * 4, 4), 0)
                << x << "," << y;
    EXPECT_FALSE(c.s.exchange->posted) << "the next frame is told again";
}

TEST(CameraUpdate, WithoutTheGpuAFrameIsNotShownButTheNextIsStillTold) {
    Camera c;
    c.send(msg::Found{{camera("Cam")}});
    std::vector<std::uint8_t> frame(4 * 2 * 4, 7);
    exchange_publish(*c.s.exchange, frame);
    c.send(msg::Frame_New{});
    EXPECT_FALSE(c.s.has_frame);
    EXPECT_FALSE(c.s.exchange->posted);
    EXPECT_EQ(c.send(msg::Shutter{}).core.kind, Cmd_Kind::None) << "no photo before a frame was shown";
}

TEST(CameraUpdate, TheTimerTakesOnTheThirdTickAndASecondPressCallsItOff) {
    Camera c;
    c.live();
    c.s.set.timer = true;
    EXPECT_EQ(c.send(msg::Shutter{}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(c.s.count_left, 3);
    EXPECT_EQ(c.send(msg::Set_Video{true}).core.kind, Cmd_Kind::None);
    EXPECT_FALSE(c.s.set.video) << "the switch waits for the countdown";
    EXPECT_EQ(c.send(msg::Count_Tick{}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(c.send(msg::Count_Tick{}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(kinds(c.send(msg::Count_Tick{}).core), (std::vector{Cmd_Kind::Job, Cmd_Kind::Delay}));
    EXPECT_TRUE(c.s.flash_on);
    EXPECT_EQ(c.send(msg::Count_Tick{}).core.kind, Cmd_Kind::None) << "a tick with no countdown";

    c.s.flash_on = false;
    c.send(msg::Shutter{});
    c.send(msg::Count_Tick{});
    c.send(msg::Shutter{});
    EXPECT_EQ(c.s.count_left, 0);
    EXPECT_EQ(c.send(msg::Count_Tick{}).core.kind, Cmd_Kind::None) << "called off: no photo";
    EXPECT_FALSE(c.s.flash_on);
}

TEST(CameraUpdate, TheFlashFollowsItsSettingAndReduceMotion) {
    struct Case {
        bool flash, reduce;
        std::vector<Cmd_Kind> cmds;
        bool shown;
    } cases[] = {
        {true, false, {Cmd_Kind::Job, Cmd_Kind::Delay}, true},
        {true, true, {Cmd_Kind::Job}, false},
        {false, false, {Cmd_Kind::Job}, false},
    };
    for (const Case& k : cases) {
        Camera c;
        c.live();
        c.s.set.flash = k.flash;
        c.s.reduce_motion = k.reduce;
        Cmd take = c.send(msg::Shutter{});
        std::vector<Cmd_Kind> got;
        for (Cmd_Kind x : kinds(take.core))
            if (x != Cmd_Kind::None) got.push_back(x);
        EXPECT_EQ(got, k.cmds) << k.flash << k.reduce;
        EXPECT_EQ(c.s.flash_on, k.shown);
        c.send(msg::Flash_Off{});
        EXPECT_FALSE(c.s.flash_on);
    }
}

TEST(CameraUpdate, AFailedPhotoKeepsTheLastShotAndSaysWhy) {
    Camera c;
    c.live();
    c.send(msg::Photo_Saved{"/p/Photo 1.jpg", "", std::vector<std::uint8_t>(2 * 1 * 4, 200), 2, 1});
    EXPECT_EQ(c.s.last_path, "/p/Photo 1.jpg");
    ASSERT_NE(c.s.last_canvas, 0u);
    EXPECT_TRUE(c.s.last_px.empty()) << "uploaded";
    c.send(msg::Photo_Saved{"", "there's no name free for it", std::vector<std::uint8_t>(4, 1), 1, 1});
    EXPECT_EQ(c.s.last_path, "/p/Photo 1.jpg");
    ASSERT_EQ(c.s.toasts.size(), 1u);
    EXPECT_EQ(c.s.toasts[0].text, "The photo couldn't be saved: there's no name free for it");
    EXPECT_EQ(c.s.toasts[0].tone, veska::Tone::Danger);
    c.send(msg::Toast_Done{c.s.toasts[0].id});
    EXPECT_TRUE(c.s.toasts.empty());
}

TEST(CameraUpdate, APhotoBeforeTheGpuShowsItsThumbnailOnceTheGpuIsThere) {
    Camera c;
    c.send(msg::Photo_Saved{"/p/Photo 1.jpg", "", std::vector<std::uint8_t>(4, 9), 1, 1});
    EXPECT_EQ(c.s.last_canvas, 0u);
    EXPECT_FALSE(c.s.last_px.empty());
    c.send(msg::Gpu_Ready{veska::Gpu{&c.host}});
    EXPECT_NE(c.s.last_canvas, 0u);
    EXPECT_TRUE(c.s.last_px.empty());
}

TEST(CameraUpdate, ARecordingHoldsItsExchangeAndClosingWaitsForIt) {
    Camera c;
    c.live();
    c.s.set.video = true;
    Cmd rec = c.send(msg::Shutter{});
    ASSERT_EQ(rec.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(rec.core.tag, rec_tag);
    ASSERT_TRUE(c.s.recording);
    EXPECT_EQ(c.s.rec_exchange, c.s.exchange);
    EXPECT_EQ(c.send(msg::Set_Video{false}).core.kind, Cmd_Kind::None);
    EXPECT_TRUE(c.s.set.video) << "no switching while recording";
    EXPECT_EQ(c.send(msg::Retry{}).core.kind, Cmd_Kind::None);

    c.s.rec_start -= 75'400'000'000;
    c.send(msg::Rec_Tick{});
    EXPECT_EQ(c.s.rec_seconds, 75);
    EXPECT_EQ(rec_clock(c.s.rec_seconds), "1:15");
    EXPECT_EQ(rec_clock(3600), "60:00");

    // The camera stops: the recording is stopped, and its exchange outlives the live job.
    std::weak_ptr<Exchange> held = c.s.exchange;
    Cmd stop = (c.send(msg::Live_Ended{c.s.live_tag, "The camera went away."}));
    ASSERT_EQ(stop.core.kind, Cmd_Kind::Cancel);
    EXPECT_EQ(stop.core.tag, rec_tag);
    EXPECT_TRUE(c.s.rec_stopping);
    c.send(msg::Live_Done{c.s.live_tag});
    EXPECT_FALSE(c.s.exchange);
    EXPECT_FALSE(held.expired()) << "the recording still reads it";

    // Close while stopping quits at once; otherwise it waits for Rec_Done.
    EXPECT_EQ(c.send(msg::Close{}).core.kind, Cmd_Kind::Quit);
    c.send(msg::Rec_Saved{"/v/Video.mp4", ""});
    EXPECT_EQ(c.s.last_path, "/v/Video.mp4");
    EXPECT_TRUE(c.s.last_is_video);
    EXPECT_EQ(c.send(msg::Rec_Done{}).core.kind, Cmd_Kind::None);
    rec = {};  // the recording job's own hold, had it run
    EXPECT_TRUE(held.expired());
    EXPECT_FALSE(c.s.recording);
}

TEST(CameraUpdate, CloseWhileRecordingStopsFirstAndQuitsOnRecDone) {
    Camera c;
    c.live();
    c.s.set.video = true;
    c.send(msg::Shutter{});
    Cmd close = c.send(msg::Close{});
    ASSERT_EQ(close.core.kind, Cmd_Kind::Cancel);
    EXPECT_TRUE(c.s.quit_after);
    c.send(msg::Rec_Saved{"", "the recording couldn't be finished"});
    EXPECT_EQ(c.s.toasts.back().text, "The video couldn't be saved: the recording couldn't be finished");
    EXPECT_EQ(c.send(msg::Rec_Done{}).core.kind, Cmd_Kind::Quit);
}

TEST(CameraUpdate, ASizeOfTheRunningModeIsSavedWithoutARestart) {
    Camera c;
    c.send(msg::Found{{camera("Cam")}});
    // Choices: best, 4 × 2, 2 × 1.
    EXPECT_EQ(c.send(msg::Set_Size{1}).core.kind, Cmd_Kind::None) << "4 × 2 runs already";
    EXPECT_EQ(c.s.set.size_w, 4);
    EXPECT_NE(c.send(msg::Set_Size{2}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(c.s.set.size_w, 2);
    EXPECT_TRUE(c.s.restart);
    EXPECT_NE(text_of(c.s.conf_path).find("size = 2x1"), std::string::npos);
}

TEST(CameraUpdate, ASettingThatCannotBeWrittenIsSaidInAToast) {
    Camera c;
    c.send(msg::Found{{camera("Cam\nvirtual = yes")}});
    c.send(msg::Found{{camera("Cam\nvirtual = yes"), camera("Two")}});
    c.send(msg::Pick_Camera{1});
    c.send(msg::Pick_Camera{0});
    ASSERT_FALSE(c.s.toasts.empty());
    EXPECT_EQ(c.s.toasts.back().text, "The settings couldn't be saved.");
    EXPECT_EQ(text_of(c.s.conf_path).find("virtual"), std::string::npos);
}

}  // namespace
}  // namespace veska_camera
