// "Steady It": the part of a video clip's media it uses (and a second either side) measured
// for shake and written again steadied by ffmpeg's vidstab filters as a new file under
// Videos › Clips steady; the clip pointed at the copy as one undo step.
#pragma once

#include <string>
#include <vector>

#include "apps/veska_clips/core/msg.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

inline constexpr std::uint64_t STEADY_JOB_TAG = 0x7f02;

// What the job works on, all of it its own.
struct Steady_Ask {
    std::int64_t clip = 0;
    videocore::Media media;
    Time from = 0, to = 0;  // the source span copied
    std::string work;       // its work folder, removed at the end
    std::string out;        // the file it makes
};

// The two ffmpeg passes' argument lists (the detection pass writes `trf`, the transform
// pass `part`).
std::vector<std::string> steady_detect_argv(const Steady_Ask& a, const std::string& trf);
std::vector<std::string> steady_transform_argv(const Steady_Ask& a, const std::string& trf, const std::string& part);
// "<folder>/<name> (steady).mp4", or "(steady 2)", "(steady 3)" … when taken.
std::string steady_name(const std::string& folder, const std::string& media_name);
// Moves `from` to `to`: renamed, or across file systems copied a chunk at a time into a
// temporary beside `to` renamed into place, then `from` removed. False when it isn't there.
bool steady_place(const std::string& from, const std::string& to);

Cmd steady_start(State& s);
void steady_work(veska::Job& j);
Cmd steady_done(State& s, msg::Steady_Done& m);

}  // namespace veska_clips
