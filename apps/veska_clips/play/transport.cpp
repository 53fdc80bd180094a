// The transport: play, pause and shuttle, and the clock that moves the playhead while the
// project plays — the sound output's own position at normal speed, the wall clock × the
// rate otherwise — smoothed once a display frame and stopped at either end.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/play/play.hpp"

namespace veska_clips {

namespace {

// Runs the playhead between play_at, which notes a starting point and picks a clock, and stop,
// which rests it on a frame. While playing, frame_tick takes the moment from play_time, evens it
// out and hands it to play_to, which moves the playhead, ends at either limit and scrolls the
// timeline. A change of rate or position while playing goes through play_at again, so the clock
// restarts from the current playhead.
constexpr std::int64_t sound_wait_ns = 500'000'000;

void player_stop(State& s) {
    if (s.player) s.player->playing.exchange(false);
}

}  // namespace

void play_toggle(State& s) {
    if (s.playing && s.rate == 1)
        stop(s);
    else
        play_at(s, 1);
}

// A press in the direction already playing doubles the rate up to four: 1, 2, 4, then 4 again. A
// press the other way takes the given rate as it is.
void shuttle(State& s, int rate) {
    if (rate == 0) return stop(s);
    if (s.playing && (s.rate > 0) == (rate > 0))
        play_at(s, std::clamp(2 * s.rate, -4, 4));
    else
        play_at(s, rate);
}

void play_at(State& s, int rate) {
    const Time length = videocore::duration(s.project);
    if (length <= 0) return;
    // Playing forward from the last frame would end almost at once, so it starts over from zero.
    if (rate > 0 && s.playhead >= length - videocore::frame_length(s.project)) s.playhead = 0;
    if (s.playing) player_stop(s);
    s.playing = true;
    s.rate = rate;
    s.play_from = s.playhead;
    s.play_t0 = mono_ns();
    s.clock_valid = false;
    s.clock_last = 0;
    s.clock_present_ms = 0;
    s.frame_ticks = 0;
    Player* p = s.player.get();
    s.sound_clock = rate == 1 && p && p->stream;
    s.fills_at_start = p ? p->fills.load() : 0;
    if (s.sound_clock) {
        // The position goes in before playing is set, so a fill that sees playing also finds the
        // new seek.
        p->seek.exchange(videocore::to_frames(s.playhead));
        p->playing.exchange(true);
        p->idle_ms = 0;
        if (!p->running) p->running = tq_out_play(p->stream, true) == 0;
    }
    s.redraw = true;
}

void stop(State& s) {
    if (!s.playing) return;
    player_stop(s);
    s.playing = false;
    s.playhead = videocore::frame_step(s.project, s.playhead, 0);
    s.redraw = true;
}

Time play_time(State& s, std::int64_t lead_ns) {
    const std::int64_t now = mono_ns();
    if (s.sound_clock) {
        Player* p = s.player.get();
        // The stamp is used once two fills have come since the start; until then the time holds at
        // play_from, for up to half a second.
        if (p && p->stream && p->fills.load() > s.fills_at_start + 1) {
            const Stamp st = stamp_read(*p);
            const std::int64_t delay = tq_out_delay_us(p->stream);
            const std::int64_t elapsed_us = (now - st.ns) / 1000;
            // Position 48000, stamped 10 ms ago with 30 ms still queued, gives 47040 frames, or
            // 980000 µs.
            const std::int64_t frames = st.pos + (elapsed_us - delay) * 48'000 / 1'000'000;
            const Time t = std::max<std::int64_t>(frames, 0) * 1'000'000 / 48'000 + lead_ns / 1000;
            return std::max(t, s.play_from);
        }
        if (now - s.play_t0 < sound_wait_ns) return s.play_from;
        s.sound_clock = false;
        player_stop(s);
    }
    return s.play_from + (lead_ns + now - s.play_t0) / 1000 * s.rate;
}

void frame_tick(State& s, std::int64_t lead_ns, double present_ms, double refresh_ms) {
    if (!s.playing) return;
    Time t = play_time(s, lead_ns);
    if (s.clock_valid) {
        const Time expected = s.clock_last + Time(double(s.rate) * (present_ms - s.clock_present_ms) * 1000);
        const Time d = t - expected;
        // A gap of up to two refreshes closes by an eighth each frame, so 8000 µs off moves 1000
        // µs; a larger one is taken whole.
        if (std::llabs(d) <= Time(std::abs(s.rate) * refresh_ms * 2000)) t = expected + d / 8;
    }
    s.clock_last = t;
    s.clock_present_ms = present_ms;
    s.clock_valid = true;
    ++s.frame_ticks;
    play_to(s, t);
}

void play_to(State& s, Time t) {
    const Time length = videocore::duration(s.project);
    if (s.rate > 0 && t >= length) {
        s.playhead = length;
        stop(s);
    } else if (s.rate < 0 && t <= 0) {
        s.playhead = 0;
        stop(s);
    } else {
        s.playhead = t;
    }
    const float x = (float(s.playhead) / 1e6f - float(s.tl_left)) * s.px_per_sec;
    if (s.px_per_sec > 0 && (x > 0.92f * s.tl_width || x < 0)) {
        // Puts the playhead 8% in from the left: 1000 px wide at 100 px a second, a playhead at 10
        // s sets the left edge to 9.2 s.
        s.tl_left = double(s.playhead) / 1e6 - 0.08 * double(s.tl_width) / double(s.px_per_sec);
        clamp_view(s);
    }
    s.redraw = true;
}

void tick(State& s, std::int64_t ms) {
    if (s.player) player_housekeeping(*s.player, ms);
    if (!s.playing) return;
    const Time t = play_time(s, 0);
    // Ends playback even when no display frames are arriving.
    if ((s.rate > 0 && t >= videocore::duration(s.project)) || (s.rate < 0 && t <= 0)) play_to(s, t);
}

void full_seek(State& s, float fraction) {
    s.full_moved = mono_ns();
    const Time t = Time(double(videocore::duration(s.project)) * std::clamp(double(fraction), 0.0, 1.0));
    const Time snapped = videocore::frame_step(s.project, t, 0);
    s.playhead = snapped < 1 ? 0 : snapped;
    if (s.playing) play_at(s, s.rate);
    s.redraw = true;
}

}  // namespace veska_clips
