/*
 * Finds, reads and rewrites the settings file. Reading starts from the defaults in Prefs and
 * replaces what the file gives in usable form, so a missing key costs nothing. Writing changes one
 * key at a time, and remember() turns a failed write into a notice.
 */
#include "apps/veska_clips/core/prefs.hpp"

#include <cstdlib>
#include <filesystem>
#include <format>
#include <system_error>

#include "apps/conf/conf.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_clips {

namespace {

std::string config_folder() {
    std::string config = xdg::env("XDG_CONFIG_HOME");
    return config.empty() ? xdg::env("HOME") + "/.config" : config;
}

// Expands "~/" at the front and nothing else: with home /home/a, "~/Music" becomes
// "/home/a/Music", while "~" alone stays as it is.
std::string expand_home(std::string_view v, std::string_view home) {
    if (v.size() >= 2 && v.starts_with("~/")) return std::format("{}/{}", home, v.substr(2));
    return std::string(v);
}

// The error code keeps an unreadable path from throwing; it counts as no folder.
bool is_folder(const std::string& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
}

}  // namespace

std::string prefs_path() {
    return config_folder() + "/tanvo/clips.conf";
}

Prefs prefs_read(const std::string& path, std::string_view home) {
    Prefs p;
    const conf::Settings all = conf::read_all(path);
    // The view points into `all`, or is empty when the key is missing, so it must not outlive this
    // function.
    auto value = [&](std::string_view key) -> std::string_view {
        auto it = all.find(key);
        return it == all.end() ? std::string_view{} : conf::trim(it->second);
    };
    const std::string_view preset = value("export_preset");
    // The place in PRESET_KEYS is the enum's value. An unknown name matches nothing and leaves the
    // default.
    for (std::size_t i = 0; i < 5; ++i)
        if (preset == videocore::PRESET_KEYS[i]) p.export_preset = Export_As(i);
    // Kept even if the folder isn't there at the moment, unlike the export folder.
    p.sounds_folder = expand_home(value("sounds_folder"), home);
    if (std::string f = expand_home(value("export_folder"), home); is_folder(f)) p.export_folder = f;
    if (std::string f(value("project_folder")); is_folder(f)) p.project_folder = f;
    return p;
}

bool pref_set(std::string_view key, std::string_view value) {
    // A line break would end the setting early and turn the rest into a line of its own.
    if (value.find_first_of("\r\n") != std::string_view::npos) return false;
    const std::string folder = config_folder() + "/tanvo";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string line = std::format("{} = {}\n", key, value);
    return conf::replace_keys(folder + "/clips.conf", {key}, line).has_value();
}

Cmd remember(State& s, std::string_view key, std::string_view value) {
    if (pref_set(key, value)) return {};
    return say(s,
               "Clips couldn't remember that folder: its name has a line break or a # in it, or the settings "
               "file can't be written.");
}

}  // namespace veska_clips
