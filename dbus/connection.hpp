// A connection to a bus: finding and opening it, authentication, the socket beneath every message,
// and the calls, signals and dispatch on top. A connection has no lock and starts no thread: it is used
// by one thread at a time, and its callbacks run on that thread inside `dispatch`.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbus/message.hpp"
#include "dbus/value.hpp"

namespace dbus {

struct Connection;

// Called once per asynchronous call: None for a return, Remote for an error reply, and Disconnected
// without a message when the connection is lost first.
using Reply_Proc = void (*)(Connection& c, const Message* reply, Error error, void* user);
using Signal_Proc = void (*)(Connection& c, const Message& signal, void* user);
// True when the procedure dealt with the call (normally by answering it).
using Method_Proc = bool (*)(Connection& c, const Message& call, void* user);

struct Pending_Call {
    Reply_Proc proc = nullptr;
    void* user = nullptr;
};

struct Signal_Handler {
    std::int32_t id = 0;
    std::string interface, member, path, sender;  // empty matches anything
    Signal_Proc proc = nullptr;
    void* user = nullptr;
    bool removed = false;
};

// A message read while `call` waited, delivered by the next dispatch in arrival order.
struct Queued_Message {
    std::unique_ptr<Message> message;
    std::size_t bytes = 0;
};

inline constexpr std::size_t max_queued_messages = 4096;
inline constexpr std::size_t max_queued_bytes = 0x4000000;

struct Connection {
    int fd = -1;
    std::string unique_name;
    std::string guid;
    bool unix_fds = false;
    bool connected = false;
    bool debug = false;
    bool debug_body = false;
    std::uint32_t next_serial = 1;
    Bytes rbuf;
    std::size_t rpos = 0;
    std::vector<int> fds;  // received and not yet handed to a message
    std::deque<Queued_Message> queue;
    std::size_t queue_bytes = 0;
    std::uint64_t dropped = 0;  // messages the full queue could not keep
    std::unordered_map<std::uint32_t, Pending_Call> pending;
    std::vector<Signal_Handler> handlers;
    std::int32_t next_handler_id = 1;
    Method_Proc on_method = nullptr;
    void* on_method_data = nullptr;
    // Messages routed by the running (or last) dispatch; they stay valid until the next outermost one.
    // Every message the connection lets go of has its values wiped first (`wipe_values`).
    std::vector<std::unique_ptr<Message>> arena;
    int dispatching = 0;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();
};

using Connection_Ptr = std::unique_ptr<Connection>;
using Deadline = std::chrono::steady_clock::time_point;

// DBUS_SESSION_BUS_ADDRESS, else "$XDG_RUNTIME_DIR/bus". The time-out bounds authentication, then Hello.
std::expected<Connection_Ptr, Error> connect_session(int timeout_ms = 5000);
std::expected<Connection_Ptr, Error> connect_address(std::string_view address, int timeout_ms = 5000);
void disconnect(Connection_Ptr& c);

// Where an address text leads: the socket address bytes (abstract ones start with a NUL).
std::expected<std::string, Error> resolve_address(std::string_view address);

// Waits until the socket has input: None, or Timeout, Not_Connected, Socket, or Disconnected (hang-up).
// Interrupted waits go on with the time left.
Error wait_readable(Connection& c, Deadline deadline);
std::expected<std::string_view, Error> read_line(Connection& c, Deadline deadline);
Error read_available(Connection& c);
Error write_all(Connection& c, std::span<const std::uint8_t> bytes, std::span<const int> fds);
void mark_disconnected(Connection& c);
// Frees the messages the last dispatch routed, their values wiped.
void release_arena(Connection& c);
void hexdump(const Connection& c, std::string_view direction, std::span<const std::uint8_t> bytes);

// Calls, signals and dispatch.
struct Call_Result {
    Error error = Error::None;
    Message reply;  // filled for None and Remote; the caller closes its descriptors
};
struct Dispatch_Result {
    int routed = 0;
    Error error = Error::None;
};

std::expected<std::uint32_t, Error> send(Connection& c, Message& m);
Call_Result call(Connection& c, Message& m, int timeout_ms);
std::expected<std::uint32_t, Error> call_async(Connection& c, Message& m, Reply_Proc proc, void* user);
std::int32_t on_signal(Connection& c, std::string_view interface, std::string_view member, Signal_Proc proc, void* user,
                       std::string_view path = {}, std::string_view sender = {});
void off_signal(Connection& c, std::int32_t id);
Dispatch_Result dispatch(Connection& c);
// True when messages already read off the socket wait for a dispatch: kept by a blocking
// `call`, or whole frames left in the read buffer behind its answer. The socket no longer
// shows them as readable, so a loop checks this before it waits.
bool unrouted(const Connection& c);
Error reply(Connection& c, const Message& call, std::vector<Value> body);
Error reply_error(Connection& c, const Message& call, std::string_view error_name, std::string_view text);

// Building messages.
Message method_call(std::string destination, std::string path, std::string interface, std::string member,
                    std::vector<Value> body = {});
Message signal_message(std::string path, std::string interface, std::string member, std::vector<Value> body = {});
// The text an error reply usually carries as its first value; empty when there is none.
std::string_view error_text(const Message& m);
void close_fds(Message& m);

}  // namespace dbus
