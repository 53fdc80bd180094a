// Sending, calling, signal handlers and the routing of what arrives.
#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "dbus/connection.hpp"
#include "dbus/marshal.hpp"
#include "dbus/writer.hpp"

namespace dbus {

// Builds the call without a serial, because send assigns one when the message goes out. The
// arguments are taken by value and moved on, so a caller can hand over temporaries without a copy.
Message method_call(std::string destination, std::string path, std::string interface, std::string member,
                    std::vector<Value> body) {
    return Message{.type = Message_Type::Method_Call,
                   .path = std::move(path),
                   .interface = std::move(interface),
                   .member = std::move(member),
                   .destination = std::move(destination),
                   .body = std::move(body)};
}

Message signal_message(std::string path, std::string interface, std::string member, std::vector<Value> body) {
    return Message{.type = Message_Type::Signal,
                   .path = std::move(path),
                   .interface = std::move(interface),
                   .member = std::move(member),
                   .body = std::move(body)};
}

// Empty when there is no body or its first value is not a string. The result is a view, not a
// copy, so the message has to outlive it.
std::string_view error_text(const Message& m) {
    if (m.body.empty()) return {};
    return as_string(m.body[0]).value_or(std::string_view());
}

// Clearing the list after closing makes a second call harmless; otherwise it could close a number
// the process has since reused.
void close_fds(Message& m) {
    for (int fd : m.fds) ::close(fd);
    m.fds.clear();
}

namespace {

// Serial 0 is not valid in D-Bus, so the counter wraps past it: after 4294967295 has been handed
// out, the next serial is 1.
std::uint32_t take_serial(Connection& c) {
    std::uint32_t serial = c.next_serial;
    c.next_serial = c.next_serial == UINT32_MAX ? 1 : c.next_serial + 1;
    return serial;
}

// Leaves the buffer wiped whether or not the write succeeded, so the caller cannot send it again.
// The dump therefore has to come before the wipe.
Error send_bytes(Connection& c, Bytes& bytes, std::span<const int> fds) {
    hexdump(c, "send", bytes);
    Error e = write_all(c, bytes, fds);
    secret::wipe(bytes);
    return e;
}

}  // namespace

std::expected<std::uint32_t, Error> send(Connection& c, Message& m) {
    if (!c.connected) return std::unexpected(Error::Not_Connected);
    if (!m.fds.empty() && !c.unix_fds) return std::unexpected(Error::Invalid_Message);
    // The serial has to be set before encoding, since it is part of the header. A message that
    // then fails to encode has still used up its number, which leaves a harmless gap.
    m.serial = take_serial(c);
    auto bytes = encode_message(m);
    if (!bytes) return std::unexpected(bytes.error());
    if (Error e = send_bytes(c, *bytes, m.fds); e != Error::None) return std::unexpected(e);
    return m.serial;
}

std::expected<std::uint32_t, Error> send(Connection& c, Writer& w) {
    if (!c.connected) return std::unexpected(Error::Not_Connected);
    if (!w.fds.empty() && !c.unix_fds) return std::unexpected(Error::Invalid_Message);
    auto bytes = finish_message(w);
    if (!bytes) return std::unexpected(bytes.error());
    // Taken only after the message is finished, so a writer that fails uses no serial.
    std::uint32_t serial = take_serial(c);
    Encoder patch{.buf = std::move(*bytes)};
    // The fixed D-Bus header holds four single bytes, then the body length at offset 4 and the
    // serial at offset 8. The finished bytes can thus be patched in place without encoding again.
    put_u32_at(patch, 8, serial);
    if (Error e = send_bytes(c, patch.buf, w.fds); e != Error::None) return std::unexpected(e);
    return serial;
}

namespace {

// The next complete message in the read buffer, decoded; nullptr when none is complete yet. A frame
// with an invalid fixed header ends the connection; a frame that fails to decode is dropped.
std::expected<std::unique_ptr<Message>, Error> next_message(Connection& c, std::size_t* frame_bytes = nullptr) {
    for (;;) {
        std::span<std::uint8_t> unread = std::span(c.rbuf).subspan(c.rpos);
        Frame f = frame_length(unread);
        // A frame of 120 bytes with only 80 of them read stays in the buffer: rpos does not move,
        // and a later call looks at the same frame again once more has arrived.
        if (f.status == Frame_Status::Need_More || (f.status == Frame_Status::Complete && f.length > unread.size()))
            return nullptr;
        if (f.status == Frame_Status::Invalid) {
            mark_disconnected(c);
            return std::unexpected(Error::Protocol);
        }
        std::span<std::uint8_t> frame = unread.first(f.length);
        // Moved past the frame before decoding, so a frame that fails to decode is skipped and the
        // loop goes on with the one behind it.
        c.rpos += f.length;
        hexdump(c, "recv", frame);
        auto m = decode_message(frame, c.fds);
        secret::wipe(frame);
        if (!m) {
            for (int fd : c.fds) ::close(fd);
            c.fds.clear();
            continue;
        }
        // The message has taken its descriptors from the front of the list, and the rest stay for
        // later frames. With three waiting and one used by this message, two remain.
        c.fds.erase(c.fds.begin(), c.fds.begin() + static_cast<std::ptrdiff_t>(m->fds.size()));
        if (frame_bytes) *frame_bytes = f.length;
        return std::make_unique<Message>(std::move(*m));
    }
}

// Puts a backslash before quotes and backslashes, so a"b becomes "a\"b" and the end of a peer's
// name stays clear in the error text.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

// Runs the callbacks for one message. Only dispatch leads here, through deliver, so dispatching is
// above zero throughout and off_signal merely marks handlers instead of shifting the list under
// the loop below.
void route(Connection& c, const Message& m) {
    switch (m.type) {
        case Message_Type::Method_Return:
        case Message_Type::Error: {
            auto it = c.pending.find(m.reply_serial);
            // A reply nobody registered for through call_async is ignored.
            if (it == c.pending.end()) return;
            // Copied out and erased before the callback runs, because the callback may start
            // another call and change the map. It also means that each entry is answered at most
            // once.
            Pending_Call p = it->second;
            c.pending.erase(it);
            if (p.proc) p.proc(c, &m, m.type == Message_Type::Error ? Error::Remote : Error::None, p.user);
            return;
        }
        case Message_Type::Method_Call: {
            // Every peer answers a ping on any path, as the bus's clients expect (the
            // accessibility registry takes a peer that does not for a hung one).
            if (m.interface == "org.freedesktop.DBus.Peer" && m.member == "Ping") {
                if (!(m.flags & No_Reply_Expected)) reply(c, m, {});
                return;
            }
            // The handler returns true when it has dealt with the call; otherwise the caller gets
            // UnknownMethod, unless it asked for no reply.
            if (c.on_method && c.on_method(c, m, c.on_method_data)) return;
            if (m.flags & No_Reply_Expected) return;
            std::string text = "Method " + quoted(m.member) + " on interface " + quoted(m.interface) +
                               " is not implemented by this client";
            reply_error(c, m, "org.freedesktop.DBus.Error.UnknownMethod", text);
            return;
        }
        case Message_Type::Signal:
            // Goes by index and reads the size on each pass, since a callback may grow the vector
            // and move its elements. A handler added during the loop is also offered this same
            // signal.
            for (std::size_t i = 0; i < c.handlers.size(); ++i) {
                const Signal_Handler& h = c.handlers[i];
                if (h.removed) continue;
                // An empty filter matches anything: a handler with only an interface set gets
                // every member, path and sender of that interface.
                if ((!h.interface.empty() && h.interface != m.interface) ||
                    (!h.member.empty() && h.member != m.member) || (!h.path.empty() && h.path != m.path) ||
                    (!h.sender.empty() && h.sender != m.sender))
                    continue;
                Signal_Proc proc = h.proc;
                void* user = h.user;
                proc(c, m, user);  // may add handlers, so `h` is not used after this
            }
            return;
        case Message_Type::Invalid:
            return;
    }
}

void compact_handlers(Connection& c) {
    std::erase_if(c.handlers, [](const Signal_Handler& h) { return h.removed; });
}

// Routes one message; it stays readable until the next outermost dispatch.
void deliver(Connection& c, std::unique_ptr<Message> m) {
    route(c, *m);
    // Descriptors last only as long as the callbacks, although the message itself stays in the
    // arena. A callback that needs one later has to duplicate it.
    close_fds(*m);
    c.arena.push_back(std::move(m));
}

}  // namespace

// Blocks until the matching reply arrives, and runs no callbacks meanwhile: other messages are
// queued for dispatch. An error reply gives Error::Remote together with the message, so the caller
// can read its name and text. Descriptors in the answer are left open for the caller to close.
Call_Result call(Connection& c, Message& m, int timeout_ms) {
    auto serial = send(c, m);
    if (!serial) return {serial.error(), {}};
    // One deadline for the whole call, so unrelated messages that wake the loop do not restart the
    // timeout.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::size_t bytes = 0;
        auto next = next_message(c, &bytes);
        if (!next) return {next.error(), {}};
        if (std::unique_ptr<Message> got = std::move(*next)) {
            bool answer = (got->type == Message_Type::Method_Return || got->type == Message_Type::Error) &&
                          got->reply_serial == *serial;
            if (answer) {
                Error e = got->type == Message_Type::Error ? Error::Remote : Error::None;
                return {e, std::move(*got)};
            }
            // Kept for the next dispatch, within bounds: anyone on the bus may send us signals.
            if (c.queue.size() >= max_queued_messages || c.queue_bytes + bytes > max_queued_bytes) {
                // A dropped message never reaches deliver, so its descriptors are closed here, or
                // they would leak.
                close_fds(*got);
                wipe_values(got->body);
                ++c.dropped;
                continue;
            }
            c.queue_bytes += bytes;
            c.queue.push_back({std::move(got), bytes});
            continue;
        }
        // Reached only when the buffer holds no complete message, so a reply that has already been
        // read is found without waiting.
        Error e = wait_readable(c, deadline);
        if (e == Error::None) e = read_available(c);
        if (e != Error::None) return {e, {}};
    }
}

std::expected<std::uint32_t, Error> call_async(Connection& c, Message& m, Reply_Proc proc, void* user) {
    auto serial = send(c, m);
    if (!serial) return std::unexpected(serial.error());
    // Filed under the serial just sent, which the peer repeats as reply_serial; route finds the
    // entry by it. The user pointer must stay valid until then.
    c.pending[*serial] = Pending_Call{proc, user};
    return serial;
}

std::int32_t on_signal(Connection& c, std::string_view interface, std::string_view member, Signal_Proc proc, void* user,
                       std::string_view path, std::string_view sender) {
    // No handler is stored without a callback, so route can call proc unchecked. The 0 returned
    // stands for no handler.
    if (!proc) return 0;
    std::int32_t id = c.next_handler_id++;
    c.handlers.push_back(Signal_Handler{.id = id,
                                        .interface = std::string(interface),
                                        .member = std::string(member),
                                        .path = std::string(path),
                                        .sender = std::string(sender),
                                        .proc = proc,
                                        .user = user});
    return id;
}

// During a dispatch the entry is only marked, and compact_handlers erases it once the outermost
// dispatch ends. An unknown id does nothing.
void off_signal(Connection& c, std::int32_t id) {
    for (auto it = c.handlers.begin(); it != c.handlers.end(); ++it) {
        if (it->id != id) continue;
        if (c.dispatching == 0)
            c.handlers.erase(it);
        else
            it->removed = true;
        return;
    }
}

Dispatch_Result dispatch(Connection& c) {
    // Only the outermost dispatch frees earlier messages. A nested one, made from a callback,
    // would otherwise free messages that callbacks further out may still be reading.
    if (c.dispatching++ == 0) release_arena(c);
    Dispatch_Result result;
    Error read_error = c.connected ? read_available(c) : Error::Disconnected;
    // A disconnect is let through, so that messages already queued or buffered are still routed
    // before it is reported. Other read errors stop here with nothing routed.
    if (read_error != Error::None && read_error != Error::Disconnected) {
        result.error = read_error;
    } else {
        for (;;) {
            // Messages queued by a call (also one made inside a callback) go first, in arrival order.
            if (!c.queue.empty()) {
                // Taken off the queue before delivery, because the callback may itself call or
                // dispatch and so change the queue.
                Queued_Message q = std::move(c.queue.front());
                c.queue.pop_front();
                c.queue_bytes -= q.bytes;
                deliver(c, std::move(q.message));
                ++result.routed;
                continue;
            }
            auto next = next_message(c);
            if (!next) {
                result.error = next.error();
                break;
            }
            if (!*next) {
                result.error = c.connected ? Error::None : Error::Disconnected;
                break;
            }
            deliver(c, std::move(*next));
            ++result.routed;
        }
    }
    if (--c.dispatching == 0) compact_handlers(c);
    return result;
}

// Tells whether dispatch has work without new input. A caller that polls the socket needs this: a
// signal queued during a call has already left the socket, so poll would not wake for it. An
// invalid header counts too, since dispatch has to report it.
bool unrouted(const Connection& c) {
    if (!c.queue.empty()) return true;
    std::span<const std::uint8_t> unread = std::span(c.rbuf).subspan(c.rpos);
    Frame f = frame_length(unread);
    return f.status == Frame_Status::Invalid || (f.status == Frame_Status::Complete && f.length <= unread.size());
}

namespace {

// The reply goes to the caller's bus name and carries the call's serial, by which the caller
// matches it.
Message return_to(const Message& call, std::vector<Value> body) {
    return Message{.type = Message_Type::Method_Return,
                   .destination = call.sender,
                   .reply_serial = call.serial,
                   .body = std::move(body)};
}

// A reply that could not be encoded is answered with an error in its place.
Error replied(Connection& c, const Message& call, const std::expected<std::uint32_t, Error>& sent) {
    if (sent) return Error::None;
    if (sent.error() == Error::Invalid_Message || sent.error() == Error::Too_Large)
        reply_error(c, call, "org.freedesktop.DBus.Error.Failed", "the reply could not be encoded");
    // The original error is returned even when the substitute error reply went out, so the caller
    // learns that its own reply did not.
    return sent.error();
}

}  // namespace

Error reply(Connection& c, const Message& call, std::vector<Value> body) {
    Message m = return_to(call, std::move(body));
    return replied(c, call, send(c, m));
}

// The caller appends values matching the signature, then passes the writer to the reply overload
// below, where send fills in the serial.
Writer write_reply(const Message& call, std::string_view body_signature) {
    return write_message(return_to(call, {}), body_signature);
}

Error reply(Connection& c, const Message& call, Writer& w) {
    return replied(c, call, send(c, w));
}

Error reply_error(Connection& c, const Message& call, std::string_view error_name, std::string_view text) {
    Message m{.type = Message_Type::Error,
              .error_name = std::string(error_name),
              .destination = call.sender,
              .reply_serial = call.serial,
              .body = {Value(std::string(text))}};
    // Sends directly instead of going through replied, which calls this function on failure and
    // could otherwise recurse.
    auto r = send(c, m);
    return r ? Error::None : r.error();
}

}  // namespace dbus
