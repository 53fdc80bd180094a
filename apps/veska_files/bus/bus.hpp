// The file manager on the session bus: it owns "org.tanvo.Files", whose method Open(ss)
// on /org/tanvo/Files hands a later start's request (a folder and a name to select) to
// the running program. Requests wait in a queue of at most 32 until the bus thread posts
// them to the loop as Bus_Event {"open", folder, select}; a request the full queue cannot
// take is answered false, so the later start opens its own window.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "apps/veska_files/core/state.hpp"
#include "dbus/connection.hpp"

namespace veska_files {

inline constexpr std::size_t open_queue_cap = 32;

struct Open_Request {
    std::string folder, select;  // as they came: any bytes
};
struct Open_Queue {
    std::mutex mu;
    std::deque<Open_Request> items;
};
// False when the queue already holds open_queue_cap requests (nothing is taken then).
bool open_queue_push(Open_Queue& q, Open_Request r);
std::optional<Open_Request> open_queue_take(Open_Queue& q);

// The method handler of the bus connection (`user` is the Open_Queue): answers Open with
// whether the request was taken, and an error to arguments that are not two strings.
bool m_open(dbus::Connection& c, const dbus::Message& call, void* user);

// The bus thread's work (the job of bus_start), ending when the job is asked to stop.
void bus_work(veska::Job& job);
// The command that starts the bus thread: it owns the name, serves Open and posts each
// request as Bus_Event until the program ends. Nothing when there is no session bus.
Cmd bus_start();
// For a later start: hands the request to a running file manager. True when it took it.
bool hand_over(std::string_view folder, std::string_view select);

}  // namespace veska_files
