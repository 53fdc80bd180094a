// Playback: the sound output on PipeWire, the Player record its real-time thread shares
// with the update thread, and the transport that moves the playhead on the sound clock
// (or the wall clock when there is no sound).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "apps/videocore/mix/mix.hpp"

namespace veska { struct Job; }

namespace veska_clips {

struct State;
using videocore::Time;

// ---- the output stream (play/pwout.cpp): 48 kHz stereo f32 on PipeWire ----
struct Tq_Out;
// Fills `frames` stereo frames of interleaved floats; called on PipeWire's real-time thread.
using Fill_Fn = void (*)(void* data, float* buffer, std::int64_t frames);
// A playback stream named `name`, not connected yet; null when PipeWire can't be reached.
Tq_Out* tq_out_open(const char* name, Fill_Fn callback, void* data);
// Connects (on) or disconnects the stream; 0, or PipeWire's negative error.
int tq_out_play(Tq_Out* out, bool on);
// How long a frame handed to the stream now takes to be heard, in µs; 0 when unknown.
std::int64_t tq_out_delay_us(Tq_Out* out);
// Stops the stream's thread and frees it; null does nothing.
void tq_out_close(Tq_Out* out);

// ---- the Player (play/player.cpp) ----
// What the output renders: the mix and the sounds it reads, kept mapped while the plan lives.
struct Plan {
    std::shared_ptr<const videocore::Mix> mix;
    videocore::Sound_Map sounds;
};
// A previewed sound mixed over everything.
struct Try {
    std::vector<std::int16_t> data;  // stereo interleaved
    std::atomic<std::int64_t> pos{0};
    std::int64_t frames = 0;
};
template <class T>
struct Retired {
    std::unique_ptr<T> item;
    std::uint64_t fills = 0;  // the Player's fills when it was retired
};

struct Player {
    Tq_Out* stream = nullptr;
    std::atomic<const Plan*> plan{nullptr};
    std::atomic<std::int64_t> pos{0};
    std::atomic<std::int64_t> seek{-1};
    std::atomic<bool> playing{false};
    std::atomic<std::uint32_t> seq{0};
    std::atomic<std::int64_t> stamp_pos{0};
    std::atomic<std::int64_t> stamp_ns{0};
    std::atomic<std::uint64_t> fills{0};
    std::atomic<Try*> try_{nullptr};
    // The update thread's own: the stream is connected, time with nothing to play.
    bool running = false;
    std::int64_t idle_ms = 0;
    std::mutex mu;  // guards the retired lists and the warm-up's walk over the plan
    std::vector<Retired<Plan>> old_plans;
    std::vector<Retired<Try>> old_tries;
    std::unique_ptr<Plan> current;  // owner of `plan`
    std::unique_ptr<Try> current_try;
};
// A Player (seek −1, the rest zero) with its stream opened unless `sound`; the stream is
// closed before the record goes.
std::shared_ptr<Player> player_make(bool sound);
// The fill callback: renders the plan (or silence) from the position, mixes the preview
// over it and stamps the clock. No locks, allocation or system calls but the clock.
void fill(void* player, float* buffer, std::int64_t frames);
// Puts a new plan in place and retires the old one with the fill count of now.
void plan_swap(Player& p, std::unique_ptr<Plan> plan);
// Puts a previewed sound in place (none: stops it), connecting the stream for it.
void player_try(Player& p, std::unique_ptr<Try> t);
// On every Tick: frees what no fill can still hold (two fills since it was retired, or
// all once the stream is off) and disconnects the stream after 5 s with nothing to play.
void player_housekeeping(Player& p, std::int64_t ms);
// The stream position stamp read consistently.
struct Stamp {
    std::int64_t pos = 0, ns = 0;
};
Stamp stamp_read(const Player& p);
// The warm-up job: touches a page of every sound the next 3 s of the plan reads, every 100 ms.
void warm_work(veska::Job& j);

// ---- the transport (play/transport.cpp) ----
void play_toggle(State& s);
void shuttle(State& s, int rate);
void play_at(State& s, int rate);
void stop(State& s);
Time play_time(State& s, std::int64_t lead_ns);
void frame_tick(State& s, std::int64_t lead_ns, double present_ms, double refresh_ms);
void play_to(State& s, Time t);
void tick(State& s, std::int64_t ms);
void full_seek(State& s, float fraction);

}  // namespace veska_clips
