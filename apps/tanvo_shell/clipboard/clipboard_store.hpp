// The clipboard history's worker: every read and change of tanvo-clip-store's folder runs
// as one job off the loop thread and posts one Clip_Store snapshot (after a Noted
// Clip_Event when it copied a picture out).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/clipboard/clipboard_data.hpp"
#include "apps/tanvo_shell/core/msg.hpp"
#include "veska/run/cmd.hpp"

namespace tanvo_shell {

struct State;

// At most this many bytes of a text item are read.
inline constexpr std::size_t clip_text_head = 600;

// Whether an item of modification time `time` is forgotten at `now`: older than the days
// (strictly), unpinned, and only with days above 0.
bool clip_forgotten(std::int64_t now, std::int64_t time, std::int64_t days, bool pinned);

// A snapshot from a worker: an older one than the held snapshot is dropped; a newer one is
// held, and a read asked for while the job ran starts now.
veska::Cmd<Msg> clip_store_update(State& s, Clip_Store& m);

// Starts a worker run for `request`: marks the worker busy and numbers the run.
veska::Cmd<Msg> clip_job(State& s, Clip_Request request);

struct Clip_Job_Data {
    std::int64_t seq = 0;
    Clip_Request request;
    std::string dir, thumbs_dir, conf_path;
};
// The job; takes its Clip_Job_Data.
void clip_work(veska::Job& job);

// "#" and 3, 4, 6 or 8 hexadecimal digits.
bool clip_is_colour(std::string_view s);
// "$ ", "./" or "~/" first, or a known program's name and a space.
bool clip_is_command(std::string_view t);
// The kind of a text item's first bytes.
Clip_Kind clip_kind_of(std::string_view text);
// The index's size field, read as conf::whole_number reads a number (a sign, a 0b/0o/0d/0z/0x
// base prefix, "_" between digits), except that a malformed field gives what was read up to
// the fault, as the store's records are taken (conf::leading_number).
std::int64_t clip_parse_int(std::string_view s);

}  // namespace tanvo_shell
