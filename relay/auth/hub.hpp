// The hub's side of the key handshake, as the loopback hub of the self-test plays it and a
// hub serving real agents behaves: the allow list with roles, the revoked list, the
// challenge, the time window and the signature check.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "relay/auth/handshake.hpp"

namespace relay {

enum class Role : std::uint8_t { None = 0, Worker = 1, Admin = 2 };

using Public_Key = std::array<std::uint8_t, 32>;

// Lines "PUBKEY admin|worker" of ZVO_AUTH_ALLOW, else $HOME/.config/tanvo-hub/allow.conf;
// comments, short keys and other words skipped; a later line for a key wins.
std::map<Public_Key, Role> load_allow();
// Lines whose first field is a public key, of ZVO_AUTH_REVOKED, else
// $HOME/.config/tanvo-hub/revoked.conf.
std::set<Public_Key> load_revoked();

struct Hub_Result {
    Role role = Role::None;
    bool authed = false;  // OK was sent
};
// One connection's handshake: DENY for a malformed message, an unknown or revoked key (before
// any challenge), a time outside the window and a signature that fails; silence for a
// failed read or a frame that is not binary.
// The signatures are checked for the hub's own name, `own_name`.
Hub_Result hub_authenticate(Conn& conn, const Clock& clock = realtime_ns, const std::string& own_name = auth_host());

}  // namespace relay
