/*
 * Turns compositor events into shell messages on a worker thread and answers short questions about
 * screens. The feed subscribes, waits for frames, lets event_plan pick those that matter, fills in
 * a screen name where one is wanted, and posts the result. Screen names come from separate
 * blocking requests, so these functions belong on job threads. Any failure on the subscription
 * drops the connection and leads to a pause and a fresh one.
 */
#include "apps/tanvo_shell/core/ipc.hpp"

#include <poll.h>
#include <yyjson.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "apps/compipc/compipc.hpp"

namespace tanvo_shell {

std::optional<Event_Plan> event_plan(std::uint32_t id, std::string_view payload) {
    static constexpr std::uint32_t with_output[] = {4, 6, 7, 8, 11, 12, 13, 14, 18, 19, 20};
    static constexpr std::uint32_t without[] = {1, 3, 9, 10};
    if (std::ranges::find(with_output, id) != std::end(with_output)) return Event_Plan{{.id = id}, true};
    if (std::ranges::find(without, id) != std::end(without)) return Event_Plan{{.id = id}, false};
    // The level is the payload's single byte; event 22 with any other payload size falls through
    // and is dropped.
    if (id == 22 && payload.size() == 1) return Event_Plan{{.id = id, .level = std::uint8_t(payload[0])}, false};
    return std::nullopt;
}

std::string output_named(std::string_view reply, std::string_view flag) {
    yyjson_doc* doc = yyjson_read(reply.data(), reply.size(), 0);
    if (!doc) return {};
    std::string out;
    yyjson_val* root = yyjson_doc_get_root(doc);
    std::size_t i, n;
    yyjson_val* o;
    if (yyjson_is_arr(root)) yyjson_arr_foreach(root, i, n, o) {
            // The flag is a view that need not end in a zero byte, hence the lookup by length. The
            // first object with the flag set decides, even when it has no usable name.
            if (!yyjson_is_obj(o) || !yyjson_get_bool(yyjson_obj_getn(o, flag.data(), flag.size()))) continue;
            yyjson_val* name = yyjson_obj_get(o, "name");
            // The name's bytes belong to the document, so they are copied before it is freed.
            if (yyjson_is_str(name)) out.assign(yyjson_get_str(name), yyjson_get_len(name));
            break;
        }
    yyjson_doc_free(doc);
    return out;
}

std::string ipc_output(std::string_view flag) {
    auto reply = compipc::request(comp::ZVO_MSG_GET_OUTPUTS);
    return reply ? output_named(*reply, flag) : std::string();
}

void ipc_reader_popup() {
    auto c = compipc::connect();
    if (!c) return;
    if (auto done = compipc::command(*c, "reader-popup"); !done)
        std::fprintf(stderr, "tanvo-shell: a popup for a reader's action: %s\n", done.error().c_str());
}

namespace {

void pause_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1'000'000};
    // When a signal interrupts the sleep, nanosleep stores the time left in `ts`, and the loop
    // sleeps just that remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

enum class Wait : std::uint8_t { Readable, Idle, Broken };

Wait wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // The 250 ms limit bounds how long a quiet connection can delay noticing the stop flag.
    int r = ::poll(&p, 1, 250);
    if (r < 0) return errno == EINTR ? Wait::Idle : Wait::Broken;
    if (r == 0) return Wait::Idle;
    // A hang-up or error also lands here; read_frame then meets it and its failure triggers the
    // reconnect.
    return Wait::Readable;
}

}  // namespace

void ipc_events_work(veska::Job& job) {
    while (!veska::job_stopped(job)) {
        if (auto c = compipc::connect(); c && compipc::send_frame(*c, comp::ZVO_MSG_SUBSCRIBE, {})) {
            while (true) {
                if (veska::job_stopped(job)) return;
                Wait w = wait_readable(c->fd);
                if (w == Wait::Broken) break;
                if (w == Wait::Idle) continue;
                auto f = compipc::read_frame(*c);
                if (!f) break;
                if (!(f->type & compipc::event_bit)) continue;  // the subscription's reply
                auto plan = event_plan(f->type & ~compipc::event_bit, f->payload);
                if (!plan) continue;
                // The quit key asks on the focused window's screen, the rest on the pointer's.
                if (plan->wants_output && plan->msg.id == 12) plan->msg.output = ipc_output("keyboard");
                // Also the fallback for event 12 when no screen has the "keyboard" flag. If this
                // comes back empty too, the message is still posted without a screen.
                if (plan->wants_output && plan->msg.output.empty()) plan->msg.output = ipc_output("focused");
                veska::job_post(job, Msg{std::move(plan->msg)});
            }
        }
        // Eight naps of 250 ms make the 2 s pause, with the stop flag checked before each.
        for (int i = 0; i < 8; ++i) {
            if (veska::job_stopped(job)) return;
            pause_ms(250);
        }
    }
}

void primary_work(veska::Job& job) {
    veska::job_post(job, Msg{Primary{ipc_output("primary")}});
}

}  // namespace tanvo_shell
