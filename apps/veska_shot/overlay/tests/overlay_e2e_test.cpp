// The overlay on the project's compositor with two screens: one layer surface on each, and
// a second start while it is open says so and leaves it alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "apps/json/json.hpp"
#include "apps/recorder/recorder.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

// The outputs that show a mapped layer surface of tanvo-shot.
std::vector<std::string> overlay_outputs(e2e::Session& s) {
    // Gives one name for each mapped surface, so two surfaces on the same screen would give that
    // screen's name twice. A count of two therefore does not prove that two screens are covered;
    // the names have to be compared as well.
    std::vector<std::string> out;
    // The command has the compositor write its layer list to a file in its runtime directory, so
    // it must go before the read. A refused command or a file that does not parse gives an empty
    // list, which a wait for a number of surfaces takes as "not yet" and asks again.
    if (!compipc::command(s.ipc, "dump-layers")) return out;
    json::Doc layers(e2e::file_text(s.comp->runtime / "tanvo-layers.json"));
    if (!layers.doc || !yyjson_is_arr(layers.root())) return out;
    std::size_t i, n;
    yyjson_val* l;
    yyjson_arr_foreach(layers.root(), i, n, l) {
        // A surface can exist before it has anything to show; only mapped ones count, so a
        // caller's wait lasts until the overlay is really up.
        if (json::str(l, "ns").find("tanvo-shot") != std::string::npos && json::boolean(l, "mapped"))
            out.push_back(json::str(l, "output"));
    }
    // Sorted so that the comparison with the expected names does not depend on the order of the
    // dump.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Shot_Overlay_End_To_End, EveryScreenGetsTheOverlayAndASecondStartLeavesIt) {
    std::string error;
    auto s = e2e::start_session(error, {.outputs = 2});
    ASSERT_TRUE(s) << error;
    const std::string sock = comptest::ipc_path(*s->comp).string();
    testkit::Temp_Dir home{"shot-home"};
    const std::vector<std::string> env = {"TANVOSOCK=" + sock, "HOME=" + home.path.string(),
                                          "XDG_CONFIG_HOME=" + (home.path / "conf").string()};
    ASSERT_TRUE(e2e::run_app(*s, {(e2e::bin_dir() / "tanvo-shot").string(), "region"}, env, error)) << error;
    std::vector<std::string> seen;
    // The list is assigned inside the condition, so the check on the names below uses the very
    // list that ended the wait.
    ASSERT_TRUE(testkit::wait_for([&] { return (seen = overlay_outputs(*s)).size() == 2; }, 60s))
        << s->log() << s->comp->log();
    EXPECT_EQ(seen, (std::vector<std::string>{"HEADLESS-1", "HEADLESS-2"}));
    if (auto shown = compipc::capture(s->ipc, "out HEADLESS-1 0"))
        std::cout << e2e::keep(*shown, "shot-overlay.png") << "\n";

    // This start bypasses run_app, so it has to be told the display and the runtime directory
    // itself. In return s->app remains the first overlay, which the last checks are about.
    std::vector<std::string> second = {"WAYLAND_DISPLAY=" + s->comp->display,
                                       "XDG_RUNTIME_DIR=" + s->comp->runtime.string()};
    second.insert(second.end(), env.begin(), env.end());
    auto again = testkit::run({(e2e::bin_dir() / "tanvo-shot").string()}, second, 30s);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "tanvo-shot: already open\n");
    EXPECT_EQ(overlay_outputs(*s).size(), 2u) << "the first overlay stays";
    // A result of -1 means that the wait ran out with the program still running, which is what is
    // wanted here: the first overlay must survive the second start.
    EXPECT_EQ(e2e::wait_exit(*s, 500ms), -1) << s->log();
    ::kill(s->app.pid, SIGTERM);
}

// The overlay on a session's screens with a private home; its keys through the seat.
struct Overlay : ::testing::Test {
    std::optional<e2e::Session> s;
    testkit::Temp_Dir home{"shot-home"};
    // Both paths are built from home, so home must be declared before them: members are
    // initialised in the order of their declaration.
    fs::path bin = home.path / "bin", notes = home.path / "notes";
    std::vector<std::string> env;

    // An ASSERT in here only returns from this helper, so the tests call it inside
    // ASSERT_NO_FATAL_FAILURE to stop as well. It returns once every one of the outputs has its
    // surface, and keys sent earlier could miss the overlay.
    void start(int outputs, std::vector<std::string> args) {
        std::string error;
        s = e2e::start_session(error, {.outputs = outputs});
        ASSERT_TRUE(s) << error;
        fs::create_directories(bin);
        // A fake notify-send that appends its arguments to the notes file. The stream is a
        // temporary that closes at the end of the statement, so the script is complete before it
        // is made executable and run.
        std::ofstream(bin / "notify-send") << "#!/bin/sh\necho \"$@\" >> '" << notes.string() << "'\n";
        fs::permissions(bin / "notify-send", fs::perms::owner_all);
        // The fake's directory stands first in PATH so that it is found before an installed
        // notify-send; the rest of PATH stays for the other tools the program runs.
        env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "HOME=" + home.path.string(),
               "XDG_CONFIG_HOME=" + (home.path / "conf").string(),
               "PATH=" + bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
        args.insert(args.begin(), (e2e::bin_dir() / "tanvo-shot").string());
        ASSERT_TRUE(e2e::run_app(*s, args, env, error)) << error;
        ASSERT_TRUE(testkit::wait_for([&] { return overlay_outputs(*s).size() == std::size_t(outputs); }, 60s))
            << s->log() << s->comp->log();
    }
    // True means that the compositor took the command, not that the overlay has acted on the key.
    // Tests wait for the effect, such as the program's end.
    bool key(const char* k) { return compipc::command(s->ipc, std::string("seat key-in focused ") + k).has_value(); }
    // For programs that are started without run_app. It needs start() to have run, since both the
    // session and env are filled in there.
    std::vector<std::string> session_env() const {
        std::vector<std::string> e = {"WAYLAND_DISPLAY=" + s->comp->display,
                                      "XDG_RUNTIME_DIR=" + s->comp->runtime.string()};
        e.insert(e.end(), env.begin(), env.end());
        return e;
    }
};

TEST_F(Overlay, EscapeEndsIt) {
    ASSERT_NO_FATAL_FAILURE(start(1, {}));
    ASSERT_TRUE(key("Escape"));
    const int status = e2e::wait_exit(*s, 20s);
    // This catches a timeout too: the -1 of a wait that ran out has its low seven bits set, so it
    // does not read as a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << status << s->log();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The compositor may notice the lost client a little after the process has ended, so the empty
    // list is waited for.
    EXPECT_TRUE(testkit::wait_for([&] { return overlay_outputs(*s).empty(); }, 10s));
}

// A program started while the overlay is up (under it, as the overlay covers the screen)
// keeps drawing and closes when asked; the overlay keeps the keyboard, so one Escape ends it.
TEST_F(Overlay, AProgramStartedUnderItDrawsAndClosesAndOneEscapeEndsIt) {
    ASSERT_NO_FATAL_FAILURE(start(1, {}));
    // Spawned beside the session's app rather than as it, so that wait_exit at the end still
    // speaks of the overlay.
    auto settings = testkit::spawn({(e2e::bin_dir() / "tanvo-settings").string()},
                                   {.env = session_env(), .log = home.path / "settings.log"});
    ASSERT_TRUE(settings) << settings.error();
    auto win = e2e::wait_window(*s, "tanvo-settings", 1, 60s);
    ASSERT_TRUE(win) << e2e::file_text(home.path / "settings.log") << s->comp->log();
    // It goes on drawing: resized, it answers with frames of the new size.
    const std::uint64_t first = win->commits;
    // win is a snapshot, so the commit count in first was taken before the resize and later frames
    // can be measured against it. If it was 5, the wait below needs a count of at least 8 and a
    // width of 700.
    ASSERT_TRUE(compipc::command(s->ipc, "resize id:" + std::to_string(win->id) + " 700 500"));
    std::optional<e2e::Window> now;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            now = e2e::wait_window(*s, "tanvo-settings", 1, 1s);
            return now && now->commits >= first + 3 && now->w == 700;
        },
        30s))
        << "commits " << first << " then " << (now ? now->commits : 0) << ", " << (now ? now->w : 0) << " wide";
    // Closed through the compositor, it ends.
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)));
    int status = -1;
    // With WNOHANG waitpid gives 0 while the child runs and its pid once it has ended, so the
    // condition polls without blocking, and the turn that succeeds also reaps the child.
    EXPECT_TRUE(testkit::wait_for([&] { return ::waitpid(settings->pid, &status, WNOHANG) == settings->pid; }, 30s))
        << "Settings did not close under the overlay\n"
        << e2e::file_text(home.path / "settings.log");
    // status is still -1 only if the child was never reaped, and then it is killed. After a reap
    // the system may give the number to another process, so the handle forgets it.
    if (status == -1)
        ::kill(settings->pid, SIGKILL);
    else
        settings->pid = -1;
    // One Escape ends the overlay.
    ASSERT_TRUE(key("Escape"));
    const int shot = e2e::wait_exit(*s, 20s);
    ASSERT_TRUE(WIFEXITED(shot)) << shot << s->log();
    EXPECT_EQ(WEXITSTATUS(shot), 0);
}

TEST_F(Overlay, EnterCopiesThePreselectedScreenToTheClipboard) {
    // The word "display" preselects the focused screen, so Return has something to copy without a
    // drag.
    ASSERT_NO_FATAL_FAILURE(start(1, {"display"}));
    ASSERT_TRUE(key("Return"));
    const int status = e2e::wait_exit(*s, 30s);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();
    const fs::path pasted = home.path / "pasted.png";
    // The shell sends the PNG to a file, which keeps binary data out of p.output. The overlay has
    // already ended by now, so this also shows that the clipboard outlives it.
    auto p = testkit::run({"sh", "-c", "wl-paste --type image/png > '" + pasted.string() + "'"}, session_env(), 30s);
    ASSERT_EQ(p.status, 0) << p.output;
    const std::string bytes = files::read_small_file(pasted.string(), 64u << 20);
    auto got = veska::image_load({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    // Captured after the overlay has gone. The exact comparison below holds only because nothing
    // on the screen changes between the freeze and this moment.
    auto screen = compipc::capture(s->ipc, "out HEADLESS-1 0");
    ASSERT_TRUE(got && screen) << bytes.size();
    EXPECT_EQ(got->width, screen->w);
    EXPECT_EQ(got->height, screen->h);
    EXPECT_TRUE(got->pixels == screen->px) << "the frozen screen, as it is without the overlay";
    // The fake notify-send creates this file when it is first run, so an empty read means that it
    // was not called.
    EXPECT_EQ(files::read_small_file(notes.string(), 4096), "") << "no notice";
}

TEST_F(Overlay, ARecordingOfTheScreenOutlivesTheProgramAndPlays) {
    ASSERT_NO_FATAL_FAILURE(start(1, {"--record", "display"}));
    // Written by the test and read by the mover's thread, hence atomic.
    std::atomic<bool> done = false;
    std::thread mover([&] {  // wf-recorder takes a frame when the screen changes
        // The thread opens a connection of its own, so it does not share s->ipc with the keys sent
        // from the test. The pointer's x runs from 100 to 299 and starts again, so each move
        // changes the position.
        auto c = compipc::connect(comptest::ipc_path(*s->comp).string());
        for (int i = 0; c && !done; ++i) {
            (void)compipc::command(*c, "seat move " + std::to_string(100 + i % 200) + " 100");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_TRUE(key("Return"));
    const int status = e2e::wait_exit(*s, 30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();
    const std::string pid_file = recorder::pid_file(home.path.string());
    std::optional<recorder::Rec_Flag> flag;
    // The recorder is a process of its own and may come up after the overlay has ended, so its
    // flag is waited for. It carries the pid and the file that the checks below need.
    ASSERT_TRUE(testkit::wait_for([&] { return (flag = recorder::running(pid_file)).has_value(); }, 20s))
        << files::read_small_file((home.path / ".cache/tanvo/recording.log").string(), 65536)
        << files::read_small_file(notes.string(), 4096);
    EXPECT_TRUE(flag->file.starts_with((home.path / "Videos/Recording-").string())) << flag->file;
    // Gives the recorder time to take frames while the pointer moves, and shows that it is not
    // brought down shortly after the program that started it.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(recorder::recorder_alive(flag->pid)) << "tanvo-shot has ended; the recording goes on";
    ::kill(flag->pid, SIGINT);
    // On the interrupt wf-recorder finishes its file before it ends, so the file is probed only
    // after the process has gone.
    EXPECT_TRUE(testkit::wait_for([&] { return !recorder::recorder_alive(flag->pid); }, 15s));
    // Set before the join: the mover's loop runs until it sees this, and the join would otherwise
    // not return.
    done = true;
    mover.join();
    // Asks for the first video stream's size alone, printed bare: a stream of 1280 by 720 gives
    // the line "1280,720". An unreadable file would give no such line.
    auto probe = spawn::run({.argv = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=width,height", "-of", "csv=p=0", flag->file},
                             .out = spawn::Output::Capture});
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->out, std::to_string(s->out_w) + "," + std::to_string(s->out_h) + "\n");
}

}  // namespace
