// The pictures of the lock screen: each screen's wallpaper (the --wallpaper path, the
// compositor's own, appearance.conf's, the default) and the user's picture, decoded in
// the picture decoder's sandboxed child on a job thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_locker/core/state.hpp"

namespace veska_locker {

// The desktop's own wallpaper, shown when no other is set.
std::string default_wallpaper();
inline constexpr int wall_side = 3840, avatar_side = 256;

// A picture file decoded to at most `side` pixels on its longer side; null when it can't be.
std::shared_ptr<veska::Image> picture_of(const std::string& path, int side, const std::atomic<bool>* stop = nullptr);

struct Picture_Request {
    std::vector<std::string> screens;  // their wallpapers are wanted ("" for the preview's window)
    std::string user;                  // set: the user's picture is wanted too
    std::string wallpaper;             // --wallpaper, or empty
};

// The job that fetches what has not been asked for yet: the wallpapers of new screens
// (and, the first time, the user's picture); none when there is nothing new. Marks what
// it asks for in `walls_asked`.
Cmd pictures_cmd(State& s);

// The file a screen's wallpaper comes from, in order: `--wallpaper`; the compositor's
// wallpaper of that screen (any screen's for the unnamed one); appearance.conf's
// "wallpaper" (a folder gives its first picture by name); the default. A path that does
// not exist gives the default.
std::string wallpaper_path(std::string_view screen, const std::string& wallpaper_arg,
                           const std::map<std::string, std::string>& compositor, const std::string& appearance_conf);
// The compositor's wallpaper of each screen (name → path), from its outputs list.
std::map<std::string, std::string> compositor_wallpapers(std::string_view outputs_json);
// The user's picture: AccountsService's icon, else ~/.face, the first that decodes.
std::vector<std::string> avatar_paths(std::string_view user, std::string_view home);

void pictures_work(veska::Job& job);

}  // namespace veska_locker
