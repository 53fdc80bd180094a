// Badges: counts, progress and urgency that programs announce for their launcher icons
// with the launcher-entry Update signal, published on org.tanvo.Shell1.Badges.
#pragma once

#include "apps/tanvo-shelld/badge_id.hpp"
#include "apps/tanvo-shelld/shelld.hpp"

#include <string>
#include <string_view>

namespace tanvo_shelld {

inline constexpr std::size_t max_badges = 128;

int badges_init(shelld* s);
void badges_finish();

}  // namespace tanvo_shelld
