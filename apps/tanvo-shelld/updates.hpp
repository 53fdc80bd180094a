// Updates: the system packages apt would upgrade, counted by a simulated upgrade run as a
// child, published on org.tanvo.Shell1.Updates and announced once per new set.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tanvo_shelld {

// Milliseconds from an override: a whole decimal number from its first to its last
// character, else the fallback.
std::uint64_t updates_ms(const char* value, std::uint64_t fallback);

int updates_init(shelld* s);
void updates_finish();

}  // namespace tanvo_shelld
