// The camera's messages of the search and the live picture: the choice of camera, the live
// jobs kept apart by tag, the picture written into a canvas, the size choice and a
// setting that cannot be written.
#include <gtest/gtest.h>

#include "apps/veska_camera/core/tests/camera_fixture.hpp"

namespace veska_camera {
namespace {

using namespace veska_camera::testing;

// Of the two devices named "Cam", at 0 and 2, chosen_camera keeps the last match, so index 2 runs.
// Each start takes a new tag, 101 and then 102, which is how late messages of a cancelled job are
// told apart.
TEST(CameraUpdate, FoundChoosesTheLaterOfTwoSavedNamesAndStartsLiveJobsWithNewTags) {
    Camera c;
    c.s.set.camera_name = "Cam";
    Cmd go = c.send(
        msg::Found{{camera("Cam", "/dev/video0"), camera("Other", "/dev/video2"), camera("Cam", "/dev/video4")}});
    EXPECT_EQ(c.s.camera, 2);
    ASSERT_EQ(go.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(go.core.tag, 101u);
    EXPECT_EQ(c.s.mode, (Mode{Format::MJPEG, 4, 2, 30}));
    ASSERT_TRUE(c.s.exchange);

    // Another camera: the running job is cancelled and the next starts on its end only.
    Cmd pick = c.send(msg::Pick_Camera{0});
    // Only the cancel is returned here. The tag stays 101 until that job reports its end, so the
    // next job can't start beside it.
    ASSERT_EQ(pick.core.kind, Cmd_Kind::Cancel);
    EXPECT_EQ(pick.core.tag, 101u);
    EXPECT_EQ(c.send(msg::Live_Done{99}).core.kind, Cmd_Kind::None) << "an older job's end changes nothing";
    EXPECT_EQ(c.s.live_tag, 101u);
    // The matching end clears live_tag, and the restart noted by the pick then starts the job for
    // the picked camera.
    Cmd next = c.send(msg::Live_Done{101});
    ASSERT_EQ(next.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(next.core.tag, 102u);
    EXPECT_EQ(c.s.set.camera_name, "Cam") << "the picked device's name is kept";
    EXPECT_EQ(c.send(msg::Pick_Camera{0}).core.kind, Cmd_Kind::None) << "already chosen";

    // An old job's problem is not shown.
    c.send(msg::Live_Ended{101, "old news"});
    // The running tag is 102 by now, so the text sent with 101 never reaches set_problem.
    EXPECT_EQ(c.s.problem, "");
    c.send(msg::Live_Ended{102, "The camera went away."});
    EXPECT_EQ(c.s.problem, "The camera went away.");
}

TEST(CameraUpdate, NoCameraShowsTheTextAndRetryLooksAgain) {
    Camera c;
    EXPECT_EQ(c.send(msg::Found{{}}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(c.s.problem, "No camera was found. If there's one to plug in, plug it in, then press Try Again.");
    // There is no exchange without a camera, so the shutter answers with a toast. That check comes
    // before the self-timer, which is why count_left stays 0 below.
    EXPECT_EQ(c.send(msg::Shutter{}).core.kind, Cmd_Kind::None);
    ASSERT_EQ(c.s.toasts.size(), 1u) << "Space says why nothing was taken";
    EXPECT_EQ(c.s.toasts[0].text, c.s.problem);
    EXPECT_EQ(c.s.count_left, 0);
    // With no live job to cancel, Retry clears the problem and starts the search at once.
    Cmd again = c.send(msg::Retry{});
    ASSERT_EQ(again.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(again.core.tag, find_tag);
    EXPECT_TRUE(c.s.finding);
    EXPECT_EQ(c.s.problem, "");
    // Space meanwhile takes no photo and says why.
    c.send(msg::Shutter{});
    ASSERT_FALSE(c.s.toasts.empty());
    EXPECT_EQ(c.s.toasts.back().text, "The camera is still being looked for.");

    // A camera without a usable mode.
    Cmd none = c.send(msg::Found{{Device{"/dev/video0", "Big", {Mode{Format::MJPEG, 3840, 2160, 30}}}}});
    // The device is found and chosen, but its single mode of 3840 × 2160 leads to a problem text
    // in place of a job.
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
    // The exchange keeps the picture unmirrored, so canvas pixel x must equal photo pixel 3 - x.
    // For x = 0, y = 1 that compares canvas byte 16 with photo byte 28.
    const std::vector<std::uint8_t> photo = exchange_copy(*c.s.exchange);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(std::memcmp(e->pixels.data() + (y * 4 + x) * 4, photo.data() + (y * 4 + 3 - x) * 4, 4), 0)
                << x << "," << y;
    // exchange_publish reports a frame only when no notice is waiting, so a flag left set would
    // stop the live picture after one frame.
    EXPECT_FALSE(c.s.exchange->posted) << "the next frame is told again";
}

TEST(CameraUpdate, WithoutTheGpuAFrameIsNotShownButTheNextIsStillTold) {
    Camera c;
    c.send(msg::Found{{camera("Cam")}});
    // 32 bytes, one 4 × 2 RGBA frame, the size of the running mode.
    std::vector<std::uint8_t> frame(4 * 2 * 4, 7);
    exchange_publish(*c.s.exchange, frame);
    c.send(msg::Frame_New{});
    EXPECT_FALSE(c.s.has_frame);
    EXPECT_FALSE(c.s.exchange->posted);
    // The exchange exists from the start of the job, so the shutter has to look at has_frame as
    // well.
    EXPECT_EQ(c.send(msg::Shutter{}).core.kind, Cmd_Kind::None) << "no photo before a frame was shown";
}

TEST(CameraUpdate, ASizeOfTheRunningModeIsSavedWithoutARestart) {
    Camera c;
    c.send(msg::Found{{camera("Cam")}});
    // Choices: best, 4 × 2, 2 × 1.
    EXPECT_EQ(c.send(msg::Set_Size{1}).core.kind, Cmd_Kind::None) << "4 × 2 runs already";
    EXPECT_EQ(c.s.set.size_w, 4);
    // 2 × 1 differs from the running 4 × 2, so the live job must end first and restart is noted
    // until it does.
    EXPECT_NE(c.send(msg::Set_Size{2}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(c.s.set.size_w, 2);
    EXPECT_TRUE(c.s.restart);
    EXPECT_NE(text_of(c.s.conf_path).find("size = 2x1"), std::string::npos);
}

// Written as it is, the line break in this name would add a line "virtual = yes" to the settings
// file.
TEST(CameraUpdate, ASettingThatCannotBeWrittenIsSaidInAToast) {
    Camera c;
    c.send(msg::Found{{camera("Cam\nvirtual = yes")}});
    c.send(msg::Found{{camera("Cam\nvirtual = yes"), camera("Two")}});
    c.send(msg::Pick_Camera{1});
    // Camera 0 is the one in use after the search, and picking it then would return before any
    // write. Going to camera 1 first makes this pick a real change that tries to save the name.
    c.send(msg::Pick_Camera{0});
    ASSERT_FALSE(c.s.toasts.empty());
    EXPECT_EQ(c.s.toasts.back().text, "The settings couldn't be saved.");
    EXPECT_EQ(text_of(c.s.conf_path).find("virtual"), std::string::npos);
}

}  // namespace
}  // namespace veska_camera
