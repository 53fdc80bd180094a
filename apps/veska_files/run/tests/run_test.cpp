// The command runners against real shells and programs: secrets only on standard input,
// output whole and in order, exit status rather than words in the output, deadlines, and
// detached starts in a chosen folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "apps/veska_files/run/run.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::run_test {
namespace {

using namespace std::chrono_literals;

// A file that can't be opened yields an empty string instead of an exception, so a missing result
// shows up as a failed comparison in the test.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every process's command line, NULs as spaces. A process that ends while it is read (its
// file then fails with ESRCH) is left out.
std::vector<std::string> all_cmdlines() {
    std::vector<std::string> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* e = ::readdir(proc)) {
        // Process folders in /proc are named by number. This drops entries such as "meminfo" and
        // also "self", which would list this process a second time.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        bool ok = false;
        std::string text = files::read_small_file(std::string("/proc/") + e->d_name + "/cmdline", 1u << 20, &ok);
        if (!ok) continue;
        // With the NULs turned into blanks, a phrase that was split over two arguments, "pass" and
        // "phrase", is still found by a search for "pass phrase".
        for (char& c : text)
            if (c == '\0') c = ' ';
        out.push_back(std::move(text));
    }
    ::closedir(proc);
    return out;
}

TEST(Run_Sh_Secret, SecretReachesStandardInputAndNoCommandLine) {
    testkit::Temp_Dir dir;
    const std::string d = spawn::sh_quote(dir.path.string());
    // The quotes, blanks and non-ASCII letters would come out changed if the secret passed through
    // shell quoting or a conversion on its way.
    const std::string secret = "pass phrase with 'quotes' and ünïcode";
    Sh_Output got;
    bool ready = false;
    int seen = 0;
    bool leaked = false;
    // The child holds on until the test has looked at every process's command line. The
    // runner is joined (and the child let go) however the body below is left.
    auto let_go = [&] { std::ofstream(dir.path / "go").put('\n'); };
    {
        std::jthread runner([&] {
            got = run_sh_secret("cat > " + d + "/got && : > " + d + "/ready && while [ ! -e " + d +
                                    "/go ]; do sleep 0.02; done; echo finished",
                                secret, 60s);
        });
        // Declared after the runner, so it is destroyed first: "go" is written, and then the
        // jthread's destructor joins. The other way round, the join would wait for a shell that is
        // itself waiting for "go", until the 60 s deadline.
        struct Let_Go {
            decltype(let_go)& f;
            ~Let_Go() { f(); }
        } on_leave{let_go};
        ready = testkit::wait_for(
            [&] {
                // The error_code form makes a failed lookup count as "not there yet" instead of
                // throwing out of the wait.
                std::error_code ec;
                return std::filesystem::exists(dir.path / "ready", ec);
            },
            30s);
        for (const std::string& line : all_cmdlines()) {
            // The script text, which holds the folder's path, is an argument of the shell, so a
            // sample taken while the shell runs has to contain it. Without such a hit, finding no
            // leak would prove nothing.
            seen += line.find(dir.path.string()) != std::string::npos;
            leaked = leaked || line.find("pass phrase") != std::string::npos;
        }
    }
    // The checks stand outside the block because `got` is written by the runner thread and may be
    // read only after the join at the block's end.
    ASSERT_TRUE(ready);
    EXPECT_GT(seen, 0) << "the sampled processes include the runner's shell";
    EXPECT_FALSE(leaked);
    EXPECT_EQ(read_file(dir.path / "got"), secret);
    EXPECT_TRUE(got.ok());
    EXPECT_EQ(got.text, "finished\n");
}

TEST(Run_Sh_Secret, EmptySecretIsEndOfFileAtOnce) {
    // wc prints its count only at end of file. If the input stayed open after an empty secret, it
    // would wait until the deadline and print no "0".
    const Sh_Output r = run_sh_secret("wc -c", "", 30s);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(out_lines(r.text), std::vector<std::string_view>{"0"});
}

// Standard error and output in the order written, well past one read's worth.
TEST(Run_Sh_Secret, LongOutputInterleavedInOrder) {
    // Each stream writes 600 lines of four fixed bytes plus 1,690 digits, 4,090 bytes, so together
    // they come to 8,180. The exact order can be relied on only if both streams go into the same
    // pipe.
    const Sh_Output r = run_sh_secret(
        "i=0; while [ $i -lt 600 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done", "", 60s);
    ASSERT_TRUE(r.ok());
    ASSERT_GT(r.text.size(), 4096u);
    std::string want;
    for (int i = 0; i < 600; ++i) want += "out" + std::to_string(i) + "\nerr" + std::to_string(i) + "\n";
    EXPECT_EQ(r.text, want);
}

// A child that never reads a secret larger than a pipe holds ends the call, not the program.
TEST(Run_Sh_Secret, ChildThatNeverReads) {
    // One MiB is far more than a Linux pipe's usual 64 KiB, so the write is still unfinished when
    // the child exits and then hits a broken pipe. The child's status 4 and its output must come
    // through regardless.
    const std::string secret(1 << 20, 'x');
    const Sh_Output r = run_sh_secret("echo gone; exit 4", secret, 30s);
    EXPECT_EQ(r.status, 4);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.text, "gone\n");
    // A null new action makes sigaction report the current handling without changing it.
    struct sigaction now{};
    ::sigaction(SIGPIPE, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_IGN) << "the program's own SIGPIPE is left as it was";
}

// Success is the exit status: a failing command that prints the old success marker fails.
TEST(Run_Sh_Secret, SuccessIsTheExitStatus) {
    // The marker sits inside the error text while the status is 1, so a runner that searched the
    // output for it would report success.
    const Sh_Output fail = run_sh_secret("echo \"Error mounting /srv/ZVO_RC=0: busy\" >&2; exit 1", "", 30s);
    EXPECT_EQ(fail.status, 1);
    EXPECT_FALSE(fail.ok());
    EXPECT_EQ(udisks_error(out_lines(fail.text)), "busy");
    EXPECT_TRUE(run_sh_secret("true", "", 30s).ok());
    EXPECT_EQ(run_sh_secret("exit 127", "", 30s).status, 127);
}

// Programs started later get default signals and an empty mask.
TEST(Run_Sh_Secret, ChildrenStartWithDefaultSignals) {
    (void)run_sh_secret("exit 0", std::string(1 << 20, 'x'), 30s);
    // The call before this one goes through the broken-pipe case first. SIGPIPE is signal 13, bit
    // 12 of the mask, so if it were left ignored or blocked and inherited by grep, the line would
    // read 0000000000001000.
    const Sh_Output r = run_sh_secret("grep -E '^Sig(Ign|Blk)' /proc/self/status", "", 30s);
    EXPECT_EQ(out_lines(r.text),
              (std::vector<std::string_view>{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"}));
}

// Ending just the shell would not be enough: sleep and cat would keep the output pipe open, and a
// reader waiting for end of file would sit there for the full 60 s. The 30 s bound is below that
// sleep, yet roomy for a slow machine.
TEST(Run_Sh_Secret, HungCommandEndsAtTheDeadline) {
    const auto start = std::chrono::steady_clock::now();
    const Sh_Output r = run_sh_secret("echo started; sleep 60 | cat; echo never", "", 1s);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.text, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(Out_Lines, KeepsOnlyTrimmedNonBlankLines) {
    // Carriage returns go with the other blanks at the ends, the blank inside "c d" stays, and a
    // last line without a newline still counts.
    EXPECT_EQ(out_lines("a\r\n  b  \n\n \t\r\n\tc d\nlast"),
              (std::vector<std::string_view>{"a", "b", "c d", "last"}));
    EXPECT_TRUE(out_lines("").empty());
    EXPECT_TRUE(out_lines("\n\r\n  \n").empty());
}

TEST(Udisks_Error, ReasonToShow) {
    // The first case keeps a reason that itself contains ": ", so cutting at the last colon would
    // be wrong. The others settle that the first "Error ..." line with a reason wins over later
    // ones, that otherwise the last line is shown, and that no lines give an empty text.
    const struct {
        std::vector<std::string_view> lines;
        std::string_view want;
    } cases[] = {
        {{"Error unlocking /dev/sdb1: GDBus.Error:org.freedesktop.UDisks2.Error.Failed: Error unlocking /dev/sdb1: "
          "Failed to activate device: Incorrect passphrase"},
         "Failed to activate device: Incorrect passphrase"},
        {{"Object /dev/sdz not found", "Try again"}, "Try again"},
        {{"Error: no such device"}, "Error: no such device"},
        {{"first line", "Error mounting /dev/sdb1: target is busy  ", "Error later: ignored"},
         "target is busy"},
        {{"GDBus.Error:org.freedesktop.UDisks2.Error.NotAuthorized: Not authorized"}, "Not authorized"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(udisks_error(c.lines), c.want) << (c.lines.empty() ? "" : c.lines[0]);
}

TEST(Scrub_Bytes, ZeroesTheBuffer) {
    // The text is too long for the string's inline buffer, so this covers bytes on the heap; the
    // empty string below covers having nothing to clear.
    std::string secret = "hunter2 and more than a small string holds";
    scrub_bytes(secret);
    EXPECT_EQ(secret, std::string(secret.size(), '\0'));
    std::string empty;
    scrub_bytes(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(Capture_Lines, TrimmedLinesOfStandardOutputOnly) {
    EXPECT_EQ(capture_lines("printf 'a\\r\\n  b  \\n\\n'; echo noise >&2", 30),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(capture_lines("true", 30).empty());
    EXPECT_TRUE(capture_lines("no-such-program-here --flag", 30).empty());
    EXPECT_TRUE(capture_argv({"no-such-program-here"}, 30).empty());
    // No shell splits or unquotes these words, so the apostrophe and blanks reach printf as one
    // argument.
    EXPECT_EQ(capture_argv({"printf", "%s\\n", "it's one word"}, 30), std::vector<std::string>{"it's one word"});
}

// Lines printed before the deadline are kept; the whole pipeline is ended.
TEST(Capture_Lines, DeadlineKeepsWhatCameBefore) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(capture_lines("echo one; sleep 60 | cat; echo two", 1), std::vector<std::string>{"one"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// Every thread writes its own slot of a vector sized beforehand, so no lock is needed. Output that
// strayed between commands started at the same moment would show as another thread's number in a
// slot.
TEST(Capture_Lines, SixteenThreadsAtOnce) {
    std::vector<std::vector<std::string>> got(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            got[std::size_t(t)] = capture_lines("for i in 1 2 3 4 5; do echo " + std::to_string(t) + "-$i; done", 60);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 16; ++t) {
        std::vector<std::string> want;
        for (int i = 1; i <= 5; ++i) want.push_back(std::to_string(t) + "-" + std::to_string(i));
        EXPECT_EQ(got[std::size_t(t)], want) << t;
    }
}

TEST(Spawn_Shell, RunsDetachedInTheFolder) {
    testkit::Temp_Dir dir;
    std::filesystem::create_directory(dir.path / "it's here");
    const std::string out = spawn::sh_quote((dir.path / "out").string());
    // The output is built under a ".tmp" name and renamed when complete, so waiting for the final
    // name can't catch a half-written file. `ps -o sid=` prints the shell's session number without
    // a heading.
    ASSERT_TRUE(spawn_shell("pwd > " + out + ".tmp; ps -o sid= -p $$ >> " + out + ".tmp; mv " + out + ".tmp " + out,
                            (dir.path / "it's here").string()));
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(dir.path / "out"); }, 30s));
    const std::string text = read_file(dir.path / "out");
    EXPECT_EQ(text.substr(0, text.find('\n')), (dir.path / "it's here").string());
    // The second line holds the session number; stol skips the blanks ps may pad it with.
    const std::string sid = text.substr(text.find('\n') + 1);
    EXPECT_NE(std::stol(sid), long(::getsid(0))) << "a session of its own";

    // A folder that is gone: the command still runs, in the file manager's folder.
    const std::string out2 = spawn::sh_quote((dir.path / "out2").string());
    ASSERT_TRUE(spawn_shell("pwd > " + out2 + ".tmp; mv " + out2 + ".tmp " + out2, (dir.path / "gone").string()));
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(dir.path / "out2"); }, 30s));
    EXPECT_EQ(read_file(dir.path / "out2"), std::filesystem::current_path().string() + "\n");
}

TEST(Launch_App, ThroughTheLauncherWhenInstalled) {
    testkit::Temp_Dir dir;
    const std::filesystem::path bin = dir.path / "bin";
    std::filesystem::create_directory(bin);
    const std::string got = (dir.path / "got").string();
    std::ofstream(bin / "tanvo-launch") << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << got << ".tmp'; mv '" << got
                                        << ".tmp' '" << got << "'\n";
    std::filesystem::permissions(bin / "tanvo-launch", std::filesystem::perms::owner_all);
    // The system folders stay on the path because the script needs mv, while the test's own folder
    // comes first.
    testkit::Env_Guard path("PATH", bin.string() + ":/usr/bin:/bin");
    // The quotes and $HOME would be changed by any shell that evaluated the line on the way, so
    // getting it back letter for letter shows that none did.
    const std::string line = "app --title 'it'\\''s' \"$HOME\"";
    ASSERT_TRUE(launch_app(line, ""));
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(got); }, 30s));
    EXPECT_EQ(read_file(got), "1|" + line);

    // Without it the line runs itself.
    std::filesystem::remove(bin / "tanvo-launch");
    const std::string out = spawn::sh_quote((dir.path / "direct").string());
    // PATH still names the folder the launcher was removed from, so this call has to notice its
    // absence and not rely on the earlier lookup.
    ASSERT_TRUE(launch_app("echo ran > " + out + ".tmp; mv " + out + ".tmp " + out, ""));
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(dir.path / "direct"); }, 30s));
    EXPECT_EQ(read_file(dir.path / "direct"), "ran\n");
}

}  // namespace
}  // namespace veska_files::run_test
