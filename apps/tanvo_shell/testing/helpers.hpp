// Shared by the shell's tests: bars from bar-file text, a build context to view into, and
// a job run on a thread of its own with its posts collected.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/core/msg.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"
#include "veska/run/mailbox.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/tree.hpp"

namespace shelltest {

inline panelconf::Bar bar(std::string_view name, std::string_view text) {
    return panelconf::parse_bar(name, text);
}

inline veska::Screen screen(std::string name, int x = 0, int y = 0, int w = 1280, int h = 720) {
    return {std::move(name), {}, {x, y}, {w, h}, false};
}

// Builds one surface's view into `ui` and lays it out at `size`.
void build_view(tanvo_shell::State& s, veska::Ui& ui, std::span<const veska::Screen> screens, veska::Vec2 size);

// The first node with this key, depth first from the root; none (null) when there is none.
veska::Node find_node(const veska::Ui& ui, std::uint64_t key);
const veska::Node_Data* find_key(const veska::Ui& ui, std::uint64_t key);

// Every text under the tree's root and its overlays in tree order, and every accessible
// name of a node that is no text, with " (disabled)" after it when it is disabled.
std::vector<std::string> shown_texts(const veska::Ui& ui);

// The messages the job posted, in order.
struct Job_Run {
    std::shared_ptr<veska::Mailbox> mailbox = std::make_shared<veska::Mailbox>();
    std::shared_ptr<veska::Job> job = std::make_shared<veska::Job>();
    std::thread thread;
    // The data is taken from a command (left empty) or given.
    Job_Run(void (*work)(veska::Job&), veska::Job_Data& data);
    Job_Run(void (*work)(veska::Job&), veska::Job_Data&& data = {});
    ~Job_Run();
    std::vector<tanvo_shell::Msg> take();
    void stop();
};

// The shell's stand-in org.tanvo.Shell1 (testing/peers/shell1.py) on the bus at `address`,
// its output in `log`; returned once it is ready.
std::expected<testkit::Process, std::string> start_shell1(const std::string& address, const std::filesystem::path& log);

// Sets an environment variable for the scope (unset with nullptr), and puts it back.
using Env = testkit::Env_Guard;

}  // namespace shelltest
