// Commands of the update step carried out in a test without a run loop: every job run in
// order, what it posts fed back through the dispatcher with what that starts, until
// nothing is left; delays are handed to the caller instead of being waited for.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "apps/veska_code/state.hpp"

namespace veska_code {

struct Cmd_Driver {
    std::shared_ptr<veska::Mailbox> mailbox = std::make_shared<veska::Mailbox>();
    std::function<void(std::int64_t ms, Msg&)> on_delay;  // none: delays are dropped
    int jobs = 0;                                         // jobs run so far

    void drive(State& s, Cmd c) {
        std::vector<veska::Cmd_Core> todo;
        todo.push_back(std::move(c.core));
        while (!todo.empty()) {
            veska::Cmd_Core k = std::move(todo.front());
            todo.erase(todo.begin());
            if (k.kind == veska::Cmd_Kind::Batch) {
                for (veska::Cmd_Core& part : k.cmds) todo.push_back(std::move(part));
            } else if (k.kind == veska::Cmd_Kind::Delay) {
                if (Msg* m = veska::msg_get<Msg>(k.msg); m && on_delay) on_delay(k.delay_ms, *m);
            } else if (k.kind == veska::Cmd_Kind::Job) {
                ++jobs;
                veska::Job job;
                job.mailbox = mailbox;
                job.data = std::move(k.data);
                k.work(job);
                for (veska::Mail& m : veska::mailbox_take(*mailbox))
                    if (Msg* got = veska::msg_get<Msg>(m.msg)) todo.push_back(std::move(update(s, *got).core));
            }
        }
    }
};

}  // namespace veska_code
