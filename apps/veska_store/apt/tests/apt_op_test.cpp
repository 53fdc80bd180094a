/*
 * Checks the apt job from the inside out: status lines and exit codes through tables, then the
 * whole job against shell scripts standing in for the helper, then `apt_simulate` against the real
 * apt-get with a private configuration. The script and the apt configuration are chosen through
 * environment variables, which belong to the whole process, so they are cleared again for the
 * tests that follow.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/veska_store/apt/apt_op.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "apps/veska_store/testing/jobs.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"
#include "sys/prefix/prefix.hpp"

using namespace veska_store;
namespace fs = std::filesystem;

namespace {

// The messages of a job run to its end, as lines: "P percent what" and "D ok|cancelled|failed: msg".
std::string messages(void (*work)(veska::Job&), veska::Job_Data data) {
    // A job that has not ended within 60 seconds gives no value; the text is then empty, which
    // fails the caller's comparison too.
    auto ran = store_test::run_job(work, std::move(data), std::chrono::seconds(60));
    EXPECT_TRUE(ran) << "the job did not end";
    if (!ran) return {};
    std::string out;
    for (const Msg& m : *ran) {
        if (auto* p = std::get_if<msg::Op_Progress>(&m)) out += "P " + std::to_string(p->percent) + " " + p->what + "\n";
        if (auto* d = std::get_if<msg::Op_Done>(&m))
            out += std::string("D ") + (d->ok ? "ok" : d->cancelled ? "cancelled" : "failed") + ": " + d->msg + "\n";
    }
    return out;
}

struct Helper {
    fs::path dir = fs::temp_directory_path() / ("store-apt-" + std::to_string(::getpid()));
    Helper() { fs::create_directories(dir); }
    ~Helper() {
        ::unsetenv("TANVO_STORE_APT_HELPER");
        fs::remove_all(dir);
    }
    // Runs the job with a stand-in helper of this script body; returns its messages.
    std::string run(const std::string& body, std::vector<std::string> args = {"install", "hello"}) {
        fs::path script = dir / "helper";
        // The script first writes its arguments to `argv`, one per line, and then runs the body.
        // The stream is a temporary, so the file is closed at the end of this statement; a script
        // still open for writing could not be executed.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "argv").string() << "'\n" << body;
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("TANVO_STORE_APT_HELPER", script.c_str(), 1);
        // The id is not checked by these tests, since `messages` leaves it out of its text.
        return messages(apt_op_work, veska::job_data(Apt_Req{.id = 4, .args = std::move(args)}));
    }
    std::string argv() const {
        std::ifstream f(dir / "argv");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

}  // namespace

TEST(StoreApt, Lines) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        const char* posted;  // "percent what" of each post, ";" between
    } cases[] = {
        {"download then install",
         {"dlstatus:foo:50:Retrieving file 1 of 2", "pmstatus:foo:50:Unpacking foo"},
         "20 Downloading;70 Unpacking foo"},
        {"install only", {"pmstatus:foo:0:Preparing", "pmstatus:foo:50.9:Unpacking foo"}, "0 Preparing;50 Unpacking foo"},
        {"dpkg-exec keeps the text", {"pmstatus:foo:10:Unpacking foo", "pmstatus:dpkg-exec:20:Running dpkg"},
         "10 Unpacking foo;20 Unpacking foo"},
        {"equal lines post once", {"pmstatus:foo:10:A", "pmstatus:foo:10.4:A", "pmstatus:foo:10:A"}, "10 A"},
        {"kept within bounds", {"pmstatus:foo:250:A", "pmstatus:foo:-4:B"}, "100 A;100 B"},
        {"never goes back", {"pmstatus:foo:50:A", "dlstatus:foo:10:x"}, "50 A;50 Downloading"},
        {"text with colons", {"pmstatus:foo:5:Setting up foo: 1:2"}, "5 Setting up foo: 1:2"},
        {"short status lines are other lines", {"pmstatus:foo", "dlstatus:"}, ""},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh stream, because the percent and text of earlier lines decide
        // what a later line posts.
        Apt_Stream s;
        std::string got;
        for (const char* l : c.lines)
            if (auto p = apt_line(s, l)) got += (got.empty() ? "" : ";") + std::to_string(p->percent) + " " + p->what;
        EXPECT_EQ(got, c.posted) << c.name;
    }
}

// Status 0 is a success whatever was printed, and 126 is a cancel with no message. For the others
// a reason found in the output comes before the fixed text of the status: 127 alone blames the
// password, but after an `E:` line it gives that line's text. Several `E:` lines are joined, while
// a dpkg error replaces apt's closing `E:` line and adds where the log is.
TEST(StoreApt, Outcomes) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        std::optional<int> status;
        const char* done;
    } cases[] = {
        {"carried out", {"E: ignored"}, 0, "ok: "},
        {"dismissed", {}, 126, "cancelled: "},
        {"refused", {}, 3, "failed: It would remove a Tanvo package."},
        {"refused, said why", {"store-apt: tanvo-shell must stay"}, 3, "failed: tanvo-shell must stay"},
        {"password", {}, 127, "failed: The password wasn't accepted."},
        {"password after an error", {"E: Unable to locate package foo"}, 127, "failed: Unable to locate package foo"},
        {"apt error", {"E: Unable to locate package foo"}, 100, "failed: Unable to locate package foo"},
        {"two errors", {"E: one ", "E: two"}, 100, "failed: one two"},
        {"pmerror", {"pmerror:foo:30:trying to overwrite x"}, 100, "failed: trying to overwrite x"},
        {"dpkg wins",
         {"dpkg: error processing package foo (--configure):",
          " installed foo package post-installation script subprocess returned error exit status 1",
          "E: Sub-process /usr/bin/dpkg returned an error code (1)"},
         100,
         "failed: installed foo package post-installation script subprocess returned error exit status 1. Everything "
         "it said is in /var/log/tanvo-store-apt.log."},
        {"dpkg alone", {"dpkg: error processing package foo (--configure):..."}, 1,
         "failed: error processing package foo (--configure):. Everything it said is in /var/log/tanvo-store-apt.log."},
        {"killed", {}, std::nullopt, "failed: apt stopped with an error."},
    };
    for (const Case& c : cases) {
        Apt_Stream s;
        // The returned progress is dropped; the lines are fed in only for the errors the stream
        // remembers.
        for (const char* l : c.lines) apt_line(s, l);
        msg::Op_Done d = apt_done(s, c.status);
        EXPECT_EQ(std::string(d.ok ? "ok" : d.cancelled ? "cancelled" : "failed") + ": " + d.msg, c.done) << c.name;
    }
}

// The job with stand-in helpers: what reaches them, and what comes back.
TEST(StoreApt, Job) {
    Helper h;
    // The second line goes to stderr and still counts, so both outputs are read. The third has no
    // newline before the script ends and posts nothing.
    EXPECT_EQ(h.run("echo 'dlstatus:foo:50:Retrieving file 1 of 2'\necho 'pmstatus:foo:50:Unpacking foo' >&2\n"
                    "printf 'pmstatus:foo:90:never read'\nexit 0\n"),
              "P 20 Downloading\nP 70 Unpacking foo\nD ok: \n");
    EXPECT_EQ(h.argv(), "install\nhello\n");
    EXPECT_EQ(h.run("echo 'E: Unable to locate package hello'\nexit 100\n"), "D failed: Unable to locate package hello\n");
    EXPECT_EQ(h.run("exit 126\n"), "D cancelled: \n");
    EXPECT_EQ(h.run("exit 127\n"), "D failed: The password wasn't accepted.\n");
    EXPECT_EQ(h.run("exit 3\n", {"remove", "tanvo-shell"}), "D failed: It would remove a Tanvo package.\n");
    // The shell kills itself, so there is no exit status to read and the general message is used.
    EXPECT_EQ(h.run("kill -KILL $$\n"), "D failed: apt stopped with an error.\n");
    EXPECT_EQ(h.run("exit 0\n", {"full-upgrade"}), "D ok: \n");
    EXPECT_EQ(h.argv(), "full-upgrade\n");
    EXPECT_EQ(h.run("exit 0\n", {"install-deb", "/tmp/x.deb"}), "D ok: \n");
    EXPECT_EQ(h.argv(), "install-deb\n/tmp/x.deb\n");
    // Names that would be options, or verbs the helper does not know, never reach it.
    fs::remove(h.dir / "argv");
    // In turn: an option as a package name, a relative package file, one starting with a dash, an
    // unknown verb, a missing operand and one operand too many. The old `argv` was deleted above,
    // so finding it again would mean that a script had run.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"install", "-oDir::Bin::dpkg=./x"}, {"install-deb", "x.deb"}, {"install-deb", "-x.deb"},
             {"purge", "hello"}, {"install"}, {"install", "a", "b"}}) {
        EXPECT_EQ(h.run("exit 0\n", bad), "D failed: That package can't be handed to apt.\n") << bad[0];
        EXPECT_FALSE(fs::exists(h.dir / "argv"));
    }
    ::setenv("TANVO_STORE_APT_HELPER", (h.dir / "missing").c_str(), 1);
    // A helper that can't be started still ends the job with one `Op_Done`, so the queue isn't
    // left waiting.
    EXPECT_EQ(messages(apt_op_work, veska::job_data(Apt_Req{.id = 4, .args = {"install", "hello"}})),
              "D failed: pkexec couldn't be run.\n");
}

TEST(StoreApt, Command) {
    ::unsetenv("TANVO_STORE_APT_HELPER");
    // Without the variable the helper's full path follows pkexec, and the arguments come after it
    // unchanged.
    EXPECT_EQ(apt_command({"install", "x"}),
              (std::vector<std::string>{"pkexec", prefix::libexec("store-apt"), "install", "x"}));
    ::setenv("TANVO_STORE_APT_HELPER", "/a b/helper", 1);
    // The variable's value is one program path, not a command line: its space does not split it,
    // and pkexec is left out.
    EXPECT_EQ(apt_command({"full-upgrade"}), (std::vector<std::string>{"/a b/helper", "full-upgrade"}));
    ::unsetenv("TANVO_STORE_APT_HELPER");
}

// apt-get's real simulation over a private apt whose repository offers gimp 2.99.
TEST(StoreApt, Simulation) {
    fs::path dir = fs::temp_directory_path() / ("store-sim-" + std::to_string(::getpid()));
    fs::create_directories(dir / "dpkg");
    // Both packages count as installed at 2.10, so the repository's gimp 2.99 is an upgrade and
    // gimp-data can be removed. This file has to be in place before the preview runs, as apt takes
    // the installed packages from it.
    std::ofstream(dir / "dpkg/status") << "Package: gimp\nStatus: install ok installed\nPriority: optional\n"
                                          "Version: 2.10\nArchitecture: amd64\nMaintainer: m\nDescription: d\n\n"
                                          "Package: gimp-data\nStatus: install ok installed\nPriority: optional\n"
                                          "Version: 2.10\nArchitecture: all\nMaintainer: m\nDescription: d\n\n";
    std::string make_apt = (testkit::source_dir() / "apps/veska_store/cli/tests/fixtures/make_apt.sh").string();
    ASSERT_EQ(std::system(("sh '" + make_apt + "' '" + dir.string() + "'").c_str()), 0);
    ::setenv("APT_CONFIG", (dir / "apt.conf").c_str(), 1);
    auto plan = [](Op_Kind kind, std::vector<std::string> args) {
        return apt_simulate(Op{.id = 1, .kind = kind, .args = std::move(args)});
    };
    // A package that is already installed is listed under `upgrade` only, so `install` stays
    // empty.
    Apt_Plan up = plan(Op_Kind::Update, {"upgrade", "gimp"});
    EXPECT_EQ(up.err, "");
    EXPECT_EQ(up.upgrade, std::vector<std::string>{"gimp"});
    EXPECT_TRUE(up.install.empty());
    Apt_Plan rm = plan(Op_Kind::Remove, {"remove", "gimp-data"});
    EXPECT_EQ(rm.err, "");
    EXPECT_EQ(rm.remove, std::vector<std::string>{"gimp-data"});
    // An unknown package gives apt's own reason as `err`, without the leading `E:`.
    Apt_Plan none = plan(Op_Kind::Install, {"install", "nothere"});
    EXPECT_EQ(none.err, "Unable to locate package nothere");
    EXPECT_EQ(plan(Op_Kind::Install, {"install", "-oDir::Bin::dpkg=./x"}).err, "That package can't be handed to apt.");
    // The job hands the operation back with its plan.
    auto ran = store_test::run_job(
        sim_work, veska::job_data(Op{.id = 9, .kind = Op_Kind::Update, .name = "GIMP", .args = {"upgrade", "gimp"}}),
        std::chrono::seconds(60));
    ASSERT_TRUE(ran);
    std::vector<msg::Planned> got;
    for (const Msg& m : *ran)
        if (auto* p = std::get_if<msg::Planned>(&m)) got.push_back(*p);
    // Exactly one `Planned` is expected, and the test must stop here otherwise, since `got[0]` is
    // read next.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].op.id, 9);
    EXPECT_EQ(got[0].op.name, "GIMP");
    EXPECT_EQ(got[0].plan.upgrade, std::vector<std::string>{"gimp"});
    ::unsetenv("APT_CONFIG");
    fs::remove_all(dir);
}
