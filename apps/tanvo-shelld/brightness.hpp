// Brightness: the screen's backlight published on org.tanvo.Shell1.Brightness and set
// through logind, which writes the device on the user's behalf.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tanvo_shelld {

struct backlight_candidate {
    std::string name, syspath, type;
    std::uint32_t max_level = 0;
};

// "firmware" 3, "platform" 2, "raw" 1, anything else 0.
int backlight_rank(std::string_view type);
// The device to use: the best rank, then the largest maximum, then the first; devices
// with a maximum of 0 never. -1 when none.
int backlight_choose(std::span<const backlight_candidate> devices);
// The level for a fraction of `max_level`, never below the lowest level this interface
// sets (1, or a hundredth of the maximum), so the screen never goes dark through it.
std::uint32_t backlight_level_for(double fraction, std::uint32_t max_level);

int brightness_init(shelld* s);
void brightness_finish();

}  // namespace tanvo_shelld
