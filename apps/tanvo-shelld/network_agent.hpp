// NetworkManager's secret agent: password and key requests queued and shown to the one
// shell connection that watches them, one at a time, and the shell's answers handed back
// to NetworkManager in the form each connection type needs. Nothing is kept.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tanvo_shelld {

inline constexpr std::size_t agent_max_fields = 8;

// What a prompt asks for, from the settings group NetworkManager names.
enum class secrets_answer : std::uint8_t { Psk, Wep, Ieee8021x, Wireguard, Vpn };
struct secrets_prompt {
    std::string kind;  // "wifi", "enterprise", "wireguard" or "vpn"
    secrets_answer answer = secrets_answer::Psk;
    std::vector<std::string> fields;
};
// std::nullopt when nothing can be prompted for these secrets.
std::optional<secrets_prompt> secrets_prompt_for(std::string_view setting, std::string_view key_mgmt,
                                                 std::string_view identity, std::span<const std::string> hints);

int network_agent_init(shelld* s);
void network_agent_finish();
// NetworkManager's unique name, when it is learnt or changes; and its leaving.
void network_agent_nm_up(const char* owner);
void network_agent_nm_down();
bool network_agent_busy();

// The session-bus handlers of WatchSecrets, ProvideSecrets and CancelSecrets.
int network_agent_watch(sd_bus_message* m, void* data, sd_bus_error* error);
int network_agent_provide(sd_bus_message* m, void* data, sd_bus_error* error);
int network_agent_cancel(sd_bus_message* m, void* data, sd_bus_error* error);

}  // namespace tanvo_shelld
