// Screen recording: the recording command line run by /bin/sh with stand-in recorders
// and notify-send, the window lookups, and a real wf-recorder on the compositor.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include <thread>
#include "apps/compipc/compipc.hpp"
#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/applets/record.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "comp/testing/harness.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using namespace std::chrono_literals;

// Runs the shell's recording command line in a temporary home where wf-recorder and notify-send
// are small shell scripts, so failures can be staged without a screen or a graphics card. run
// passes a configuration and a target to /bin/sh and returns the notices written so far; the tests
// then look at the pid file, the log and the video folder that the command left behind. The last
// test needs no script: it feeds window lists as JSON text to the lookups and checks the rectangle
// or the reason for having none.
struct Script_Run {
    testkit::Temp_Dir dir;
    std::filesystem::path bin = dir.path / "bin", home = dir.path / "home", notes = dir.path / "notes";

    // `recorder`: the stand-in wf-recorder's shell script.
    explicit Script_Run(const std::string& recorder) {
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(home);
        put("wf-recorder", recorder);
        // Each argument is written with a bar after it and each call ends its line, so notify-send
        // -a Recording leaves "-a|Recording|". An argument containing spaces can thus be told from
        // two arguments.
        put("notify-send", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" + notes.string() +
                               "'\necho >> '" + notes.string() + "'\n");
    }
    void put(const std::string& name, const std::string& text) {
        std::ofstream(bin / name) << text;
        std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
    }
    std::string run(const Recorder_Conf& conf, const std::string& target) {
        std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        std::vector<std::string> changes = {"HOME=" + home.string(), "PATH=" + path};
        auto r = spawn::run({.argv = spawn::sh_argv(record_cmd(conf, target)), .env = spawn::env_with(changes)});
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // string.
        EXPECT_TRUE(r && r->exit.exited && r->exit.code == 0);
        return files::read_small_file(notes.string(), 65536);
    }
    std::filesystem::path cache(const char* name) const { return home / ".cache" / "tanvo" / name; }
};

Recorder_Conf conf_in(const std::filesystem::path& folder, bool gpu) {
    Recorder_Conf c;
    c.folder = folder.string();
    c.gpu = gpu;
    return c;
}

TEST(Record_Script, TheGraphicsCardFailsAndTheProcessorRecords) {
    Script_Run r(
        "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -c ] && { echo 'using vaapi'; echo 'Failed to open "
        "VAAPI device'; exit 1; }; done\necho 'recording on the fly'\nexec sleep 30\n");
    std::string notes = r.run(conf_in(r.home / "Videos", true), recorder::screen_target("HDMI-A-1"));
    EXPECT_EQ(notes,
              "-a|Recording|-i|media-record|Recording on the processor|The graphics card couldn't record it: Failed "
              "to open VAAPI device|\n");
    std::string log = files::read_small_file(r.cache("recording.log").string(), 65536);
    // The log keeps the output of both attempts with a separator line between them, so the reason
    // for the first failure outlasts the second start.
    EXPECT_NE(log.find("Failed to open VAAPI device\n-- again, on the processor\nrecording on the fly"),
              std::string::npos)
        << log;
    auto pid_file = files::read_small_file(r.cache("recording.pid").string(), 4096);
    int pid = std::atoi(pid_file.c_str());
    // atoi gives 0 for an empty file. Stopping here keeps 0 from reaching kill, where it would
    // signal the test's whole process group.
    ASSERT_GT(pid, 0) << pid_file;
    // The pid file holds the pid on its first line and the video's path on its second.
    std::string out = pid_file.substr(pid_file.find('\n') + 1);
    EXPECT_TRUE(out.starts_with((r.home / "Videos" / "Recording-").string())) << out;
    EXPECT_TRUE(out.ends_with(".mp4\n")) << out;
    EXPECT_TRUE(std::filesystem::is_directory(r.home / "Videos"));
    ::kill(pid, SIGKILL);
}

TEST(Record_Script, ARecorderThatNeverStartsLeavesANoticeAndNoFile) {
    Script_Run r(
        "#!/bin/sh\necho \"$@\" > \"$HOME/args\"\n: > \"$(eval echo \\${$#})\"\necho 'no output named "
        "HDMI-A-9'\necho '--verbose was off'\nexit 1\n");
    std::string notes = r.run(conf_in(r.home / "My Videos", false), recorder::screen_target("HDMI-A-9"));
    // The reason quoted is the first of two output lines here but the second of two in the test
    // above, so it isn't picked by position alone.
    EXPECT_EQ(notes, "-a|Recording|-i|media-record|The recording didn't start|no output named HDMI-A-9|\n");
    EXPECT_FALSE(std::filesystem::exists(r.cache("recording.pid")));
    // is_empty throws when the folder doesn't exist, so this also requires the folder to have been
    // created.
    EXPECT_TRUE(std::filesystem::is_empty(r.home / "My Videos")) << "the partial file is removed";
    EXPECT_EQ(files::read_small_file((r.home / "args").string(), 4096).find(" -c "), std::string::npos)
        << "on the processor no codec is given";
}

TEST(Record_Windows, TheWindowsRectangleOrWhyThereIsNone) {
    const std::string list =
        R"([{"id":3,"title":"a","rect":{"x":10,"y":20,"width":300,"height":200}},{"id":4,"rect":{"x":0,"y":0,"width":0,"height":5}}])";
    Record_Geom g = window_geom(list, 3);
    EXPECT_TRUE(g.ok);
    EXPECT_EQ((std::array{g.x, g.y, g.w, g.h}), (std::array<std::int64_t, 4>{10, 20, 300, 200}));
    // No entry has id 9, which reads as a closed window; text that isn't JSON gets a different
    // reason.
    EXPECT_EQ(window_geom(list, 9).why, "The window picked has closed.");
    EXPECT_EQ(window_geom("{oops", 3).why, "The compositor's list of windows couldn't be read.");
    State s;
    auto notice = [&](const Record_Geom& geom) {
        veska::Cmd<Msg> c = record_geom(s, geom);
        std::string* line = veska::job_peek<std::string>(c.core.data);
        return line ? *line : std::string();
    };
    EXPECT_EQ(notice(window_geom(list, 4)), record_not_started("The window picked couldn't be found."))
        << "a rectangle without width";
    EXPECT_EQ(notice(window_geom(list, 9)), record_not_started("The window picked has closed."));
    // The second entry has no title, app_id or minimized and is still listed. Windows marked skip
    // are kept with their flag, and leaving them out is up to the caller.
    Record_Windows w = record_windows_of(
        R"([{"id":3,"title":"Files","app_id":"tanvo-files","skip":false,"minimized":true},{"id":5,"skip":true}])");
    ASSERT_EQ(w.list.size(), 2u);
    EXPECT_EQ(w.list[0].app_id, "tanvo-files");
    EXPECT_TRUE(w.list[0].minimized);
    EXPECT_TRUE(w.list[1].skip);
    EXPECT_TRUE(record_windows_of("{}").list.empty());
}

}  // namespace
