// Opening by dropping and by the dialog, subtitle files copied where the sandbox sees them,
// the Up Next countdown on a clock the test moves, full screen as the window reports it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "apps/veska_videos/testing/fixture.hpp"

namespace veska_videos::lists_test {
namespace {

using testing::Rig;
using V = std::vector<std::string>;
namespace fs = std::filesystem;

// Milliseconds: eight seconds are 8000 in the tests below. Each test sets its own start before
// using it.
std::int64_t fake_now = 0;
std::int64_t fake_clock() {
    return fake_now;
}

// A folder with two videos and a subtitle file beside them, another with a subtitle file of
// the same name; the helper is /bin/true, so opening starts nothing that plays.
struct Folder {
    testkit::Temp_Dir dir;
    std::string one, two, sub_here, sub_away, sub_away2;
    Folder() {
        fs::create_directories(dir.path / "films");
        fs::create_directories(dir.path / "elsewhere" / "a");
        fs::create_directories(dir.path / "elsewhere" / "b");
        one = (dir.path / "films" / "one.mkv").string();
        two = (dir.path / "films" / "two.mkv").string();
        sub_here = (dir.path / "films" / "one.srt").string();
        // Both files are named Movie.SRT, so copying them into one folder would overwrite the
        // first, and the capitals check that the ending is recognised in either case.
        sub_away = (dir.path / "elsewhere" / "a" / "Movie.SRT").string();
        sub_away2 = (dir.path / "elsewhere" / "b" / "Movie.SRT").string();
        // The path is part of the content, so the two files differ.
        for (const std::string& p : {one, two}) std::ofstream(p) << "not really a video " << p;
        std::ofstream(sub_here) << "1\n00:00:01,000 --> 00:00:02,000\nhere\n";
        std::ofstream(sub_away) << "1\n00:00:01,000 --> 00:00:02,000\nfrom a\n";
        std::ofstream(sub_away2) << "1\n00:00:01,000 --> 00:00:02,000\nfrom b\n";
        ::setenv("TANVO_VIDEO_HELPER", "/bin/true", 1);
    }
    ~Folder() { ::unsetenv("TANVO_VIDEO_HELPER"); }
};

// A missing file reads as empty. The sources compared below are not empty, so a copy that was
// never made still fails the comparison.
std::string read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(VideosOpening, ADropAddsItsSubtitleToTheRunningVideoAndOpensOnAnEmptyWindow) {
    Folder f;
    Rig r;
    r.s.path = f.one;
    r.s.extras_dir = (f.dir.path / "extras").string();
    extras_clear(r.s, false);
    // An unchanged generation shows that the player was not replaced by the drop.
    const std::int64_t gen = r.s.player_gen;
    // The video comes first in the drop, yet the subtitle is the one used, because a video is
    // already running.
    r.send(msg::Dropped{{f.two, f.sub_here}});
    EXPECT_EQ(r.sent(), (V{"sub-add " + f.sub_here})) << "the video's own folder is seen by the helper";
    EXPECT_EQ(r.s.path, f.one) << "the dropped video is not opened";
    EXPECT_EQ(r.s.player_gen, gen);
    EXPECT_TRUE(r.s.tracks_chosen);

    // From other folders: copies in numbered folders of the extras folder when sandboxed.
    r.send(msg::Sub_Picked{{.paths = {f.sub_away}, .ok = true}});
    // This is the dialog for opening videos, not the one for subtitles; a subtitle picked there is
    // added to the running video just the same.
    r.send(msg::Picked{{.paths = {f.sub_away2}, .ok = true}});
    if (picdecode::sandbox_available()) {
        // The command names the path as the helper sees it, /extras/1, while the file itself lies
        // in extras_dir/1 outside the sandbox.
        EXPECT_EQ(r.sent(), (V{"sub-add /extras/1/Movie.SRT", "sub-add /extras/2/Movie.SRT"}));
        EXPECT_EQ(read(r.s.extras_dir + "/1/Movie.SRT"), read(f.sub_away));
        EXPECT_EQ(read(r.s.extras_dir + "/2/Movie.SRT"), read(f.sub_away2));
    } else {
        EXPECT_EQ(r.sent(), (V{"sub-add " + f.sub_away, "sub-add " + f.sub_away2}));
    }
    // A subtitle that can't be read sends nothing; a cancelled dialog changes nothing.
    r.send(msg::Sub_Picked{{.paths = {(f.dir.path / "elsewhere" / "gone.srt").string()}, .ok = true}});
    // The path is filled in, but ok is false, so it must be ignored.
    r.send(msg::Picked{{.paths = {f.two}, .ok = false}});
    r.send(msg::Dropped{});
    EXPECT_EQ(r.s.path, f.one);
    if (picdecode::sandbox_available()) EXPECT_TRUE(r.sent().empty());
    // With true the folder itself goes, not just the copies in it.
    extras_clear(r.s, true);
    EXPECT_FALSE(fs::exists(r.s.extras_dir)) << "closing leaves no folder behind";

    // With no video running, the first dropped path is opened, even a subtitle file.
    State empty;
    Cmd c = update(empty, msg::Dropped{{f.two, f.sub_here}});
    EXPECT_EQ(empty.path, f.two);
    // This State has no Rig around it, and opening started a player, so the test stops it and
    // clears the pointer by hand.
    player_stop(empty.player);
    empty.player = nullptr;
}

TEST(VideosUpNext, TheNextVideoOpensEightSecondsAfterTheEnd) {
    // The clock is a global, so the test sets it back to null at its end, or later tests would run
    // on frozen time.
    g_clock = fake_clock;
    fake_now = 5'000'000;
    Folder f;
    Rig r;
    r.s.path = f.one;
    r.s.next_path = f.two;
    r.s.loaded = true;
    r.s.play_next = true;
    r.say({"prop", "eof-reached", "yes"});
    // The deadline is a point in time, 5'008'000 here, not a count that ticks reduce; a late or
    // lost tick doesn't stretch the wait.
    EXPECT_EQ(r.s.up_next_at, fake_now + 8000);
    // Seconds left are rounded up: 3200 ms shows 4 and 500 ms shows 1. At zero the number
    // disappears.
    EXPECT_EQ(up_next_label(r.s, fake_now + 8000 - 3200), "Play Now \u00b7 4");
    EXPECT_EQ(up_next_label(r.s, fake_now + 8000 - 500), "Play Now \u00b7 1");
    EXPECT_EQ(up_next_label(r.s, fake_now + 8000), "Play Now");
    std::vector<veska::Sub<Msg>> subs;
    subscriptions(r.s, subs);
    EXPECT_TRUE(std::ranges::any_of(subs, [](const veska::Sub<Msg>& s) { return s.core.every_ms == 250; }))
        << "ticks while counting down";
    // One millisecond short of the deadline nothing opens; the next millisecond reaches it
    // exactly, and that is enough.
    fake_now += 7999;
    r.send(msg::Up_Next_Tick{});
    EXPECT_EQ(r.s.path, f.one);
    fake_now += 1;
    r.send(msg::Up_Next_Tick{});
    EXPECT_EQ(r.s.path, f.two) << "opened at the first tick at 8 s";
    // Zero means no countdown is running.
    EXPECT_EQ(r.s.up_next_at, 0);
    g_clock = nullptr;
}

TEST(VideosUpNext, CancelHoldsForTheFileAndTheSwitchStartsACountdownLater) {
    g_clock = fake_clock;
    fake_now = 9'000'000;
    Rig r;
    r.s.next_path = "/films/two.mkv";
    r.s.loaded = true;
    r.s.play_next = true;
    r.say({"prop", "eof-reached", "yes"});
    // Cancelling has to be remembered apart from the deadline, since leaving the end and reaching
    // it again would otherwise start a new countdown.
    r.send(msg::Up_Next_Stop{});
    EXPECT_EQ(r.s.up_next_at, 0);
    r.say({"prop", "eof-reached", "no"});
    r.say({"prop", "eof-reached", "yes"});
    EXPECT_EQ(r.s.up_next_at, 0) << "cancelled, then seeking to the end again starts nothing";
    EXPECT_FALSE(r.s.up_next_held);

    State& s = r.s;
    // Clears the remembered cancel by hand, so the same Rig can go through the second case: the
    // end reached with the switch off.
    s.up_next_dismissed = false;
    s.play_next = false;
    r.say({"prop", "eof-reached", "no"});
    r.say({"prop", "eof-reached", "yes"});
    EXPECT_TRUE(s.up_next_held);
    // A held card offers the next video without a number, as no time is running.
    EXPECT_EQ(up_next_label(s, fake_now), "Play");
    fake_now += 60'000;
    r.send(msg::Play_Next_Set{true});
    // Counted from the moment of the switch, 9'060'000 + 8000, not from the end of the video a
    // minute before; otherwise it would open at once.
    EXPECT_EQ(s.up_next_at, fake_now + 8000) << "a minute later the 8 s start then";
    EXPECT_FALSE(s.up_next_held);
    r.send(msg::Play_Next_Set{false});
    EXPECT_EQ(s.up_next_at, 0);
    EXPECT_TRUE(s.up_next_held) << "switched off while counting: held";
    // The choice is written to the settings file as part of handling the message.
    EXPECT_EQ(key_values(state_dir() + "/settings.conf")["play-next"], "no");
    // The deadline is 0 here, which lies before the present time; the tick must take it as "none"
    // and not as overdue.
    r.send(msg::Up_Next_Tick{});
    EXPECT_EQ(r.s.path, "") << "no tick opens a held card";
    g_clock = nullptr;
}

TEST(VideosWindow, FullScreenLeftByTheCompositorIsNotForcedBack) {
    State s;
    // Plays the window's part: the state learns whether it is full screen from these reports, not
    // from its own request.
    const auto report = [&](bool full) {
        update(s, msg::Window_Changed{{.tag = 1, .size = {1280, 720}, .fullscreen = full, .scale = 1}});
    };
    update(s, msg::Full_Screen{true});
    // The window was not yet full, so this report may be older than the request. A change from
    // full to not full, as in the last report below, is what drops the wish.
    report(false);
    EXPECT_TRUE(s.full_wanted) << "a report right after the request does not cancel it";
    report(true);
    EXPECT_TRUE(s.full);
    report(false);
    EXPECT_FALSE(s.full_wanted) << "taken out of full screen: not asked again";
    update(s, msg::Full_Screen{true});
    report(true);
    update(s, msg::Full_Toggle{});
    EXPECT_FALSE(s.full_wanted) << "toggling in full screen asks for a normal window";
    update(s, msg::Leave{});
    EXPECT_FALSE(s.full_wanted);
}

TEST(VideosRecent, HoverAndIndexesOutOfRange) {
    State s;
    // Four blank entries, so valid indexes run from 0 to 3.
    s.recent.resize(4);
    update(s, msg::Recent_Hover{3, true});
    // Moving between cards can deliver the leaving after the entering, so a leaving counts only
    // when it names the card now hovered.
    update(s, msg::Recent_Hover{2, false});
    EXPECT_EQ(s.recent_hover, 3) << "a late leaving of card 2 keeps card 3";
    update(s, msg::Recent_Hover{3, false});
    EXPECT_EQ(s.recent_hover, -1);
    // Index 4 is one past the end and must return no command.
    Cmd c = update(s, msg::Recent_Open{4});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(s.path.empty());
    update(s, msg::Recent_Menu{2});
    update(s, msg::Clear_Ask{});
    // Asking to clear the list also closes the menu left open on card 2.
    EXPECT_EQ(s.recent_menu, -1);
    EXPECT_TRUE(s.clear_asking);
    update(s, msg::Clear_Close{});
    EXPECT_FALSE(s.clear_asking);
}

}  // namespace
}  // namespace veska_videos
