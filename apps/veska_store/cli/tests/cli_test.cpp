// The command-line modes run as the program itself over fixture catalogues: a gzipped
// DEP-11 file, a Flathub folder with its gzipped AppStream file, a popularity table, a
// private dpkg status read by the real dpkg-query, a private apt over a local repository,
// and a stand-in for flatpak (real Flatpak in the transaction tests).
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/veska_store/cli/cli.hpp"
#include "apps/veska_store/testing/env.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so a missing golden file shows up as a
// failed comparison rather than an exception.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The archive is complete only after gzclose, which writes out what zlib still holds, so no
// program may read the file before this returns. gzwrite takes its length as unsigned, hence the
// cast.
void put_gz(const fs::path& p, const std::string& text) {
    gzFile f = gzopen(p.c_str(), "wb");
    gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
    gzclose(f);
}

struct Fixture {
    fs::path dir = fs::temp_directory_path() / ("store-cli-" + std::to_string(::getpid()));
    fs::path src = testkit::source_dir() / "apps/veska_store/cli/tests/fixtures";
    std::vector<std::string> env;

    Fixture() {
        // Tests run in one process share this folder name, so what an earlier one left must go
        // before the new files are written.
        fs::remove_all(dir);
        fs::create_directories(dir / "flathub");
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "dpkg");
        put_gz(dir / "Components-amd64.yml.gz", slurp(src / "catalog.yml"));
        put_gz(dir / "flathub/appstream.xml.gz", slurp(src / "appstream.xml"));
        // kate is removed with only its configuration left, so it has a status record without
        // being installed, unlike gimp and base-files. The temporary stream closes at the end of
        // the statement, so the file is complete before dpkg-query reads it.
        std::ofstream(dir / "dpkg/status")
            << "Package: gimp\nStatus: install ok installed\nPriority: optional\nVersion: 2.10\n"
               "Architecture: amd64\nMaintainer: m\nDescription: d\n\n"
               "Package: base-files\nStatus: install ok installed\nPriority: required\nEssential: yes\n"
               "Version: 13\nArchitecture: amd64\nMaintainer: m\nDescription: d\n\n"
               "Package: kate\nStatus: deinstall ok config-files\nPriority: optional\nVersion: 22\n"
               "Architecture: amd64\nMaintainer: m\nDescription: d\n\n";
        // Answers only `list`, with one app and its installation parted by a tab. Other commands
        // print nothing and still exit with 0, so tests of real transactions must delete this
        // script first.
        script("flatpak", "case \"$1\" in list) printf 'org.example.Notes\\tuser\\n' ;; esac\n");
        // The fixture's bin folder stands first in PATH, so its scripts win over system programs
        // of the same name, while sh, dpkg-query and apt still come from the system.
        env = spawn::env_with(std::vector<std::string>{
            "TANVO_STORE_CATALOG=" + (dir / "Components-amd64.yml.gz").string(),
            "TANVO_STORE_FLATHUB=" + (dir / "flathub").string(),
            "TANVO_STORE_POPULARITY=" + (src / "popularity.tsv").string(),
            "DPKG_ADMINDIR=" + (dir / "dpkg").string(),
            "APT_CONFIG=" + (dir / "apt.conf").string(),
            "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin",
            // Flatpak's installations and the home folder are the test's own.
            "FLATPAK_USER_DIR=" + (dir / "fp-user").string(),
            "FLATPAK_SYSTEM_DIR=" + (dir / "fp-system").string(),
            "HOME=" + (dir / "home").string(),
            "XDG_DATA_HOME=" + (dir / "home/data").string(),
        });
        fs::create_directories(dir / "home");
        // Needs `env` filled in already, since `program` hands it to the script. The check is an
        // EXPECT because a constructor can't use gtest's ASSERT macros, which return from the
        // function.
        auto apt = program("sh", {(src / "make_apt.sh").string(), dir.string()});
        EXPECT_EQ(apt.status, 0) << apt.err;
    }
    ~Fixture() { fs::remove_all(dir); }

    // Replaces (or adds) one NAME=value entry of the programs' environment.
    void set_env(const std::string& name, const std::string& value) {
        // The old entry goes first, as a name listed twice leaves it to the reader which value
        // counts. Matching up to the "=" keeps longer names: setting HOME would leave a HOME_DIR
        // entry alone.
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
        env.push_back(name + "=" + value);
    }

    // The stream is closed before the permissions are set and before anything runs the script;
    // without the execute bit the PATH search would pass over it.
    void script(const char* name, const std::string& body) const {
        std::ofstream(dir / "bin" / name) << "#!/bin/sh\n" << body;
        fs::permissions(dir / "bin" / name, fs::perms::owner_all);
    }

    // A status of -1 means that the program gave no exit code of its own, which no expected status
    // in these tests equals.
    struct Out {
        int status = -1;
        std::string out, err;
    };
    Out store(std::vector<std::string> args) const { return program(store_test::store_program(), std::move(args)); }
    // Runs one program to its end with the fixture's environment and both outputs captured apart,
    // so that tests can tell results from messages. The limit of 120 seconds keeps a hanging child
    // from blocking the whole test run.
    Out program(std::string exe, std::vector<std::string> args) const {
        spawn::Options o;
        o.argv = {std::move(exe)};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env = env;
        o.out = spawn::Output::Capture;
        o.err = spawn::Output::Capture;
        auto r = spawn::run(o, std::chrono::seconds(120));
        if (!r) return {};
        // A program that ended in another way than by exiting, such as by a signal, is reported as
        // -1, so its code can't be mistaken for success.
        return {r->exit.exited ? r->exit.code : -1, r->out, r->err};
    }
};

// The summary line's times vary from run to run.
std::string without_times(std::string s) {
    // Replaces from the blank before "(read in" through the closing bracket and keeps the newline:
    // "3 installed (read in 12ms, state in 3ms)\n" becomes "3 installed (read in T, state in
    // T)\n". Text without such a part comes back unchanged, so a missing summary still fails the
    // comparison.
    std::size_t a = s.find(" (read in ");
    std::size_t b = s.find(")\n", a);
    if (a == std::string::npos || b == std::string::npos) return s;
    return s.replace(a, b + 1 - a, " (read in T, state in T)");
}

}  // namespace

TEST(StoreCli, GoldenOutput) {
    Fixture f;
    // The first entry spells out std::pair because the list's element type is deduced from it; the
    // braces after it then convert to that type.
    for (auto [args, golden] : {std::pair{std::vector<std::string>{"--dump"}, "dump.txt"},
                                {std::vector<std::string>{"--search", "text", "EDITOR"}, "search.txt"},
                                {std::vector<std::string>{"--explore"}, "explore.txt"}}) {
        auto r = f.store(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(without_times(r.out), slurp(f.src / golden)) << golden << ":\n" << r.out;
    }
}

TEST(StoreCli, DumpCounts) {
    Fixture f;
    // The dump is one summary line and then one line for each app shown, so the expected counts
    // below are the number of apps plus one.
    auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    auto zero = f.store({"--dump", "0"});
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(lines(zero.out), 1);
    // The app found in both catalogues counts once in the total: 4 + 3 - 1 = 6.
    EXPECT_EQ(without_times(zero.out), "6 apps: 4 from Debian, 3 from Flathub, 1 from both; 3 installed (read in T, state in T)\n");
    // Looks at the raw output, because `without_times` would hide a time printed without its unit;
    // ns, µs, ms and s all end in "s".
    EXPECT_NE(zero.out.find("s, state in "), std::string::npos) << zero.out;
    EXPECT_EQ(lines(f.store({"--dump", "2"}).out), 3);
    // More than there are shows all 6 apps, 7 lines with the summary. A count that isn't a number
    // does the same, while a negative one acts like 0.
    EXPECT_EQ(lines(f.store({"--dump", "99"}).out), 7);
    EXPECT_EQ(lines(f.store({"--dump", "x"}).out), 7);
    EXPECT_EQ(lines(f.store({"--dump", "-3"}).out), 1);
    auto none = f.store({"--search", "zzzz"});
    EXPECT_NE(none.out.find("\n0 found for \u201czzzz\u201d\n"), std::string::npos) << none.out;
    auto all = f.store({"--search"});
    EXPECT_NE(all.out.find("\n6 found for \u201c\u201d\n"), std::string::npos) << all.out;
}

// Without catalogue data the dump says, beside its "0 apps", where the apps come from.
TEST(StoreCli, AnEmptyCatalogueSaysWhy) {
    Fixture f;
    EXPECT_EQ(f.store({"--dump", "1"}).err, "") << "a catalogue with apps says nothing of it";
    // Neither path is created by the fixture, so both catalogues are missing. That isn't an error:
    // the status stays 0 and the explanation goes to standard error, leaving standard output to
    // the summary.
    f.set_env("TANVO_STORE_CATALOG", (f.dir / "none.yml.gz").string());
    f.set_env("TANVO_STORE_FLATHUB", (f.dir / "no-flathub").string());
    auto r = f.store({"--dump", "5"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(without_times(r.out).starts_with("0 apps: ")) << r.out;
    EXPECT_NE(r.err.find("tanvo-store: Debian's apps are listed from the app data that apt fetches"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tanvo-store: Flathub's catalogue isn't on this computer"), std::string::npos) << r.err;
}

TEST(StoreCli, Usage) {
    Fixture f;
    auto r = f.store({"--frobnicate"});
    // A wrong command line ends with 2 and writes only to standard error; help that was asked for
    // ends with 0 and goes to standard output.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tanvo-store: --dump [N] | --search WORDS | --explore | --flatpak install|remove|update REF | "
                     "--flatpak update-all\n");
    EXPECT_EQ(r.out, "");
    auto help = f.store({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: tanvo-store ")) << help.out;
    EXPECT_NE(help.out.find("\n  --search WORDS  "), std::string::npos) << help.out;
}

TEST(StoreCli, ShortDurations) {
    using namespace std::chrono;
    // The arguments convert to nanoseconds without loss, so 12500 microseconds arrive as
    // 12'500'000 ns and are shown as 12.5ms. The four cases cover one unit each.
    EXPECT_EQ(veska_store::short_duration(microseconds(850)), "850µs");
    EXPECT_EQ(veska_store::short_duration(microseconds(12500)), "12.5ms");
    EXPECT_EQ(veska_store::short_duration(milliseconds(1200)), "1.2s");
    EXPECT_EQ(veska_store::short_duration(nanoseconds(40)), "40ns");
}

namespace {

// The percentages of the progress lines, and whether every other line is the result line.
std::vector<int> percents(const std::string& out) {
    // A progress line has its number right-aligned in three columns before the "%": " 42%  name"
    // gives 42, as stoi skips the leading blank. Other lines, such as the closing "Done ", are
    // passed over without a check.
    std::vector<int> p;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.size() >= 4 && l[3] == '%') p.push_back(std::stoi(l.substr(0, 3)));
    return p;
}

// Asks flatpak itself rather than the store, so the result doesn't depend on the code under test.
// The newline after the id keeps a longer id that begins the same way from matching.
bool listed(const Fixture& f, const std::string& id) {
    auto r = f.program("flatpak", {"--user", "list", "--app", "--columns=application"});
    return r.out.find(id + "\n") != std::string::npos;
}

}  // namespace

// Real installs, updates and removals from a local repository added as the user's flathub.
TEST(StoreCli, FlatpakTransactions) {
    Fixture f;
    fs::remove(f.dir / "bin/flatpak");
    // The script is run again below with 2.0 and 3.0 to publish newer versions in the same
    // repository. These set-up steps are ASSERTs, since everything after them builds on their
    // result.
    auto made = f.program("sh", {(f.src / "make_repo.sh").string(), f.dir.string(), "1.0"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    auto added = f.program("flatpak", {"--user", "remote-add", "--if-not-exists", "--no-gpg-verify", "flathub",
                                       "file://" + (f.dir / "repo").string()});
    ASSERT_EQ(added.status, 0) << added.err;

    auto in = f.store({"--flatpak", "install", "app/org.test.Hello/x86_64/stable"});
    EXPECT_EQ(in.status, 0) << in.out << in.err;
    // The last progress line names no app, hence the two blanks after "100%" with nothing
    // following.
    EXPECT_TRUE(in.out.ends_with("100%  \nDone \n")) << in.out;
    EXPECT_NE(in.out.find("%  org.test.Hello\n"), std::string::npos) << in.out;
    auto p = percents(in.out);
    // Progress may stand still but must not go back, also when the transaction moves on to another
    // step.
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << in.out;
    EXPECT_TRUE(listed(f, "org.test.Hello"));

    // The catalogue of the remote's AppStream data shows the app installed.
    ASSERT_EQ(f.program("flatpak", {"--user", "update", "--appstream", "flathub"}).status, 0);
    // From here the store reads the AppStream data that the update above fetched, so the ids in
    // the dump are those of the test repository.
    f.set_env("TANVO_STORE_FLATHUB", (f.dir / "fp-user/appstream/flathub/x86_64/active").string());
    auto dump = f.store({"--dump"});
    EXPECT_NE(dump.out.find("org.test.Hello\tTest Hello\tFlathub\tapp/org.test.Hello/x86_64/stable\tinstalled\t"),
              std::string::npos)
        << dump.out;
    // Other is offered but was never installed, so its state column is empty, which shows as two
    // tabs in a row.
    EXPECT_NE(dump.out.find("org.test.Other\tTest Other\tFlathub\tapp/org.test.Other/x86_64/stable\t\t"),
              std::string::npos)
        << dump.out;

    // Nothing to update: done at once.
    auto none = f.store({"--flatpak", "update-all"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "100%  \nDone \n");

    ASSERT_EQ(f.program("sh", {(f.src / "make_repo.sh").string(), f.dir.string(), "2.0"}).status, 0);
    auto up = f.store({"--flatpak", "update", "app/org.test.Hello/x86_64/stable"});
    EXPECT_EQ(up.status, 0) << up.out << up.err;
    EXPECT_TRUE(up.out.ends_with("Done \n")) << up.out;
    // Reads the deployed program itself, so the update is proven by its content and not only by
    // what the store reported.
    EXPECT_NE(slurp(f.dir / "fp-user/app/org.test.Hello/current/active/files/bin/run").find("Hello 2.0"),
              std::string::npos);

    // Installed at 2.0 and then overtaken by 3.0, so that `update-all` has work to do and must
    // name this app in its progress.
    ASSERT_EQ(f.store({"--flatpak", "install", "app/org.test.Other/x86_64/stable"}).status, 0);
    ASSERT_EQ(f.program("sh", {(f.src / "make_repo.sh").string(), f.dir.string(), "3.0"}).status, 0);
    auto all = f.store({"--flatpak", "update-all"});
    EXPECT_EQ(all.status, 0) << all.out << all.err;
    EXPECT_NE(all.out.find("org.test.Other"), std::string::npos) << all.out;

    auto rm = f.store({"--flatpak", "remove", "app/org.test.Hello/x86_64/stable"});
    EXPECT_EQ(rm.status, 0) << rm.out << rm.err;
    EXPECT_FALSE(listed(f, "org.test.Hello"));
    // Removing one app must leave the other in place.
    EXPECT_TRUE(listed(f, "org.test.Other"));

    // The second removal of the same ref fails: the status is 1, not the 2 of a wrong command
    // line, and the result line still goes to standard output.
    auto missing = f.store({"--flatpak", "remove", "app/org.test.Hello/x86_64/stable"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.starts_with("Failed ")) << missing.out;
}

TEST(StoreCli, FlatpakWithoutLibrary) {
    Fixture f;
    f.set_env("TANVO_STORE_NO_LIBFLATPAK", "");
    auto r = f.store({"--flatpak", "install", "app/org.test.Hello/x86_64/stable"});
    // Without the library the transaction ends like any other failure, with status 1 and a result
    // line whose first word names the kind of result.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No_Flatpak Flatpak isn't installed here.\n");
}

TEST(StoreCli, FlatpakUsage) {
    Fixture f;
    // From no command at all to a known command without its ref; each has its own message,
    // compared in full, and each ends with 2 before any transaction starts.
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--flatpak"}, "tanvo-store --flatpak install|remove|update REF | update-all\n"},
        {{"--flatpak", "frobnicate"}, "tanvo-store: install, remove, update or update-all\n"},
        {{"--flatpak", "install"}, "tanvo-store: which ref? (app/ID/x86_64/stable)\n"},
        {{"--flatpak", "update"}, "tanvo-store: which ref? (app/ID/x86_64/stable)\n"},
    };
    for (const auto& c : cases) {
        auto r = f.store(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
}
