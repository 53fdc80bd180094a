// Motion following's job: a point picked in the viewer traced through the video under the
// followed clip, frame by frame from the proxy, by matching a small grey patch; the traced
// places become the followed clip's positions (Track_Done).
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <string>

#include "apps/veska_clips/core/msg.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

inline constexpr std::uint64_t FOLLOW_JOB_TAG = 0x7f01;

// What the job works on: its own copy of the project and of everything it reads.
struct Track_Ask {
    videocore::Project project;
    std::uint32_t clip = 0;   // the clip that moves
    std::uint32_t video = 0;  // the video clip whose picture is traced
    std::string dir;          // the video's cache folder, with its proxy
    int pieces = 1;           // the proxy's ten-second pieces
    int width = 0, height = 0;          // the proxy's size
    int frame_w = 0, frame_h = 0;       // the project frame's
    Time t0 = 0;                        // the playhead at the pick
    std::array<float, 2> pick{};        // the pick, as fractions of the frame from its top left
    std::array<float, 2> anchor{};      // the followed clip's position at the pick
    Time start = 0, end = 0;            // the span both clips cover
    bool has_path = false;              // it follows already: only what comes after is redone
};

// Traces the pick (see the job's steps in track.cpp); `progress` gets 0…99 now and then;
// `cancel` is read before every frame.
msg::Track_Done track_run(const Track_Ask& a, const std::atomic<bool>& cancel,
                          const std::function<void(std::int64_t pct)>& progress);
// The job's work: the ask it carries traced, progress and the answer posted.
void track_work(veska::Job& j);
// The pick at `at` (frame pixels) while the follow pick waits: the job started, or a notice.
Cmd track_start(State& s, std::array<float, 2> at);

}  // namespace veska_clips
