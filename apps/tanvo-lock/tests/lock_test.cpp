// tanvo-lock, tanvo-suspend and tanvo-desktop run with stand-ins on PATH: what each starts,
// what it says when the program it needs is missing, and its command line (and that of the
// background helpers, whose work is tested end to end).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

struct Ran {
    int status = -1;
    std::string out, err;
};

struct Session_Programs : ::testing::Test {
    testkit::Temp_Dir tmp;
    fs::path bin = tmp.path / "bin", log = tmp.path / "log";

    void SetUp() override { fs::create_directories(bin); }
    // A stand-in that appends its name and arguments to the log.
    void stand_in(const std::string& name, int status = 0) {
        std::ofstream(bin / name) << "#!/bin/sh\necho " << name << " \"$@\" >> '" << log.string() << "'\nexit " << status
                                  << "\n";
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    // A locker that logs its start and says on its ready descriptor that the lock holds.
    void locker_stand_in(const std::string& name) {
        std::ofstream(bin / name) << "#!/bin/sh\necho " << name << " \"$@\" >> '" << log.string() << "'\necho >&3\n";
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    Ran run(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        std::vector<std::string> argv{std::string(TANVO_BIN) + "/" + program};
        argv.insert(argv.end(), args.begin(), args.end());
        if (std::ranges::none_of(env, [](const std::string& e) { return e.starts_with("PATH="); }))
            env.push_back("PATH=" + bin.string() + ":" + TANVO_BIN);
        auto r = spawn::run({.argv = argv,
                             .env = spawn::env_with(env),
                             .out = spawn::Output::Capture,
                             .err = spawn::Output::Capture},
                            std::chrono::seconds(20));
        if (!r) return {};
        return {spawn::shell_code(r->exit), r->out, r->err};
    }
    std::string logged() {
        testkit::wait_for([&] { return fs::exists(log); }, std::chrono::seconds(5));
        std::ifstream f(log);
        return {std::istreambuf_iterator<char>(f), {}};
    }
};

TEST_F(Session_Programs, LockStartsTheLockerOrSaysThereIsNone) {
    stand_in("notify-send");
    // Only the stand-ins on PATH: the tree's own lockers are left out.
    const std::vector<std::string> only_stand_ins = {"PATH=" + bin.string()};
    Ran none = run("tanvo-lock", {}, only_stand_ins);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "tanvo-lock: the screen isn't locked: no screen locker (tanvo-locker or morrin-locker) is installed\n");
    EXPECT_EQ(logged(),
              "notify-send --app-name=Lock --icon=system-lock-screen The screen isn't locked No screen locker is "
              "installed.\n");
    // The classic locker where it is the only one; the desktop's own where both are. It says on
    // its ready descriptor that the lock holds.
    for (const char* installed : {"morrin-locker", "tanvo-locker"}) {
        SCOPED_TRACE(installed);
        fs::remove(log);
        locker_stand_in(installed);
        Ran locked = run("tanvo-lock", {}, only_stand_ins);
        EXPECT_EQ(locked.status, 0) << locked.err;
        EXPECT_EQ(logged(), std::string(installed) + " --ready-fd 3\n");
    }
    // A locker that ends without the lock (refused, as the desktop's compositor refuses every
    // locker it did not start): the screen isn't locked, and tanvo-lock says so.
    fs::remove(log);
    stand_in("tanvo-locker", 3);
    Ran refused = run("tanvo-lock", {}, only_stand_ins);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tanvo-lock: the screen isn't locked: tanvo-locker ended without locking the session\n");
    EXPECT_EQ(logged(), "tanvo-locker --ready-fd 3\nnotify-send --app-name=Lock --icon=system-lock-screen The screen "
                        "isn't locked The screen locker could not lock the session.\n");
}

TEST_F(Session_Programs, SuspendLocksFirstAndNeedsLogind) {
    locker_stand_in("tanvo-locker");
    Ran r = run("tanvo-suspend", {"--lock"}, {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (tmp.path / "no-bus").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tanvo-suspend: can't reach the system bus, so logind can't suspend the machine\n");
    EXPECT_EQ(logged(), "tanvo-locker --ready-fd 3\n") << "the session was locked first";

    // A system bus without logind: the bus's own reason.
    auto bus = testkit::start_dbus_system();
    ASSERT_TRUE(bus) << bus.error();
    r = run("tanvo-suspend", {}, {"DBUS_SYSTEM_BUS_ADDRESS=" + bus->address});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("tanvo-suspend: logind didn't suspend the machine (")) << r.err;
}

TEST_F(Session_Programs, DesktopIsTheFileManagersDesktopMode) {
    // Only the stand-ins on PATH: the tree's own tanvo-files is left out.
    Ran none = run("tanvo-desktop", {}, {"TANVO_DESKTOP_OUTPUT=HEADLESS-1", "PATH=" + bin.string()});
    EXPECT_EQ(none.status, 69) << "the compositor stops restarting it";
    EXPECT_EQ(none.err, "tanvo-desktop: no desktop icons: the file manager (tanvo-files) isn't installed\n");
    stand_in("tanvo-files");
    Ran shown = run("tanvo-desktop", {}, {"TANVO_DESKTOP_OUTPUT=HEADLESS-1"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(logged(), "tanvo-files --desktop\n");
}

TEST_F(Session_Programs, HelpAndWrongArguments) {
    // With them the background helpers, which take no arguments either.
    for (const char* program :
         {"tanvo-lock", "tanvo-suspend", "tanvo-desktop", "tanvo-idle", "tanvo-nightlight", "tanvo-clipd"}) {
        Ran help = run(program, {"--help"});
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_TRUE(help.out.starts_with(std::string("usage: ") + program)) << help.out;
        Ran odd = run(program, {"--frob"});
        EXPECT_EQ(odd.status, 2) << program;
        EXPECT_TRUE(odd.err.starts_with(std::string(program) + ": unknown argument --frob\nusage: ")) << odd.err;
    }
    EXPECT_FALSE(fs::exists(log)) << "nothing was started";
}

}  // namespace
