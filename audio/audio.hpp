// One capture or playback stream of interleaved f32 samples through the sound server. The
// PulseAudio client library is loaded by name once per process; without it every open fails
// with No_Library and the program runs on. Samples cross between the program's thread and
// the library's callback thread ("veska-audio") through a ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>

#include "audio/ring.hpp"

namespace audio {

enum class Error : std::int32_t {
    None,
    No_Support,
    No_Library,
    No_Server,
    No_Device,
    Denied,
    Unsupported,
    Closed,
    Failed,
};
// The text a program puts into its own sentence ("… couldn't use the microphone: %s").
std::string_view error_message(Error e);

struct Pulse;

struct Stream {
    int rate = 0;      // frames per second: asked for, then the server's
    int channels = 0;  // likewise
    Ring ring;
    Pulse* pulse = nullptr;
    std::atomic<Error> error{Error::None};  // set by the callbacks when the stream dies
    bool open = false;
    std::atomic<std::int32_t> underruns{0};  // playback ran dry, then was refilled
};

// The process's one attempt at the library: where it is looked for (tests point it elsewhere
// before the first open) and how that went.
struct Pulse_Library {
    const char* name = "libpulse.so.0";
    bool tried = false;
    bool ok = false;
};
Pulse_Library& pulse_library();
// Whether a library of that name has every function the streams use (tried afresh, then let go).
bool pulse_library_usable(const char* name);

// Who this process's streams are, as the sound server and the desktop's mixer show them:
// the program's name ("Sound Recorder"), its icon and what its sound is (the media role:
// "production", "a11y", "music"…). Set once before the first open; without it a stream is
// named after the executable.
struct Identity {
    std::string_view name, icon, role;
};
void set_identity(const Identity& who);

// An empty device is the server's default source.
Error capture_open(Stream& s, int rate, int channels, std::string_view device, std::pmr::memory_resource* a);
Error playback_open(Stream& s, int rate, int channels, std::pmr::memory_resource* a);
struct Read_Result {
    int samples = 0;
    bool healthy = false;
};
Read_Result capture_read(Stream& s, std::span<float> out);
// Takes what fits into the ring and feeds the server at once; returns what it took.
int playback_write(Stream& s, std::span<const float> samples);
void playback_flush(Stream& s);
// Samples taken but not heard yet.
std::int64_t playback_queued(Stream& s);
void stream_close(Stream& s, std::pmr::memory_resource* a);

// The ring for `seconds` of audio: the smallest power of two not below rate × channels × seconds.
int ring_capacity(int rate, int channels, int seconds);

}  // namespace audio
