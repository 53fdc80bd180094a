// The greetd stand-in for tests: a script of steps served on a socket of the test's own,
// every received frame recorded.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.hpp"

namespace veska_greeter::testing {

struct Greetd_Peer {
    testkit::Temp_Dir dir;
    testkit::Process proc;
    std::filesystem::path socket, log;
    // The frames received, as sent: the length word and the bytes.
    std::vector<std::string> frames() const;
    // The JSON text of each frame received.
    std::vector<std::string> texts() const;
};

// Started and listening; a test failure when it cannot start.
std::unique_ptr<Greetd_Peer> start_greetd(const std::vector<std::string>& steps);
// A frame as greetd's protocol writes it.
std::string frame(std::string_view json);

}  // namespace veska_greeter::testing
