// Continue Watching from the places folder: the newest twelve, moved videos hidden but kept,
// pictures made by a stand-in still helper (one that hangs is killed at its deadline), the
// length appended once, removing one place and clearing them all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <format>
#include <fstream>

#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "apps/veska_videos/testing/fixture.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_videos::recent_test {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Deletes the places folder and makes it anew, so each test starts without places. It acts on
// whatever state_dir returns, so the tests need a state folder of their own.
fs::path places() {
    const fs::path p = fs::path(state_dir()) / "places";
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Writes the keys recent_read looks for. The title is left empty so that the shown one comes from
// the file name, and with_duration = false makes a place whose length still has to be fetched.
void place(const fs::path& dir, std::string_view fp, const std::string& video, double at, std::int64_t when,
           bool with_duration = true) {
    std::ofstream(dir / std::format("{}.conf", fp))
        << "path=" << video << "\ntitle=\nat=" << at << "\n"
        << (with_duration ? "duration=600.000\n" : "") << "when=" << when << "\nsub-delay=0.000\n";
}

// A still helper: "2 1 42.5" and two pixels for any file it can read; it hangs for a file
// whose name holds "hang" and says nothing for one it can't read.
struct Still_Helper {
    // Has to stay declared before path, whose initialiser uses it.
    testkit::Temp_Dir dir{"still-helper"};
    std::string path = (dir.path / "still.sh").string();
    Still_Helper() {
        // The script accepts only the exact arguments still_picture builds, so places used with it
        // have to be at 12.5, which is formatted as 12.500. The octal escapes are eight bytes: 2 *
        // 1 pixels of four bytes.
        std::ofstream(path) << "#!/bin/sh\n"
                               "case \"$3\" in *hang*) exec sleep 120;; esac\n"
                               "[ \"$1\" = --still=12.500 ] && [ \"$2\" = --width=320 ] && [ -r \"$3\" ] || exit 1\n"
                               "printf '2 1 42.5\\n\\001\\002\\003\\377\\004\\005\\006\\377'\n";
        ::chmod(path.c_str(), 0755);
        ::setenv("TANVO_VIDEO_HELPER", path.c_str(), 1);
    }
    ~Still_Helper() { ::unsetenv("TANVO_VIDEO_HELPER"); }
};

TEST(VideosHistory, TheTwelveNewestOfTheVideosThatAreThere) {
    const fs::path dir = places();
    testkit::Temp_Dir films;
    for (int i = 0; i < 15; ++i) {
        const std::string video = (films.path / std::format("film {}.mkv", i)).string();
        std::ofstream(video) << "x";
        // The times run from 1000 to 1014, so the newest twelve of the fifteen are films 14 down
        // to 3.
        place(dir, std::format("{:016x}", i), video, 30, 1000 + i);
    }
    // The next three would each be listed if one rule were missing: this video doesn't exist, the
    // second place is at 0, and the third file doesn't end in ".conf". The first two also have the
    // latest times, so they would come out on top.
    place(dir, "00000000000000aa", (films.path / "moved.mkv").string(), 30, 5000);
    place(dir, "00000000000000bb", (films.path / "film 1.mkv").string(), 0, 6000);
    std::ofstream(dir / "short") << "path=/x\nat=3\n";
    std::vector<Recent> list = recent_read(dir.string());
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list.front().title, "film 14");
    EXPECT_EQ(list.front().fp, std::format("{:016x}", 14));
    EXPECT_EQ(list.back().title, "film 3");
    EXPECT_TRUE(fs::exists(dir / std::format("{:016x}.conf", 0))) << "the older places stay on disk";
    EXPECT_TRUE(fs::exists(dir / "00000000000000aa.conf")) << "a moved video's place is kept";
    // The video moved back brings its card back.
    std::ofstream(films.path / "moved.mkv") << "x";
    // Its time of 5000 is later than the films' 1014, so it goes straight to the front.
    EXPECT_EQ(recent_read(dir.string()).front().fp, "00000000000000aa");
    EXPECT_TRUE(recent_read((dir / "none").string()).empty());
}

TEST(VideosHistory, AHungStillRunIsKilledAndTheOthersStillGetPictures) {
    Still_Helper helper;
    const fs::path dir = places();
    testkit::Temp_Dir films;
    const std::string hang = (films.path / "hang.mkv").string();
    // The apostrophe would break a command put together as shell text, so this shows that the path
    // arrives as one whole argument.
    const std::string quoted = (films.path / "it's here.mkv").string();
    for (const std::string& v : {hang, quoted}) std::ofstream(v) << "x";
    // The hanging video is the newer one and therefore runs first; the other gets its picture only
    // if the job carries on after the kill.
    place(dir, "00000000000000a1", hang, 12.5, 2000);
    place(dir, "00000000000000a2", quoted, 12.5, 1000, false);

    State s;
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    // Each run gets six seconds, well under the helper's sleep of 120, so only the kill lets the
    // job settle within the 60 seconds below.
    rt.run(recent_job(6000));
    ASSERT_TRUE(rt.settle(std::chrono::seconds(60))) << "the job ends: the hung run was killed";
    ASSERT_EQ(s.recent.size(), 2u);
    EXPECT_EQ(s.recent[0].fp, "00000000000000a1");
    EXPECT_FALSE(s.recent[0].img);
    ASSERT_TRUE(s.recent[1].img) << "a path holding ' reached the helper";
    EXPECT_EQ(s.recent[1].img->width, 2);
    EXPECT_EQ(s.recent[1].img->pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
    EXPECT_EQ(s.recent[1].duration, 42.5);
    EXPECT_TRUE(fs::exists(dir / "00000000000000a2.png"));
    const std::string conf = read(dir / "00000000000000a2.conf");
    // The place was written without a length, so the line at the very end can only be the one
    // recent_picture appended.
    EXPECT_TRUE(conf.ends_with("duration=42.500\n")) << conf;

    // A second picture for the same place appends no second length.
    msg::Recent_Picture again{.fp = "00000000000000a2", .duration = 50};
    // The length of 50 differs from the stored 42.5, so a second write would show. There are no
    // pixels either, so picture_of returns null and the stored picture is left alone.
    recent_picture(s, again);
    EXPECT_EQ(read(dir / "00000000000000a2.conf"), conf);
    // The next load takes the stored picture and runs nothing for it.
    const std::vector<Recent> list = recent_read(dir.string());
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[1].img);
    // PNG loses nothing, so the pixels read back from disk have to equal those the helper sent.
    EXPECT_EQ(list[1].img->pixels, s.recent[1].img->pixels);
    EXPECT_EQ(list[1].duration, 42.5);
}

// Started with a video, the history is read at once but its missing pictures wait for that
// video's first one: a still run meanwhile would play beside it.
TEST(VideosHistory, StartedWithAVideoTheMissingPicturesWaitForItsFirstPicture) {
    Still_Helper helper;
    const fs::path dir = places();
    testkit::Temp_Dir films;
    const std::string other = (films.path / "other.mkv").string();
    std::ofstream(other) << "x";
    place(dir, "00000000000000b1", other, 12.5, 1000);
    testing::Rig r;
    // The hold is set by hand and the job is asked for no stills, so recent_load ends after
    // posting the list.
    r.s.stills_held = true;
    veska_test::Cmd_Runtime<State, Msg> rt(r.s, update);
    rt.run(recent_job(6000, false));
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(r.s.recent.size(), 1u);
    // A position report alone must not end the hold; only a frame does.
    rt.run(r.say({"prop", "time-pos", "0.5"}));
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(r.s.recent[0].img) << "no still run before the first picture";
    EXPECT_TRUE(r.s.stills_held);
    rt.run(r.say({"frame", "0", "2", "2", "8"}));
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(r.s.has_frame);
    EXPECT_FALSE(r.s.stills_held);
    // Stops one millisecond short of the wait and then adds the last one, which pins the limit
    // from both sides.
    rt.advance(double(stills_wait_ms) - 1);
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(r.s.recent[0].img) << "not in the first moments of playing either";
    rt.advance(1);
    ASSERT_TRUE(rt.settle(std::chrono::seconds(60)));
    ASSERT_EQ(r.s.recent.size(), 1u);
    EXPECT_TRUE(r.s.recent[0].img) << "made once the video has shown a while";
}

// Calls still_picture directly, without a job or State, so each case checks only how the output is
// parsed.
TEST(VideosHistory, StillOutputThatIsShortOrMalformedGivesNoPicture) {
    testkit::Temp_Dir d;
    const std::string video = (d.path / "v.mkv").string();
    std::ofstream(video) << "x";
    const std::string helper = (d.path / "h.sh").string();
    // posted says whether there is a result at all, picture whether it holds pixels; a length
    // alone gives the first without the second.
    struct Case {
        const char* out;
        bool posted, picture;
    } cases[] = {
        {"2 1 42.5\\n\\001\\002", true, false},
        {"2 1\\n\\001\\002\\003\\004\\005\\006\\007\\010", false, false},
        {"2 1 0\\n\\001", false, false},
        {"no line feed", false, false},
        {"4611686018427387904 4611686018427387904 3\\nxx", true, false},
        {"1 1 0\\nabcd", true, true},
    };
    // In the first case two bytes come where 2 * 1 * 4 = 8 are needed, so only the length 42.5
    // survives. The second has just two header fields and the fourth no header line, so both give
    // nothing. The fifth has sides of 2^62, whose product would wrap to 0. The last has length 0
    // but its four bytes fill one pixel.
    for (const Case& c : cases) {
        // The script is written again for each case. The doubled backslashes reach printf as
        // single ones, and printf turns them into the real bytes.
        std::ofstream(helper) << "#!/bin/sh\nprintf '" << c.out << "'\n";
        ::chmod(helper.c_str(), 0755);
        ::setenv("TANVO_VIDEO_HELPER", helper.c_str(), 1);
        const auto p = still_picture({.fp = "f", .path = video, .at = 1}, 20'000);
        EXPECT_EQ(p.has_value(), c.posted) << c.out;
        if (p) EXPECT_EQ(!p->pixels.empty(), c.picture) << c.out;
    }
    ::unsetenv("TANVO_VIDEO_HELPER");
}

TEST(VideosHistory, RemovingOneAndClearingAll) {
    const fs::path dir = places();
    testkit::Temp_Dir films;
    const std::string video = (films.path / "a.mkv").string();
    std::ofstream(video) << "x";
    place(dir, "00000000000000c1", video, 5, 1);
    // Two places may share one video, since entries are told apart by fingerprint. This one is
    // newer, so c1 ends up at index 1.
    place(dir, "00000000000000c2", video, 5, 2);
    std::ofstream(dir / "00000000000000c1.png") << "broken";
    std::ofstream(dir / ".tmp-123") << "left over";
    fs::create_directories(dir / "keep");
    State s;
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    // Load jobs are collected in rt.held instead of being run, so the test can count the requests
    // and s.recent changes only through the messages.
    rt.hold = {recent_load};
    s.recent = recent_read(dir.string());
    ASSERT_EQ(s.recent.size(), 2u);
    EXPECT_FALSE(s.recent[1].img) << "a broken picture is only asked for again";
    rt.send(msg::Recent_Remove{1});
    EXPECT_FALSE(fs::exists(dir / "00000000000000c1.conf"));
    EXPECT_FALSE(fs::exists(dir / "00000000000000c1.png"));
    EXPECT_EQ(rt.held.size(), 1u) << "the list is loaded again";
    rt.send(msg::Clear_History{});
    EXPECT_TRUE(s.recent.empty());
    EXPECT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts.back().text, "Watch history cleared");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    // The temporary file goes with the places, while the subfolder stays because history_clear
    // skips folders.
    EXPECT_EQ(left, (std::vector<std::string>{"keep"}));
    // Removing and clearing each ask for one new load.
    EXPECT_EQ(rt.held.size(), 2u);
}

TEST(VideosHistory, TimeLeftTexts) {
    EXPECT_EQ(left_name(65, 0), "at 1:05");
    // 20 seconds are left here. In the last of these texts 3,900 seconds remain, which is 65
    // minutes and so "1h 05m".
    EXPECT_EQ(left_name(580, 600), "Nearly done");
    EXPECT_EQ(left_name(0, 600), "10 min left");
    EXPECT_EQ(left_name(100, 4000), "1h 05m left");
    // A quarter watched gives 220 / 4 = 55. An unknown length or a position of 0 still gives 4,
    // and a position past the end stops at 220.
    EXPECT_EQ(recent_fill(30, 120), 55);
    EXPECT_EQ(recent_fill(30, 0), 4);
    EXPECT_EQ(recent_fill(0, 120), 4);
    EXPECT_EQ(recent_fill(500, 120), 220);
}

}  // namespace
}  // namespace veska_videos
