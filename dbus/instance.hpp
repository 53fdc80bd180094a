// One running copy of a program per session: the first start owns a well-known name and
// serves one method, whose calls wait in a bounded queue until the program's bus thread
// takes them; a later start calls that method with its request and ends when the owner
// answers true. A full queue answers false, so the later start runs on its own, and so does
// a closed one (its owner is going away and could not do the request). The later
// start's activation token (XDG_ACTIVATION_TOKEN) goes along, so that the owner can bring
// its window forward with the desktop's leave.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbus/connection.hpp"

namespace dbus {

// The served method: the bus name, object, interface and member, the signature its
// arguments must have, and how many requests may wait.
struct Instance_Method {
    std::string name, path, interface, member, signature;
    std::size_t queue_cap = 16;
};

enum class Claim : std::uint8_t { Owner, Taken, No_Bus };
struct Instance {
    Claim claim = Claim::No_Bus;
    Connection_Ptr conn;  // Owner: the connection that holds the name; Taken: one to hand over on
};
// Connects to the session bus and asks for the name without queueing for it or replacing
// its owner.
Instance claim_name(std::string_view name, int timeout_ms);

// One call's arguments, and the activation token its caller was started with (empty: none).
struct Request {
    std::vector<Value> args;
    std::string token;
};
struct Request_Queue {
    Instance_Method method;
    std::mutex mu;
    std::deque<Request> items;  // oldest first
    bool closed = false;        // every request is refused: the owner is going away
    std::uint64_t accepted = 0;  // requests ever queued
};
// False when the queue already holds `method.queue_cap` requests or is closed (nothing is
// taken then).
bool request_push(Request_Queue& q, Request r);
// Closes the queue (or opens it again): the number of requests it ever accepted, so an owner
// going away can tell whether one it answered is still on its way to be done.
std::uint64_t request_close(Request_Queue& q, bool closed);
std::optional<Request> request_take(Request_Queue& q);

// The method procedure of the owner's connection (`user` is the Request_Queue): answers the
// method, called with its arguments and then the caller's activation token (a string, empty
// for none), with whether the request was queued, and an InvalidArgs error to others.
bool serve_request(Connection& c, const Message& call, void* user);

using Request_Proc = void (*)(Request& request, void* user);
// Serves the owner's connection until `stop` is set or the connection goes, handing each
// queued request to `take` in order; a stop is seen within a fifth of a second, or at once
// when `wake_fd` (a descriptor made readable once `stop` is set) is given.
void serve_requests(Connection& c, Request_Queue& q, const std::atomic<bool>& stop, Request_Proc take, void* user,
                    int wake_fd = -1);

// Calls the method on the name's owner without letting the bus start a service for it,
// with this start's activation token (XDG_ACTIVATION_TOKEN) after the arguments: the
// owner's boolean answer; false for a refusal, an error, no owner, or no answer within
// `timeout_ms`.
bool hand_over(Connection& c, const Instance_Method& m, std::vector<Value> args, int timeout_ms);

}  // namespace dbus
