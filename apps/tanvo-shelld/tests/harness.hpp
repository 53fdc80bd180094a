// Test support for the daemon: the real program on a private session bus and a private
// stand-in system bus, with private settings and state folders; client connections;
// dbus-monitor for the order of what crosses the bus; line-driven peer programs.
#pragma once

#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace shelldtest {

std::filesystem::path daemon_binary();
// A helper program of the tests (tests/peers/NAME).
std::filesystem::path peer_path(const std::string& name);

// A client connection to a bus.
struct Bus {
    sd_bus* bus = nullptr;
    explicit Bus(const std::string& address);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    std::string unique_name() const;
    bool has_owner(const std::string& name) const;
    std::string owner_of(const std::string& name) const;
};

// The answer of a method call: a message, or an error with its name.
struct Reply {
    sd_bus_message* m = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    Reply() = default;
    Reply(Reply&& o) noexcept;
    Reply& operator=(Reply&&) = delete;
    ~Reply();
    bool ok() const { return m != nullptr; }
    std::string error_name() const { return error.name ? error.name : ""; }
    std::string error_message() const { return error.message ? error.message : ""; }
};
Reply call(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member,
           const char* types, ...);

// Properties of org.tanvo.Shell1's object.
bool get_bool(sd_bus* bus, const char* interface, const char* property);
std::uint32_t get_u32(sd_bus* bus, const char* interface, const char* property);
double get_double(sd_bus* bus, const char* interface, const char* property);
std::int64_t get_i64(sd_bus* bus, const char* interface, const char* property);
std::string get_string(sd_bus* bus, const char* interface, const char* property);
std::vector<std::string> get_strv(sd_bus* bus, const char* destination, const char* path, const char* interface,
                                  const char* property);

// The notification list of org.tanvo.Shell1.Notifications, newest first.
struct Listed {
    std::uint32_t id = 0;
    std::string app, desktop_entry, summary, body;
    std::vector<std::string> actions;
    std::uint8_t urgency = 0;
    std::string category;
    std::int64_t time_us = 0;
    bool transient = false, resident = false;
};

std::vector<Listed> list(const Bus& bus);

// Runs what has arrived on the connection (its own match handlers), for up to `ms`.
void pump(Bus& b, int ms = 0);
// Pumps until `until` holds; false after `ms`.
bool pump_until(Bus& b, const std::function<bool()>& until, int ms = 10000);

// Signals one connection received, in order: each as its member and its arguments' text.
struct Signal {
    std::string interface, member, path, sender;
    std::vector<std::string> args;  // basic arguments as text; PropertiesChanged: the changed names
};
struct Signals {
    Bus& bus;
    std::vector<Signal> seen;
    sd_bus_slot* slot = nullptr;
    Signals(Bus& bus, const std::string& rule);
    ~Signals();
    // Takes in what has arrived, for up to `ms`, until `until` holds (or just once).
    void pump(int ms = 0);
    bool wait(const std::function<bool(const std::vector<Signal>&)>& until, int ms = 10000);
    std::size_t count(const std::string& member) const;
};

// dbus-monitor on a bus: every message in the order the bus routed it.
struct Monitored {
    std::string kind;  // "signal", "method call", "method return", "error"
    std::string sender, destination, path, interface, member;
    std::string serial, reply_serial;
    std::vector<std::string> args;  // the argument lines, trimmed
};
struct Monitor {
    testkit::Process proc;
    std::filesystem::path log;
    std::vector<Monitored> messages() const;
};
std::unique_ptr<Monitor> start_monitor(const std::string& address, const std::filesystem::path& dir);

// Peer programs with their standard input in our hands (testkit's).
using testkit::Peer;
using testkit::start_peer;

struct Daemon {
    testkit::Process proc;
    std::filesystem::path log;
    std::string log_text() const;
    bool wait_log(const std::string& text, int ms = 15000) const;
    std::size_t count(const std::string& text) const;
    // The wait status once it has exited by itself; -1 after `ms`.
    int wait_exit(int ms = 15000);
    // SIGTERM; the wait status.
    int stop();
};

struct Daemon_Options {
    std::vector<std::string> args;
    std::vector<std::string> env;  // NAME=value over the test's own
    std::filesystem::path binary;  // the built daemon when empty
    bool wait_ready = true;        // until it owns org.tanvo.Shell1
    std::string log_name = "shelld.log";
};

// One test's world: the two buses and the settings and state folders.
struct World {
    testkit::Temp_Dir dir{"tanvo-shelld"};
    testkit::Dbus_Session session, system;
    std::filesystem::path config_home() const { return dir.path / "config"; }
    std::filesystem::path state_home() const { return dir.path / "state"; }
    std::filesystem::path history_path() const { return state_home() / "tanvo" / "notifications.history"; }
    void write_config(const std::string& name, const std::string& text) const;
    // The daemon's environment: the buses and folders.
    std::vector<std::string> env() const;
    std::unique_ptr<Daemon> start(const Daemon_Options& o = {}) const;
};
// Both buses started; a failure is a fatal test failure.
std::unique_ptr<World> make_world();

// A test with its world, a client connection on the session bus and the daemon, which
// SetUp starts with `options` unless `start_at_setup` is false.
struct Daemon_Test : ::testing::Test {
    std::unique_ptr<World> world = make_world();
    std::unique_ptr<Daemon> daemon;
    std::unique_ptr<Bus> bus;
    Daemon_Options options;
    bool start_at_setup = true;
    void SetUp() override;
};

}  // namespace shelldtest
