/*
 * Carries out the program's commands inside a test, without its event loop, and records in a Ran
 * what they asked for. run handles one command and leaves the messages its jobs post to the
 * caller, while settle feeds those back through update until none is left. run_live puts each job
 * on a thread instead and hands its messages over while it still works. The state comes from
 * state_for, which first empties the job table shared by the whole process. The remaining helpers
 * write and read files and name the rows shown.
 */
#include "apps/veska_files/testing/fixture.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "apps/veska_files/jobs/jobs.hpp"
#include "veska/run/job.hpp"

namespace veska_files::testing {

State state_for(const std::vector<std::string>& args) {
    // A State is the program as it starts, and the job table is the process's (its windows
    // share it): the jobs an earlier State of the same process left there are not this one's,
    // and their numbers are those this one gives its own.
    for (const Job_View& v : jobs_snapshot()) job_remove(v.id);
    // The arguments are global to the process and init picks them up, so they are set before it
    // and emptied after it, lest a later init see them.
    set_args(args);
    State s = init();
    set_args({});
    return s;
}

namespace {

// Moves messages and job data out of the command, so a command can be run only once. Kinds without
// a case leave no trace in the Ran.
void run_core(veska::Cmd_Core& c, Ran& out) {
    switch (c.kind) {
        case veska::Cmd_Kind::Batch:
            for (auto& sub : c.cmds) run_core(sub, out);
            break;
        case veska::Cmd_Kind::Delay:
            // Nothing waits here: the message is noted with its delay, and the test decides
            // whether and when to deliver it.
            if (Msg* m = veska::msg_get<Msg>(c.msg)) out.delays.push_back({c.delay_ms, std::move(*m)});
            break;
        case veska::Cmd_Kind::Cancel:
            out.cancels.push_back(c.tag);
            break;
        case veska::Cmd_Kind::Open_Path:
            out.opened.push_back(c.path);
            break;
        case veska::Cmd_Kind::Reveal:
            out.reveals.push_back(c.reveal);
            break;
        case veska::Cmd_Kind::Notify:
            out.notes.push_back(c.notification);
            break;
        case veska::Cmd_Kind::Notify_Close:
            ++out.note_closes;
            break;
        case veska::Cmd_Kind::Secret_Get:
            out.secrets_asked.push_back(c.service + "/" + c.account);
            break;
        case veska::Cmd_Kind::Job: {
            ++out.jobs;
            auto mb = std::make_shared<veska::Mailbox>();
            veska::Job j;
            j.data = std::move(c.data);
            j.tag = c.tag;
            j.mailbox = mb;
            j.work = c.work;
            // The work runs to its end on the calling thread and its mail is read afterwards. A
            // job that waits for a reply to something it posted would hang here and needs
            // run_live.
            c.work(j);
            for (auto& mail : veska::mailbox_take(*mb))
                if (Msg* m = veska::msg_get<Msg>(mail.msg)) out.posted.push_back(std::move(*m));
            break;
        }
        default:
            break;
    }
}

}  // namespace

Ran run(Cmd c) {
    Ran out;
    run_core(c.core, out);
    return out;
}

namespace {

// Collects pointers into the command's own tree, which must outlive them. Everything that is not a
// job is carried out during this walk, before the first job starts.
void take_jobs(veska::Cmd_Core& c, Ran& out, std::vector<veska::Cmd_Core*>& jobs) {
    if (c.kind == veska::Cmd_Kind::Batch)
        for (auto& sub : c.cmds) take_jobs(sub, out, jobs);
    else if (c.kind == veska::Cmd_Kind::Job)
        jobs.push_back(&c);
    else
        run_core(c, out);
}

void wake_fd(void* user) {
    const std::uint64_t one = 1;
    (void)!::write(*static_cast<int*>(user), &one, sizeof one);
}

}  // namespace

// Jobs run one after another, and on_post is called on the caller's thread. The messages go only
// to on_post; the Ran's posted list stays empty.
Ran run_live(Cmd c, const std::function<void(Msg&)>& on_post) {
    Ran out;
    std::vector<veska::Cmd_Core*> jobs;
    take_jobs(c.core, out, jobs);
    for (veska::Cmd_Core* job : jobs) {
        ++out.jobs;
        // Both the mailbox and the worker use the address of this variable, so it is closed only
        // after the join.
        int woken = ::eventfd(0, EFD_CLOEXEC);
        auto mb = std::make_shared<veska::Mailbox>();
        mb->wake = wake_fd;
        mb->wake_user = &woken;
        std::atomic<bool> ended = false;
        std::thread worker([&] {
            veska::Job j;
            j.data = std::move(job->data);
            j.tag = job->tag;
            j.mailbox = mb;
            j.work = job->work;
            job->work(j);
            // Set before the wake, so that the loop this wakes finds the flag already true.
            ended = true;
            wake_fd(&woken);
        });
        const auto hand_over = [&] {
            for (auto& mail : veska::mailbox_take(*mb))
                if (Msg* m = veska::msg_get<Msg>(mail.msg)) on_post(*m);
        };
        while (!ended) {
            pollfd p{woken, POLLIN, 0};
            // The 100 ms timeout makes the loop look at ended and the mailbox again even if no
            // wake arrives.
            if (::poll(&p, 1, 100) == 1) {
                // Reading sets the counter back to zero; without it poll would return at once on
                // every further turn.
                std::uint64_t n = 0;
                (void)!::read(woken, &n, sizeof n);
            }
            hand_over();
        }
        worker.join();
        // A message posted after the loop's last look, just before the worker ended, is still in
        // the mailbox. After the join no more can come.
        hand_over();
        ::close(woken);
    }
    return out;
}

// Delivers messages in the order they were posted, those of a later command behind the ones still
// waiting. Delayed messages are only collected, so a search's 200 ms start stays in delays until
// the test sends it. An update that keeps posting new work would keep this from returning.
Ran settle(State& s, Cmd c) {
    Ran all;
    std::vector<Msg> queue;
    for (;;) {
        Ran r = run(std::move(c));
        all.jobs += r.jobs;
        for (auto& d : r.delays) all.delays.push_back(std::move(d));
        for (auto t : r.cancels) all.cancels.push_back(t);
        for (auto& p : r.opened) all.opened.push_back(p);
        for (auto& v : r.reveals) all.reveals.push_back(v);
        for (auto& n : r.notes) all.notes.push_back(n);
        all.note_closes += r.note_closes;
        for (auto& a : r.secrets_asked) all.secrets_asked.push_back(a);
        for (auto& m : r.posted) queue.push_back(std::move(m));
        if (queue.empty()) return all;
        Msg next = std::move(queue.front());
        queue.erase(queue.begin());
        c = update(s, std::move(next));
    }
}

// The rows are indexes into entries, so the names come out in the order shown, not the order
// stored.
std::vector<std::string> row_names(const State& s) {
    std::vector<std::string> out;
    for (std::int64_t i : s.win->rows) out.push_back(s.win->entries[std::size_t(i)].name);
    return out;
}

std::vector<std::string> selected(const State& s) {
    return selected_names(s);
}

void put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The same seed gives the same bytes on every run. Only whole groups of eight are filled: with a
// size of 20, the first 16 bytes are noise and the last 4 stay zero.
void put_noise(const std::string& path, std::size_t size, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    put(path, bytes);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string text_of(const std::filesystem::path& path) {
    // Whole, not a character at a time: tests compare files of tens of megabytes.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

}  // namespace veska_files::testing
