// The classic settings entry against a stand-in settings program beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

// Copies the classic settings program into a temporary folder beside a script standing in for
// tanvo-settings, then checks, for a range of argument lists, the exit status and what the script
// was given.
TEST(Settings_Classic, OpensSettingsOnTheClassicPagesOnly) {
    testkit::Temp_Dir dir("classic");
    fs::copy_file(testkit::source_dir() / "apps/tanvo-settings-classic/tanvo-settings-classic",
                  dir.path / "tanvo-settings-classic");
    const fs::path calls = dir.path / "calls";
    // The script appends, so starting it twice for one case would leave two lines and fail the
    // comparison. `$*` joins the arguments with spaces, so an extra one would show too.
    std::ofstream(dir.path / "tanvo-settings") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << calls.string() << "'\n";
    fs::permissions(dir.path / "tanvo-settings", fs::perms::owner_all);
    const std::string prog = (dir.path / "tanvo-settings-classic").string();

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string call;  // what the settings program was given; empty: not started
    };
    const Case cases[] = {
        {{}, 0, "--page=panel"},
        {{"display"}, 0, "--page=display"},
        {{"--page=remote"}, 0, "--page=remote"},
        {{"replay"}, 0, "--page=replay"},
        {{"notifications"}, 0, "--page=notifications"},
        {{"appearance"}, 2, ""},
        {{"--page=x;reboot"}, 2, ""},
        {{"panel", "display"}, 2, ""},
        {{"--help"}, 0, ""},
    };
    for (const Case& c : cases) {
        // A missing file reads as empty below, so clearing the previous case's note lets "not
        // started" match an empty `call`.
        fs::remove(calls);
        std::vector<std::string> argv{prog};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testkit::Run_Result r = testkit::run(argv);
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]) << r.output;
        std::ifstream in(calls);
        std::string got((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(got, c.call.empty() ? "" : c.call + "\n") << (c.args.empty() ? "" : c.args[0]);
    }
}
