// Password mounts against a scripted gio on PATH that logs its argv and its standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_files/places/network.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::gio_test {
namespace {

namespace fs = std::filesystem;

// A gio that appends "ARGV…" and "<stdin: …>" to log, and for `list` prints the file
// list-N (N the how-manieth list call, from 1) when there is one.
struct Gio_Stub {
    testkit::Temp_Dir dir;
    testkit::Env_Guard env;
    Gio_Stub() {
        const fs::path gio = dir.path / "gio";
        std::ofstream(gio) << "#!/bin/sh\n"
                              "d='" << dir.path.string() << "'\n"
                              "echo \"$*\" >> \"$d/log\"\n"
                              "if [ \"$1\" = mount ]; then printf '<stdin: %s>\\n' \"$(cat | tr '\\n' '|')\" >> \"$d/log\"; fi\n"
                              "if [ \"$1\" = list ]; then n=$(grep -c '^list' \"$d/log\"); [ -f \"$d/list-$n\" ] && cat \"$d/list-$n\"; fi\n"
                              "exit 0\n";
        fs::permissions(gio, fs::perms::owner_all);
        env.set("PATH", dir.path.string() + ":/usr/bin:/bin");
    }
    void answer(int call, const std::string& text) { std::ofstream(dir.path / ("list-" + std::to_string(call))) << text; }
    std::string log() const {
        std::ifstream in(dir.path / "log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// The password goes on gio's standard input only; smb asks a domain, which stays empty.
TEST(Gio_Mount, CredentialsOnStandardInputOnly) {
    Gio_Stub gio;
    mount_with_password("smb://nas/music", "me", "p a's\"s");
    mount_with_password("smb://nas/x", "", "pw");
    mount_with_password("sftp://box/home", "me", "pw2");
    EXPECT_EQ(gio.log(), "mount -- smb://nas/music\n<stdin: me||p a's\"s|>\n"
                         "mount -- smb://nas/x\n<stdin: ||pw|>\n"
                         "mount -- sftp://box/home\n<stdin: me|pw2|>\n");
}

}  // namespace
}  // namespace veska_files::gio_test
