// Stand-in services for tests, each started with private state and returned once it
// answers: python3-dbusmock on a bus of the test's own, line-driven peer programs, a CUPS
// scheduler with file queues, and PipeWire with its session manager.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/testkit.hpp"

namespace testkit {

// Whether a connection on the bus at `address` owns `name` now.
bool bus_name_owned(const std::string& address, const std::string& name);

// ---- python3-dbusmock ----

// One of python3-dbusmock's templates (by name, or a template file of the test's), or a
// generic mock object whose methods and properties the test adds through
// org.freedesktop.DBus.Mock.
struct Mock_Options {
    std::string address;            // the bus
    bool system = false;            // the bus stands in for the system bus
    std::string name;               // the name it takes: returned once it owns it
    std::string tmpl;               // a template's name or file; empty for a generic mock
    std::string parameters;         // the template's parameters, as JSON
    std::string object, interface;  // a generic mock's object path and interface
    std::filesystem::path log;      // its output
    std::filesystem::path calls;    // where it writes down each call it takes; nowhere when empty
    std::vector<std::string> env;   // more NAME=value entries for it
    std::chrono::milliseconds wait{20000};
};
std::expected<Process, std::string> start_dbusmock(const Mock_Options& options);

// ---- line-driven peers ----

// A peer program with its standard input in the test's hands and its output in a log.
struct Peer {
    Process proc;
    int in = -1;
    Peer() = default;
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    void send(const std::string& line);
    std::string output() const;
    bool wait_output(const std::string& text, int ms = 15000) const;
    // Closes its input, ends it (SIGTERM, then SIGKILL after 5 s) and waits for it.
    void end();
};
// Null, with a test failure added, when it cannot start.
std::unique_ptr<Peer> start_peer(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 const std::filesystem::path& log);

// ---- a print scheduler ----

// cupsd with its own configuration, state, spool and socket. The build root has no CUPS
// filters: its programs folder holds one that copies a job through, and the queues' small
// PPD names it for PostScript, so each job lands as it was sent in the queue's file.
struct Cups {
    Temp_Dir dir{"cups"};
    Process cupsd;
    std::filesystem::path socket;  // CUPS_SERVER
    std::filesystem::path out;     // the queues' files: out/NAME.prn
    // CUPS_SERVER, CUPS_SERVERROOT and a HOME of its own, for the programs that talk to it.
    std::vector<std::string> env() const;
    // A queue printing into out/NAME.prn, with more lpadmin arguments; what lpadmin said
    // when it failed.
    std::string add_queue(const std::string& name, const std::vector<std::string>& more = {}) const;
};
std::expected<Cups, std::string> start_cups();

// ---- a sound server ----

struct Pipewire_Options {
    std::filesystem::path runtime;  // its sockets; a folder of its own when empty
    std::filesystem::path home;     // HOME, its configuration, state and logs; a folder of its own when empty
    bool pulse = false;             // with pipewire-pulse, PulseAudio's server
    std::vector<std::string> env;   // more NAME=value entries for it (a session bus…)
};
// PipeWire and WirePlumber (and pipewire-pulse), returned once their sockets listen. Started
// again with the same folders, it finds the state it left.
struct Pipewire {
    std::unique_ptr<Temp_Dir> own;  // the folder made for what was not given
    std::filesystem::path runtime, home;
    std::string pulse_server;  // "unix:…/pulse/native" with pulse
    std::vector<Process> procs;
    // XDG_RUNTIME_DIR and PIPEWIRE_RUNTIME_DIR (and PULSE_SERVER), for its clients.
    std::vector<std::string> env() const;
    // What it outputs, every program's log in turn.
    std::string log_text() const;
    // Ends every program, the last started first.
    void stop();
};
std::expected<Pipewire, std::string> start_pipewire(const Pipewire_Options& options = {});
// The properties of the sound streams playing on it (nodes of class Stream/Output/Audio),
// read with pw-dump: one map of property name to value (numbers and flags as JSON text)
// a stream.
std::vector<std::map<std::string, std::string>> pipewire_streams(const Pipewire& pw);
// PipeWire with pipewire-pulse and a null sink named `sink` made the default one: what
// plays there can be recorded from "<sink>.monitor" (through `pulse_server`).
std::expected<Pipewire, std::string> start_sound_server(const std::string& sink);

// ---- PAM ----

// pam_wrapper's library, and one of its modules (pam_matrix, pam_chatty…) by name.
std::filesystem::path pam_wrapper_library();
std::filesystem::path pam_wrapper_module(const std::string& name);
// The environment under which a child of the test runs PAM through pam_wrapper, with the
// service files of `services` (a folder of the test's own): the wrapper preloaded, after
// the address sanitizer's runtime when this process has one.
std::vector<std::string> pam_wrapper_env(const std::filesystem::path& services);
// The same with one service of its own made in `dir`: `service`, whose only password for
// `user` is `password` (pam_matrix), every account allowed (pam_permit).
std::vector<std::string> pam_password_env(const std::filesystem::path& dir, const std::string& service,
                                          const std::string& user, const std::string& password);
// The environment under which a child of the test reads its user database from `passwd`
// and `group` (files in the passwd(5) and group(5) forms) through nss_wrapper.
std::vector<std::string> nss_wrapper_env(const std::filesystem::path& passwd, const std::filesystem::path& group);

}  // namespace testkit
