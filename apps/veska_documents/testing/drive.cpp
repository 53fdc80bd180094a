/*
 * Runs commands' jobs on real threads and feeds what they post back into update. settle drives the
 * loop: jobs_of flattens a command, run_one runs the jobs one after another, and a round's
 * messages are all gathered before update handles the first. Real_Documents sets process-wide
 * environment variables, so two of them must not overlap.
 */
#include "apps/veska_documents/testing/drive.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/pdfhelper/testing/helper.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

namespace veska_documents::doc_test {

namespace {

// Moved out: a job whose data cannot be copied (a password's) would carry nothing in a copy.
void collect(veska::Cmd_Core& c, std::vector<veska::Cmd_Core>& out) {
    // Nested commands are collected before c itself is moved away, as the move would take them
    // along.
    for (auto& k : c.cmds) collect(k, out);
    if (c.kind == veska::Cmd_Kind::Job) out.push_back(std::move(c));
}

}  // namespace

std::vector<veska::Cmd_Core> jobs_of(Cmd c) {
    std::vector<veska::Cmd_Core> out;
    collect(c.core, out);
    return out;
}

const Field* field_named(const State& s, int page, std::string_view name) {
    // The page's contents must already be in: at() supplies no default, and the result is
    // dereferenced.
    for (const Field& f : s.contents.at(page)->fields)
        if (f.name == name) return &f;
    return nullptr;
}

std::vector<Msg> run_one(veska::Cmd_Core job, std::chrono::milliseconds deadline) {
    auto mb = std::make_shared<veska::Mailbox>();
    auto j = veska::job_start(mb, job.work, std::move(job.data), {}, 0);
    std::vector<Msg> got;
    if (!j) return got;
    const bool ended = ::testkit::wait_for([&] { return j->finished.load(); }, deadline);
    if (!ended) ADD_FAILURE() << "a job did not end";
    // Joined before the mailbox is emptied, so nothing posted at the job's very end is missed.
    // Messages of another type than Msg are dropped below.
    j->thread.join();
    for (auto& m : veska::mailbox_take(*mb))
        if (const auto* msg = veska::msg_get<Msg>(m.msg)) got.push_back(*msg);
    return got;
}

std::vector<Msg> settle(State& s, Cmd c, const std::function<bool(const Msg&)>& keep, int rounds,
                        std::chrono::milliseconds deadline) {
    std::vector<Msg> held;
    std::vector<veska::Cmd_Core> todo = jobs_of(std::move(c));
    // Jobs still waiting after the last round are dropped without being run.
    for (int r = 0; r < rounds && !todo.empty(); ++r) {
        std::vector<Msg> posted;
        for (auto& j : todo)
            for (Msg& m : run_one(std::move(j), deadline)) posted.push_back(std::move(m));
        todo.clear();
        for (Msg& m : posted) {
            // An empty keep lets everything through. A held message never reaches update, so it
            // starts no further jobs.
            if (keep && !keep(m)) {
                held.push_back(std::move(m));
                continue;
            }
            for (auto& j : jobs_of(update(s, std::move(m)))) todo.push_back(std::move(j));
        }
    }
    return held;
}

Real_Documents::Real_Documents() {
    ::setenv("TANVO_PDF_HELPER", pdfhelper::test::helper_program().c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir.path / "state").c_str(), 1);
}

Real_Documents::~Real_Documents() {
    ::unsetenv("TANVO_PDF_HELPER");
    ::unsetenv("XDG_STATE_HOME");
}

std::filesystem::path Real_Documents::copy(const char* name, const char* as) const {
    const std::filesystem::path p = dir.path / as;
    // copy_file throws if the target exists, so each name can be used once per object.
    std::filesystem::copy_file(pdfhelper::test::document(name), p);
    return p;
}

}  // namespace veska_documents::doc_test
