// One dictation: the microphone (or a stand-in sound file) streamed into the speech-to-text
// helper while the user speaks, then its text typed through the compositor. The main
// thread owns the control record and only starts sessions and sets `stop` and `cancel`;
// the session thread alone moves the phase on from Listening.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio.hpp"

namespace veska_dictate {

enum class Phase : std::uint8_t { Idle, Listening, Writing };

// The session's clock: the monotonic one, or a test's.
struct Clock {
    void* ctx = nullptr;
    std::int64_t (*now_ns)(void* ctx) = nullptr;    // nullptr: CLOCK_MONOTONIC
    void (*pause_ms)(void* ctx, int ms) = nullptr;  // nullptr: sleep
};

struct Control {
    std::atomic<Phase> phase{Phase::Idle};
    std::atomic<std::uint8_t> stop{0};    // set to end listening
    std::atomic<std::uint8_t> cancel{0};  // set with `stop` to drop the session
    // Held while a session tells the compositor its state, and while the phase goes back to
    // Idle with the telling of "idle": the next session's "listening" comes after it.
    std::mutex telling;
    Clock clock;
};

// Set by the SIGTERM handler; every loop of both threads tests it.
extern std::atomic<bool> g_quit;

inline constexpr std::uint32_t event_hold_down = 15, event_hold_up = 16, event_toggle = 17, event_escape = 21;
inline constexpr std::int64_t listen_max_ns = 300'000'000'000;  // five minutes
inline constexpr std::int64_t listen_min_ns = 250'000'000;      // shorter is a slip of the key
inline constexpr std::int64_t level_every_ns = 90'000'000;
inline constexpr int chunk_max = 4'800;  // 100 ms at 48 kHz

// Where one session's samples come from.
struct Source {
    audio::Stream capture;
    std::vector<float> file;  // a stand-in sound, 48 kHz mono
    std::int64_t next = 0, started_ns = 0, delivered = 0;
    bool is_file = false, open = false;
};
// Empty on success, else the reason put into "Dictation couldn't use the microphone: %s".
std::string source_open(Source& s, const std::string& microphone, const Clock& clock);
void source_close(Source& s);
// Up to `chunk_max` samples: from a file as they fall due in real time (silence after its
// end), from the microphone what its ring holds. `failed` is set when the capture died.
std::size_t source_read(Source& s, float* out, const Clock& clock, bool& failed);

// The microphone level 0–100 from a mean square: −55 dBFS and below read 0, −10 and above 100.
int level_of(double sum_squares, std::int64_t count);

// Acts on one compositor event by the current phase.
void on_event(Control& c, std::uint32_t event);
// Stop false, cancel false, phase Listening, then a session thread nobody waits for; the
// phase goes back to Idle when the thread can't be made.
void begin(Control& c);
// One whole session on the calling thread (the phase is already Listening).
void session(Control& c);

std::int64_t now_ns(const Clock& clock);
void pause_ms(const Clock& clock, int ms);

}  // namespace veska_dictate
