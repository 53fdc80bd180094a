// A stand-in for the compositor's IPC socket, for the tests of what the dictation program
// says to it: every command is written down, answered by the test's rule (success unless
// it says otherwise), and subscribers are sent the events the test pushes. TANVOSOCK
// names it while it runs.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_dictate::testing {

struct Comp_Peer {
    testkit::Temp_Dir dir{"dictate-comp"};
    std::string path;
    int listener = -1;
    std::thread thread;
    std::atomic<bool> done{false};
    std::mutex lock;
    std::vector<std::string> commands;  // in arrival order
    std::vector<int> subscribers;
    // The reply's payload for a command; {"success":true} when unset.
    std::function<std::string(const std::string&)> answer;
    // Called with each command as it arrives (under no lock).
    std::function<void(const std::string&)> seen;
    std::unique_ptr<testkit::Env_Guard> env;

    Comp_Peer();
    ~Comp_Peer();
    std::vector<std::string> taken();
    // Those that start with `verb` (the verb and one space stripped).
    std::vector<std::string> args_of(const std::string& verb);
    void push_event(std::uint32_t event, const std::string& payload = {});
    std::size_t subscriber_count();
};

}  // namespace veska_dictate::testing
