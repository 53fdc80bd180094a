// Secrets in the desktop's keyring. Each Secret_Get, Secret_Set and Secret_Delete command
// becomes an op that runs on a worker thread of its own over the Secret Service of the
// session bus, one op at a time in the order the commands ran; the finished op comes back
// through the mailbox and reaches the application as a `Secret` through its handler.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "veska/run/cmd.hpp"

namespace veska {

struct Runtime;

// One item found by a Secret_Get that asks for all.
struct Secret_Item {
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<std::uint8_t> value;  // wiped when the op goes
};

// One request. Its value bytes are wiped when the op goes.
struct Secret_Op {
    Cmd_Kind kind = Cmd_Kind::Secret_Get;
    std::string service, account;
    // Items of another program's layout: these attributes instead of service, account and
    // application, and this label for a stored one (empty: "SERVICE — ACCOUNT").
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string label;
    std::vector<std::uint8_t> value;  // Secret_Set: what to store; Secret_Get: what was found
    // Secret_Get: every matching item, with its attributes, into `found` (value stays empty)
    bool all = false;
    std::vector<Secret_Item> found;
    Secret_Status status = Secret_Status::Ok;
    std::string error;  // the first failure's sentence
    std::uint64_t tag = 0;
    Handler<Secret> on_secret;
    std::shared_ptr<Mailbox> mailbox;
    std::int32_t prompt_limit_ms = 120'000;  // how long a prompt may stay unanswered
    bool on_worker = false;                  // it was handed to the worker thread

    Secret_Op() = default;
    Secret_Op(const Secret_Op&) = delete;
    Secret_Op& operator=(const Secret_Op&) = delete;
    ~Secret_Op();
};

// The runtime's ops: those waiting, and the worker of the one running.
struct Secret_Queue {
    std::deque<std::shared_ptr<Secret_Op>> waiting;
    bool busy = false;  // from the worker's start until the loop took its op back
    std::thread worker;
};

// run_cmd's part: the command becomes an op (its value bytes are wiped once copied), which
// waits its turn.
void secret_queue(Runtime& rt, Cmd_Core& c);
// Starts the next waiting op when none runs.
void secret_next(Runtime& rt);
// A finished op taken from the mailbox: delivered, its worker joined, the next one started.
void secret_deliver(Runtime& rt, const std::shared_ptr<Secret_Op>& op);
// At the end of the run: waiting ops are dropped; a worker still waiting on a prompt is let go.
void secrets_shutdown(Runtime& rt);

// The whole request on the calling thread, as the worker runs it before posting the op.
void secret_run(Secret_Op& op);

}  // namespace veska
