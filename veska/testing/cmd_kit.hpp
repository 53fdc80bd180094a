// For tests of an application's update step: a command written out as text, its leaves in
// the order they run, and a runtime that carries commands out without a window — jobs on
// their threads, the mailbox drained into `update`, and `Delay` on a clock the test moves.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"
#include "veska/run/mailbox.hpp"

namespace veska_test {

// The leaves of a command in the order they run: batches opened, empty commands left out.
inline void cmd_leaves(const veska::Cmd_Core& c, std::vector<const veska::Cmd_Core*>& out) {
    if (c.kind == veska::Cmd_Kind::Batch) {
        for (const veska::Cmd_Core& k : c.cmds) cmd_leaves(k, out);
    } else if (c.kind != veska::Cmd_Kind::None) {
        out.push_back(&c);
    }
}
inline std::vector<const veska::Cmd_Core*> cmd_leaves(const veska::Cmd_Core& c) {
    std::vector<const veska::Cmd_Core*> out;
    cmd_leaves(c, out);
    return out;
}

// The message a Delay carries (or a fixed handler holds), when it is an M.
template <class M>
const M* cmd_msg(const veska::Cmd_Core& c) {
    return veska::msg_get<M>(c.msg);
}

// How messages and job procedures are named when a command is written out.
struct Cmd_Names {
    std::function<std::string(const veska::Msg_Box&)> msg;
    std::vector<std::pair<void (*)(veska::Job&), std::string>> jobs;
};

// "batch(delay 2200 Fade{1}, job net_read_job)": kinds in lower case; a Delay with its time
// and message, a Job with its procedure (and tag when it has one); an unnamed procedure is "?".
inline std::string cmd_text(const veska::Cmd_Core& c, const Cmd_Names& names) {
    using K = veska::Cmd_Kind;
    std::string kind(veska::name(c.kind));
    std::ranges::transform(kind, kind.begin(),
                           [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; });
    switch (c.kind) {
        case K::Batch: {
            std::string s = "batch(";
            for (std::size_t i = 0; i < c.cmds.size(); ++i) s += (i ? ", " : "") + cmd_text(c.cmds[i], names);
            return s + ")";
        }
        case K::Delay:
            return "delay " + std::to_string(c.delay_ms) + " " + (names.msg ? names.msg(c.msg) : std::string("?"));
        case K::Job: {
            auto it = std::ranges::find_if(names.jobs, [&](auto& p) { return p.first == c.work; });
            std::string s = "job " + (it != names.jobs.end() ? it->second : std::string("?"));
            if (c.tag) {
                char tag[24];
                std::snprintf(tag, sizeof tag, " tag 0x%llx", static_cast<unsigned long long>(c.tag));
                s += tag;
            }
            return s;
        }
        default:
            return kind;
    }
}

// Carries an application's commands out as its run loop would, without a window.
template <class S, class M>
struct Cmd_Runtime {
    S& state;
    veska::Cmd<M> (*update)(S&, M);
    double now_ms = 0;
    std::shared_ptr<veska::Mailbox> mailbox = std::make_shared<veska::Mailbox>();
    veska::Job_List jobs;
    struct Pending {
        double at_ms;
        veska::Msg_Box msg;
    };
    std::vector<Pending> delays;          // in the order they were queued
    std::vector<veska::Cmd_Core> others;  // kinds this runtime does not carry out, as given
    std::vector<M> delivered;             // every message handed to `update`, in order
    // Jobs whose procedure is listed here are not started (they would run for the
    // program's life, or reach outside); they are kept in `held`.
    std::vector<void (*)(veska::Job&)> hold;
    std::vector<veska::Cmd_Core> held;

    Cmd_Runtime(S& s, veska::Cmd<M> (*u)(S&, M)) : state(s), update(u) {}
    ~Cmd_Runtime() {
        veska::jobs_shutdown(jobs);
        veska::mailbox_close(*mailbox);
    }
    Cmd_Runtime(const Cmd_Runtime&) = delete;
    Cmd_Runtime& operator=(const Cmd_Runtime&) = delete;

    void run(veska::Cmd<M> c) { run_core(c.core); }
    void run_core(veska::Cmd_Core& c) {
        using K = veska::Cmd_Kind;
        switch (c.kind) {
            case K::None:
                break;
            case K::Batch:
                for (veska::Cmd_Core& k : c.cmds) run_core(k);
                break;
            case K::Delay:
                delays.push_back({now_ms + double(c.delay_ms), std::move(c.msg)});
                break;
            case K::Job:
                if (std::ranges::find(hold, c.work) != hold.end()) {
                    held.push_back(std::move(c));
                } else if (auto j = veska::job_start(mailbox, c.work, std::move(c.data), std::move(c.on_done), c.tag)) {
                    jobs.push_back(std::move(j));
                }
                break;
            case K::Cancel:
                veska::jobs_cancel(jobs, c.tag);
                break;
            default:
                others.push_back(std::move(c));
                break;
        }
    }
    // Hands one message to `update` and runs what it returns.
    void send(M m) {
        delivered.push_back(m);
        run(update(state, std::move(m)));
    }
    void send_box(veska::Msg_Box& b) {
        if (M* m = veska::msg_get<M>(b)) send(std::move(*m));
    }
    // Delivers what threads posted so far, finished jobs' completions included.
    void drain() {
        for (veska::Mail& m : veska::mailbox_take(*mailbox)) {
            veska::Msg_Queue q;
            if (auto* done = veska::mail_item<std::shared_ptr<veska::Job>>(m))
                veska::job_end(jobs, *done, q);
            else if (!m.msg.empty())
                q.push_back(std::move(m.msg));
            for (veska::Msg_Box& b : q) send_box(b);
        }
    }
    // Waits until no job runs, delivering as it goes; false when one still runs at the deadline.
    bool settle(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (true) {
            drain();
            if (jobs.empty()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Moves the clock by `ms`, delivering each delay as its time comes (the earliest first,
    // queue order among equal times), the delays those queue included.
    void advance(double ms) {
        double until = now_ms + ms;
        while (true) {
            auto due = delays.end();
            for (auto it = delays.begin(); it != delays.end(); ++it)
                if (it->at_ms <= until && (due == delays.end() || it->at_ms < due->at_ms)) due = it;
            if (due == delays.end()) break;
            now_ms = std::max(now_ms, due->at_ms);
            veska::Msg_Box b = std::move(due->msg);
            delays.erase(due);
            send_box(b);
        }
        now_ms = until;
    }
};

}  // namespace veska_test
