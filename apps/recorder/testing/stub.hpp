// A recorder for tests: a copy of sleep named wf-recorder, so that /proc says a
// wf-recorder runs, and processes started from it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "testkit/testkit.hpp"

namespace recorder_test {

struct Recorder_Stub {
    testkit::Temp_Dir dir;
    std::filesystem::path program = dir.path / "wf-recorder";
    Recorder_Stub() {
        std::filesystem::copy_file("/bin/sleep", program);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    // A child running it for a minute; `ignore_int`: SIGINT ignored, as it stays across exec.
    pid_t start(bool ignore_int = false) const {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (ignore_int) ::signal(SIGINT, SIG_IGN);
            ::execl(program.c_str(), "wf-recorder", "60", nullptr);
            ::_exit(127);
        }
        return pid;
    }
};

}  // namespace recorder_test
