// Pictures decoded into bounded RGBA, and animations into streams of frames, preferably in
// a sandboxed child: the calling program started again under bubblewrap in one of its
// child modes, reading only the one picture. Every program that links this package calls
// `child_modes` first in its main.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/spawn/spawn.hpp"
#include "veska/picture/frames.hpp"

namespace picdecode {

inline constexpr int side_max = 4096;                                // largest side handed out
inline constexpr std::int64_t pixels_max = std::int64_t{64} << 20;   // largest picture decoded
inline constexpr std::uint64_t file_max = std::uint64_t{512} << 20;  // largest picture file read
inline constexpr std::int64_t full_side_max = 1'048'576;             // largest side a child may claim

// Serves the child modes when the first argument names one, and ends the process with the
// mode's status; otherwise returns at once:
//   --decode-picture PATH OUT MAX_SIDE   the picture as a decode stream (OUT "-": standard output)
//   --decode-frames PATH [MAX_SIDE]      the animation as a frame stream (fitted to MAX_SIDE)
void child_modes(int argc, char** argv);

// ---- decoding in this process ----

// RGBA pixels, rows top to bottom, straight alpha; and the picture's own size before any
// scaling (for an animation, its canvas).
// `damaged`: the file is damaged (cut short, a corrupt scan) and the pixels hold what could
// be read of it.
struct Picture {
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    int full_width = 0, full_height = 0;
    bool damaged = false;
};

// The picture of a regular file fitted to min(max_side, 4096) on its larger side, as stored
// (not turned for its EXIF orientation); with max_side ≤ 0 only measured (no pixels), which
// answers for pictures too large to decode as well (sides up to `full_side_max`).
std::optional<Picture> decode_here(const std::string& path, int max_side);

// The EXIF orientation (1 to 8) a JPEG file's first 256 KiB declare; 1 for anything else.
int read_orientation(const std::string& path);
// The picture turned or mirrored as the orientation asks (5 to 8 swap the sides).
void orient(Picture* p, int orientation);

// The colour profile embedded in a picture file's bytes (PNG, JPEG, WebP, TIFF, HEIF and
// AVIF), never one over 4 MiB nor a partial one; none for anything else. The ISO base
// media walker is the first call's (bytes, 0, size, 0), nested at most five levels.
inline constexpr std::size_t icc_max = std::size_t{4} << 20;
std::optional<std::vector<std::uint8_t>> icc_profile(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> icc_isobmff(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                                     std::uint64_t end, int depth);

enum class Anim_Kind : std::uint8_t { None, Gif, Apng, Webp };
// Whether the bytes are an animation: a GIF of two complete images or more, a PNG whose
// animation control (before its image data) announces two frames or more, or a WebP with
// the animation flag.
Anim_Kind anim_kind(std::span<const std::uint8_t> bytes);
// The complete images of a GIF (an image cut short is not counted).
int gif_count(std::span<const std::uint8_t> bytes);

// An open animation over borrowed bytes: the canvas is `steps.canvas`.
struct Anim {
    Anim_Kind kind = Anim_Kind::None;
    int width = 0, height = 0;
    int count = 0;  // frames announced
    veska::Frame_Steps steps;
};
inline constexpr int anim_side_max = 16384;
inline constexpr int anim_frames_max = 100000;
// False unless the bytes are an animation of 2 to 100,000 frames on a canvas of at most
// 16,384 a side and 64 Mi pixels.
bool anim_open(std::span<const std::uint8_t> bytes, Anim* a);
// The next frame composed on the canvas and how long it shows (below 20 ms: 100); none
// after the last frame or at one that cannot be decoded.
std::optional<int> anim_next(Anim* a);
void anim_close(Anim* a);

// ---- the sandbox and the children ----

// Whether bubblewrap works here (probed once for each search path).
bool sandbox_available();
// The command wrapped to run in the sandbox with `path` readable, `folder` writable and
// `extra` readable when not empty (every path absolute); unchanged without a sandbox.
std::vector<std::string> sandboxed(std::vector<std::string> argv, const std::string& path, const std::string& folder,
                                   const std::string& extra, const std::vector<std::string>& env = {});
// An outside program (a converter, a thumbnailer) run on the file `path`: sandboxed as above
// (`folder` writable) when the sandbox works, in a process group of its own that ends with
// the caller, its address space limited to `memory` and `spawn::bounded_env` set, its
// standard error captured (4 KiB) to tell a refusal for memory. The caller sets the rest.
spawn::Options outside_program(std::vector<std::string> argv, const std::string& path, const std::string& folder,
                               std::uint64_t memory);
// The command of the outside converter (ffmpeg) that writes the first frame of a picture the
// toolkit's decoders don't read (a run-length BMP, TIFF, HEIF…) to the PNG `out`, fitted to
// `side`; to be run through `outside_program`. `sandbox`: it runs in the sandbox (else it is
// told to read the one file as a picture). Empty without ffmpeg.
std::vector<std::string> converter_argv(const std::string& path, const std::string& out, int side, bool sandbox);
// The bubblewrap that works here (see `sandbox_available`), or empty.
std::string sandbox_program();
// A path the sandbox shows: `from` outside, seen at `to` inside, read-only unless `writable`.
struct Bind {
    std::string from, to;
    bool writable = false;
    bool device = false;  // a device node, usable inside
};
// `argv` run by `bwrap` seeing /usr, the system's library cache, fonts and alternatives, a
// private /proc, /dev and /tmp and the binds (in order); no namespace shared, a clean
// environment with `env` ("NAME=value") added, and ended with the caller.
std::vector<std::string> sandbox_argv(const std::string& bwrap, const std::vector<Bind>& binds,
                                      std::vector<std::string> argv, const std::vector<std::string>& env = {});
// This program's own file, or empty (unknown, or replaced while it runs).
std::string own_exe();
// A path made absolute with its links resolved; empty when it names nothing.
std::string absolute(const std::string& path);

// A running child in a process group of its own, its standard output on `fd`, and the
// moment by which it has to be done.
struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::chrono::steady_clock::time_point deadline{};
};
// `address_space` above 0 limits the child's (see `spawn::Options`).
// The status a child of this program ends with when an allocation is refused (its address
// space limited): `child_modes` sets the handler.
inline constexpr int out_of_memory_status = 3;
// The address space a child of this program is limited to: its code, libraries and stacks, the
// file it reads whole and `work` bytes of pictures beside it (saturating); 0, no limit, in a
// build under the address sanitizer, whose shadow alone passes any.
std::uint64_t child_memory(std::uint64_t file_bytes, std::uint64_t work);
// Outside programs share one budget of memory while they run (their address-space limits
// summed): `memory_share_take` waits, looking at `stop` every 50 ms, until `bytes` fit beside
// the shares held or none is held; false when stopped first. Every share taken is given back.
inline constexpr std::uint64_t outside_memory_most = std::uint64_t{768} << 20;
bool memory_share_take(std::uint64_t bytes, const std::atomic<bool>* stop);
void memory_share_give(std::uint64_t bytes);
std::optional<Child> child_start(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                 std::uint64_t address_space = 0);
// Fills the buffer from the child; false at its end, on an error, at its deadline or once
// `stop` is set (looked at every 50 ms).
bool child_read(Child& c, std::span<std::uint8_t> buffer, const std::atomic<bool>* stop);
// Reaps the child, killing its process group first with `kill` (or when it has not ended
// by its deadline); its exit status, or -1 when it was killed or ended by a signal.
int child_end(Child& c, bool kill);

// A new private scratch folder (0700) under the runtime folder, or the cache's tanvo/tmp;
// empty on failure.
std::string work_dir();
// Removes a scratch folder with everything in it.
void work_done(const std::string& path);

// ---- decoding in a child ----

// What the decode child works on beside the file: a picture of at most `pixels_max` pixels
// decoded whole with the decoder's own planes (twice its RGBA), and the picture it hands out.
inline constexpr std::uint64_t decode_work = std::uint64_t{pixels_max} * 8 + std::uint64_t{side_max} * side_max * 4;
// The picture decoded in a sandboxed child of this program, within 20 seconds; in this
// process when there is no sandbox. The results mean what they mean for `decode_here`.
std::optional<Picture> decode(const std::string& path, int max_side, const std::atomic<bool>* stop = nullptr);
// The parent's half: the decode stream a child writes, checked before anything is
// allocated. Every failure kills and reaps the child.
std::optional<Picture> read_picture(Child& c, int max_side, const std::atomic<bool>* stop);
// The child's half: the stream for a path, to standard output ("-") or a file.
int helper_main(const std::string& path, const std::string& out, const std::string& max_side);

// ---- frame streams ----

// The largest canvas the frame child composes animations on (it holds the canvas and, for GIF
// and APNG, a copy of a frame's rectangle: 64 MiB each at most). A larger one is refused with
// its size alone.
inline constexpr std::int64_t frames_canvas_max = std::int64_t{16} << 20;
// What the frame child works on beside the file: the canvas, a frame's rectangle, the frame
// the decoder makes and its shrunk copy, each of at most `frames_canvas_max` pixels.
inline constexpr std::uint64_t frames_work = std::uint64_t{frames_canvas_max} * 4 * 4;
struct Frames {
    Child child;
    int width = 0, height = 0, count = 0;  // count 0: refused, the canvas (width × height) too large
    // The child ran out of its memory: before its header (count 0, no size) or a frame.
    bool out_of_memory = false;
    std::string dir;
    const std::atomic<bool>* stop = nullptr;
};
// Starts the frame child of an animation (sandboxed when the sandbox works, within
// `child_memory` of the file and `frames_work`) and reads its header; none when the file is not
// an animation, a stream of count 0 (already closed) when its canvas has more than
// `frames_canvas_max` pixels or the child ran out of its memory before it said. With
// `max_side` above 0 the frames come fitted to it (their size is the header's), so that a
// caller showing them at that size never holds a frame of a larger canvas.
std::optional<Frames> frames_open(const std::string& path, const std::atomic<bool>* stop = nullptr, int max_side = 0);
// The parent's half of `frames_open` over a started child.
std::optional<Frames> frames_read_header(Child c, std::string dir, const std::atomic<bool>* stop);
// Reads the next frame into `pixels` (width × height × 4 bytes); its delay (20 to 60,000 ms).
// None at the stream's end or a failure, the child ended then (`out_of_memory` set when it ran
// out of its memory).
std::optional<int> frames_next(Frames& f, std::span<std::uint8_t> pixels);
// Ends the child and removes its scratch folder.
void frames_close(Frames& f);
int frames_helper_main(const std::string& path, int max_side = 0);

// A frame packed as runs against a reference of the same size (none: a key frame): each
// run a literal of words to XOR in, a fill of one word to XOR into many pixels, or a skip.
std::vector<std::uint32_t> pack_frame(std::span<const std::uint32_t> pixels, std::span<const std::uint32_t> reference);
// Applies packed words to the pixels; false (having written nothing outside them) when the
// runs do not cover the picture exactly.
bool unpack_onto(std::span<std::uint32_t> pixels, std::span<const std::uint32_t> words);

}  // namespace picdecode
