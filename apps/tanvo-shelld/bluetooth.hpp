// Bluetooth: one BlueZ adapter and its devices on org.tanvo.Shell1.Bluetooth, with
// switching, a discovery that stops by itself, pairing, connecting and removing; and
// BlueZ's pairing agent, whose questions go to the one shell connection that watches them.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tanvo_shelld {

// The name shown for a device: its Alias when it has a Name (else the Name); without a
// Name, the Alias only when it is paired.
std::string bluetooth_display_name(std::string_view name, std::string_view alias, bool paired);
// The address in a device path ("…/dev_AA_BB_CC_DD_EE_FF"), or empty.
std::string bluetooth_address_of_path(std::string_view path);
// The passkey an answer holds: 1 to 6 decimal digits.
std::optional<std::uint32_t> bluetooth_passkey(std::string_view text);
// The problem word of a failed pairing's error name.
const char* bluetooth_pair_problem(const char* error_name);

int bluetooth_init(shelld* s);
void bluetooth_finish();
bool bluetooth_busy();

}  // namespace tanvo_shelld
