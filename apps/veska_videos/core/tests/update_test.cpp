// The playback messages against a stand-in helper end: what reaches the helper, what the
// state keeps, the notices, and the helper's death.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <clocale>
#include <csignal>

#include "apps/veska_videos/testing/fixture.hpp"

namespace veska_videos {
namespace {

using testing::Rig;
using V = std::vector<std::string>;

// `paused` follows the helper's report and not the command sent, which is why the test plays back
// "pause yes" before the second toggle.
TEST(VideosPlayback, PauseAtTheEndStartsOverAndWaitsForTheLoad) {
    Rig r;
    r.send(msg::Toggle_Pause{});
    EXPECT_EQ(r.sent(), V{}) << "nothing before the file is loaded";
    r.say({"loaded"});
    r.sent();
    r.send(msg::Toggle_Pause{});
    EXPECT_EQ(r.sent(), (V{"set pause yes"}));
    r.say({"prop", "pause", "yes"});
    r.send(msg::Toggle_Pause{});
    EXPECT_EQ(r.sent(), (V{"set pause no"}));
    // At the end of the file the seek must come before the unpause; the pause state here is still
    // "yes" from the earlier report.
    r.say({"prop", "eof-reached", "yes"});
    r.send(msg::Toggle_Pause{});
    EXPECT_EQ(r.sent(), (V{"seek 0 absolute+exact", "set pause no"}));
}

TEST(VideosPlayback, VolumeIsClampedUnmutesAndIsNoticed) {
    Rig r;
    // 128 and 5 make 133, above the limit of 130, so the result shows the clamp and not the sum.
    r.s.volume = 128;
    r.s.muted = true;
    Cmd c = r.send(msg::Volume_By{5});
    EXPECT_EQ(r.s.volume, 130);
    EXPECT_EQ(r.s.notice, "Volume 130%");
    // The command returned is the delay after which the notice goes away.
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Delay);
    EXPECT_EQ(r.sent(), (V{"set mute no", "set volume 130"})) << "unmuted before the volume";
    r.send(msg::Volume_Set{-4});
    EXPECT_EQ(r.s.volume, 0);
    r.send(msg::Mute_Toggle{});
    EXPECT_EQ(r.s.notice, "Sound off");
}

// The list runs from 0.5 to 2. A speed that isn't in it, such as 1.1 or 3.0, steps as if from the
// first entry, so one step up gives 0.75 for both.
TEST(VideosPlayback, SpeedStepsStayWithinTheList) {
    struct Case {
        double from;
        int step;
        double to;
    } cases[] = {{2.0, 1, 2.0}, {0.5, -1, 0.5}, {1.1, 1, 0.75}, {1.0, 1, 1.25}, {1.0, -2, 0.5}, {3.0, 1, 0.75}};
    for (const Case& c : cases) {
        Rig r;
        r.s.speed = c.from;
        r.send(msg::Speed_Step{c.step});
        EXPECT_EQ(r.s.speed, c.to) << c.from << " by " << c.step;
        EXPECT_EQ(r.s.notice, speed_name(c.to));
    }
    // A speed that rounds to 1 is called normal; the others lose their trailing zeros.
    EXPECT_EQ(speed_name(1.005), "Normal speed");
    EXPECT_EQ(speed_name(0.75), "0.75\u00d7 speed");
    EXPECT_EQ(speed_name(2), "2\u00d7 speed");
}

TEST(VideosPlayback, DelaysComeBackToExactlyZeroWhateverTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied, because the next setlocale() call may overwrite the string that the pointer leads
    // to.
    const std::string was = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma for a decimal point, where it exists
    Rig r;
    // Three additions of 0.1 in binary give slightly more than 0.3; the helper must still get
    // "0.300", with a point.
    for (int i = 0; i < 3; ++i) r.send(msg::Sub_Delay_By{0.1});
    EXPECT_EQ(r.sent().back(), "set sub-delay 0.300");
    // A step of 0 means back to zero, not "add nothing".
    r.send(msg::Sub_Delay_By{0});
    EXPECT_EQ(r.sent(), (V{"set sub-delay 0.000"}));
    EXPECT_EQ(r.s.notice, "Subtitles on time");
    // Ten times 0.1 adds up to 0.9999999999999999 in plain doubles, and taking it off again would
    // leave a remainder. The exact comparison below therefore needs the delay to be rounded at
    // each step.
    for (int i = 0; i < 10; ++i) r.send(msg::Audio_Delay_By{0.1});
    for (int i = 0; i < 10; ++i) r.send(msg::Audio_Delay_By{-0.1});
    EXPECT_EQ(r.s.audio_delay, 0.0);
    EXPECT_EQ(r.sent().back(), "set audio-delay 0.000");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, was.c_str());
    EXPECT_EQ(audio_delay_name(-0.3), "Sound 0.3 s earlier");
    EXPECT_EQ(sub_delay_name(0.1), "Subtitles 0.1 s later");
}

TEST(VideosPlayback, ChapterStepsGoBackToTheStartFirst) {
    Rig r;
    r.say({"loaded"});
    r.say({"prop", "chapter-list",
           R"([{"title":"A","time":0},{"title":"B","time":60},{"title":"C","time":120},)"
           R"({"title":"D","time":180}])"});
    r.sent();
    // Index 2 is chapter C, which starts at 120 seconds. The positions 122 and 125 below lie on
    // either side of the limit that decides between its own start and the chapter before.
    r.say({"prop", "chapter", "2"});
    r.say({"prop", "time-pos", "122"});
    r.send(msg::Chapter_Step{-1});
    EXPECT_EQ(r.sent(), (V{"seek 60.000 absolute+exact"})) << "two seconds in: the chapter before";
    r.say({"prop", "time-pos", "125"});
    r.send(msg::Chapter_Step{-1});
    EXPECT_EQ(r.sent(), (V{"seek 120.000 absolute+exact"})) << "five seconds in: this chapter's start";
    // From index 2 this would be index 4, and the last one is 3.
    r.send(msg::Chapter_Step{+2});
    EXPECT_EQ(r.sent(), V{}) << "past the last chapter";
    // An empty value means that no chapter is current. It is kept as -1, so a step of one forward
    // lands on chapter 0.
    r.say({"prop", "chapter", ""});
    EXPECT_EQ(r.s.chapter, -1);
    r.send(msg::Chapter_Step{+1});
    EXPECT_EQ(r.sent(), (V{"seek 0.000 absolute+exact"}));
}

// Id 0 goes out as "no", scale and speed have two decimals, and a speed of 9 is cut to 4, which is
// more than the speed steps can reach.
TEST(VideosPlayback, TracksLookAndStepsAreSentAsTheHelperTakesThem) {
    Rig r;
    r.say({"loaded"});
    r.sent();
    r.send(msg::Sub_Set{0});
    r.send(msg::Audio_Set{2});
    r.send(msg::Sub_Size{1.5});
    r.send(msg::Sub_Place{90});
    r.send(msg::Sub_Box{true});
    r.send(msg::Frame_Step{-1});
    r.send(msg::Speed_Set{9});
    EXPECT_EQ(r.sent(), (V{"set sid no", "set aid 2", "set sub-scale 1.50", "set sub-pos 90",
                           "set sub-border-style background-box", "step -1", "set speed 4.00"}));
    // Setting a track by hand counts as the user's choice, which keeps default_sub() from changing
    // it later.
    EXPECT_TRUE(r.s.tracks_chosen);
}

TEST(VideosPlayback, TheSubtitleMarginFollowsTheControls) {
    Rig r;
    // The height of 600 gives the margin: 74 * 720 / 600 is 88.8, and with 22 added the whole
    // number sent is 110.
    r.s.window_size = {960, 600};
    r.say({"loaded"});
    // A minute ahead, so the controls can't run out while the test is going on.
    r.s.controls_until = now_ms() + 60'000;
    r.send(msg::Controls_Tick{});
    EXPECT_EQ(r.sent(), (V{"set sub-margin-y 110"})) << "shown: 74 of 600 pixels in 720ths, and 22";
    r.send(msg::Controls_Tick{});
    EXPECT_EQ(r.sent(), V{}) << "not sent again while it stays";
    r.s.controls_until = 0;
    r.send(msg::Controls_Tick{});
    EXPECT_EQ(r.sent(), (V{"set sub-margin-y 22"}));
}

// The generation tells the current helper's messages from those of one already replaced. A message
// owns the descriptor it carries, so even a dropped one has to close it.
TEST(VideosPlayback, StaleMessagesCloseTheirDescriptorsAndADeadHelperIsReported) {
    Rig r;
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    r.send(msg::Said{r.s.player_gen - 1, "prop\tmedia-title\tOld", fd});
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed";
    EXPECT_EQ(r.s.media_title, "");
    r.send(msg::Helper_Gone{r.s.player_gen - 1});
    EXPECT_NE(r.s.player, nullptr) << "a stale generation changes nothing";
    // The same message with the current generation drops the player and leaves an error for the
    // user.
    r.send(msg::Helper_Gone{r.s.player_gen});
    EXPECT_EQ(r.s.player, nullptr);
    EXPECT_EQ(r.s.error, "This video stopped the player. It may be damaged.");
}

// Clocks cut fractions off instead of rounding, so 61.999 is 1:01, and hours are not limited to
// two digits. A negative time shows as zero.
TEST(VideosReadouts, ClocksAndToasts) {
    EXPECT_EQ(clock(-5), "0:00");
    EXPECT_EQ(clock(59.9), "0:59");
    EXPECT_EQ(clock(61.999), "1:01");
    EXPECT_EQ(clock(3661), "1:01:01");
    EXPECT_EQ(clock(360000), "100:00:00");
    State s;
    toast(s, "one", false);
    toast(s, "two", true);
    // Toasts are numbered from 1, so this drops "one"; the number 9 belongs to no toast and is
    // ignored.
    toast_drop(s, 1);
    toast_drop(s, 9);
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "two");
    note(s, "first");
    note(s, "second");
    update(s, msg::Notice_Gone{1});
    EXPECT_EQ(s.notice, "second") << "the older notice's end leaves the new one";
    update(s, msg::Notice_Gone{2});
    EXPECT_EQ(s.notice, "");
}

// The size keeps the video's shape: a small 4:3 video grows to 640 by 480, and a large 16:9 one
// shrinks to 1280 by 720.
TEST(VideosWindow, FittedToTheVideoWithinTheScreen) {
    struct Case {
        std::int64_t w, h;
        float scale;
        std::array<float, 2> fit;
    } cases[] = {{1920, 1080, 1, {1280, 720}},
                 {640, 480, 1, {640, 480}},
                 {320, 240, 1, {640, 480}},
                 {3840, 2160, 2, {1280, 720}}};
    for (const Case& c : cases) {
        State s;
        s.screens = {{1920, 1080}};
        s.window_scale = c.scale;
        // Width and height arrive as separate properties, so the fitted size is looked at after
        // both.
        prop(s, "dwidth", std::to_string(c.w));
        prop(s, "dheight", std::to_string(c.h));
        EXPECT_EQ(s.fit_size, c.fit) << c.w << "x" << c.h;
    }
    State s;
    s.path = "/v/clip.mkv";
    EXPECT_EQ(window_title(s), "clip.mkv \u2014 Videos");
}

}  // namespace
}  // namespace veska_videos

namespace veska_videos {
namespace {

TEST(VideosWindow, TimersRunOnlyWhileTheyMatter) {
    testing::Rig r;
    r.say({"loaded"});
    r.s.controls_until = now_ms() + 60'000;
    std::vector<veska::Sub<Msg>> subs;
    subscriptions(r.s, subs);
    // Fatal, since the next line reads subs[1].
    ASSERT_EQ(subs.size(), 2u) << "the appearance watch and the controls timer";
    EXPECT_EQ(subs[1].core.every_ms, 250);
    r.s.controls_until = 0;
    // subscriptions() is given a list to fill, so the old entries are cleared before counting
    // again.
    subs.clear();
    subscriptions(r.s, subs);
    EXPECT_EQ(subs.size(), 1u) << "only the watch once the controls hide";
}

// The helper's player object must survive with no command to run, while the canvas ids go back to
// 0 and the next frame has to arrive before there is a picture again.
TEST(VideosWindow, AGpuResetKeepsACopyingHelperAndForgetsTheCanvases) {
    testing::Rig r;
    r.say({"frame", "0", "16", "16", "64"});
    ASSERT_TRUE(r.s.has_frame);
    Player* before = r.s.player;
    EXPECT_EQ(gpu_reset(r.s).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(r.s.player, before);
    EXPECT_FALSE(r.s.has_frame);
    EXPECT_EQ(r.s.frame_canvas, 0u);
    EXPECT_EQ(r.s.copy_canvas, 0u);
}

}  // namespace
}  // namespace veska_videos
