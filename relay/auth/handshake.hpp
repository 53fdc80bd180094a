// The signed key handshake "ZVOAUTH1" over an open WebSocket connection: the agent names
// its public key, the hub sends a random challenge, the agent signs the challenge with the
// authentication host name and its clock, and the hub answers OK with a role, or DENY.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "relay/net/conn.hpp"

namespace relay {

inline constexpr std::string_view auth_tag = "ZVOAUTH1";
// Within this much of the hub's clock, either side, bounds included.
inline constexpr std::int64_t auth_window_ns = 300'000'000'000;
// The buffer each handshake message is read into.
inline constexpr std::size_t auth_frame_cap = 2048;

// The real-time clock in nanoseconds since 1970; the handshake takes its clock as an
// argument so that its time window can be tried.
std::int64_t realtime_ns();
using Clock = std::function<std::int64_t()>;

// The hub's host name fixed at build time.
std::string_view default_hub_host();
// ZVO_AUTH_HOST when set and not empty, else the default hub host: the name a hub of the
// tests' checks signatures for.
std::string auth_host();
// The name the agent signs for the hub it reaches as `hub_name` (the name its certificate is
// checked against): ZVO_AUTH_HOST when set and not empty, else `hub_name` itself.
std::string signed_hub_name(std::string_view hub_name);

// challenge ‖ host ‖ the timestamp as 8 big-endian bytes: what is signed.
std::vector<std::uint8_t> auth_msg(std::span<const std::uint8_t, 32> challenge, std::string_view host,
                                   std::int64_t timestamp_ns);

// How the agent's side of the handshake ended: signed in; the hub refused the key (DENY
// before its challenge) or the signature (DENY after the response: a wrong name, clock or
// key); or the exchange failed (the connection, or an answer out of form).
enum class Auth_Result : std::uint8_t { Ok, Key_Refused, Signature_Refused, Failed };
// "the hub refused the signature"...
std::string_view auth_result_text(Auth_Result r);

// The agent's side, signing for the hub named `hub_name` (see signed_hub_name). Nothing is
// sent after a failure; the caller closes the connection.
Auth_Result client_authenticate(Conn& conn, std::span<const std::uint8_t, 32> secret,
                                std::span<const std::uint8_t, 32> public_key, std::string_view hub_name,
                                const Clock& clock = realtime_ns);

// One handshake message as a binary frame (the agent's masked, the hub's not).
bool send_text(Conn& conn, std::string_view text, bool mask);
// One binary frame's payload as text without white space at its ends, in `buffer`; false
// when the read fails or the frame is not binary.
bool read_binary(Conn& conn, std::vector<std::uint8_t>& buffer, std::string_view& text);

// The hub's refusal: one unmasked binary frame "ZVOAUTH1 DENY".
void auth_deny(Conn& conn);

}  // namespace relay
