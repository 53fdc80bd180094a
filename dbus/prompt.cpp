/*
 * Runs a prompt in four steps: ask the bus for its Completed signal, install a handler, call
 * Prompt, then poll and dispatch until the handler has filled in the Prompt_Wait or the wait gives
 * up. The match and the handler come before the call, so an answer sent at once is still heard.
 * The Prompt_Wait lives on the stack of run_secret_prompt, so the handler is taken off again
 * before both returns that follow its registration.
 */
#include "dbus/prompt.hpp"

#include <poll.h>

#include <cerrno>
#include <string>

namespace dbus {

namespace {

constexpr std::string_view prompt_interface = "org.freedesktop.Secret.Prompt";

struct Prompt_Wait {
    bool done = false, dismissed = false;
    Value result;
};

void prompt_completed(Connection&, const Message& m, void* user) {
    auto& w = *static_cast<Prompt_Wait*>(user);
    w.done = true;
    // A body that is empty or doesn't start with a boolean counts as not dismissed.
    const bool* dismissed = m.body.empty() ? nullptr : as<bool>(m.body[0]);
    w.dismissed = dismissed && *dismissed;
    if (m.body.size() >= 2) w.result = unwrap(m.body[1]);
}

// A Completed that came while the Prompt call waited for its reply sits in the queue.
Prompt_End wait_prompt(Connection& c, const Prompt_Wait& w, std::int32_t limit_ms) {
    if (dispatch(c).error != Error::None) return Prompt_End::Lost;
    std::int64_t counted = 0;
    while (!w.done && counted < limit_ms) {
        if (!c.connected) return Prompt_End::Lost;
        pollfd p{.fd = c.fd, .events = POLLIN};
        int n = ::poll(&p, 1, 100);
        if (n == 0 || (n < 0 && errno == EINTR)) {
            // Only quiet polls add up, each as 100 ms: a limit of 250 ends after three of them, at
            // 300. An interrupted poll counts as a whole one.
            counted += 100;
            continue;
        }
        if (n < 0) return Prompt_End::Lost;
        // Data is taken before a hangup is acted on, so a Completed sent just before the bus
        // closed still gets its dispatch.
        if ((p.revents & POLLIN) || !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            if (dispatch(c).error != Error::None) return Prompt_End::Lost;
            continue;
        }
        mark_disconnected(c);
        return Prompt_End::Lost;
    }
    if (!w.done) return Prompt_End::Unanswered;
    return w.dismissed ? Prompt_End::Dismissed : Prompt_End::Done;
}

}  // namespace

const char* name(Prompt_End e) {
    switch (e) {
        case Prompt_End::Done:
            return "done";
        case Prompt_End::Dismissed:
            return "dismissed";
        case Prompt_End::Unanswered:
            return "unanswered";
        case Prompt_End::Lost:
            return "lost";
        case Prompt_End::Unheard:
            return "unheard";
        case Prompt_End::Refused:
            return "refused";
    }
    return "?";
}

Prompt_Result run_secret_prompt(Connection& c, std::string_view prompt, std::string_view owner, int reply_ms,
                                std::int32_t limit_ms) {
    std::string rule = "type='signal',interface='" + std::string(prompt_interface) + "',member='Completed'";
    if (!owner.empty()) rule += ",sender='" + std::string(owner) + "'";
    rule += ",path='" + std::string(prompt) + "'";
    Message add = method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                              {Value(std::move(rule))});
    if (call(c, add, reply_ms).error != Error::None) return {Prompt_End::Unheard, {}};
    Prompt_Wait w;
    std::int32_t id = on_signal(c, prompt_interface, "Completed", prompt_completed, &w, prompt, owner);
    Message ask = method_call("org.freedesktop.secrets", std::string(prompt), std::string(prompt_interface), "Prompt",
                              {Value(std::string())});
    Call_Result asked = call(c, ask, reply_ms);
    // Nothing in the reply is used but its error, so descriptors that came with it are closed on
    // both outcomes.
    close_fds(asked.reply);
    if (asked.error != Error::None) {
        off_signal(c, id);
        return {Prompt_End::Refused, {}};
    }
    Prompt_End end = wait_prompt(c, w, limit_ms);
    off_signal(c, id);
    return {end, end == Prompt_End::Done ? w.result : Value()};
}

}  // namespace dbus
