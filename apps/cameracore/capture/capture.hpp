// The live picture's source: an ffmpeg child that reads the camera (or the test source) and
// writes raw RGBA frames of the mode's size on its standard output. Its standard error is
// read in the same wait as the frames, so that a child repeating an error line never fills
// that pipe and stalls; the last 64 KiB are kept for the sentence the user gets.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cameracore/modes/modes.hpp"

namespace cameracore {

// ffmpeg's argument list for a device (or a "lavfi:" test source) in a mode.
std::vector<std::string> capture_args(const Device& dev, const Mode& mode);

struct Capture {
    pid_t pid = -1;
    int out = -1, err = -1;
    std::int64_t w = 0, h = 0;
    std::size_t filled = 0;  // bytes of the frame being read
    std::string err_text;    // the latest of what the child wrote on its standard error
};

// The child started; on failure the sentence for the user.
std::expected<Capture, std::string> capture_start(const Device& dev, const Mode& mode);

enum class Read : std::uint8_t { Frame, Stopped, Ended };
// Reads into `frame` (w × h × 4 bytes) until it is whole, `stop` is seen (within 150 ms), or
// the stream ends or fails.
Read capture_read(Capture& c, std::span<std::uint8_t> frame, const std::atomic<bool>& stop);
// The sentence for the user once the stream has ended: what is left of the child's error
// text is read (waiting at most 500 ms at a time) and put through why_of.
std::string capture_why(Capture& c);
// The user's sentence for ffmpeg's error text.
std::string why_of(std::string_view err_text);
// Kills the child, reaps it and closes the pipes.
void capture_stop(Capture& c);

}  // namespace cameracore
