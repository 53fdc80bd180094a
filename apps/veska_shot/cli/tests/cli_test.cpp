// The command line's grammar and the overlay's single-instance lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "apps/veska_shot/cli/cli.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace veska_shot;

TEST(Shot_Command_Line, TargetsActionsWindowsAndOutputs) {
    struct Case {
        std::vector<std::string_view> args;
        Launch launch;
        bool now;  // a capture taken at once, not the overlay
        std::optional<std::string> window, out;
    };
    using M = Mode;
    using A = Action;
    const Case cases[] = {
        {{}, {}, false, {}, {}},
        {{"--overlay"}, {}, false, {}, {}},
        {{"--window"}, {}, false, {}, {}},  // the last word: no target (refused, below)
        {{"region", "--copy"}, {M::Region, A::Copy}, false, {}, {}},
        {{"window"}, {M::Window, A::None}, false, {}, {}},
        {{"--record", "display"}, {M::Display, A::Record}, false, {}, {}},
        {{"display", "--save", "--copy"}, {M::Display, A::Copy}, true, {}, {}},
        {{"--save", "window", "display"}, {M::Display, A::Save}, true, {}, {}},
        {{"-o", "region"}, {M::Region, A::None}, false, {}, "region"},  // a value read as a word too
        {{"--window", "term", "-o", "a.png", "--out", "b.png"}, {}, true, "term", "b.png"},
        {{"--window", "focused", "-o"}, {}, true, "focused", {}},
        {{"Window", "--COPY", "--frob"}, {}, false, {}, {}},
    };
    // Words the grammar does not name: the first is kept for the usage error.
    const std::pair<std::vector<std::string_view>, std::string> unknown[] = {
        {{"--bogus"}, "--bogus"},
        {{"region", "--copy", "extra"}, "extra"},
        {{"Window", "--COPY", "--frob"}, "Window"},
        {{"--window", "--bogus", "-o", "--out"}, ""},  // values of --window and -o
        {{"-o", "region", "display", "--save"}, ""},
        {{"--overlay", "--record"}, ""},
    };
    for (const auto& [args, word] : unknown) EXPECT_EQ(parse_args(args).unknown, word) << args.size();
    // An option that takes a value as the last word: kept for the usage error.
    const std::pair<std::vector<std::string_view>, std::string> missing[] = {
        {{"--window"}, "--window"},
        {{"region", "--window"}, "--window"},
        {{"-o"}, "-o"},
        {{"--window", "focused", "-o"}, "-o"},
        {{"display", "--save", "--out"}, "--out"},
        {{"--window", "-o"}, ""},  // "-o" is the value of --window
        {{"--window", "term", "-o", "a.png"}, ""},
    };
    for (const auto& [args, word] : missing) EXPECT_EQ(parse_args(args).missing, word) << args.size();
    for (const Case& c : cases) {
        Command_Line got = parse_args(c.args);
        std::string words;
        for (auto a : c.args) words += std::string(a) + " ";
        EXPECT_EQ(got.launch, c.launch) << words;
        EXPECT_EQ(immediate(got), c.now) << words;
        EXPECT_EQ(got.window, c.window) << words;
        EXPECT_EQ(got.out, c.out) << words;
        EXPECT_FALSE(got.help) << words;
    }
    EXPECT_TRUE(parse_args(std::vector<std::string_view>{"display", "-h"}).help);
    EXPECT_TRUE(parse_args(std::vector<std::string_view>{"--help"}).help);
}

TEST(Shot_Command_Line, HelpPrintsTheUsageAndEndsWell) {
    auto r = testkit::run({(e2e::bin_dir() / "tanvo-shot").string(), "region", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, std::string(usage) + "\n");
}

TEST(Shot_Command_Line, AnUnknownArgumentPrintsTheUsageAndEndsWithTwo) {
    testkit::Temp_Dir runtime;
    auto r = testkit::run({(e2e::bin_dir() / "tanvo-shot").string(), "--bogus"},
                          {"XDG_RUNTIME_DIR=" + runtime.path.string(), "WAYLAND_DISPLAY=none", "TANVOSOCK="},
                          std::chrono::seconds(20));
    EXPECT_EQ(r.status, 2) << "no overlay: " << r.output;
    EXPECT_NE(r.output.find("tanvo-shot: no option called --bogus\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(std::string(usage)), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(runtime.path / "tanvo-shot-overlay.lock")) << "the overlay never started";
}

// An option without its value is refused with the usage and status 2 before anything is
// captured or the overlay starts.
TEST(Shot_Command_Line, AnOptionWithoutItsValuePrintsTheUsageAndEndsWithTwo) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--window"}, {"-o"}, {"display", "--save", "--out"}}) {
        testkit::Temp_Dir runtime;
        std::vector<std::string> argv{(e2e::bin_dir() / "tanvo-shot").string()};
        argv.insert(argv.end(), words.begin(), words.end());
        auto r = testkit::run(argv, {"XDG_RUNTIME_DIR=" + runtime.path.string(), "WAYLAND_DISPLAY=none", "TANVOSOCK="},
                              std::chrono::seconds(20));
        EXPECT_EQ(r.status, 2) << words.back() << ": " << r.output;
        EXPECT_EQ(r.output, "tanvo-shot: " + words.back() + " needs a value\n" + std::string(usage) + "\n");
        EXPECT_FALSE(std::filesystem::exists(runtime.path / "tanvo-shot-overlay.lock")) << "the overlay never started";
    }
}

TEST(Shot_Lock, OneOverlayAtATimeAndTheLockGoesWithItsHolder) {
    testkit::Temp_Dir dir;
    const std::string folder = dir.path.string();
    auto first = take_lock(folder);
    ASSERT_TRUE(first);
    ASSERT_GE(*first, 0);
    struct stat st{};
    ASSERT_EQ(::stat((folder + "/tanvo-shot-overlay.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Another process is refused while this one holds it.
    auto other_gets_it = [&] {
        pid_t pid = ::fork();
        if (pid == 0) ::_exit(take_lock(folder) ? 0 : 3);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(other_gets_it());
    int fd = *first;
    release_lock(fd);
    EXPECT_EQ(fd, -1);
    EXPECT_TRUE(other_gets_it()) << "released when the overlay hands its work over";
    // A folder where nothing can be opened: the overlay runs without a lock.
    EXPECT_EQ(take_lock(folder + "/missing"), std::optional<int>(-1));
    EXPECT_EQ(take_lock(""), std::optional<int>(-1));
}

}  // namespace
