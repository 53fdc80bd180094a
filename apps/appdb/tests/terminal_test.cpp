// The desktop's terminal: defaults.conf's choice, then the fallbacks, the first installed
// (programs put on PATH for the case).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/appdb/terminal.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace appdb_terminal_test {
namespace {

namespace fs = std::filesystem;

TEST(AppdbTerminal, TheFirstInstalledOfTheChoices) {
    struct Case {
        std::string defaults;
        std::vector<std::string> installed;
        std::string want;
    } cases[] = {
        {"", {"xterm", "foot", "kitty"}, "kitty"},
        {"terminal = my-term\n", {"my-term", "tanvo-console"}, "my-term"},
        {"terminal = my-term\n", {"foot", "xterm"}, "foot"},                     // the choice isn't installed
        {"terminal = kitty -1\n", {"kitty", "tanvo-console"}, "tanvo-console"},  // no plain program name
        {"terminal = x; rm -rf ~\n", {"xterm"}, "xterm"},
        {"# terminal = my-term\nterminal = foot\nterminal = my-term\n", {"my-term", "foot", "xterm"}, "foot"},
        {"terminal = my-term\n", {}, ""},
    };
    for (const Case& c : cases) {
        testkit::Temp_Dir bin;
        for (const std::string& name : c.installed) {
            std::ofstream(bin.path / name) << "#!/bin/sh\nexit 1\n";
            fs::permissions(bin.path / name, fs::perms::owner_all);
        }
        testkit::Env_Guard path("PATH", bin.path.string());
        EXPECT_EQ(appdb::terminal_program(c.defaults), c.want) << c.defaults;
    }
}

}  // namespace
}  // namespace appdb_terminal_test
