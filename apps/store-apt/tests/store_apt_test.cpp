// The helper against a stand-in apt-get that records what it was asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

// Reads the whole file at once. A file that doesn't exist gives an empty string, so a test may
// search the calls or the log without first asking whether they were made.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets its own temporary folder. The three paths are built from `dir`, so `dir` has to
// stay declared before them: members are initialized in the order of declaration.
struct Store_Apt : ::testing::Test {
    testkit::Temp_Dir dir{"store-apt"};
    fs::path bin = dir.path / "bin", calls = dir.path / "calls", log = dir.path / "apt.log";

    // apt-get prints `sim` for a preview (-s) and otherwise `run`, then exits with `code`.
    void apt(const std::string& sim, const std::string& run, int code) {
        // May be called again within a test: the folder may exist already, and opening the files
        // truncates them, so the later answers replace the earlier ones.
        fs::create_directories(bin);
        std::ofstream(dir.path / "sim") << sim;
        // The script notes each call as one line, the frontend variable, a bar and the arguments,
        // before it looks for -s. Spaces are put around the arguments so that -s matches only as a
        // word of its own, wherever it stands.
        std::ofstream(bin / "apt-get") << "#!/bin/sh\n"
                                          "printf '%s|%s\\n' \"$DEBIAN_FRONTEND\" \"$*\" >> '" << calls.string()
                                       << "'\n"
                                          "case \" $* \" in *' -s '*) cat '"
                                       << (dir.path / "sim").string() << "'; exit 0;; esac\n"
                                       << run << "\nexit " << code << "\n";
        // A file made by a stream has no execute permission, and without it the script couldn't be
        // started.
        fs::permissions(bin / "apt-get", fs::perms::owner_all);
    }
    // The script's folder comes first in PATH, so its apt-get is found before the system's; the
    // other folders stay for the `cat` it calls. The helper must be running as root here, or it
    // stops with status 1.
    testkit::Run_Result run(std::vector<std::string> args) {
        args.insert(args.begin(), STORE_APT);
        return testkit::run(args, {"PATH=" + bin.string() + ":/usr/bin:/bin", "TANVO_STORE_APT_LOG=" + log.string()});
    }
};

// What the script must have been given ahead of the verb in a real run. The space at the end lets
// a test append the verb directly.
constexpr const char* real_run = "-y -q -o APT::Status-Fd=1 -o Dpkg::Options::=--force-confdef -o "
                                 "Dpkg::Options::=--force-confold ";

}  // namespace

TEST_F(Store_Apt, AnInstallRunsAptGetItsOutputPassesAndIsLogged) {
    apt("", "echo 'pmstatus:hello:50:Installing hello'\necho 'W: a warning' >&2", 0);
    testkit::Run_Result r = run({"install", "hello"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(slurp(calls), std::string("noninteractive|") + real_run + "install -- hello\n");
    EXPECT_NE(r.output.find("pmstatus:hello:50:Installing hello\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("W: a warning\n"), std::string::npos) << r.output;
    std::string logged = slurp(log);
    EXPECT_NE(logged.find(" store-apt install hello\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("pmstatus:hello:50:Installing hello\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("== exit 0\n"), std::string::npos) << logged;
}

TEST_F(Store_Apt, EachVerbBecomesItsAptGetCommand) {
    apt("", "", 0);
    struct Case {
        std::vector<std::string> args;
        std::string tail;
    };
    const Case cases[] = {
        {{"remove", "hello"}, "remove -- hello"},
        {{"upgrade", "hello"}, "install --only-upgrade -- hello"},
        {{"install-deb", "/tmp/a b.deb"}, "install --reinstall --allow-downgrades -- /tmp/a b.deb"},
        {{"full-upgrade"}, "full-upgrade"},
    };
    for (const Case& c : cases) {
        // Starts the record afresh, so a line left by the case before can't satisfy this one.
        fs::remove(calls);
        ASSERT_EQ(run(c.args).status, 0) << c.args[0];
        std::string got = slurp(calls);
        // Takes the last line only, because remove and full-upgrade make a preview call first. The
        // search starts before the final newline; with a single line it finds none, and npos + 1
        // wraps to 0, the start of the text.
        EXPECT_EQ(got.substr(got.rfind('\n', got.size() - 2) + 1), std::string("noninteractive|") + real_run + c.tail + "\n")
            << got;
    }
}

TEST_F(Store_Apt, NothingThatWouldRemoveAPartOfTheDesktopRuns) {
    apt("Remv oldlib [1.0]\nRemv tanvo-shell [2.0]\n", "", 0);
    for (std::vector<std::string> args : {std::vector<std::string>{"remove", "oldlib"},
                                          std::vector<std::string>{"full-upgrade"}}) {
        fs::remove(calls);
        testkit::Run_Result r = run(args);
        EXPECT_EQ(r.status, 3) << r.output;
        EXPECT_NE(r.output.find("store-apt: It would remove tanvo-shell, a part of the desktop; nothing was changed."),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(slurp(calls).find("-y"), std::string::npos) << "only the preview ran: " << slurp(calls);
    }
    // Now the preview removes nothing of the desktop, so the real run goes ahead and its failure
    // has to come through unchanged.
    apt("Remv oldlib [1.0]\n", "echo 'E: Broken packages' >&2", 100);
    testkit::Run_Result r = run({"full-upgrade"});
    EXPECT_EQ(r.status, 100) << "apt's own status";
    EXPECT_NE(r.output.find("E: Broken packages"), std::string::npos) << r.output;
}

TEST_F(Store_Apt, RefusesWhatIsNoVerbWithItsOperandAndRunsOnlyAsRoot) {
    apt("", "", 0);
    for (std::vector<std::string> bad :
         {std::vector<std::string>{}, {"frob"}, {"install"}, {"install", "-oAPT::x=y"}, {"install", "a;b"},
          {"install", "hello", "more"}, {"install-deb", "rel.deb"}, {"full-upgrade", "x"}}) {
        testkit::Run_Result r = run(bad);
        EXPECT_EQ(r.status, 2) << (bad.empty() ? "" : bad[0]);
    }
    // The arguments are judged before anything is started, so none of the bad calls reached
    // apt-get, not even for a preview.
    EXPECT_FALSE(fs::exists(calls)) << slurp(calls);
    EXPECT_EQ(run({"--help"}).status, 0);
    // The arguments are good this time, so the run gets past their check and stops at the one for
    // root.
    testkit::Run_Result user = testkit::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", STORE_APT,
                                             "install", "hello"},
                                            {"PATH=" + bin.string() + ":/usr/bin:/bin"});
    EXPECT_EQ(user.status, 1) << user.output;
    EXPECT_NE(user.output.find("store-apt: this runs as root"), std::string::npos) << user.output;
    EXPECT_FALSE(fs::exists(calls));
}
