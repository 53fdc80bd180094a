// Badges: counts, progress and urgency that programs announce for their launcher icons
// with the launcher-entry Update signal, published on org.tanvo.Shell1.Badges.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <string>
#include <string_view>

namespace tanvo_shelld {

inline constexpr std::size_t max_badges = 128;

// The program id an announced URI names: without "application://" and (from longer
// texts) ".desktop", at most 255 bytes, A to Z in lower case.
std::string badge_program_id(std::string_view uri);

int badges_init(shelld* s);
void badges_finish();

}  // namespace tanvo_shelld
