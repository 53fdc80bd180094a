/*
 * Decides the folder for a shot and words the note for the user when the chosen folder can't be
 * used. It only looks at the disk and creates nothing.
 */
#include "apps/veska_camera/folders/folders.hpp"

#include <cstdlib>
#include <filesystem>
#include <format>

#include "sys/xdg/folders/folders.hpp"

namespace veska_camera {

std::string default_dir(bool video) {
    return (video ? xdg::user_dir("VIDEOS", "Videos") : xdg::user_dir("PICTURES", "Pictures")) + "/Camera";
}

Save_Dir save_dir(const Settings& s, bool video) {
    const std::string& chosen = video ? s.videos_dir : s.photos_dir;
    if (chosen.empty()) return {default_dir(video), ""};
    std::error_code ec;
    // With the error code this doesn't throw; a folder that can't be looked at counts as missing.
    if (std::filesystem::is_directory(chosen, ec)) return {chosen, ""};
    std::string fallback = default_dir(video);
    return {fallback, std::format("{} isn't there, so this {} went to {}.", home_words(chosen), video ? "video" : "photo",
                                  home_words(fallback))};
}

std::string home_words(std::string_view path) {
    const char* h = std::getenv("HOME");
    std::string_view home = h ? h : "";
    if (home.empty() || !path.starts_with(home)) return std::string(path);
    // The match must end at a folder's name: with home /home/al, the path /home/alma/x stays
    // whole.
    if (path.size() > home.size() && path[home.size()] != '/') return std::string(path);
    return "~" + std::string(path.substr(home.size()));
}

}  // namespace veska_camera
