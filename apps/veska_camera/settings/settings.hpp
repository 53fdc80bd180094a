// camera.conf: the camera's settings read at start, and its two writers (the main block and
// the effects block), each through conf::replace_keys so that a value holding a line break
// or a comment sign is refused and nothing is written.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "apps/camfx/engine/settings.hpp"
#include "sys/files/atomic.hpp"

namespace veska_camera {

using camfx::Background;
using camfx::Fx_Settings;

struct Settings {
    bool mirror = true;
    bool timer = false;
    int countdown = 3;  // 3 or 10 seconds
    bool flash = true;
    bool sound = true;
    int size_w = 0, size_h = 0;  // 0 × 0 is the best mode
    Fx_Settings fx;
    std::string own_picture;  // the user's own background picture
    bool video = false;
    std::string camera_name;
    std::string photos_dir, videos_dir;  // empty: the default folders
};

// $XDG_CONFIG_HOME/tanvo/camera.conf, else ~/.config/tanvo/camera.conf.
std::string settings_path();

// The settings of the file at `path`; defaults for a missing file and for each bad value.
Settings settings_read(const std::string& path);
// The settings of camera.conf's text.
Settings settings_parse(std::string_view text);

// Writes the main block (making the file's folder first) and drops `virtual`; other lines
// stay as they are.
std::expected<void, files::Write_Error> settings_save(const std::string& path, const Settings& s);
// Writes the effects block.
std::expected<void, files::Write_Error> fx_save(const std::string& path, const Settings& s);

}  // namespace veska_camera
