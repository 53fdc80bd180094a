// The Control Centre's desk for end-to-end tests: a session bus with the stand-in daemon,
// the compositor with a top bar that ends in the Control Centre chip, and the shell.
#pragma once

#include <optional>
#include <string>

#include "apps/tanvo_shell/testing/helpers.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "dbus/connection.hpp"
#include "testkit/testkit.hpp"

namespace shelltest {

inline constexpr int bar_size = 32;

struct Cc_Desk {
    std::expected<testkit::Dbus_Session, std::string> bus = testkit::start_dbus_session();
    testkit::Temp_Dir dir{"shell-cc"};
    std::optional<testkit::Process> peer;
    dbus::Connection_Ptr control;
    std::unique_ptr<Session> s;
    Box screen;
    std::string screen_name;
    std::optional<compipc::Picture> bar;  // the bar drawn, the popover closed
    Box popover;                          // where the open popover lies
    std::string why;                      // what went wrong

    // The stand-in org.tanvo.Shell1, ready.
    bool start_peer();
    // Sets a property of the stand-in and has it say so.
    void set(const std::string& iface, const std::string& name, dbus::Value v);
    // Calls org.tanvo.Test.`member` on the stand-in.
    bool control_call(const std::string& member, std::vector<dbus::Value> args);
    // The compositor and the shell, its bar drawn and the daemon's notifications listed.
    bool start_shell();
    // Clicks the chip until the popover is drawn, and finds it.
    bool open();
    // A capture once two in a row agree (the popover done opening).
    std::optional<compipc::Picture> settled();
    std::string peer_log() const { return peer ? peer->log_text() : ""; }
};

}  // namespace shelltest
