// Where photos and videos go: "Camera" in the user's Pictures or Videos folder (as
// user-dirs.dirs names them), or the folder the user chose while it is there.
#pragma once

#include <string>
#include <string_view>

#include "apps/veska_camera/settings/settings.hpp"

namespace veska_camera {

// ~/Pictures/Camera or ~/Videos/Camera, through the user's folders.
std::string default_dir(bool video);

struct Save_Dir {
    std::string dir;
    std::string note;  // for the user when the chosen folder is missing; empty otherwise
    bool operator==(const Save_Dir&) const = default;
};
// The folder the next photo (or video) goes to. A chosen folder that is missing is never
// made: the shot goes to the default folder, with a note saying so. Makes nothing.
Save_Dir save_dir(const Settings& s, bool video);

// The path as shown to the user: the home folder written "~".
std::string home_words(std::string_view path);

}  // namespace veska_camera
