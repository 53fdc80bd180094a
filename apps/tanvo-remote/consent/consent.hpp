// Whether the person at the screen is asked before a client may view and control the
// desktop, and the question itself. Consent stays with the person at the screen: only
// remote.conf, which the settings program writes, can switch the question off, and the
// server never writes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "apps/tanvo-remote/config/config.hpp"

namespace remote {

// Direct: a TCP client, wherever it comes from (loopback too). Fleet: the relay agent of
// this user, through the runtime folder's socket.
enum class Connection : std::uint8_t { Direct, Fleet };

// What the hub said for the one fleet session the relay opened.
enum class Hub_Mode : std::uint8_t { None, Attended, Unattended };
// The first line's start: "unattended" not followed by a letter or digit; anything else attended.
Hub_Mode hub_mode_of(std::string_view text);
// A name as a question shows it: one line of letters, digits, spaces (runs of them as one)
// and the marks of names (. - _ @ '), at most 64 characters; every other character (format
// and bidi controls, control characters, line and paragraph separators, other spaces,
// symbols, bytes that are no part of UTF-8) left out.
std::string shown_name(std::string_view text);
// What the relay agent wrote for the one fleet session it opened: the hub's mode on the first
// line, and on a second the technician the hub's request names (as shown_name keeps it).
struct Fleet_Request {
    Hub_Mode mode = Hub_Mode::None;
    std::string technician;
};
Fleet_Request fleet_request_of(std::string_view text);
// Reads the fleet mode file once and removes it: never through a link, only a regular file
// of this user's; mode None when there is none.
Fleet_Request take_fleet_request(const std::string& path);

// True when the session may start without asking.
bool skips_question(Connection c, const Settings& settings, Hub_Mode hub);

// "Allow NAME to view and control this computer?"
std::string question_text(std::string_view host);
// Who a fleet session is with, as the question, the session file, the notifications and the
// log name it: "“Dana Fox”, of the support of hub.example.net" (the technician's name in
// quotes), "the support of hub.example.net", or "your fleet's support" where the hub is not
// known (empty).
std::string fleet_who(std::string_view hub, std::string_view technician);
// The question for a fleet session, naming who asks: the technician where the request names
// one, and the hub the machine enrolled with (empty when unknown).
std::string fleet_question_text(std::string_view hub, std::string_view technician);
// Asks `question` through a critical notification with Allow and Deny (notify-send -w), for
// at most `limit_ms` (the server's 32 seconds), or until `withdrawn` is true (the client
// went); true only when the answer is Allow. A question not answered is taken back: the
// notification is closed (notify-send closes it on SIGINT), not left with its buttons.
bool ask(const std::string& question, std::int64_t limit_ms, const std::atomic<bool>* withdrawn = nullptr);

}  // namespace remote
