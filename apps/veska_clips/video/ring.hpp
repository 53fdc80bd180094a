// The decode-ahead ring: one worker per decoder key keeps up to six decoded I420 pictures
// at and after the time the preview wants, from the media's editing proxy or, where the
// proxy cannot serve, from the media's own file through a sandboxed ffmpeg; when idle it
// pre-decodes the first picture of the clip that comes next. Everything a worker shares
// with the update thread is in its Track_Dec, under `mu`.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/veska_clips/core/state.hpp"
#include "apps/veska_clips/video/decode.hpp"
#include "apps/videocore/model/project.hpp"

namespace veska_clips {


// A source-file picture's 150 ms of grace: scrubbing this near the ring continues it.
inline constexpr Time RING_SLACK = 150'000;

struct Frame {
    std::int32_t media = 0;
    Time pts = 0;
    Time until = -1;  // the next picture's start; -1 unknown (the media's last)
    std::vector<std::uint8_t> px;
    Yuv_Kind kind = Yuv_Kind::BT709;
};

struct Want {
    std::int32_t media = 0;  // 0: nothing
    bool proxy = false;
    std::string dir, path;
    int pieces = 1;
    std::array<int, 2> size{};
    double fps = 0;
    bool hdr = false, hd_709 = false;
    Time src = 0;
    bool play = false;
};

struct Track_Dec {
    std::mutex mu;
    std::condition_variable cv;
    Want want;
    std::array<Frame, 6> ring;
    int n = 0;
    std::vector<std::vector<std::uint8_t>> spare;
    bool at_end = false;
    std::int32_t failed = 0;
    bool reset = false;
    bool quit = false;
    Want ahead;
    Frame pre;
    bool pre_tried = false;
    int pre_used = 0;
    int from_proxy = 0, from_file = 0;
    // With an empty ring: the wanted time at which the media was found ended (-1 none), so
    // that later times are not asked of the decoder again and again.
    Time end_at = -1;
};

// A worker's job data: the record it shares with the state, freed when the job and the
// state (on Dec_Done, or when it goes) have both let go of it.
struct Track_Dec_Ref {
    std::shared_ptr<Track_Dec> td;
};

// What the worker does next, decided under `mu` (`dec_next`).
struct Dec_Step {
    enum Kind : std::uint8_t { Wait, Decode, Ahead, Quit } kind = Wait;
    Time at = 0;
};

// ---- the update thread ----
// The worker of `key`, started (its job added to `cmds`) when there is none.
Track_Dec* track_dec(State& s, std::uint32_t key, Cmd& cmds);
// What a media at source time `src` asks of a decoder.
Want want_of(std::uint32_t media_id, const videocore::Media& m, const Item* item, Time src);
// The clip coming next on this decoder's track; an empty want withdraws it.
void dec_ahead(Track_Dec& td, const Want& w);
// The preview's side under `mu`: a new want (a changed media, file, folder or proxy drops
// the ring), the pre-decoded picture promoted when it serves, src and play set; signals.
void dec_want(Track_Dec& td, const Want& w);
// The picture to show at `src`, copied out under `mu` (false when none serves yet).
bool dec_take(Track_Dec& td, std::int32_t media, Time src, std::vector<std::uint8_t>& out, Time& pts,
              Yuv_Kind& kind);
// Ends the worker (its track went, or the program closes).
void dec_quit(Track_Dec& td);
// Every worker of the state asked to end (at close, so the job threads can be joined).
void decoders_quit(State& s);

// ---- the worker ----
// Caller holds `mu`.
void ring_drop(Track_Dec& td);
void ring_clear(Track_Dec& td);
Dec_Step dec_next(Track_Dec& td);
// Files a decoded picture (r as tq_dec_frame's: 1 a picture, 0 the media's end; -1 the
// source decoder could not start) for the want it was decoded for; stale ones go to
// `spare`. Caller holds `mu`. True when it was kept.
bool dec_file(Track_Dec& td, const Want& asked, int r, Frame&& f, bool from_proxy);
void dec_work(veska::Job& j);

}  // namespace veska_clips
