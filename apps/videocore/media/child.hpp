// The ffmpeg and ffprobe children of the media import: `sandbox` wraps a command so that
// it sees the system's programs, the one media file read-only and the one cache folder
// writable; `follow` runs a wrapped ffmpeg with its progress on a pipe, turns that into a
// percentage or a frame count, and stops it on cancel or when it falls silent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/videocore/model/project.hpp"

namespace videocore {

// The command to run: under bubblewrap with `readable` read-only and `writable` writable,
// or, where bubblewrap does not work here, the command itself (which then runs with
// `unsandboxed_memory` as its address-space limit; the first time, a line on standard
// error says so and `sandbox_notice` has a text for the user).
std::vector<std::string> sandbox(std::vector<std::string> argv, const std::vector<std::string>& readable,
                                 const std::vector<std::string>& writable);
bool sandbox_works();
// A media path as ffmpeg's and ffprobe's input: with "file:" before it, so a name such as
// "concat:a|b" or "http:…" read from a project file is always a file, never a protocol.
std::string media_input(const std::string& path);
inline constexpr std::uint64_t unsandboxed_memory = std::uint64_t{4} << 30;
// The notice, once per process, after a child ran without the sandbox; nullopt otherwise.
std::optional<std::string> sandbox_notice();

// A progress procedure: a percent 0…99 and its user data.
using Progress_Fn = void (*)(int percent, void* user);

struct Follow_Job {
    std::vector<std::string> argv;
    std::string readable, writable;
    const std::atomic<bool>* cancel = nullptr;
    Progress_Fn progress = nullptr;
    void* user = nullptr;
    Time duration = 0;    // with `progress`: out_time_us × 100 ÷ duration, at most 99
    int* frames = nullptr;  // the last "frame=" value
    std::chrono::milliseconds stall{60'000};  // killed after this long without output
};
// True when the child ran to the end of its output and exited with status 0.
bool follow(const Follow_Job& job);

enum class Import_Step : std::uint8_t { None, Probe, Thumbs, Sound, Proxy, Done };

// One running media import, owned by the editor's engine; the makers report through it.
struct Import {
    Media media;
    std::string dir;
    Import_Step step = Import_Step::None;
    int percent = 0;
    std::atomic<bool> cancel{false};
    void (*on_step)(Import& im) = nullptr;
    void* user = nullptr;
    Import_Step failed = Import_Step::None;
    bool no_room = false;
    bool no_proxy = false;
    std::atomic<Time> from{0};  // the media time wanted first
};
// The sound step's progress hook (user data: the Import).
void sound_progress(int percent, void* import);
// Sets the step and percent and calls `on_step` when either changed.
void import_report(Import& im, Import_Step step, int percent);

// What ffprobe says of a file (its JSON, read with a cap).
struct Stream {
    std::string codec_type;
    std::int64_t width = 0, height = 0;
    std::string avg_frame_rate, r_frame_rate, duration, color_transfer, color_space;
    bool attached_pic = false;
    double rotation = 0;  // from side_data_list
    std::string rotate;   // from tags
};
struct Probed {
    std::vector<Stream> streams;
    std::string format_name, duration;
};
std::optional<Probed> probe_parse(std::string_view json);
// Runs ffprobe (sandboxed) on a file.
std::optional<Probed> probe(const std::string& path, const std::atomic<bool>* cancel = nullptr);

}  // namespace videocore
