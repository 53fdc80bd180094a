/*
 * Feeds messages through update() with no event loop: send() hands the command it returns to
 * take(), which sorts its parts into pending, jobs and cancels. advance() and run_jobs() pass due
 * messages and job mail back through send(), so what those cause is queued in turn.
 */
#include "apps/tanvo_view/testing/script.hpp"

#include <algorithm>

#include "apps/tanvo_view/testing/cmds.hpp"
#include "veska/run/mailbox.hpp"

namespace tanvo_view::testing {

void Script::take(Cmd& c) {
    each_cmd(c.core, [&](veska::Cmd_Core& k) {
        if (k.kind == veska::Cmd_Kind::Delay) {
            if (const Msg* m = veska::msg_get<Msg>(k.msg)) pending.push_back({now + k.delay_ms, *m});
        } else if (k.kind == veska::Cmd_Kind::Job) {
            jobs.push_back(std::move(k));
        } else if (k.kind == veska::Cmd_Kind::Cancel) {
            ++cancels;
        }
    });
}

void Script::send(Msg m) {
    Cmd c = update(s, std::move(m));
    take(c);
}

void Script::advance(std::int64_t ms) {
    const std::int64_t end = now + ms;
    for (;;) {
        // Searched afresh each round, since send() may queue more: from 0, advance(200) delivers
        // one due at 100 and its 50 ms follow-up at 150.
        auto it = std::ranges::min_element(pending, {}, &Due::at);
        if (it == pending.end() || it->at > end) break;
        now = it->at;
        Msg m = std::move(it->msg);
        pending.erase(it);
        send(std::move(m));
    }
    now = end;
}

void Script::run_jobs(void (*work)(veska::Job&)) {
    std::vector<veska::Cmd_Core> left;
    std::vector<veska::Cmd_Core> mine;
    // Split before running, so jobs started by the mail wait for the next call.
    for (auto& j : jobs) (j.work == work ? mine : left).push_back(std::move(j));
    jobs = std::move(left);
    for (auto& j : mine) {
        veska::Job job;
        job.data = std::move(j.data);
        job.mailbox = std::make_shared<veska::Mailbox>();
        work(job);
        for (veska::Mail& mail : veska::mailbox_take(*job.mailbox))
            if (const Msg* m = veska::msg_get<Msg>(mail.msg)) send(*m);
    }
}

}  // namespace tanvo_view::testing
