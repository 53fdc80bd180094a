// Installing the finder's models against a scripted package helper (TANVO_STORE_APT_HELPER):
// progress lines move the bar, each exit status gets its words, a flood on standard error
// does not hang the job, a helper past the time limit is killed; and the offer's states.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"
#include "testkit/testkit.hpp"

using namespace veska_paint;
namespace fs = std::filesystem;

namespace install_test {
namespace {

// Each test gets its own directory, and `posted` keeps the messages of the latest run in the order
// they came. The environment variable belongs to the whole process, so TearDown unsets it;
// otherwise a later test would inherit this test's helper path.
struct Install : ::testing::Test {
    testkit::Temp_Dir dir;
    // Built from `dir`, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    fs::path helper = dir.path / "store-apt";
    std::vector<msg::Smart_Msg> posted;
    void TearDown() override { ::unsetenv("TANVO_STORE_APT_HELPER"); }
    // The helper: a shell script with this body; its arguments are kept in "args".
    void script(std::string_view body) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before it is made executable and run. The first script line writes the
        // arguments, then the test's body follows.
        std::ofstream(helper) << "#!/bin/sh\necho \"$@\" > '" << (dir.path / "args").string() << "'\n" << body << "\n";
        fs::permissions(helper, fs::perms::owner_all);
        ::setenv("TANVO_STORE_APT_HELPER", helper.c_str(), 1);
    }
    // Clears the messages first, so one test may run several scripts without mixing their results.
    // The tests read `posted` right after this returns, so they rely on install_run having posted
    // everything by then.
    void run(std::chrono::milliseconds limit = install_limit) {
        posted.clear();
        install_run([&](msg::Smart_Msg m) { posted.push_back(std::move(m)); }, limit);
    }
    // Joins the progress messages as "percent words;" and skips other kinds, so one string
    // comparison checks the number, the order and the words of the steps.
    std::string steps() {
        std::string out;
        for (auto& m : posted)
            if (auto* s = std::get_if<msg::Smart_Get_Step>(&m)) out += std::to_string(s->pct) + " " + s->what + ";";
        return out;
    }
    // The result must be the last message posted. The checks here don't end the test, so a missing
    // result gives a default one instead of a null dereference.
    msg::Smart_Get_Done done() {
        EXPECT_FALSE(posted.empty());
        auto* d = posted.empty() ? nullptr : std::get_if<msg::Smart_Get_Done>(&posted.back());
        EXPECT_TRUE(d);
        return d ? *d : msg::Smart_Get_Done{};
    }
};

// A download fills the first half of the bar and unpacking the second: 40 gives 20 while
// downloading and 50 + 20 = 70 while installing. The 500 shows that the limit comes after the
// halving, since it ends at 100 and not 50. The line with too few fields, the unknown prefix, the
// plain text and the last line without a line feed give no step.
TEST_F(Install, ProgressLinesMoveTheBar) {
    script("echo 'dlstatus:tanvo-subject-models:40.0:Retrieving file 1 of 1'\n"
           "echo 'dlstatus:x:500:too far'\n"
           "echo 'pmstatus:tanvo-subject-models:40.0:Unpacking: the models'\n"
           "echo 'pmstatus:short:5'\n"
           "echo 'other:x:5:y'\n"
           "echo 'Setting up tanvo-subject-models ...'\n"
           "printf 'pmstatus:x:90:no line feed'\nexit 0");
    run();
    EXPECT_EQ(steps(), "20 Downloading\u2026;100 Downloading\u2026;70 Installing\u2026;");
    EXPECT_TRUE(done().ok);
    EXPECT_EQ(done().why, "");
    std::ifstream args(dir.path / "args");
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line, "install tanvo-subject-models");
}

// Statuses 126 and 127 have fixed words. For 100 the words come from standard error: a package
// that can't be found or has no candidate gets the sources message, otherwise the last line is
// quoted, so "first" is dropped, and with no output the sentence simply ends.
TEST_F(Install, ExitStatusesAndTheirWords) {
    struct Case {
        std::string body, why;
    } cases[] = {
        {"exit 126", "The smart selections weren't installed: the password wasn't given."},
        {"exit 127", "The smart selections weren't installed: this account isn't allowed to install software."},
        {"echo 'E: Unable to locate package tanvo-subject-models' >&2\necho '  ' >&2\nexit 100",
         "The smart selections aren't in your software sources yet."},
        {"echo 'E: Package tanvo-subject-models has no installation candidate' >&2\nexit 100",
         "The smart selections aren't in your software sources yet."},
        {"echo 'first' >&2\necho 'E: Could not get lock /var/lib/dpkg/lock' >&2\nexit 100",
         "The smart selections couldn't be installed: E: Could not get lock /var/lib/dpkg/lock."},
        {"exit 100", "The smart selections couldn't be installed."},
    };
    for (const Case& c : cases) {
        script(c.body);
        run();
        EXPECT_FALSE(done().ok) << c.body;
        EXPECT_EQ(done().why, c.why) << c.body;
    }
    ::setenv("TANVO_STORE_APT_HELPER", (dir.path / "nowhere").c_str(), 1);
    // A helper that doesn't exist must be told apart from one that ran and exited with 127, which
    // has other words.
    run();
    EXPECT_EQ(done().why, "The software installer couldn't be started.");
}

// If the job read standard output to its end before it looked at standard error, the script would
// block on the full pipe and never reach its progress line. The bare echo ends the long row of x,
// so the last line is a short one that can be quoted.
TEST_F(Install, AMegabyteOnStandardErrorDoesNotHangIt) {
    // Standard error filled first (far beyond a pipe's room), then progress, then a failure.
    script("head -c 1048576 /dev/zero | tr '\\0' 'x' >&2\necho >&2\necho 'E: the last words' >&2\n"
           "echo 'pmstatus:x:100:done'\nexit 100");
    run();
    EXPECT_EQ(steps(), "100 Installing\u2026;");
    EXPECT_EQ(done().why, "The smart selections couldn't be installed: E: the last words.");
}

// With `exec` the sleep takes over the shell's process, so killing the helper ends the sleep too
// and leaves no child holding the pipes open. The step sent before the limit still arrives: 10
// gives 5.
TEST_F(Install, AHelperPastTheLimitIsKilled) {
    script("echo 'dlstatus:x:10:a'\nexec sleep 600");
    run(std::chrono::milliseconds(1000));
    EXPECT_EQ(steps(), "5 Downloading\u2026;");
    EXPECT_EQ(done().why, "The smart selections couldn't be installed: the installer took too long.");
}

// Drives `update` alone: the commands it returns are inspected and no installer runs, so the test
// sends the progress and result messages itself.
TEST(Install_Offer, OfferedDeclinedAndInstalled) {
    veska::Canvas_Host host;
    State s;
    s.view_size = {800, 600};
    ASSERT_TRUE(gpu_ready_with_picture(s, host, 32, 24));
    // A finder answer that says the models are missing opens the offer.
    s.asks_out = 1;
    auto missing = std::make_shared<Found>();
    missing->missing = true;
    missing->why = "Paint's smart tools need their models, and they aren't installed.";
    update(s, msg::Smart{msg::Finder_Done{missing}});
    EXPECT_TRUE(s.smart_get_open);
    EXPECT_EQ(s.status, "") << "the offer instead of the words";
    update(s, msg::Smart{msg::Smart_Get_No{}});
    EXPECT_FALSE(s.smart_get_open);

    // The request that led to the offer is remembered with its mode. After a successful install it
    // is started again, which the checks on `reading` and `pending_ask` show.
    update(s, msg::Smart{msg::Smart_Get_Ask{Find_Kind::Subject, imagecore::Select_Op::Add, 0}});
    Cmd go = update(s, msg::Smart{msg::Smart_Get_Go{}});
    EXPECT_EQ(go.core.kind, veska::Cmd_Kind::Job);
    EXPECT_TRUE(s.smart_getting);
    EXPECT_EQ(s.smart_get_what, "Asking for your password\u2026");
    EXPECT_EQ(update(s, msg::Smart{msg::Smart_Get_Go{}}).core.kind, veska::Cmd_Kind::None) << "one at a time";
    update(s, msg::Smart{msg::Smart_Get_No{}});
    EXPECT_TRUE(s.smart_get_open) << "not closed while installing";
    // A percentage beyond the range is held at 100.
    update(s, msg::Smart{msg::Smart_Get_Step{140, "Installing\u2026"}});
    EXPECT_EQ(s.smart_get_pct, 100);
    Cmd again = update(s, msg::Smart{msg::Smart_Get_Done{true, ""}});
    EXPECT_FALSE(s.smart_get_open);
    EXPECT_FALSE(s.smart_getting);
    EXPECT_TRUE(s.reading) << "Select Subject starts again";
    EXPECT_EQ(s.pending_ask->op, imagecore::Select_Op::Add);

    // No finder answers in this test, so the flag is reset by hand before the next request. This
    // time the install fails, and its words go to the status line.
    s.reading = false;
    update(s, msg::Smart{msg::Smart_Get_Ask{Find_Kind::Click, imagecore::Select_Op::Add, 0}});
    update(s, msg::Smart{msg::Smart_Get_Done{false, "The smart selections aren't in your software sources yet."}});
    EXPECT_EQ(s.status, "The smart selections aren't in your software sources yet.");
}

}  // namespace

}  // namespace install_test
