// The Control Centre's network password prompt and Bluetooth pairing prompt, drawn on the
// Wi-Fi, VPN and Bluetooth pages while a request waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

void cc_prompt_view(State& s, veska::Ui& ui, std::uint64_t key);
void cc_pair_view(State& s, veska::Ui& ui, std::uint64_t key);

// What a secret field is called ("Password" for "password"), and whether it is hidden.
std::string_view cc_field_placeholder(std::string_view field);
bool cc_field_hidden(std::string_view field);
// A passkey as six digits in two groups: 12345 gives "012 345".
std::string cc_passkey_text(std::uint32_t passkey);

}  // namespace tanvo_shell
