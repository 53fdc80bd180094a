// A stand-in for the remote-desktop server in the bars' tests: a script named like the
// server that writes down each SIGUSR1 it hears, and each SIGUSR2, which a test sends itself
// to see that no SIGUSR1 came before it (pending signals are taken lowest first).
#pragma once

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace panelconf::testing {

struct Remote_Stand_In {
    testkit::Temp_Dir dir{"remote-stand-in"};
    testkit::Process proc;
    std::filesystem::path program;

    // Starts it as `name` and waits until it listens; false when it did not start.
    bool start(const std::string& name = "tanvo-remote") {
        program = dir.path / name;
        std::ofstream(program) << "#!/bin/sh\ntrap 'echo usr1 >> \"$0.heard\"' USR1\n"
                                  "trap 'echo usr2 >> \"$0.heard\"' USR2\n: > \"$0.ready\"\n"
                                  "while :; do sleep 0.05; done\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        auto p = testkit::spawn({program.string()});
        if (!p) return false;
        proc = std::move(*p);
        return testkit::wait_for([&] { return std::filesystem::exists(program.string() + ".ready"); });
    }
    std::string heard() const { return files::read_small_file(program.string() + ".heard", 4096); }
    // What it heard by the time it heard a SIGUSR2 sent now.
    std::string heard_by_now() {
        ::kill(proc.pid, SIGUSR2);
        testkit::wait_for([&] { return heard().ends_with("usr2\n"); });
        return heard();
    }
};

}  // namespace panelconf::testing
