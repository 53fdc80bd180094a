// The runners every pane starts outside programs through, with the real /bin/sh.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_settings/testing/kit.hpp"
#include "sys/spawn/spawn.hpp"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so callers that need to tell the two apart
// check that it exists.
std::string file_text(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(Runners, QuotingRoundTripsThroughTheShell) {
    const char* texts[] = {"", "plain", "it's", "''", "a b\tc", "$HOME `id` $(id) \\ \" ;|&", "\n", "-n", "*", "é €"};
    for (const char* t : texts) {
        // `printf %s` adds no newline, so the output must equal the text byte for byte. That also
        // shows that `capture` keeps a trailing newline, as in the "\n" case.
        EXPECT_EQ(capture("printf %s " + sh_quote(t)), t) << t;
        EXPECT_EQ(shell_quote(t), sh_quote(t));
    }
    // A single quote can't stand inside single quotes: the quoting is closed, an escaped quote
    // added and the quoting opened again.
    EXPECT_EQ(sh_quote("it's"), "'it'\\''s'");
}

TEST(Runners, CaptureReadsThroughAPipeAndLeavesNoFile) {
    testkit::Temp_Dir tmp("capture-tmp");
    // With the temporary folder set to an empty one, a file left behind by `capture` would show in
    // the `is_empty` check below.
    Env t("TMPDIR", tmp.path.string());
    EXPECT_EQ(capture("echo one; echo two >&2; echo three"), "one\nthree\n") << "errors are dropped";
    EXPECT_EQ(capture("true"), "");
    EXPECT_EQ(capture("exit 3"), "") << "the output even of a failed command, here none";
    EXPECT_EQ(capture("printf x; exit 3"), "x");
    EXPECT_TRUE(fs::is_empty(tmp.path));
    EXPECT_EQ(temp_root(), tmp.path.string());
}

TEST(Runners, WaitAndStdinReportTheExitStatus) {
    EXPECT_TRUE(run_wait("exit 0"));
    EXPECT_FALSE(run_wait("exit 1"));
    // `$$` is the shell's own process id, so the shell dies by a signal and has no exit status.
    // That must count as a failure too.
    EXPECT_FALSE(run_wait("kill -9 $$"));
    // Reading from /dev/null meets the end at once and leaves `line` empty. An inherited terminal
    // could make the test hang here.
    EXPECT_TRUE(run_wait("read line; test -z \"$line\"")) << "its input is /dev/null";

    testkit::Temp_Dir dir("stdin");
    fs::path out = dir.path / "got";
    EXPECT_TRUE(run_stdin("cat > " + sh_quote(out.string()), "user:secret\n"));
    EXPECT_EQ(file_text(out), "user:secret\n");
    EXPECT_FALSE(run_stdin("cat >/dev/null; exit 4", "x"));
    // A child that ends without reading its input: the write fails, this program lives on.
    std::string lots(4 << 20, 'x');
    // 4 << 20 is 4 MiB, far more than a pipe holds by default, so the write is still going on when
    // the child ends.
    EXPECT_FALSE(run_stdin("exit 3", lots));
    // The exit status alone decides: input that was not taken is no failure when the child ends
    // with 0.
    EXPECT_TRUE(run_stdin("exit 0", lots));
}

TEST(Runners, AChildHoldsOnlyItsOwnStreamsWhileAnotherHoldsAPipe) {
    // One job feeds a child that reads late, so its pipe stays open meanwhile.
    std::atomic<bool> fed{false};
    // The pipe fills long before 4 MiB, so the feeder stays blocked in its write until `cat`
    // starts after a second.
    std::thread feeder([&] { fed = run_stdin("sleep 1; cat >/dev/null", std::string(4 << 20, 'y')); });
    // Long enough for the feeder's child to start, and well inside its one second of sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A pipe end inherited from the feeder's start would be listed as a further number after 0, 1
    // and 2.
    std::string fds = capture("ls /proc/$$/fd");
    feeder.join();
    EXPECT_TRUE(fed);
    EXPECT_EQ(fds, "0\n1\n2\n");
}

TEST(Runners, DetachedStartsGoThroughTheLauncherWhenThereIsOne) {
    testkit::Temp_Dir dir("launch");
    fs::path bin = dir.path / "bin", log = dir.path / "log", ran = dir.path / "ran";
    fs::create_directories(bin);
    // Copied into a string, because the pointer from `getenv` may go stale once PATH is set again.
    std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The shell creates the file of a redirection before the command writes to it, so existing is
    // not enough: the file must also hold something.
    auto wait_for = [](const fs::path& p) {
        return testkit::wait_for([&] { return fs::exists(p) && !file_text(p).empty(); }, std::chrono::seconds(20));
    };

    EXPECT_EQ(text(run("  \t")), "none") << "a blank command starts nothing";
    {
        // No launcher: the command runs through its own shell, in a session of its own.
        Env path("PATH", bin.string() + ":" + before);
        State s;
        Runtime rt(s, update);
        // Field 6 of /proc/PID/stat is the session id. It is compared with this program's own
        // session below.
        rt.run(run("cut -d' ' -f6 /proc/$$/stat > " + sh_quote(ran.string())));
        ASSERT_TRUE(rt.settle());
        ASSERT_TRUE(wait_for(ran));
        EXPECT_NE(std::stol(file_text(ran)), getsid(0));
    }
    {
        std::ofstream(bin / "tanvo-launch")
            << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << sh_quote(log.string()) << "\n";
        fs::permissions(bin / "tanvo-launch", fs::perms::owner_all);
        Env path("PATH", bin.string() + ":" + before);
        State s;
        Runtime rt(s, update);
        rt.run(run("echo 'a b' > /dev/null"));
        ASSERT_TRUE(rt.settle());
        ASSERT_TRUE(wait_for(log));
        EXPECT_EQ(file_text(log), "1|echo 'a b' > /dev/null|") << "the command is the launcher's one argument";
    }
    // The file from the first block would end the wait below at once, with a session id in place
    // of the parent's id.
    fs::remove(ran);
    // `$PPID` is the shell's parent. Were it this program, the ended shell would stay a zombie
    // until someone here waited for it.
    run_detached("echo $PPID > " + sh_quote(ran.string()));
    ASSERT_TRUE(wait_for(ran));
    EXPECT_NE(std::stol(file_text(ran)), getpid()) << "nobody's child to reap";
}

TEST(Runners, SnapshotsArePossibleOnABtrfsRootWithSnapper) {
    testkit::Temp_Dir dir("probe");
    fs::path bin = dir.path / "bin";
    fs::create_directories(bin);
    // Writes an executable script into `bin`, which comes first in PATH and so hides the real
    // program. A second call with the same name replaces the first script.
    auto shim = [&](const char* name, const std::string& body) {
        std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(bin / name, fs::perms::owner_all);
    };
    std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
    Env path("PATH", bin.string() + ":" + before);
    // Runs the probe on a fresh state, so no earlier result shows through. The job's one message
    // passes through `update`, which stores the answer in `snap_possible`.
    auto probed = [] {
        State s;
        Runtime rt(s, update);
        rt.run(veska::job<Msg>(snapshots_probe, nullptr, {}));
        EXPECT_TRUE(rt.settle());
        EXPECT_EQ(rt.delivered.size(), 1u);
        return s.snapshots.snap_possible;
    };
    shim("stat", "echo ext2/ext3");
    shim("snapper", "exit 0");
    EXPECT_FALSE(probed()) << "not btrfs";
    // The name must be recognised with a blank before it and a newline after it.
    shim("stat", "printf ' btrfs\\n'");
    EXPECT_TRUE(probed());
    fs::remove(bin / "snapper");
    // The old PATH still follows `bin`, so a snapper installed on this machine would be found. The
    // case is checked only where there is none.
    if (spawn::find_in_path("snapper").empty()) {
        EXPECT_FALSE(probed()) << "no snapper";
    }
}

TEST(Runners, StartFailuresAreReportedQuoted) {
    // The quotes and the newline of the command are escaped, so the message stays on one line, and
    // the error appears by its symbolic name.
    EXPECT_EQ(start_failure_line("say \"hi\"\n", ENOENT),
              "tanvo-settings: couldn't start \"say \\\"hi\\\"\\n\": ENOENT\n");
}

TEST(Runners, PathsAndPrograms) {
    testkit::Temp_Dir dir("paths");
    std::ofstream(dir.path / "only-here") << "";
    fs::path cwd = fs::current_path();
    // `only-here` now lies in the current folder. A shell reads an empty PATH entry as that
    // folder, and "::/usr/bin" starts with two of them.
    fs::current_path(dir.path);
    {
        Env path("PATH", "::/usr/bin");
        EXPECT_TRUE(program_exists("sh"));
        EXPECT_FALSE(program_exists("only-here")) << "empty entries are not the current folder";
    }
    {
        Env path("PATH", dir.path.string());
        EXPECT_TRUE(program_exists("only-here")) << "anything that exists counts, executable or not";
    }
    // The current folder belongs to the whole process, so it is set back for whatever runs next.
    fs::current_path(cwd);

    Env home("HOME", "/home/someone");
    EXPECT_EQ(short_path("/home/someone"), "~");
    EXPECT_EQ(short_path("/home/someone/Videos"), "~/Videos");
    EXPECT_EQ(short_path("/srv/videos"), "/srv/videos");
    EXPECT_EQ(home_dir(), "/home/someone");
    EXPECT_EQ(screen_px(), (std::pair<int, int>{0, 0})) << "no screen known";

    std::string field = "old";
    set_heap_string(field, "new");
    EXPECT_EQ(field, "new");
}
