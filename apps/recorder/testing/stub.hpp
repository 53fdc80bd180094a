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
    // Else SIGINT ends it, whatever the test program was started with (a shell's background
    // job starts it with SIGINT ignored, and an ignored signal stays so in its children).
    pid_t start(bool ignore_int = false) const {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGINT, ignore_int ? SIG_IGN : SIG_DFL);
            ::execl(program.c_str(), "wf-recorder", "60", nullptr);
            ::_exit(127);
        }
        return pid;
    }
};

}  // namespace recorder_test
