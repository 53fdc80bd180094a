// Voice-overs: the microphone recorded by pw-record while the timeline plays silently, the
// take placed on a free sound track where recording began.
#pragma once

#include <string>
#include <vector>

#include "apps/veska_clips/core/state.hpp"

namespace veska_clips {

// The recorder's argv: pw-record, or with `no_sound` a 330 Hz test tone through ffmpeg,
// 48 kHz mono 16-bit WAV into `file`, behind a guard shell that ends it when `editor` ends.
std::vector<std::string> voice_argv(const std::string& file, bool no_sound, int editor);
// "<videos>/Clips voice-overs/Voice-over YYYY-MM-DD HHMMSS.wav" for a UTC time.
std::string voice_file(const std::string& videos, std::int64_t unix_seconds);
// Starts a recording, or stops the one running.
Cmd voice_toggle(State& s);
// Ends the recording: the recorder is stopped on a job that posts Voice_Stopped.
Cmd voice_stop(State& s);
// Reads the input level of the file being recorded, at most every 100 ms.
void voice_level_read(State& s, std::int64_t now_ns);

}  // namespace veska_clips
