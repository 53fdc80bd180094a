// Videos: the frames of the exchange fed as raw RGBA into an ffmpeg encoder (H.264, with AAC
// sound from the microphone or a test source), into a hidden file inside the videos folder,
// finished into a seekable MP4 under the final name.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_camera/live/exchange.hpp"
#include "apps/veska_camera/thumbs/thumbs.hpp"

namespace veska_camera {

// The encoder's argument list writing to `out`; `audio` as TANVO_CAMERA_AUDIO: "none" for no
// sound, "lavfi:…" for a test source, anything else the default PulseAudio source.
std::vector<std::string> encoder_args(const std::string& out, int w, int h, std::string_view audio);

// The file written while recording: hidden, inside the final file's own folder (so the last
// rename never crosses a file system): "DIR/.NAME.PID.recording".
std::string recording_temp(const std::string& path);

struct Rec_Posts {
    std::function<void(std::string text)> note;  // told to the user on the way
    std::function<void(Thumb first)> first_frame;  // the first frame's thumbnail, before it is written
};
// Records into `path` until `stop`; the empty text on success, else what completes "The
// video couldn't be saved: %s". A microphone that fails within 4 s of the start gives a
// silent recording and one note. An encoder still running `end_grace` after its input
// ended is killed, and what it wrote is still used.
inline constexpr std::chrono::milliseconds encoder_end_grace{20000};
std::string video_record(const std::string& path, Exchange& ex, std::string_view audio, const std::atomic<bool>& stop,
                         const Rec_Posts& posts, std::chrono::milliseconds end_grace = encoder_end_grace);

}  // namespace veska_camera
