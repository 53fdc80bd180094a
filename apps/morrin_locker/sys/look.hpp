// What the lock screen shows beside the password card: the battery and the wallpaper, both
// read once when the locker starts.
#pragma once

#include <string>
#include <string_view>

namespace morrin_locker {

// The first readable capacity of BAT0, BAT1 and BATT under `root`, held to 0..100; -1
// when none reads.
int read_battery(std::string_view root = "/sys/class/power_supply");

// The first "wallpaper" line of appearance.conf's text that names a regular file this
// process can open; empty when none does.
std::string wallpaper_of(std::string_view appearance_conf);
// The same of HOME/.config/tanvo/appearance.conf.
std::string resolve_wallpaper();

}  // namespace morrin_locker
