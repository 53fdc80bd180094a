// For the settings program's tests and those of its panes: commands written with the
// program's message and job names, a runtime for its update step, and a settings folder of
// the test's own.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>

#include "apps/veska_settings/settings.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace settings_test {

using namespace veska_settings;

// "Fade{3}", "Show{Network, 1502}", "Sound_Poll{1}": the name, then a generation or a
// navigation's target.
std::string msg_text(const Msg& m);

// How the program's messages and job procedures are named in a written-out command.
veska_test::Cmd_Names names();

// A command written out ("batch(delay 2200 Fade{1}, job net_read_job)").
std::string text(const Cmd& c);

using Runtime = veska_test::Cmd_Runtime<State, Msg>;

// The command written out, and then dropped (with what its jobs carry).
std::string spent(Cmd c);

// An environment variable set (or unset, with nullptr) for the test's length.
using Env = testkit::Env_Guard;

// A file's whole text; empty when it can't be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An executable shell script at `p` (a shim of an outside program).
inline void write_script(const std::filesystem::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    namespace fs = std::filesystem;
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
}

// A settings folder of the test's own: XDG_CONFIG_HOME points at it while it lives.
struct Config_Dir {
    testkit::Temp_Dir dir{"settings-config"};
    Env env{"XDG_CONFIG_HOME", dir.path.string()};
    Config_Dir() { std::filesystem::create_directories(tanvo()); }
    std::filesystem::path tanvo() const { return dir.path / "tanvo"; }
    void write(const std::string& name, const std::string& text) const { std::ofstream(tanvo() / name) << text; }
};

// The desktop's user units where a user's systemd finds them ($XDG_DATA_HOME/systemd/user,
// copied from the sources), and systemctl told no manager runs (SYSTEMD_OFFLINE): a pane's
// `systemctl --user enable` and `disable` then change the user's own configuration
// ($XDG_CONFIG_HOME/systemd/user) for real, and only the starting and stopping is left out.
struct User_Units {
    testkit::Temp_Dir dir{"user-units"};
    Env data{"XDG_DATA_HOME", dir.path.string()}, offline{"SYSTEMD_OFFLINE", "1"};
    User_Units();
    // `systemctl --user is-enabled UNIT`: "enabled", "disabled" or what else it says.
    std::string state(std::string_view unit) const;
};

// The process arguments of `init` and `start` for the test's length.
struct Args {
    explicit Args(std::vector<std::string> a) {
        a.insert(a.begin(), "tanvo-settings");
        set_args(std::move(a));
    }
    ~Args() { set_args({}); }
};

}  // namespace settings_test
