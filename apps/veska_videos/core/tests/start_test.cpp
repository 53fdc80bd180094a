// The command line and the hand-over: the first argument only, file URIs as paths, and a
// second start handing its file (or a Raise) to the owner of the media-player name, with
// the program itself against a stand-in owner on a bus of the test's own.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/appdb/testing/entry_argv.hpp"
#include "apps/mpris/mpris.hpp"
#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/testing/fixture.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace veska_videos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// first_file() takes argc and argv and yields a path, an empty string when there is nothing to
// open, or an error text. hand_over_uri() goes the other way, from a path to the URI sent over the
// bus.
TEST(VideosStart, OnlyTheFirstArgumentCountsAndUrisBecomePaths) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "a.mkv";
    std::ofstream(a) << "x";
    const std::string a_s = a.string(), b_s = (dir.path / "b.mkv").string();
    // Three words with two files: the second file must not show up in the result, nor make the
    // call fail.
    const char* two[] = {"tanvo-videos", a_s.c_str(), b_s.c_str()};
    EXPECT_EQ(first_file(3, two), a_s);
    const char* uri[] = {"tanvo-videos", "file:///home/u/My%20Film.mkv"};
    EXPECT_EQ(first_file(2, uri), "/home/u/My Film.mkv");
    const char* web[] = {"tanvo-videos", "https://example.org/a.mkv"};
    // The refusal is compared with the text built by the uri module, so a change of wording there
    // doesn't break this test.
    EXPECT_EQ(first_file(2, web), std::unexpected(uri::argument_error_text(web[1], uri::Argument_Error::Other_Scheme)));
    const char* help[] = {"tanvo-videos", "--help"};
    // An option and an empty word both count as no file, which is a success holding "" and not an
    // error.
    EXPECT_EQ(first_file(2, help), "");
    const char* empty[] = {"tanvo-videos", ""};
    EXPECT_EQ(first_file(2, empty), "");
    // Percent-encoding works on UTF-8 bytes: the space becomes %20 and é, the two bytes C3 A9,
    // becomes %C3%A9, while the slashes stay.
    EXPECT_EQ(hand_over_uri("/v/a b/\u00e9.mkv"), "file:///v/a%20b/%C3%A9.mkv");
    EXPECT_EQ(hand_over_uri("/v/-._~x.mkv"), "file:///v/-._~x.mkv");
    EXPECT_EQ(hand_over_uri(""), "");
}

// What the launcher and Open With hand over: the entry's Exec line with the video's URI, and
// the path itself, name the video, made absolute through the file it opens as (the folder
// reached through a link).
TEST(VideosStart, OpensWhatItsEntryHandsOver) {
    testkit::Temp_Dir dir;
    fs::create_directories(dir.path / "real");
    fs::create_directory_symlink(dir.path / "real", dir.path / "link");
    // The path runs through the link on purpose, so that the spelling handed over differs from the
    // canonical one compared at the end.
    const fs::path video = dir.path / "link" / (std::string(appdb_testing::awkward_name) + ".mkv");
    std::ofstream(video) << "x";
    const auto by_entry =
        appdb_testing::entry_argv(appdb_testing::source_entry("veska_videos", "tanvo-videos"), video.string());
    // Fatal, because the loop below reads argv[1] of this list.
    ASSERT_EQ(by_entry, (std::vector<std::string>{"tanvo-videos", uri::file_uri(video.string())}));
    for (const auto& argv : {by_entry, std::vector<std::string>{"tanvo-videos", video.string()}}) {
        // The pointers borrow from the strings in argv, which outlive this round of the loop.
        const char* words[] = {argv[0].c_str(), argv[1].c_str()};
        const auto given = first_file(2, words);
        ASSERT_TRUE(given) << argv[1];
        // canonical() resolves "link" to "real", so a result that merely repeated the given path
        // would fail here.
        EXPECT_EQ(uri::file_to_open(*given)->path, fs::canonical(video).string()) << argv[1];
    }
}

struct Owned_Name {
    testkit::Temp_Dir dir;
    std::optional<testkit::Dbus_Session> bus;
    testkit::Process mock;
    Owned_Name() {
        auto b = testkit::start_dbus_session();
        if (!b) {
            // gtest's fatal assertions can't be used in a constructor, so a failure is recorded
            // and the object left half built. Tests must therefore check `bus` before they use its
            // address.
            ADD_FAILURE() << b.error();
            return;
        }
        bus = std::move(*b);
        auto m = testkit::start_dbusmock(
            {.address = bus->address,
             .name = "org.mpris.MediaPlayer2.tanvovideos",
             .tmpl = (testkit::source_dir() / "apps/veska_videos/core/tests/mpris_stand_in.py").string(),
             .log = dir.path / "mock.out",
             .calls = dir.path / "calls.log"});
        if (!m) {
            // Here `bus` is already set, so a test's check of `bus` still passes; the failure
            // recorded on this line is what marks the test as failed.
            ADD_FAILURE() << m.error();
            return;
        }
        mock = std::move(*m);
    }
    // Reads the log afresh on each call, which is what lets wait_for() poll it.
    std::string calls() const { return e2e::file_text(dir.path / "calls.log"); }
};

// The program run to its end in `cwd` with the bus at `address` and no display.
spawn::Result run_videos(const std::vector<std::string>& args, const fs::path& cwd, const std::string& address) {
    std::vector<std::string> argv{(e2e::bin_dir() / "tanvo-videos").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // With no display to reach, a start that isn't handed over ends with a message instead of
    // opening a window and staying. The 60 seconds are the limit for a run that hangs.
    auto r = spawn::run({.argv = argv,
                         .env = spawn::env_with(std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address,
                                                                         "WAYLAND_DISPLAY=no-such-display",
                                                                         "TANVOSOCK=/nonexistent", "DISPLAY="}),
                         .out = spawn::Output::Capture,
                         .err = spawn::Output::Capture,
                         .cwd = cwd.string()},
                        60s);
    // Not fatal, since a function that returns a value can't use ASSERT; the caller gets an empty
    // Result and goes on to its own checks.
    EXPECT_TRUE(r) << (r ? "" : spawn::failure_text(r.error()));
    return r ? *r : spawn::Result{};
}

// The program is run twice against the same owner: with a file it must call OpenUri, without one
// Raise. Both runs end with code 0.
TEST(VideosStart, ASecondStartHandsItsFileToTheFirstAndEnds) {
    Owned_Name owner;
    ASSERT_TRUE(owner.bus);
    // The accented folder name shows that the program encodes the whole path and not just the
    // file's name.
    const fs::path folder = owner.dir.path / "vid\u00e9";
    fs::create_directories(folder);
    std::ofstream(folder / "clip.mkv") << "x";
    // The argument is relative to the child's working folder. The owner may run in another folder,
    // so what it gets has to be absolute.
    const spawn::Result handed = run_videos({"./clip.mkv"}, folder, owner.bus->address);
    EXPECT_TRUE(handed.exit.exited && handed.exit.code == 0) << handed.err;
    EXPECT_EQ(handed.err, "") << "no window was tried";
    // Built by hand rather than with hand_over_uri(), so that the test doesn't check that function
    // against itself. The temporary folder is made canonical because it may itself be reached
    // through a link.
    const std::string uri = "file://" + fs::canonical(owner.dir.path).string() + "/vid%C3%A9/clip.mkv";
    ASSERT_TRUE(testkit::wait_for([&] { return owner.calls().find("OpenUri") != std::string::npos; })) << owner.calls();
    EXPECT_NE(owner.calls().find(uri), std::string::npos) << owner.calls();

    const spawn::Result raised = run_videos({}, folder, owner.bus->address);
    EXPECT_TRUE(raised.exit.exited && raised.exit.code == 0) << raised.err;
    EXPECT_TRUE(testkit::wait_for([&] { return owner.calls().find("Raise") != std::string::npos; })) << owner.calls();
}

// A FIFO (a tar archive may carry one), a socket, a device or a folder under a video's name
// is refused at once, and never handed to the running player: opening it would wait for ever.
TEST(VideosStart, WhatIsntAFileIsRefusedAtOnceWhetherOrNotAPlayerRuns) {
    Owned_Name owner;
    ASSERT_TRUE(owner.bus);
    // Nothing ever opens these pipes for writing, so a plain blocking open for reading would not
    // return.
    ASSERT_EQ(::mkfifo((owner.dir.path / "x.mp4").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((owner.dir.path / "list.m3u").c_str(), 0600), 0);
    // A socket path that doesn't exist: the program finds no bus and so no running player.
    const std::string no_bus = "unix:path=" + (owner.dir.path / "no-bus").string();
    // Each case pairs the argument with the exact text expected on stderr, including the line end.
    // Paths, a file URI, pipes, devices and a folder are covered.
    const struct Case {
        std::string argument, said;
    } cases[] = {
        {"./x.mp4", "tanvo-videos: \u201cx.mp4\u201d is a named pipe, not a file.\n"},
        {uri::file_uri((owner.dir.path / "list.m3u").string()),
         "tanvo-videos: \u201clist.m3u\u201d is a named pipe, not a file.\n"},
        {"/dev/zero", "tanvo-videos: \u201czero\u201d is a device, not a file.\n"},
        // Named as it was given, not by where the link leads.
        {"./zz.mkv", "tanvo-videos: \u201czz.mkv\u201d is a device, not a file.\n"},
        {"./Films", "tanvo-videos: \u201cFilms\u201d is a folder, not a file.\n"},
    };
    fs::create_symlink("/dev/zero", owner.dir.path / "zz.mkv");
    fs::create_directories(owner.dir.path / "Films");
    // Five cases at two addresses make ten runs: first with a player to hand over to, then with
    // none. The answer must be the same for both.
    for (const std::string& address : {owner.bus->address, no_bus})
        for (const Case& c : cases) {
            const auto started = std::chrono::steady_clock::now();
            const spawn::Result r = run_videos({c.argument}, owner.dir.path, address);
            EXPECT_TRUE(r.exit.exited && r.exit.code == 1) << c.argument << ": " << r.err;
            EXPECT_EQ(r.err, c.said) << c.argument;
            // Well under the 60 seconds run_videos() allows, so a start that blocks on a pipe
            // fails here too.
            EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.argument;
        }
    // Looked at once after all the runs, as the log keeps the calls of each of them.
    EXPECT_EQ(owner.calls().find("OpenUri"), std::string::npos) << owner.calls();
}

// A missing bus must not be an error in itself. The message on stderr shows that the start got as
// far as looking for a display, and the code is still 0.
TEST(VideosStart, WithoutABusEveryStartIsAPlayerOfItsOwn) {
    testkit::Temp_Dir dir;
    const spawn::Result r = run_videos({}, dir.path, "unix:path=" + (dir.path / "no-bus").string());
    EXPECT_TRUE(r.exit.exited && r.exit.code == 0) << r.err;
    EXPECT_NE(r.err.find("tanvo-videos: "), std::string::npos)
        << "it started as a player (and found no display): " << r.err;
}

}  // namespace
}  // namespace veska_videos

namespace veska_videos {
namespace {

TEST(VideosStart, WhatPlaysIsPublishedOnTheMediaPlayerName) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    // The address has to be in the environment before this call, and gdbus below looks for the
    // session bus there as well.
    ASSERT_EQ(mpris::init(mpris::Build::Videos), mpris::Init::Published);
    // The bus thread's work: the module answers what the bus asks.
    std::jthread served([](std::stop_token stop) {
        // status() blocks the test's thread until gdbus ends, so the answers must come from
        // another thread. The 50 ms limit on poll() lets the loop notice a stop request even when
        // the bus is quiet.
        while (!stop.stop_requested()) {
            pollfd p{.fd = mpris::fd(), .events = POLLIN, .revents = 0};
            if (::poll(&p, 1, 50) > 0) mpris::process();
        }
    });
    // Asks from outside, as a desktop's media controls would. A failed call gives an empty string,
    // which contains none of the expected words.
    const auto status = [&] {
        auto out = spawn::output_of({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tanvovideos",
                                     "--object-path", "/org/mpris/MediaPlayer2", "--method",
                                     "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player",
                                     "PlaybackStatus"});
        return out ? *out : std::string();
    };
    {
        // The inner block ends the Rig while the bus is still being served, before the module is
        // shut down.
        testing::Rig r;
        r.s.on_bus = true;
        // A state is published on the tick, so each change below is followed by one before the bus
        // is asked.
        r.send(msg::Controls_Tick{});
        EXPECT_NE(status().find("Stopped"), std::string::npos) << "not loaded yet";
        r.say({"loaded"});
        r.send(msg::Controls_Tick{});
        EXPECT_NE(status().find("Playing"), std::string::npos) << status();
        r.say({"prop", "pause", "yes"});
        r.send(msg::Controls_Tick{});
        EXPECT_NE(status().find("Paused"), std::string::npos) << status();
    }
    // The thread must be joined before shutdown(), or it could still be inside mpris::process()
    // while the module is taken down.
    served.request_stop();
    served.join();
    mpris::shutdown();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace veska_videos
