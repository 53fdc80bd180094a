// clips.conf: the export preset, the sounds, export and project folders remembered across
// runs.
#pragma once

#include <string>
#include <string_view>

#include "apps/veska_clips/core/state.hpp"

namespace veska_clips {

struct Prefs {
    Export_As export_preset = Export_As::YouTube_1080;
    std::string sounds_folder, export_folder, project_folder;
};

// "<config>/tanvo/clips.conf", the configuration folder from XDG_CONFIG_HOME, else HOME.
std::string prefs_path();
// The preferences in the file at `path`; defaults for what is missing or refused. `home`
// expands a leading "~/".
Prefs prefs_read(const std::string& path, std::string_view home);
// Writes one key's line, replacing its earlier lines; false when it could not be written or
// the value would not read back whole (a line break in it).
bool pref_set(std::string_view key, std::string_view value);
// pref_set, with a notice when the value is refused.
Cmd remember(State& s, std::string_view key, std::string_view value);

}  // namespace veska_clips
