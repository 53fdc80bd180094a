// A program's own name on the bus, served until it ends, and the call a later start makes
// to hand its request to the program that owns the name.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "dbus/connection.hpp"

namespace dbus {

// Asks for `name` without queueing behind another owner: true when this connection owns it.
bool own_name(Connection& c, std::string_view name, int timeout_ms = 2000);
// Dispatches the connection's calls (its `on_method`) until `stop` is true or the connection
// is lost, calling `after(user)` after every dispatch.
void serve(Connection& c, const std::atomic<bool>& stop, void (*after)(void* user), void* user);
// Calls `member` with these strings on the owner of `name` (never starting one) and waits at
// most `timeout_ms`: true only when it answered true.
bool call_owner(std::string_view name, std::string_view path, std::string_view interface, std::string_view member,
                const std::vector<std::string>& args, int timeout_ms);

}  // namespace dbus
