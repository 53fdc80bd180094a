// Recording the screen with wf-recorder: the settings of recorder.conf, and the one shell
// command line that runs the recorder (falling back from the graphics card to the
// processor), keeps its output in ~/.cache/tanvo/recording.log, names the running
// recorder and its file in ~/.cache/tanvo/recording.pid and tells the user through
// notify-send when a recording couldn't start.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "sys/files/atomic.hpp"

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

// recorder.conf's recording keys as the settings program reads and writes them, each in the
// file's own spelling. The file also holds keys of other programs (the sound recorder's
// speech_model and speech_auto), which writing keeps.
struct Choices {
    std::string format = "mp4";  // mp4, webm or mkv
    std::int64_t height = 0;     // 144–4320; 0: no height line
    double scale = 1;            // read only without a height line: 0.25 up to (not with) 0.999
    std::int64_t fps = 30;       // clamped to 10–240
    std::string encode = "auto";  // auto, gpu or cpu
    std::string codec = "h264";   // h264, hevc or av1
    bool audio = false;           // "system"
    std::string folder;           // without a trailing "/"; the home folder's Videos when empty
};
inline constexpr std::string_view choice_keys[] = {"format", "height", "scale", "fps",
                                                   "encode", "codec",  "audio", "folder"};
// recorder.conf at `path`; a missing file or a value out of range gives the default key by key.
Choices read_choices(const std::string& path, std::string_view home);
// Whether recorder.conf can hold the folder: a line break or a "#" would cut its line short
// or make a line of its own.
bool folder_storable(std::string_view folder);
// The eight keys as one block: format, the size line ("height = 720\n", "scale = 0.50\n"
// or nothing), fps, encode, codec, audio and folder.
std::string choices_block(const Choices& c, std::string_view size_line);
// Rewrites the eight keys of recorder.conf, every other line kept; a folder that is not
// storable is refused (Write_Step::Content) and nothing is written.
std::expected<void, files::Write_Error> write_choices(const std::string& path, const Choices& c,
                                                     std::string_view size_line);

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

// The pid file the command line leaves: the running recorder's process id and the video's
// path, one a line, in ~/.cache/tanvo/recording.pid (`home`'s).
std::string pid_file(std::string_view home);
struct Rec_Flag {
    int pid = 0;
    std::string file;
};
std::optional<Rec_Flag> read_flag(const std::string& path);
// Whether `pid` is a running wf-recorder (not a zombie, not another program), by its
// /proc stat file (`proc` for tests).
bool recorder_alive(int pid, const char* proc = "/proc");
// The recording of the pid file while its recorder runs.
std::optional<Rec_Flag> running(const std::string& pid_file, const char* proc = "/proc");

// Starts `record_cmd` detached (it outlives the caller), unless the recording of
// `pid_file` still runs: a second one would replace the pid file, and the first recorder
// could no longer be found and stopped.
enum class Start_Error : std::uint8_t { Already_Recording, Spawn };
inline constexpr std::string_view already_recording = "A recording is already running.";
std::expected<void, Start_Error> start(const Settings& s, std::string_view target, const std::string& pid_file);

}  // namespace recorder
