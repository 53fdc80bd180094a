// The client of the shell services daemon (org.tanvo.Shell1 at /org/tanvo/Shell1, one
// interface per module): a module's whole state with one GetAll, changes with method
// calls. A process shares one session-bus connection, made on first use, among all its
// callers, and lets one call use it at a time; every call waits at most 5 s for its
// reply. Calls block: programs make them from background jobs. Nothing is printed.
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dbus/connection.hpp"

namespace shellipc {

inline constexpr std::string_view service = "org.tanvo.Shell1";
inline constexpr std::string_view object = "/org/tanvo/Shell1";
inline constexpr int timeout_ms = 5000;

// What the Notifications pane reads of the daemon.
struct Notifications {
    bool ok = false;   // the daemon answered
    bool dnd = false;  // Do Not Disturb is on
    int count = 0;     // notifications held
};

// One connection and the lock of its calls. A broken connection is dropped, so the next
// call connects again.
struct Client {
    std::mutex lock;
    dbus::Connection_Ptr conn;
};
// The process's client, which the procedures without one use.
Client& process_client();

// The properties of one module interface (for example "org.tanvo.Shell1.Power"): property
// name → variant. Fails when there is no session bus, the daemon is not running or does
// not answer in time, or the answer is no dictionary.
std::expected<dbus::Dict, dbus::Error> get_all(std::string_view interface);
std::expected<dbus::Dict, dbus::Error> get_all(Client& client, std::string_view interface);
// The dictionary a GetAll reply holds (behind at most 64 variants).
std::expected<dbus::Dict, dbus::Error> properties_of(dbus::Message reply);

// Calls a method of a module and waits for the reply, whatever it is: a caller learns the
// outcome from its next reading.
void call(std::string_view interface, std::string_view method, std::vector<dbus::Value> args = {});
void call(Client& client, std::string_view interface, std::string_view method, std::vector<dbus::Value> args = {});

// A method call and its whole outcome (the reply, or the error the bus or the daemon
// gave), waiting at most `wait_ms`.
dbus::Call_Result request(Client& client, std::string_view interface, std::string_view method,
                          std::vector<dbus::Value> args = {}, int wait_ms = timeout_ms);

// The string a value holds (behind at most 64 variants); empty for anything else.
std::string text(const dbus::Value& v);
std::string clone(std::string_view s);
// The value of a property in a GetAll dictionary; nullptr when it is not there.
const dbus::Value* property(const dbus::Dict& props, std::string_view name);

// Whether one of logind's inhibitors (as the daemon's Power.Inhibitors lists them: who,
// why, what, mode) holds sleep or shut-down back: mode "block", and "sleep" or "shutdown"
// among the ":"-separated words of what ("idle", "delay" and "sleeping" do not).
bool holds_power_back(std::string_view what, std::string_view mode);

// Reading property values, each behind at most 64 variants: a boolean (false for anything
// else); a number of any integer kind or a double (0 for anything else); the strings of
// an array (its other items left out); the structures of an array that have at least
// `fields` members (the others left out). A missing value reads as nothing.
bool flag(const dbus::Value* v);
double number(const dbus::Value* v);
std::string text(const dbus::Value* v);
std::vector<std::string> strings(const dbus::Value* v);
std::vector<const dbus::Struct*> structs(const dbus::Value* v, std::size_t fields);

}  // namespace shellipc
