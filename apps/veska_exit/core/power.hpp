// The dialog's link to the desktop: what the machine offers and who holds it back, read
// from the shell services daemon; the choice carried out through the daemon (suspend,
// restart, shut down) or the compositor (log out), with a reason when nothing happened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/veska_exit/core/state.hpp"
#include "dbus/connection.hpp"

namespace veska {
struct Job;
}

namespace veska_exit {

// The inhibitors that hold sleep or shut-down back, from the first value of the daemon's
// Inhibitors reply: an array of (who, why, what, mode).
std::vector<Working> blocking_of(const dbus::Value& reply);
// The reading of the daemon's power properties; ok false when the reply is no dictionary.
msg::Power_Read power_of(const std::optional<dbus::Dict>& props);

// A test desktop (TQ_HARNESS=1) sends power calls only over its own bus
// (TANVO_EXIT_TEST_BUS equal to DBUS_SESSION_BUS_ADDRESS); the reason when it may not.
std::optional<std::string> test_desktop_guard(const char* harness, const char* test_bus, const char* session_bus);

// What the user reads when a power call did not go through; empty for a method return.
std::string why_not_of(const dbus::Call_Result& r);
// The same for a log-out: the compositor's reply to "exit" (none: it didn't answer).
std::string why_not_of_exit(const std::optional<std::string>& reply);

// The jobs: read_work posts one Power_Read; do_work (data: the Choice) posts one Done.
void read_work(veska::Job& job);
void do_work(veska::Job& job);

}  // namespace veska_exit
