// The sound choice of a value, the file its preview plays, and the preview's player run as
// a stand-in on PATH that writes down its arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "apps/clockfile/clockfile.hpp"
#include "apps/veska_clock/core/sounds.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

using namespace veska_clock;

namespace {

// The expected index is the position in the label list. An empty value and a word that is no key
// ("gong") both fall back to 0, the alarm.
TEST(ClockSounds, TheChoiceOfAValue) {
    const std::vector<std::string> builtin = {"Alarm", "Ringing phone", "Chime", "Bell", "Your own sound\u2026"};
    struct Case {
        const char* value;
        std::size_t index;
    } cases[] = {{"", 0}, {"alarm", 0}, {"phone", 1}, {"chime", 2}, {"bell", 3}, {"gong", 0}};
    for (const Case& c : cases) {
        Sound_Options o = sound_options(c.value);
        EXPECT_EQ(o.labels, builtin) << c.value;
        EXPECT_EQ(o.index, c.index) << c.value;
    }
    // A path adds one label, the last part of the path, just before the chooser entry. The file
    // takes index 4 and the chooser moves to 5.
    Sound_Options file = sound_options("/home/me/Music/rooster crow.ogg");
    EXPECT_EQ(file.labels, (std::vector<std::string>{"Alarm", "Ringing phone", "Chime", "Bell", "rooster crow.ogg",
                                                     "Your own sound\u2026"}));
    EXPECT_EQ(file.index, 4u);
}

TEST(ClockSounds, TheFileAPreviewPlays) {
    {
        testkit::Env_Guard none("TANVO_CLOCK_SOUND", nullptr);
        EXPECT_EQ(preview_file(""), "/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga");
        EXPECT_EQ(preview_file("chime"), "/usr/share/sounds/freedesktop/stereo/complete.oga");
        EXPECT_EQ(preview_file("gong"), "gong") << "a word that is no key is taken as a path";
        EXPECT_EQ(preview_file("/a/b.oga"), "/a/b.oga");
    }
    // The variable replaces only the alarm sound, whether it is chosen by the empty value or by
    // its key; "phone" still gives its theme file.
    testkit::Env_Guard mine("TANVO_CLOCK_SOUND", "/x/mine.oga");
    EXPECT_EQ(preview_file(""), "/x/mine.oga");
    EXPECT_EQ(preview_file("alarm"), "/x/mine.oga");
    EXPECT_EQ(preview_file("phone"), "/usr/share/sounds/freedesktop/stereo/phone-incoming-call.oga");
    testkit::Env_Guard off("TANVO_CLOCK_SOUND", "none");
    EXPECT_EQ(preview_start(preview_file("")).pid, 0) << "nothing plays";
}

// PATH holds nothing but the temporary folder, so a player exists only once player() has written
// it. The folder must stay the first member, since the other two are initialised from it.
struct Players {
    testkit::Temp_Dir dir;
    std::string log = (dir.path / "played").string();
    testkit::Env_Guard path{"PATH", dir.path.string()};  // no real player
    // Writes a shell script that appends its name, its argument count and its first argument to
    // the log, then runs the given last line. The count shows that a path with blanks arrives
    // whole: "pw-play 1:/my sounds/a b.oga".
    void player(const char* name, const char* then) {
        std::string file = (dir.path / name).string();
        // The unnamed stream closes at the end of this statement, so the script is complete before
        // it is made executable and run.
        std::ofstream(file) << "#!/bin/sh\necho \"" << name << " $#:$1\" >> '" << log << "'\n" << then << "\n";
        chmod(file.c_str(), 0755);
    }
    std::string played() {
        bool ok = false;
        return files::read_small_file(log, 1 << 16, &ok);
    }
};

TEST(ClockSounds, PreviewPlaysWithPwPlayElsePaplayAndStops) {
    Players p;
    p.player("paplay", "exit 0");
    Preview one = preview_start("/usr/share/sounds/freedesktop/stereo/bell.oga");
    ASSERT_GT(one.pid, 0);
    EXPECT_EQ(preview_wait(one), one.pid);
    EXPECT_EQ(p.played(), "paplay 1:/usr/share/sounds/freedesktop/stereo/bell.oga\n");

    // The sleep is named by its full path because PATH no longer leads to it. With exec it takes
    // over the shell's process, so a signal to the player's id ends the sleep itself.
    p.player("pw-play", "exec /bin/sleep 60");
    Preview two = preview_start("/my sounds/a b.oga");
    ASSERT_GT(two.pid, 0);
    // Without this wait the stop could arrive before the script has written its line, and the last
    // check would fail.
    ASSERT_TRUE(testkit::wait_for([&] { return p.played().find("pw-play") != std::string::npos; }));
    auto began = std::chrono::steady_clock::now();
    preview_stop(two);
    preview_wait(two);
    // Ten seconds leaves room for a slow machine yet is far below the sixty the script would
    // sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << "the stop ended it";
    EXPECT_NE(p.played().find("pw-play 1:/my sounds/a b.oga\n"), std::string::npos);
}

TEST(ClockSounds, AStopAfterThePlayerWasReapedReachesNobody) {
    Players p;
    p.player("pw-play", "exit 0");
    Preview gone = preview_start("/x.oga");
    ASSERT_GT(gone.pid, 0);
    int keep = dup(gone.pidfd);  // the loop's copy; the waiting job closes its own
    preview_wait(gone);
    // A process that may well get the same id later: here any live child stands for it.
    pid_t other = fork();
    if (other == 0) {
        pause();
        // The child leaves with _exit so that it never runs the parent's test clean-up.
        _exit(0);
    }
    // Joins the old process id to the descriptor that was kept, as a caller would hold them after
    // the player has ended.
    Preview stale{gone.pid, keep};
    preview_stop(stale);
    EXPECT_FALSE(spawn::signal_pidfd(keep, 0)) << "the pidfd names the ended player";
    EXPECT_EQ(kill(other, 0), 0) << "the other process lives on";
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    close(keep);
}

}  // namespace

namespace {

// This reads the real file system: the sound theme has to be installed, and readable, where the
// tests run.
TEST(ClockSounds, TheBuiltInSoundsAreTheInstalledThemeFiles) {
    for (const clockfile::Sound& s : clockfile::SOUNDS)
        EXPECT_EQ(access(std::string(s.path).c_str(), R_OK), 0) << s.key << ": " << s.path;
}

}  // namespace
