// tanvo-terminal with stand-in terminals on PATH: which one opens, how the command line and
// the folder reach it, and what it says when none is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of programs and no defaults.conf. `tmp` is declared before
// `bin`, whose initialiser needs its path.
struct Terminal : ::testing::Test {
    testkit::Temp_Dir tmp;
    fs::path bin = tmp.path / "bin", conf = fs::path(std::getenv("HOME")) / ".config/tanvo";

    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(conf);
        // The settings folder is under HOME, not in `tmp`, so a file left by an earlier test would
        // still choose the terminal.
        fs::remove(conf / "defaults.conf");
    }
    // A terminal that prints its name, its folder and its arguments, one a line.
    void stand_in(const std::string& name) {
        // Quoting "$@" keeps an argument with spaces on one line, so the output shows exactly how
        // the words were split. The script needs nothing from PATH beyond the shell's own
        // commands.
        std::ofstream(bin / name) << "#!/bin/sh\necho " << name << "; pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n";
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    spawn::Result run(std::vector<std::string> args) {
        args.insert(args.begin(), TANVO_TERMINAL);
        auto r = spawn::run({.argv = args,
                             .env = spawn::env_with(std::vector<std::string>{"PATH=" + bin.string()}),
                             .out = spawn::Output::Capture,
                             .err = spawn::Output::Capture});
        return r ? *r : spawn::Result{};
    }
};

TEST_F(Terminal, OpensTheChosenTerminalWithTheCommand) {
    fs::create_directories(tmp.path / "work dir");
    stand_in("xterm");
    stand_in("foot");
    stand_in("my-term");
    struct Case {
        const char* name;
        std::string defaults;
        std::vector<std::string> args;
        std::string want;
    } cases[] = {
        {"the fallbacks in their order", "", {}, "foot\n" + fs::current_path().string() + "\n"},
        {"defaults.conf's terminal first", "terminal = my-term\n", {"-e", "top -d 1"},
         "my-term\n" + fs::current_path().string() + "\n-e\n/bin/sh\n-c\ntop -d 1\n"},
        {"a terminal that takes the command as words", "", {"-e", "htop"},
         "foot\n" + fs::current_path().string() + "\n/bin/sh\n-c\nhtop\n"},
        {"a working folder", "terminal = my-term\n", {"--working-directory=" + (tmp.path / "work dir").string()},
         "my-term\n" + (tmp.path / "work dir").string() + "\n"},
        {"words after -e's line are quoted onto it", "terminal = my-term\n", {"-e", "less", "/a b"},
         "my-term\n" + fs::current_path().string() + "\n-e\n/bin/sh\n-c\nless '/a b'\n"},
        {"a name that is no plain program is passed over", "terminal = x; rm -rf ~\n", {},
         "foot\n" + fs::current_path().string() + "\n"},
    };
    for (const Case& c : cases) {
        // Opening the file truncates it, so no case sees the settings of the one before; an empty
        // string leaves an empty file.
        std::ofstream(conf / "defaults.conf") << c.defaults;
        auto r = run(c.args);
        EXPECT_EQ(spawn::shell_code(r.exit), 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.want) << c.name;
    }
}

TEST_F(Terminal, SaysWhenThereIsNone) {
    auto r = run({"-e", "top"});
    EXPECT_EQ(spawn::shell_code(r.exit), 1);
    EXPECT_TRUE(r.err.starts_with("tanvo-terminal: no terminal is installed")) << r.err;
    // The folder is entered before a terminal is looked for, so its error is the one reported even
    // with none installed.
    r = run({"--working-directory", (tmp.path / "missing").string()});
    EXPECT_EQ(spawn::shell_code(r.exit), 1);
    EXPECT_TRUE(r.err.starts_with("tanvo-terminal: can't open the folder")) << r.err;
}

TEST_F(Terminal, HelpAndWrongArguments) {
    auto r = run({"--help"});
    EXPECT_EQ(spawn::shell_code(r.exit), 0);
    EXPECT_TRUE(r.out.starts_with("usage: tanvo-terminal")) << r.out;
    r = run({"--frob"});
    EXPECT_EQ(spawn::shell_code(r.exit), 2);
    EXPECT_TRUE(r.err.starts_with("tanvo-terminal: unknown argument --frob\nusage:")) << r.err;
    r = run({"-e"});
    EXPECT_EQ(spawn::shell_code(r.exit), 2);
    EXPECT_TRUE(r.err.starts_with("tanvo-terminal: -e needs the command line to run\n")) << r.err;
}

}  // namespace
