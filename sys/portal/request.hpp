// Portal methods that involve the user answer later, with a Response signal on a request object.
// A request listens on the object path the portal will use, sends the call, follows the path the
// reply names when it differs, and is finished exactly once: by the Response, or by a failure.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbus/connection.hpp"

namespace portal {

enum class Response : std::uint8_t { Success = 0, Cancelled = 1, Other = 2, Failed = 255 };
std::string_view name(Response r);

struct Request;
struct Requests;

// Decodes the results of one kind of request and hands them to `callback` with `user`.
using Decode_Proc = void (*)(Request& r, Response response, const dbus::Value& results);
// The caller's result procedure; what `result` points at is the decoder's record.
using Result_Proc = void (*)(void* user, const void* result);

struct Request {
    dbus::Connection* conn = nullptr;
    std::pmr::memory_resource* allocator = nullptr;  // owns the record and its strings
    std::pmr::string token;                          // the handle token, "veska_" and a number
    std::pmr::string handle;                         // the request object path listened to
    std::pmr::string rule;                           // the match rule added for that path
    std::int32_t handler = 0;                        // the Response signal handler (0: none)
    Decode_Proc decode = nullptr;
    Result_Proc callback = nullptr;
    void* user = nullptr;
    bool finished = false;
    bool reply_pending = false;  // the method's reply has not come; the record waits for it
    std::string portal;          // the unique name that answered the call: the only sender of Response
    Requests* owner = nullptr;
    Request* prev = nullptr;
    Request* next = nullptr;
    explicit Request(std::pmr::memory_resource* a) : allocator(a), token(a), handle(a), rule(a) {}
};

// The requests in flight of one connection, so that losing it ends them.
struct Requests {
    Request* first = nullptr;
};

// An option of the call; its value goes out boxed in a variant.
struct Option {
    std::string key;
    dbus::Value value;
};

inline constexpr int request_match_timeout_ms = 3000;
inline constexpr std::string_view request_interface = "org.freedesktop.portal.Request";

// Sends `interface`.`method` to the desktop portal with `args` and then the options (with
// "handle_token" added) and follows it. True when the call went out; on false nothing is
// kept and the caller still owns `user`.
bool request_start(Requests& owner, dbus::Connection* conn, std::string_view interface, std::string_view method,
                   Decode_Proc decode, std::vector<dbus::Value> args, std::vector<Option> options, Result_Proc callback,
                   void* user, std::pmr::memory_resource* allocator, std::span<const int> fds = {});
// Subscribes to the Response signal of `handle`; true on success.
bool request_listen(Request& r);
void on_request_reply(dbus::Connection& c, const dbus::Message* reply, dbus::Error error, void* request);
void on_response_signal(dbus::Connection& c, const dbus::Message& signal, void* request);
// Calls the decoder once, stops listening and frees the record (once the reply is in).
void request_finish(Request& r, Response response, const dbus::Value& results);
// Finishes every request still in flight with Failed: the connection is being let go of.
void requests_end(Requests& owner);

// "/org/freedesktop/portal/desktop/request/SENDER/TOKEN", the sender without its ":" and with
// every "." as "_".
std::string request_handle(std::string_view unique_name, std::string_view token);

// What the file chooser's decoder hands its callback; the URIs are views into the answer.
struct File_Result {
    Response response = Response::Failed;
    std::span<const std::string_view> uris;
};
void on_file_response(Request& r, Response response, const dbus::Value& results);
// The opener's decoder: hands the callback the response (a Response); the results say nothing.
void on_uri_response(Request& r, Response response, const dbus::Value& results);

}  // namespace portal
