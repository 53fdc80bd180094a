// The operation queue: installs, removals and updates, simulated and confirmed first when
// apt would take software away, then run one at a time, their outcomes told as a toast or,
// with the window closed, a desktop notification.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_store/state/state.hpp"

namespace veska_store {

struct Notify_Req {
    std::string title, body;  // body may be empty
};

// Whether the app already has an operation: queued or running, being simulated, or waiting
// for an answer in a question. An app without an id never has one.
bool pending(const State& s, const std::string& app);
// Gives the operation its id, queues it and starts it when nothing runs.
Cmd enqueue(State& s, Op op);
// Starts the oldest operation when none runs: its job, or nothing.
Cmd next_op(State& s);
// Opens the confirmation for `op`, or queues it behind the one open. A closed window is
// declared again, since a question needs one.
void ask(State& s, Op op, std::string_view title, std::string_view text, std::string_view go);
// The simulation job for a Debian operation; `planning` counts it until `Planned`.
Cmd simulate(State& s, Op op);
// Tells an outcome: a toast while the window is open, else a notification job added to `cmds`.
void say(State& s, std::vector<Cmd>& cmds, std::string_view text, std::string_view detail);
// Several commands as one: nothing, the one, or a batch in order.
Cmd batch_of(std::vector<Cmd> cmds);

// Job work (data: a `Notify_Req`): notify-send with the store's name and icon.
void notify_work(veska::Job& job);

Cmd on_act(State& s, const msg::Act& m);
Cmd on_update_everything(State& s);
Cmd on_planned(State& s, msg::Planned m);
Cmd on_confirm_go(State& s);
Cmd on_confirm_cancel(State& s);
Cmd on_op_progress(State& s, msg::Op_Progress m);
Cmd on_op_done(State& s, const msg::Op_Done& m);

}  // namespace veska_store
