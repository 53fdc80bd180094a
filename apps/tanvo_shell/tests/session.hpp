// The shell run in the software compositor with two screens, private settings and a log,
// and what a test asks of the compositor about it.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comp/tests/harness.hpp"
#include "comp/tests/ipc_client.hpp"
#include "e2e/tests/drive.hpp"

namespace shelltest {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Box&, const Box&) = default;
};
struct Screen_Seen {
    std::string name;
    bool primary = false;
    Box rect, usable;
};
struct Layer_Seen {
    std::string ns, output;
    Box box;
    bool mapped = false;
};

struct Session {
    std::unique_ptr<comptest::Comp> comp;
    testkit::Process shell;
    std::filesystem::path log, program;

    std::filesystem::path config() const { return comp->config / "tanvo"; }
    void write(const std::string& name, const std::string& text) const;
    std::vector<Screen_Seen> screens() const;
    std::vector<Layer_Seen> layers() const;
    std::optional<compipc::Picture> capture(const std::string& screen) const;
    // A text command to the compositor (such as "seat click 10 20"); its refusal, if any.
    std::expected<void, std::string> command(const std::string& text) const;
    std::string shell_log() const;
};

// The compositor with `outputs` screens and the files under the shell's settings folder.
std::unique_ptr<Session> start(int outputs, const std::map<std::string, std::string>& files);
// Runs the shell (the built one, or `program`) in it with `env` over the test's own.
bool run_shell(Session& s, const std::vector<std::string>& env = {}, const std::filesystem::path& program = {});

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    return testkit::wait_for(pred, deadline);
}

}  // namespace shelltest
