// The timeline board's geometry (lanes, times and x, what lies under the pointer), the
// pointer handling of its samples, and the time labels of the editor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "apps/veska_clips/core/state.hpp"
#include "apps/veska_clips/play/play.hpp"

namespace veska { struct Scroll; }

namespace veska_clips {

struct Samples;

inline constexpr float ruler_h = 28, marker_strip = 14;
inline constexpr float video_lane_h = 58, sound_lane_h = 46, kinds_gap = 8;
inline constexpr float slop = 3, snap_px = 10, edge_px = 7, marker_px = 8, bar_strip = 20;

struct Lane {
    std::uint32_t track = 0;
    videocore::Track_Kind kind{};
    float top = 0, h = 0;
};
// The lanes in track order from the top, at the current vertical scroll.
std::vector<Lane> lanes(const State& s);
std::optional<Lane> lane_under(const State& s, float y);
// The lanes' total height, the gap between the kinds included.
float lanes_height(const State& s);

double x_of(const State& s, Time t);
Time time_at(const State& s, float x);
// The nearest frame of the project's grid (not below 0).
Time frame_snap(const State& s, Time t);
// An offset rounded to whole frames.
Time frame_offset(const State& s, Time d);

// A clip's rectangle on the board; none when its track has no lane.
struct Box {
    float x = 0, y = 0, w = 0, h = 0;
};
std::optional<Box> clip_box(const State& s, const videocore::Clip& c);
// The lane number under y of a kind, as a Move drag counts lanes.
int lane_at(const State& s, videocore::Track_Kind kind, float y);

struct Hit {
    std::uint32_t clip = 0;
    bool edge = false, end = false;
};
Hit hit(const State& s, std::uint32_t track, float x);
struct Fade_Hit {
    std::uint32_t clip = 0;
    bool out = false;
};
Fade_Hit fade_hit(const State& s, std::uint32_t track, float x, float y);
std::uint32_t vol_hit(const State& s, std::uint32_t track, float x, float y);
// The y of a sound clip's volume line in its box: -30 dB at the foot, +12 dB 18 px under the top.
float vol_line_y(const Box& b, float volume_db);
struct Key_Hit {
    std::uint32_t clip = 0;
    Time at = 0;
};
Key_Hit key_hit(const State& s, std::uint32_t track, float x, float y);

struct Bar {
    bool exists = false;
    Box track, thumb;
    float overflow = 0;
};
Bar vbar(const State& s);

// Where a knife cut at board x falls.
Time knife_time(const State& s, float x);
// Keeps the timeline scroll in range.
void clamp_view(State& s);
// A time label: "1:01:15" with frames, "0:00" without; hours from one hour on.
std::string clock(Time t, bool frames, double fps);

// The ruler's label step in seconds: the first of 1, 2, 5 and 10 frames, then of 0.5 s to
// 30 min, at least 90 px wide at the zoom; an hour beyond.
double ruler_step(double fps, float px_per_sec);

// The timeline's pointer handling: every sample of one batch in order.
Cmd tl_samples(State& s, const Samples& batch);

// ---- navigation (board/nav.cpp) ----
// Zooms by `factor` keeping the time under board x `anchor` (the playhead when negative)
// in place; the zoom stays within [0.2, 3000] px/s.
void zoom_by(State& s, float factor, float anchor);
// The whole project (10 s at least) across 92 % of the board.
void zoom_fit(State& s);
void tl_scroll(State& s, const veska::Scroll& e);
void heads_scroll(State& s, const veska::Scroll& e);
// Left presses and drags on the overview strip seek through the whole project.
void overview_samples(State& s, const Samples& batch);
// The average colour of a cell of an RGBA picture, 8 × 6 samples, as bytes R G B 255.
std::uint32_t average(std::span<const std::uint8_t> rgba, std::int64_t stride, std::int64_t x, std::int64_t y,
                      std::int64_t w, std::int64_t h);

// ---- the overview strip (board/overview.cpp) ----
inline constexpr int overview_w = 320;
// Makes the strip again when the project, the loaded pictures or the project's end changed:
// each column the average colour of the thumbnail of the first visible video clip at its
// time, (24, 24, 28) where none is.
void overview_follow(State& s);

// The video clip under `c` at t: on a visible video track listed after c's own, covering t,
// its media a video (not a photo); none when there is no such clip.
std::optional<videocore::Clip> video_under(const State& s, const videocore::Clip& c, Time t);

// ---- the playhead (playback, play/play.hpp, goes on from it) ----
// The playhead at t (not below 0), playback going on from there when it runs.
void seek(State& s, Time t);
void stop_and_seek(State& s, Time t);

}  // namespace veska_clips
