// Running the viewer's update step with its jobs for real: every job a command starts runs
// on its thread, and what it posts goes back through update, until no job is left.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "apps/veska_documents/core/state.hpp"
#include "testkit/testkit.hpp"

namespace veska_documents::doc_test {

// The jobs of a command (batches opened), without running them.
std::vector<veska::Cmd_Core> jobs_of(Cmd c);
// Runs the command's jobs and what their messages start, at most `rounds` rounds; each
// message passes `keep` first (false: it is held back and returned, not handled).
std::vector<Msg> settle(State& s, Cmd c, const std::function<bool(const Msg&)>& keep = {}, int rounds = 50,
                        std::chrono::milliseconds deadline = std::chrono::seconds(60));
// The real helper for the viewer's jobs and a state folder in a folder of the test's own,
// for as long as it lives; `copy` puts a test document there under another name.
struct Real_Documents {
    testkit::Temp_Dir dir;
    Real_Documents();
    ~Real_Documents();
    std::filesystem::path copy(const char* name, const char* as) const;
};
// The field of that name on a page whose contents are in; none when it has none.
const Field* field_named(const State& s, int page, std::string_view name);
// One job run to its end: what it posted.
std::vector<Msg> run_one(veska::Cmd_Core job, std::chrono::milliseconds deadline = std::chrono::seconds(60));

}  // namespace veska_documents::doc_test
