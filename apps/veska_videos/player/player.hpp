// The video helper: one process per opened video, started in its bubblewrap sandbox with its
// socket on fd 3 and the frame memory on fd 4, commanded with datagrams of TAB-separated
// fields; a reader thread brings its messages back stamped with its generation.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/veska_videos/core/state.hpp"

namespace veska_videos {

// The helper to run: TANVO_VIDEO_HELPER, else "tanvo-video-helper" beside this program, in
// the install's helpers (prefix::helper) or in
// "../videohelper/" from its folder, else the bare name (found through PATH).
std::string helper_program();
// The helper's argv: inside bubblewrap (when it works here) seeing the system, the video's
// folder (or, for a video lying directly in the home folder or "/", just the file and its
// same-stem subtitles), the extras folder at /extras and, with `devices`, the render
// nodes, /sys and the sound server; else the helper alone.
std::vector<std::string> sandbox_cmd(const std::string& video, const std::string& extras, std::vector<std::string> args,
                                     bool devices);
// The same with a given helper and bubblewrap (empty: none), for the goldens.
std::vector<std::string> sandbox_argv_for(const std::string& helper, const std::string& bwrap, const std::string& video,
                                          const std::string& extras, std::vector<std::string> args, bool devices);
// An argv as one shell line, every word quoted.
std::string shell_line(std::span<const std::string> argv);

// Switches the player to `path`: the place of the file left saved, its helper ended, the
// per-file state reset, a new helper started and sent the settings and the saved place.
// The command runs the reader; a saved place is told in the "Carrying on" toast once the
// first picture shows (`said`).
Cmd open(State& s, const std::string& path);
// "quit", the helper's end of the socket closed (waited for at most `helper_quit_wait`: it
// removes its files first), ours closed, the process group killed and reaped, the memory
// unmapped.
void player_stop(Player* p);
inline constexpr std::chrono::milliseconds helper_quit_wait{500};

// One datagram of fields, never waiting; nothing without a player.
void player_send(State& s, std::initializer_list<std::string_view> fields);
void player_send(State& s, std::span<const std::string> fields);
std::string join_fields(std::span<const std::string_view> fields);
// A received message split into fields, escapes undone.
std::vector<std::string> said_words(std::string_view line);
// "frames" and "load" once per helper, as it starts.
void play_send(State& s);
// The frame size wanted for the window (or the picture-in-picture surface), sent on change.
void size_send(State& s);
std::array<std::int64_t, 2> frame_size_for(const State& s);
// The reader job's data: its own duplicate of the app's socket end (closed with it) and
// the generation of its helper.
struct Reader {
    int sock = -1;
    std::int64_t gen = 0;
    Reader(int fd, std::int64_t g) : sock(fd), gen(g) {}
    Reader(Reader&& o) noexcept : sock(std::exchange(o.sock, -1)), gen(o.gen) {}
    Reader& operator=(Reader&&) = delete;
    ~Reader();
};
// The reader job's work: the helper's messages as Said, its end as Helper_Gone.
void player_reader(veska::Job& job);
// Receives one datagram: its bytes into `line` and the first descriptor (every other
// closed; a message whose descriptors were cut is dropped whole, -2). The byte count, 0 at
// the end, -1 on an error.
long receive(int sock, std::string& line, int& fd);

// One message of the current helper; the command of a failed buffer import.
Cmd said(State& s, std::span<const std::string> f, int fd);
Cmd prop(State& s, std::string_view name, std::string_view value);
void tracks_parse(State& s, std::string_view json);
void chapters_parse(State& s, std::string_view json);
bool has_picture(const State& s);

// ---- seek-bar previews and the place's picture (preview.cpp) ----

// Asks the helper for the picture of a seek-bar cell.
void preview_ask(State& s, int cell);
// A "preview" answer: the picture in slot 3 kept under the cell asked for, then the cell
// wished for next asked.
void preview_in(State& s, std::int64_t w, std::int64_t h, std::int64_t stride);
// A "thumb" answer: the still in that slot taken as the place's picture.
void thumb_in(State& s, std::int64_t slot, std::int64_t w, std::int64_t h, std::int64_t stride);
inline constexpr std::int64_t thumb_every_ms = 3000;
// Keeps the place's picture of a frame (RGBA, rows of w × 4 bytes, `count` bytes) when the
// last is 3 s old: the middle cut to the video's shape, 320 on its longer side.
void thumb_take(State& s, const std::uint8_t* px, std::size_t count, std::int64_t w, std::int64_t h);
// Lets go of every preview picture (the window forgets them on its next pass).
void previews_drop(State& s);

// ---- frames (frames.cpp) ----

void frames_said(State& s, std::span<const std::string> f);
void frame_in(State& s, std::string_view slot, std::int64_t w, std::int64_t h, std::int64_t stride);
Cmd buffer_in(State& s, std::span<const std::string> f, int fd);
void gpu_frame_in(State& s, std::span<const std::string> f, int fd);
void forget_in(State& s, std::int64_t id);
void bufs_hand_back(State& s);
// Whether the GPU may still read the buffer: the frame that last sampled its page has not
// finished (its fence is not signalled). The state's `buf_reading` in the program.
bool gpu_reading(const State& s, const Buf& b);
// Why a buffer can't be shown as a canvas here; empty when it could be imported.
std::string buffer_refusal(std::int64_t w, std::int64_t h, std::uint32_t fourcc, std::int64_t stride,
                           std::int64_t limit, bool import_ok);
// A number field: decimal, or hex after "0x"; the value of its leading digits, 0 for none.
std::int64_t field_number(std::string_view t);

}  // namespace veska_videos
