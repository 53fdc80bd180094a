// What programs ask of logind on the system bus.
#pragma once

#include <string>
#include <string_view>

namespace dbus {

// DBUS_SYSTEM_BUS_ADDRESS when set and not empty, else the system bus's standard socket.
std::string system_bus_address();

// Takes a logind inhibitor lock ("sleep", "shutdown:sleep", …, who, why, mode "block"):
// the descriptor that holds it until closed (close-on-exec), or -1 when the system bus or
// logind can't be reached or refuse within `timeout_ms`.
int logind_inhibit(std::string_view what, std::string_view who, std::string_view why, int timeout_ms = 2000);

}  // namespace dbus
