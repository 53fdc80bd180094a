// Handlers: how a result or an event value becomes an application message. A handler
// is empty, a fixed message, or a plain procedure from an `Ev` of the value to a message.
#pragma once

#include <cstdint>

#include "veska/run/msg.hpp"
#include "veska/tree/node.hpp"

namespace veska {

template <class T>
struct Ev {
    T value{};
    std::uint64_t tag = 0;
    Node node{};
};

template <class T>
struct Handler {
    Msg_Box fixed;
    void (*fn)() = nullptr;  // the typed procedure, called through `call`
    void (*call)(void (*fn)(), const Ev<T>& ev, Msg_Queue& out) = nullptr;
    const Msg_Ops* ops = nullptr;  // the message type it makes

    bool empty() const { return fixed.empty() && fn == nullptr; }
};

// A handler that sends a copy of one message.
template <class T, class M>
Handler<T> handler_msg(M msg) {
    Handler<T> h;
    h.fixed = box_msg(std::move(msg));
    h.ops = &msg_ops_of<M>;
    return h;
}

// A handler that calls a procedure with the value.
template <class M, class T>
Handler<T> handler_fn(M (*f)(const Ev<T>&)) {
    Handler<T> h;
    if (!f) return h;
    h.fn = reinterpret_cast<void (*)()>(f);
    h.call = [](void (*fn)(), const Ev<T>& ev, Msg_Queue& out) {
        out.push_back(box_msg(reinterpret_cast<M (*)(const Ev<T>&)>(fn)(ev)));
    };
    h.ops = &msg_ops_of<M>;
    return h;
}

// Appends the handler's message for this value to out; false when the handler is empty.
template <class T>
bool handler_deliver(const Handler<T>& h, const T& value, std::uint64_t tag, Msg_Queue& out, Node node = {}) {
    if (h.fn) {
        h.call(h.fn, Ev<T>{value, tag, node}, out);
        return true;
    }
    if (h.fixed.empty()) return false;
    out.push_back(h.fixed);
    return true;
}

}  // namespace veska
