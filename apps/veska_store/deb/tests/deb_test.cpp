/*
 * Checks the reading of package files at three levels: number and field parsing on plain strings,
 * `deb_read` on packages built for the test, and the job that posts the result. `Debs` supplies a
 * temporary folder, a private dpkg status file and the packages. It works through this process's
 * environment and, in one test, its current folder, so tests that use it can't run side by side in
 * one process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_store/deb/deb.hpp"
#include "apps/veska_store/details/details.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "apps/veska_store/testing/jobs.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

using namespace veska_store;
namespace fs = std::filesystem;

TEST(StoreDeb, ParseI64) {
    EXPECT_EQ(parse_i64("2048"), 2048);
    EXPECT_EQ(parse_i64("0"), 0);
    // Signs, blanks and trailing letters are refused rather than skipped, and the last one doesn't
    // fit in 64 bits.
    for (const char* bad : {"", "-5", "+5", "5 ", " 5", "5a", "99999999999999999999"})
        EXPECT_FALSE(parse_i64(bad).has_value()) << bad;
    // The input counts units of 1024 bytes and the result is decimal: 2048 * 1024 = 2'097'152
    // bytes, shown as 2.1 MB.
    EXPECT_EQ(kib_words("2048"), "2.1 MB");
    EXPECT_EQ(kib_words("x"), "");
    EXPECT_EQ(kib_words("9223372036854775807"), "");  // would overflow in bytes
}

TEST(StoreDeb, Fields) {
    msg::Deb_Ready d;
    // Mixes the awkward cases: both a blank and a tab as indent, a continuation line that holds a
    // colon, a line without one, an indented line after a field that isn't Description, and a
    // field given twice.
    deb_read_fields(d, "Package: hello\nVersion: 2.10-3\nArchitecture: amd64\nInstalled-Size: 2048\n"
                       "Description: the classic greeting\n   First line.\n .\n\tSecond: not a field.\n"
                       "Homepage: https://example.org/hello\nno colon here\n  ignored continuation\n"
                       "Maintainer: Someone <s@example.org>\nVersion: 2.10-4\n");
    EXPECT_EQ(d.pkg, "hello");
    EXPECT_EQ(d.version, "2.10-4");  // the last of two
    EXPECT_EQ(d.arch, "amd64");
    EXPECT_EQ(d.size, "2.1 MB");
    EXPECT_EQ(d.summary, "the classic greeting");
    // The indents are gone, the lone "." has become an empty line, and the tab-indented line
    // stayed text although it looks like a field.
    EXPECT_EQ(d.description, "First line.\n\nSecond: not a field.");
    EXPECT_EQ(d.homepage, "https://example.org/hello");
    EXPECT_EQ(d.maintainer, "Someone <s@example.org>");
    msg::Deb_Ready e;
    // A size that isn't a number leaves the field empty and doesn't stop the lines after it from
    // being read.
    deb_read_fields(e, "Installed-Size: lots\nVersion: 1\n");
    EXPECT_EQ(e.size, "");
    EXPECT_EQ(e.pkg, "");
}

// Package files built with the real dpkg-deb, judged by the real dpkg against a private
// status database.
struct Debs {
    fs::path dir = fs::temp_directory_path() / ("store-deb-" + std::to_string(::getpid()));
    std::string native;
    Debs() {
        fs::create_directories(dir / "dpkg");
        spawn::Options o;
        o.argv = {"dpkg", "--print-architecture"};
        o.out = spawn::Output::Capture;
        // The tool ends its answer with a newline, which would break the control files that
        // `native` is written into.
        if (auto r = spawn::run(o, std::chrono::minutes(1))) native = r->out;
        while (!native.empty() && native.back() == '\n') native.pop_back();
        ::setenv("DPKG_ADMINDIR", (dir / "dpkg").c_str(), 1);
        // Starts with an empty status file, so nothing counts as installed until a test says so.
        // The variable is set in this process because `deb_read` runs in it and gives its tools no
        // environment of their own.
        installed("");
    }
    ~Debs() {
        ::unsetenv("DPKG_ADMINDIR");
        fs::remove_all(dir);
    }
    // Opening the stream empties the file, so each call replaces the earlier state: one installed
    // version of hello, or none for an empty string.
    void installed(const std::string& version) {
        std::ofstream s(dir / "dpkg/status");
        if (!version.empty())
            s << "Package: hello\nStatus: install ok installed\nPriority: optional\nVersion: " << version
              << "\nArchitecture: " << native << "\nMaintainer: m\nDescription: d\n\n";
    }
    // The package is called hello whatever `name` is; that only sets the file and folder names, so
    // packages of several kinds can lie side by side and still be compared with the same installed
    // record.
    fs::path build(const std::string& name, const std::string& arch, const std::string& version) {
        fs::path root = dir / ("root-" + name);
        fs::create_directories(root / "DEBIAN");
        std::ofstream(root / "DEBIAN/control") << "Package: hello\nVersion: " << version << "\nArchitecture: " << arch
                                               << "\nMaintainer: Someone <s@example.org>\nInstalled-Size: 2048\n"
                                                  "Description: the classic greeting\n More words.\n";
        fs::path out = dir / (name + ".deb");
        EXPECT_EQ(std::system(("dpkg-deb --build --root-owner-group '" + root.string() + "' '" + out.string() +
                               "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        return out;
    }
};

TEST(StoreDeb, JudgedAgainstThisComputer) {
    Debs t;
    fs::path deb = t.build("hello", t.native, "2.0-1");
    // The same 2.0-1 file against four states: not installed, the same version, an older one and a
    // newer one.
    struct Case {
        const char* installed;
        std::int64_t newer;
        const char* shown;
    } cases[] = {
        {"", 1, ""},
        {"2.0-1", 0, "2.0-1"},
        {"1.9-1", 1, "1.9-1"},
        {"2.1-1", -1, "2.1-1"},
    };
    for (const Case& c : cases) {
        t.installed(c.installed);
        msg::Deb_Ready d = deb_read(deb.string());
        EXPECT_EQ(d.err, "") << c.installed;
        EXPECT_EQ(d.path, deb.string());
        EXPECT_EQ(d.pkg, "hello");
        EXPECT_EQ(d.version, "2.0-1");
        EXPECT_EQ(d.size, "2.1 MB");
        EXPECT_EQ(d.summary, "the classic greeting");
        EXPECT_EQ(d.description, "More words.");
        EXPECT_TRUE(d.fits);
        EXPECT_EQ(d.installed, c.shown) << c.installed;
        EXPECT_EQ(d.newer, c.newer) << c.installed;
    }
    t.installed("");
    // A foreign architecture that differs from this computer's, whichever that is. Building for it
    // works anywhere, since the package holds no programs.
    std::string other = t.native == "i386" ? "arm64" : "i386";
    EXPECT_FALSE(deb_read(t.build("other", other, "2.0-1").string()).fits);
    // The architecture "all" suits every computer.
    EXPECT_TRUE(deb_read(t.build("all", "all", "2.0-1").string()).fits);
}

TEST(StoreDeb, PathsAndFailures) {
    Debs t;
    fs::path deb = t.build("hello", t.native, "2.0-1");
    fs::create_symlink(deb, t.dir / "link.deb");
    std::ofstream(t.dir / "text.deb") << "not a package\n";
    fs::path old = fs::current_path();
    // The relative names below need this folder as the current one. The old one is restored at the
    // end, before `Debs` deletes the folder.
    fs::current_path(t.dir);
    // Relative and symlinked paths are reported as the file's full path.
    EXPECT_EQ(deb_read("hello.deb").path, deb.string());
    EXPECT_EQ(deb_read("./link.deb").path, deb.string());
    msg::Deb_Ready missing = deb_read("gone.deb");
    // A path that can't be resolved is reported as it was given.
    EXPECT_EQ(missing.path, "gone.deb");
    EXPECT_EQ(missing.err, "There's no such file.");
    EXPECT_EQ(deb_read("text.deb").err, "It isn't a package dpkg can read.");
    EXPECT_EQ(deb_read((t.dir / "text.deb").string()).pkg, "");
    // A name that dpkg-deb would take as an option reaches it as an absolute path.
    fs::copy_file(deb, t.dir / "-x.deb");
    // A bare "-x.deb" would be read as an option, so an empty `err` shows that the full path was
    // passed.
    msg::Deb_Ready dash = deb_read("-x.deb");
    EXPECT_EQ(dash.err, "");
    EXPECT_EQ(dash.pkg, "hello");
    // A FIFO named like a package is refused at once: dpkg-deb would wait on it.
    ASSERT_EQ(::mkfifo((t.dir / "pipe.deb").c_str(), 0600), 0);
    msg::Deb_Ready pipe = deb_read("pipe.deb");
    EXPECT_EQ(pipe.err, "\u201cpipe.deb\u201d is a named pipe, not a file.");
    // The path is filled in before the file is refused, so an error can still name the full path.
    EXPECT_EQ(pipe.path, (t.dir / "pipe.deb").string());
    fs::current_path(old);
}

TEST(StoreDeb, JobPostsOnce) {
    auto ran = store_test::run_job(deb_work, veska::job_data(Deb_Req{.path = "/nowhere/x.deb"}));
    ASSERT_TRUE(ran);
    std::vector<Msg>& got = *ran;
    // A failed read posts its one message too, so whoever waits for the answer gets it either way.
    ASSERT_EQ(got.size(), 1u);
    auto* d = std::get_if<msg::Deb_Ready>(&got[0]);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->err, "There's no such file.");
    deb_free(*d);
    EXPECT_TRUE(d->path.empty() && d->err.empty());
}
