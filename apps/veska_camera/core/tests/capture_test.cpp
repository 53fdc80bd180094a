// The camera's messages of taking pictures: the shutter with its self-timer and flash,
// photos and their thumbnails, the recording and closing while it runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_camera/core/tests/camera_fixture.hpp"

namespace veska_camera {
namespace {

using namespace veska_camera::testing;

// Sends messages to the update function through the Camera fixture and checks the state and the
// kinds of command that come back. No job or delay runs here: each test sends the ticks,
// Photo_Saved, Rec_Saved and Rec_Done itself and so fixes their order. Tests that press the
// shutter call `live` first, because `take` returns nothing until a frame has been shown.
TEST(CameraUpdate, TheTimerTakesOnTheThirdTickAndASecondPressCallsItOff) {
    Camera c;
    c.live();
    c.s.set.timer = true;
    // The press returns no command, so the ticks don't hang on it; the test sends them by hand.
    // From 3, two ticks only count down and the third takes the photo.
    EXPECT_EQ(c.send(msg::Shutter{}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(c.s.count_left, 3);
    EXPECT_EQ(c.send(msg::Set_Video{true}).core.kind, Cmd_Kind::None);
    EXPECT_FALSE(c.s.set.video) << "the switch waits for the countdown";
    EXPECT_EQ(c.send(msg::Count_Tick{}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(c.send(msg::Count_Tick{}).core.kind, Cmd_Kind::None);
    // The order is that of the batch in `take`: the photo job, then the delay that ends the flash.
    EXPECT_EQ(kinds(c.send(msg::Count_Tick{}).core), (std::vector{Cmd_Kind::Job, Cmd_Kind::Delay}));
    EXPECT_TRUE(c.s.flash_on);
    EXPECT_EQ(c.send(msg::Count_Tick{}).core.kind, Cmd_Kind::None) << "a tick with no countdown";

    // No Flash_Off was sent, so the first photo's flash is still on. Left so, it would fail the
    // last check, which is to show that a countdown called off lights nothing.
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
        // Without a flash `take` still batches an empty command beside the job, and `kinds` lists
        // it as None. It is dropped here, so the cases name only commands that do something.
        for (Cmd_Kind x : kinds(take.core))
            if (x != Cmd_Kind::None) got.push_back(x);
        EXPECT_EQ(got, k.cmds) << k.flash << k.reduce;
        EXPECT_EQ(c.s.flash_on, k.shown);
        // Sent in the cases without a flash too: there it has to leave things as they are.
        c.send(msg::Flash_Off{});
        EXPECT_FALSE(c.s.flash_on);
    }
}

TEST(CameraUpdate, AFailedPhotoKeepsTheLastShotAndSaysWhy) {
    Camera c;
    c.live();
    // 2 × 1 pixels of four bytes each, 8 bytes in all, the size a thumbnail must have for its
    // width and height.
    c.send(msg::Photo_Saved{"/p/Photo 1.jpg", "", std::vector<std::uint8_t>(2 * 1 * 4, 200), 2, 1});
    EXPECT_EQ(c.s.last_path, "/p/Photo 1.jpg");
    ASSERT_NE(c.s.last_canvas, 0u);
    EXPECT_TRUE(c.s.last_px.empty()) << "uploaded";
    // The failed photo brings a thumbnail as well, just as `photo_work` posts one, so the pixels
    // alone mustn't make it the last shot.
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
    // With no GPU there is no canvas to write to, so the pixels must stay in `last_px`; Gpu_Ready
    // then uploads them without another photo.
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

    // The start is moved back by 75.4 seconds instead of waiting. The time passed is then slightly
    // more than that and counts as 75 whole seconds, with room for the test's own running time.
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
    // The Close above has already returned Quit, so the end of the recording doesn't ask for it
    // again.
    EXPECT_EQ(c.send(msg::Rec_Done{}).core.kind, Cmd_Kind::None);
    rec = {};  // the recording job's own hold, had it run
    // By now the live job's hold, the state's `rec_exchange` and the command's data must all have
    // let go; one left over would keep the exchange alive.
    EXPECT_TRUE(held.expired());
    EXPECT_FALSE(c.s.recording);
}

TEST(CameraUpdate, CloseWhileRecordingStopsFirstAndQuitsOnRecDone) {
    Camera c;
    c.live();
    c.s.set.video = true;
    c.send(msg::Shutter{});
    // The first command is the recording's cancel, not Quit: leaving now would cut the job off
    // before the file is finished. `quit_after` carries the wish over to Rec_Done.
    Cmd close = c.send(msg::Close{});
    ASSERT_EQ(close.core.kind, Cmd_Kind::Cancel);
    EXPECT_TRUE(c.s.quit_after);
    // A recording that fails must still let the program close, so the quit hangs on Rec_Done and
    // not on a saved file.
    c.send(msg::Rec_Saved{"", "the recording couldn't be finished"});
    EXPECT_EQ(c.s.toasts.back().text, "The video couldn't be saved: the recording couldn't be finished");
    EXPECT_EQ(c.send(msg::Rec_Done{}).core.kind, Cmd_Kind::Quit);
}

TEST(CameraUpdate, EachShotGetsACanvasOfItsOwnSizeAndTheOldOneGoes) {
    Camera c;
    c.live();
    // The heights are those of a 16:9 and a 4:3 picture at width 112: 112 × 9 / 16 = 63 and 112 ×
    // 3 / 4 = 84. The second shot therefore can't reuse the first one's canvas as it is.
    c.send(msg::Photo_Saved{"/p/Photo 1.jpg", "", std::vector<std::uint8_t>(112 * 63 * 4, 50), 112, 63});
    ASSERT_NE(veska::canvas_entry(&c.host, c.s.last_canvas), nullptr);
    c.send(msg::Photo_Saved{"/p/Photo 2.jpg", "", std::vector<std::uint8_t>(112 * 84 * 4, 60), 112, 84});
    veska::Canvas_Entry* e = veska::canvas_entry(&c.host, c.s.last_canvas);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, (std::array<std::int64_t, 2>{112, 84}));
    EXPECT_EQ(e->pixels[0], 60);
    // Counts the host's entries in use, so a canvas that was replaced but not freed would show as
    // a third.
    auto in_use = [&] { return std::ranges::count(c.host.entries, true, &veska::Canvas_Entry::used); };
    EXPECT_EQ(in_use(), 2) << "the live picture and one thumbnail: the old one is gone";

    // A recording's first frame shows at once, before its video is kept.
    c.send(msg::Rec_Thumb{std::vector<std::uint8_t>(4 * 3 * 4, 70), 4, 3});
    e = veska::canvas_entry(&c.host, c.s.last_canvas);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, (std::array<std::int64_t, 2>{4, 3}));
    EXPECT_EQ(in_use(), 2);
    EXPECT_EQ(c.s.last_path, "/p/Photo 2.jpg") << "the last shot is still the photo until the video is kept";
}

TEST(CameraUpdate, AChosenFolderThatIsGoneFallsBackWithAWarning) {
    for (bool video : {false, true}) {
        Camera c;
        c.live();
        c.s.set.video = video;
        (video ? c.s.set.videos_dir : c.s.set.photos_dir) = "/media/gone/Camera";
        // A photo comes back as a batch and a recording as a single job, so only None is ruled
        // out. The warning is there although no job has run, because `take` looks up the folder
        // itself.
        EXPECT_NE(c.send(msg::Shutter{}).core.kind, Cmd_Kind::None) << "the shot is taken just the same";
        ASSERT_EQ(c.s.toasts.size(), 1u) << video;
        EXPECT_TRUE(c.s.toasts[0].text.starts_with("/media/gone/Camera isn't there, so this ")) << c.s.toasts[0].text;
        EXPECT_EQ(c.s.toasts[0].tone, veska::Tone::Warning);
    }
}

}  // namespace
}  // namespace veska_camera
