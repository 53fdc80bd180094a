// Network: NetworkManager mirrored from the system bus and published as a small view on
// org.tanvo.Shell1.Network (state, primary connection, Wi-Fi, IPv4 details, networks in
// range, tunnels), with its methods for scanning, joining, leaving and switching. The
// interface also carries the secret agent's members (network_agent.hpp).
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tanvo_shelld {

// The text of SSID bytes: printable ASCII and whole valid UTF-8 sequences are kept, every
// other byte becomes "?".
std::string network_ssid_text(std::span<const std::uint8_t> bytes);
// "online", "limited", "connecting" or "offline" from NetworkManager's State and Connectivity.
const char* network_state_word(std::uint32_t state, std::uint32_t connectivity);
// "enterprise", "wpa3", "owe", "wpa", "wep" or "open" from an access point's flags.
const char* network_security(std::uint32_t flags, std::uint32_t wpa, std::uint32_t rsn);

int network_init(shelld* s);
void network_finish();

}  // namespace tanvo_shelld
