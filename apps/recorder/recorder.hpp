// Recording the screen with wf-recorder: the settings of recorder.conf, and the one shell
// command line that runs the recorder (falling back from the graphics card to the
// processor), keeps its output in ~/.cache/tanvo/recording.log, names the running
// recorder and its file in ~/.cache/tanvo/recording.pid and tells the user through
// notify-send when a recording couldn't start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recorder {

inline constexpr std::string_view render_node = "/dev/dri/renderD128";

struct Settings {
    std::string format = "mp4";  // mp4, mkv or webm: the file's extension
    std::string folder;
    std::string codec = "h264_vaapi";
    std::int64_t height = 0;  // 0: no limit
    double scale = 1;
    std::int64_t fps = 30;
    bool gpu = false;  // encode on the graphics card
    bool audio = false;
};

// recorder.conf at `path` (missing: the defaults); `home` for the default folder ~/Videos,
// `render_node_there` whether the graphics card's render node exists.
Settings read_settings(const std::string& path, std::string_view home, bool render_node_there);
// The same with HOME and the render node of this machine.
Settings read_settings(const std::string& path);

// The scale filter argument (" -F '…'"), empty when the video is not scaled; with the
// graphics card's filters or the processor's.
std::string sized(const Settings& s, bool gpu_filters);

// The targets: one screen, or a rectangle in layout coordinates.
std::string screen_target(std::string_view screen);
std::string area_target(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);

// The whole command line for /bin/sh.
std::string record_cmd(const Settings& s, std::string_view target);
// The notice that a recording didn't start, for /bin/sh.
std::string record_not_started(std::string_view reason);

}  // namespace recorder
