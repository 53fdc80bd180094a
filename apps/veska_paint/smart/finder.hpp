// The subject finder from the paint program's side: finding, starting and ending the
// `tanvo-subject` child, one exchange of a request and its answer over its pipes, and the
// worker that owns it on a thread of its own, serving the smart tools' requests one at a
// time and posting each result back to the loop.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/imagecore/imagecore.hpp"
#include "apps/modelwire/subject.hpp"

namespace veska {
struct Job;
}

namespace veska_paint {

enum class Find_Kind : std::uint8_t { Subject, Look, Click, Hover, Erase };

// One request of a smart tool: the picture read back, in `format`.
struct Find_Req {
    Find_Kind kind = Find_Kind::Subject;
    std::vector<std::uint8_t> pixels;
    std::int64_t w = 0, h = 0;
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    std::vector<std::array<float, 3>> points;  // Click: x, y in picture pixels and the label
    imagecore::Select_Op op = imagecore::Select_Op::Replace;
    std::uint64_t state = 0;  // the history serial of the picture
    std::uint32_t layer = 0;  // 0: the whole picture
    // The smart eraser: a Click or Hover with `erase` is shaped into the area to erase,
    // grown by `reach`, kept within `keep` pixels of a drawn `outline`; an Erase sends the
    // crop's pixels at `rect` with `mask` (one byte per pixel, non-zero where to fill).
    bool erase = false;
    imagecore::Erase_Reach reach = imagecore::Erase_Reach::Normal;
    std::vector<std::array<float, 2>> outline;
    float keep = 0;
    std::vector<std::uint8_t> mask;
    imagecore::Rect rect;
    std::uint64_t erase_mark = 0;  // Look: the mark of the erase that made this picture, 0 for none
};

// What the worker found: a mask at the picture's size, or the words for what went wrong.
struct Found {
    Find_Kind kind = Find_Kind::Subject;
    std::vector<std::uint8_t> mask;
    std::int64_t w = 0, h = 0;
    bool ok = false;
    std::string why;
    imagecore::Select_Op op = imagecore::Select_Op::Replace;
    std::uint64_t state = 0;
    std::uint32_t layer = 0;
    bool stopped = false;
    bool missing = false;  // the finder, its models or ONNX Runtime are missing
    bool erase = false;
    imagecore::Rect bounds;             // an eraser click: the box of the area to erase
    std::vector<std::uint8_t> pixels;  // Erase: the crop's new pixels
    imagecore::Rect rect;
};

// The finder child and what is kept of its standard error.
struct Finder_Proc {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
    bool running = false;
    std::string tail;
    bool missing = false;
};

// The finder's path: TQ_SUBJECT_BIN when set and not empty, else beside this program (or in
// ../subject from it), else the bare name for PATH.
std::string finder_path();

// One exchange: the request written while its answer is read, within `limit`. Success
// carries the answer line's head and its data; a stop gives `stopped` (the finder is left
// running); every other failure the words to show.
struct Reply {
    bool ok = false, stopped = false;
    std::string why;
    modelwire::Answer_Head head;
    std::string data;
};
inline constexpr std::string_view finder_nonsense = "The subject finder's answer didn't make sense.";
inline constexpr std::chrono::milliseconds finder_limit{180'000};
Reply helper_ask(Finder_Proc& f, modelwire::Request sent, std::string_view request, const std::atomic<bool>& stop,
                 std::chrono::milliseconds limit = finder_limit);
// Closes its input, kills it, waits for it and closes its pipes; nothing when not running.
void helper_end(Finder_Proc& f);
// The words of an error answer line; sets or clears the missing note.
std::string error_words(Finder_Proc& f, std::string_view line);

// What the worker keeps between requests: the finder, the subject mask of the whole
// picture it last found (with the serial and size it belongs to), and the picture the
// finder last looked at, whose clicks it answers.
struct Worker_State {
    Finder_Proc finder;
    std::vector<std::uint8_t> subject;
    std::uint64_t subject_state = 0;
    std::int64_t subject_w = 0, subject_h = 0;
    bool looked = false;
    imagecore::Guide look_guide;
    std::vector<std::uint8_t> look_pixels;
    std::int64_t look_w = 0, look_h = 0;
    gpu::Canvas_Format look_format = gpu::Canvas_Format::RGBA8;
    std::uint64_t look_state = 0;
    // The last erase's fill mask and place, and its mark (its serial plus 1).
    std::vector<std::uint8_t> erase_mask;
    imagecore::Rect erase_rect;
    std::uint64_t erase_mark = 0;
    std::chrono::milliseconds limit = finder_limit;
};
// Serves one request (the worker's step, callable alone in tests).
Found finder_serve(Worker_State& w, Find_Req& req, const std::atomic<bool>& stop);

// The queue the loop's thread shares with the worker.
// Queues a request: a Job command when no worker runs, else nothing (the running one takes it).
struct Queue_Cmd {
    bool start = false;
};
Queue_Cmd finder_queue(std::unique_ptr<Find_Req> req);
// The worker's job procedure: serves the queue until it has been idle for `idle`.
void finder_work(veska::Job& j);
// The history serial plus 1 of the picture the finder has looked at, 0 for none.
std::uint64_t finder_looked();
// Asks the request in hand to stop and drops every queued one; how many of those dropped
// were not hovers.
std::int64_t finder_stop();
// Whether a stop was asked for and the worker has not taken a request since.
bool finder_stopping();
// The longest the worker waits for a request before it ends (and ends the finder), and the
// exchange limit it applies: tests shorten both.
void finder_timing(std::chrono::milliseconds idle, std::chrono::milliseconds limit);

}  // namespace veska_paint
