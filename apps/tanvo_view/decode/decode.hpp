// The decode queue: the current picture and its four neighbours decoded in background
// jobs (at most three at once, the current one always), pictures the decoder does not
// read converted by rsvg-convert (SVG) or ffmpeg inside the sandbox, and the SVG
// measuring child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/tanvo_view/core/state.hpp"
#include "veska/run/job.hpp"

namespace tanvo_view {

inline constexpr std::uint64_t decode_tag_base = 0xDEC0000000000000ull;
inline constexpr int decode_side = 4096;
inline constexpr int svg_side = 2048;

// The input of a decode job.
struct Decode_Job {
    std::string path;
};

// The paths to decode now, in order: the current picture, then i+1, i-1, i+2, i-2 (wrapping
// round; no path twice).
std::vector<std::string> prefetch_order(const State& s);
// What the neighbours of the current picture may hold at once, decoded or being decoded (a
// decode counted at the most it hands back): two pictures of the decoder's largest side, and
// room beside them for small ones.
inline constexpr std::int64_t neighbour_bytes_most = std::int64_t{5} * decode_side * decode_side * 4 / 2;
// The decode jobs to start now (the current picture always; a neighbour only while at
// most two decodes run and its pixels fit in `neighbour_bytes_most`), each remembered in
// `decoding`.
Cmd want_decodes(State& s);
// One picture, on the job's thread: posts one Decoded unless told to stop.
void decode_work(veska::Job& job);
// The picture of a file: picdecode, then a converter; upright, with its own size. None when
// neither gives it; `too_large` then says whether it was refused for the memory it needs. None
// at once for what is no regular file (a pipe, a device), which reading could wait on for ever.
std::shared_ptr<Pic> decode_picture(const std::string& path, const std::atomic<bool>* stop,
                                    bool* too_large = nullptr);
// The path names something that is there but no regular file (links followed).
bool special_file(const std::string& path);
// The address space a converter's command runs in (rsvg-convert at 2048², ffmpeg at 4096²).
std::uint64_t converter_memory(const std::vector<std::string>& argv);
// Whether the converter could make a picture of `pixels` (as the decoder measured it) within its
// limit: false for one it would only run out of memory on.
bool converter_could(const std::vector<std::string>& argv, std::int64_t pixels);
// The converter's command for a picture the decoder does not read, writing `out`; empty when
// there is none. Without a sandbox ffmpeg reads one local file as a picture and nothing else.
std::vector<std::string> converter(const std::string& path, const std::string& out, bool sandbox);
// The child side of "--svg-size": prints "W H" and answers 0, or prints nothing and answers 1.
int svg_size_main(const std::string& path);
// Serves "--svg-size PATH" and ends the process; otherwise returns.
void svg_size_mode(int argc, char** argv);

}  // namespace tanvo_view
