// The decode-ahead ring's two sides: the update thread's wants and takes, and the worker
// that decodes from the proxy or the media's own file.
#include "apps/veska_clips/video/ring.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <format>

#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/videocore/media/cache.hpp"
#include "apps/videocore/media/child.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"
#include "veska/run/mailbox.hpp"

namespace veska_clips {

namespace {

constexpr Time PIECE_US = 10'000'000;

// Picture buffers are recycled through spare to save allocations. An empty vector comes back when
// there is none, so the caller must resize it. td.mu must be held, here and in to_spare.
std::vector<std::uint8_t> pop_spare(Track_Dec& td) {
    if (td.spare.empty()) return {};
    std::vector<std::uint8_t> b = std::move(td.spare.back());
    td.spare.pop_back();
    return b;
}

void to_spare(Track_Dec& td, std::vector<std::uint8_t>&& b) {
    if (b.capacity() > 0) td.spare.push_back(std::move(b));
    b = {};
}

// What makes ring pictures interchangeable; src and play are left out, so moving the playhead or
// pausing doesn't empty the ring.
bool same_source(const Want& a, const Want& b) {
    return a.media == b.media && a.path == b.path && a.dir == b.dir && a.proxy == b.proxy;
}

// The pre-decoded picture promoted into the ring when it serves `src`.
void consider_pre(Track_Dec& td, std::int32_t media, Time src) {
    // The picture must belong to this media and cover src, with RING_SLACK allowed past its end. A
    // negative until means no known end, so it serves any later time.
    const Frame& p = td.pre;
    if (p.px.empty() || p.media != media || src < p.pts || (p.until >= 0 && src >= p.until + RING_SLACK)) return;
    ring_clear(td);
    td.ring[0] = std::move(td.pre);
    td.n = 1;
    td.at_end = td.ring[0].until < 0;
    td.pre = {};
    td.pre_used += 1;
}

// The worker's source-file stream: an ffmpeg child writing raw pictures into a pipe.
struct Stream {
    std::string path;
    pid_t pid = -1;
    int fd = -1;
    // pos is the start time of the next picture in the pipe. It is counted up by frame_us, since
    // raw video carries no timestamps.
    Time pos = 0, frame_us = 0;
};

void stream_stop(Stream& s) {
    if (s.fd >= 0) ::close(s.fd);
    // The child leads its own process group, so the negative pid reaches its helpers too. Waiting
    // afterwards reaps it, and the reset makes a second call do nothing.
    if (s.pid > 0) {
        ::kill(-s.pid, SIGKILL);
        ::kill(s.pid, SIGKILL);
        int st = 0;
        while (::waitpid(s.pid, &st, 0) < 0 && errno == EINTR) {
        }
    }
    s = {};
}

bool stream_start(Stream& s, const Want& w, Time at, double rate) {
    // Whatever the source, the output is limited-range BT.709 I420 at the wanted size, which
    // file_frame relies on when it sets the kind; HDR is tone-mapped first. The constant frame
    // rate asked for below is what lets times be derived by counting pictures.
    std::string filter = std::format(
        "{}scale={}:{}:flags=bilinear:{}out_color_matrix=bt709:out_range=tv,format=yuv420p",
        w.hdr ? "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,zscale=t=bt709:"
                "m=bt709:r=tv,"
              : "",
        w.size[0], w.size[1], w.hd_709 ? "in_color_matrix=bt709:" : "");
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-ss", std::format("{:.6f}", double(at) / 1e6),
                                  "-i", videocore::media_input(w.path), "-map", "0:v:0", "-an", "-sn", "-dn",
                                  "-vf", filter, "-fps_mode", "cfr", "-r", std::format("{:.6f}", rate),
                                  "-f", "rawvideo", "pipe:1"};
    spawn::Options o{.argv = videocore::sandbox(std::move(argv), {w.path}, {}),
                     .out = spawn::Output::Capture,
                     .err = spawn::Output::Null,
                     .new_group = true,
                     .death_signal = SIGKILL};
    // Without a working sandbox the child gets an address-space limit instead.
    if (!videocore::sandbox_works()) o.address_space = videocore::unsandboxed_memory;
    auto started = spawn::start(o);
    if (!started) return false;
    s.path = w.path;
    s.pid = started->pid;
    s.fd = started->out;
    s.pos = at;
    s.frame_us = Time(1e6 / rate);
    return true;
}

// A pipe may hand over a picture in many short reads. False means the end or an error came first,
// and a partial picture is not to be used.
bool read_whole(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// One picture covering `at` from the media's own file: 1 a picture, 0 none (the stream
// ended or broke), -1 the stream could not start.
int file_frame(Stream& s, const Want& w, Time at, Frame& f) {
    const double rate = w.fps > 1 && w.fps < 1000 ? w.fps : 30;
    const Time frame_us = Time(1e6 / rate);
    // The running stream serves times from half a frame before its next picture to one second
    // after it; others restart ffmpeg. At 30 fps with pos 2,000,000 that is 1,983,334 to
    // 3,000,000.
    const bool reuse = s.fd >= 0 && s.path == w.path && s.pos - frame_us / 2 <= at && at <= s.pos + 1'000'000;
    if (!reuse) {
        stream_stop(s);
        if (!stream_start(s, w, at, rate)) return -1;
    }
    const std::size_t n = i420_size(w.size[0], w.size[1]);
    for (;;) {
        if (!read_whole(s.fd, f.px.data(), n)) {
            stream_stop(s);
            return 0;
        }
        // Pictures that end at or before the asked time are read and overwritten by the next. With
        // pos 2,000,000, 33,333 µs a picture and at 2,050,000, the first ends at 2,033,333 and is
        // passed over; the second covers 2,033,333 to 2,066,666 and is returned.
        const Time pts = s.pos;
        s.pos += s.frame_us;
        if (pts + s.frame_us > at) {
            f.pts = pts;
            f.until = pts + s.frame_us;
            f.kind = Yuv_Kind::BT709;
            return 1;
        }
    }
}

// The worker's private decoders: the proxy handles (main, and one for the next clip) and
// the source-file stream.
struct Decoders {
    Tq_Dec* main = nullptr;
    Tq_Dec* pre = nullptr;
    std::string main_dir, pre_dir;
    std::array<int, 2> main_size{}, pre_size{};
    Stream stream;
    ~Decoders() {
        if (main) tq_dec_close(main);
        if (pre) tq_dec_close(pre);
        stream_stop(stream);
    }
};

// Keeps a handle that already fits. A failed open leaves d null, so the next call tries again even
// for the same folder.
void bind(Tq_Dec*& d, std::string& dir, std::array<int, 2>& size, const Want& w) {
    if (d && dir == w.dir && size == w.size) return;
    if (d) tq_dec_close(d);
    d = tq_dec_open(w.dir.c_str(), w.size[0], w.size[1], PIECE_US, w.pieces);
    dir = w.dir;
    size = w.size;
}

// Decodes the picture at `at` for `w`; r as `dec_file` takes it.
int decode_at(Decoders& d, const Want& w, Time at, Frame& f, bool& from_proxy) {
    if (d.stream.fd >= 0 && d.stream.path != w.path) stream_stop(d.stream);
    if (w.proxy && (!d.main || d.main_dir != w.dir || d.main_size != w.size)) {
        // At a change of clip the look-ahead handle, already placed near the new clip's start,
        // becomes the main one. The old main takes its place until bind replaces it.
        if (d.pre && d.pre_dir == w.dir && d.pre_size == w.size) {
            std::swap(d.main, d.pre);
            std::swap(d.main_dir, d.pre_dir);
            std::swap(d.main_size, d.pre_size);
        } else {
            bind(d.main, d.main_dir, d.main_size, w);
        }
    }
    f.px.resize(i420_size(w.size[0], w.size[1]));
    f.media = w.media;
    int r = 2;
    if (w.proxy && d.main) {
        std::int64_t pts = 0, until = -1;
        Yuv_Kind kind{};
        r = tq_dec_frame(d.main, at, f.px, &kind, &pts, &until);
        if (r == 1) {
            f.pts = pts;
            f.until = until;
            f.kind = kind;
            from_proxy = true;
            return 1;
        }
        // The media's end is final, while 2 falls through to the source file, as does a proxy that
        // could not be opened.
        if (r == 0) return 0;
    }
    from_proxy = false;
    return file_frame(d.stream, w, at, f);
}

}  // namespace

// ---- the update thread ----

Track_Dec* track_dec(State& s, std::uint32_t key, Cmd& cmds) {
    if (auto it = s.track_decs.find(key); it != s.track_decs.end()) return it->second.get();
    auto td = std::make_shared<Track_Dec>();
    s.track_decs[key] = td;
    // The job holds its own shared reference, so the record outlives its removal from track_decs
    // for as long as the worker runs. Dec_Done carries the bare address, used to find the entry to
    // erase.
    cmds = veska::batch(std::move(cmds),
                        veska::job<Msg>(dec_work, veska::job_data(Track_Dec_Ref{td}),
                                        veska::handler_msg<veska::Job_Done>(Msg(msg::Dec_Done{td.get()}))));
    return td.get();
}

Want want_of(std::uint32_t media_id, const videocore::Media& m, const Item* item, Time src) {
    Want w;
    w.media = std::int32_t(media_id);
    w.path = m.path;
    w.fps = m.fps;
    w.hdr = m.hdr;
    w.hd_709 = m.hd_709;
    if (item) w.dir = item->dir;
    const videocore::Size size = videocore::proxy_size(m);
    w.size = {size.w, size.h};
    // Rounded up, and at least one: 25 s gives 3 pieces, the last one short.
    w.pieces = int(std::max<Time>(1, (m.duration + PIECE_US - 1) / PIECE_US));
    // The proxy counts as usable from the Proxy import step on, before it is complete; times whose
    // piece is missing then go to the source file.
    w.proxy = item && !item->dir.empty() &&
              (item->proxy || (item->step >= videocore::Import_Step::Proxy && !item->no_room));
    w.src = src;
    return w;
}

void dec_ahead(Track_Dec& td, const Want& w) {
    std::lock_guard g(td.mu);
    const Want& a = td.ahead;
    // Repeating the same want must not clear pre_tried, or a failed look-ahead would be decoded
    // again and again.
    if (a.media == w.media && a.path == w.path && a.dir == w.dir && a.proxy == w.proxy && a.size == w.size &&
        a.src == w.src)
        return;
    td.ahead = w;
    td.pre_tried = false;
    const Frame& p = td.pre;
    if (!p.px.empty() && (p.media != w.media || w.src < p.pts || (p.until >= 0 && w.src >= p.until))) {
        to_spare(td, std::move(td.pre.px));
        td.pre = {};
    }
    td.cv.notify_all();
}

void dec_want(Track_Dec& td, const Want& w) {
    std::lock_guard g(td.mu);
    if (!same_source(td.want, w)) {
        const Time src = td.want.src;
        td.want = w;
        td.want.src = src;
        // The worker may be decoding for the old source right now with the lock released; reset
        // makes dec_file throw that picture away, and dec_next then forgets the failed media.
        td.reset = true;
        ring_clear(td);
    }
    const Frame* last = td.n > 0 ? &td.ring[std::size_t(td.n - 1)] : nullptr;
    // When the ring doesn't cover the new time, the pre-decoded picture is tried before the worker
    // has to decode.
    if (td.n == 0 || w.src < td.ring[0].pts || (last->until >= 0 && w.src >= last->until + RING_SLACK))
        consider_pre(td, w.media, w.src);
    td.want.src = w.src;
    td.want.play = w.play;
    td.cv.notify_all();
}

bool dec_take(Track_Dec& td, std::int32_t media, Time src, std::vector<std::uint8_t>& out, Time& pts,
              Yuv_Kind& kind) {
    std::lock_guard g(td.mu);
    while (td.n >= 2 && td.ring[0].media == media && src >= td.ring[1].pts) ring_drop(td);
    if (td.n == 0) return false;
    const Frame& f = td.ring[0];
    // The front picture has to have started, within RING_SLACK, and not yet ended; once the media
    // has ended, its last picture goes on showing for later times.
    if (f.media != media || src + RING_SLACK < f.pts || !(f.until < 0 || src < f.until || td.at_end)) return false;
    // Copied rather than moved out, because the same picture may be asked for again while it still
    // shows.
    out.assign(f.px.begin(), f.px.end());
    pts = f.pts;
    kind = f.kind;
    td.cv.notify_all();
    return true;
}

// Raises the flag and wakes the worker without waiting for it; a decode under way finishes first.
void dec_quit(Track_Dec& td) {
    std::lock_guard g(td.mu);
    td.quit = true;
    td.cv.notify_all();
}

void decoders_quit(State& s) {
    for (auto& [key, td] : s.track_decs) dec_quit(*td);
}

// ---- the worker ----

void ring_drop(Track_Dec& td) {
    // The ring is an array kept in time order with the oldest at 0, so dropping shifts the rest
    // down. td.mu must be held.
    if (td.n == 0) return;
    to_spare(td, std::move(td.ring[0].px));
    for (int i = 1; i < td.n; ++i) td.ring[std::size_t(i - 1)] = std::move(td.ring[std::size_t(i)]);
    td.ring[std::size_t(td.n - 1)] = {};
    td.n -= 1;
}

void ring_clear(Track_Dec& td) {
    while (td.n > 0) ring_drop(td);
    td.at_end = false;
    td.end_at = -1;
}

// Decides the worker's next step from the shared state, with td.mu held. The wanted time comes
// first, then filling the ring while playing, and the next clip's picture when neither needs work.
Dec_Step dec_next(Track_Dec& td) {
    if (td.quit) return {Dec_Step::Quit};
    if (td.reset) {
        td.reset = false;
        td.failed = 0;
    }
    const auto idle = [&]() -> Dec_Step {
        const Want& a = td.ahead;
        if (a.media != 0 && a.proxy && td.pre.px.empty() && !td.pre_tried && a.size[0] > 0 && a.size[1] > 0)
            return {Dec_Step::Ahead, a.src};
        return {Dec_Step::Wait};
    };
    // A media whose stream could not start isn't tried again until the source changes, which keeps
    // the worker from starting ffmpeg in a loop.
    if (td.want.media == 0 || td.want.media == td.failed) return idle();
    const Time W = td.want.src;
    if (td.n == 0) {
        // An empty ring has no last picture to mark the end, so end_at remembers the time that
        // gave nothing; an earlier time is still decoded.
        if (td.at_end && td.end_at >= 0 && W >= td.end_at) return idle();
        return {Dec_Step::Decode, W};
    }
    const Frame& last = td.ring[std::size_t(td.n - 1)];
    if (W < td.ring[0].pts || (last.until >= 0 && W >= last.until + RING_SLACK)) {
        ring_clear(td);
        return {Dec_Step::Decode, W};
    }
    while (td.n > 1 && W >= td.ring[1].pts) ring_drop(td);
    const Time g = td.ring[std::size_t(td.n - 1)].until;
    // Nothing after the media's last picture: waiting, not asking the decoder again.
    if (td.at_end) return idle();
    // Paused, one covering picture is enough; playing, the ring is filled. With pictures up to
    // 100,000, W at 50,000 and room left, the next decode is at 100,000, where the last one ends.
    const bool covered = g < 0 || W < g;
    if (covered && (!td.want.play || td.n == int(td.ring.size()) || g < 0)) return idle();
    return {Dec_Step::Decode, g};
}

// Takes in a finished decode under td.mu, and returns true only when the picture entered the ring.
// In every other case its buffer goes back to spare.
bool dec_file(Track_Dec& td, const Want& asked, int r, Frame&& f, bool from_proxy) {
    if (r == 1) (from_proxy ? td.from_proxy : td.from_file) += 1;
    if (r < 0) {
        td.failed = asked.media;
        to_spare(td, std::move(f.px));
        return false;
    }
    // The want may have changed while the lock was released for decoding.
    if (!same_source(td.want, asked) || td.reset) {
        to_spare(td, std::move(f.px));
        return false;
    }
    if (r == 0) {
        td.at_end = true;
        if (td.n == 0) td.end_at = asked.src;
        to_spare(td, std::move(f.px));
        return false;
    }
    f.media = asked.media;
    if (td.n > 0) {
        Frame& L = td.ring[std::size_t(td.n - 1)];
        // The decoder gave the last picture again, so at most its end is news: 0 to 33,333 met by
        // 0 to 40,000 is stretched to 40,000. If nothing is gained, at_end stops dec_next from
        // asking for the same time forever.
        if (L.pts == f.pts) {
            if (f.until < 0 || (L.until >= 0 && L.until < f.until)) {
                L.until = f.until;
                td.at_end = f.until < 0;
            } else {
                td.at_end = true;
            }
            to_spare(td, std::move(f.px));
            return false;
        }
        // Starting before the last picture ends (earlier, or inside it): what is left of it
        // starts where the ring ends, so pictures never overlap.
        if (L.pts > f.pts || (L.until >= 0 && f.pts < L.until)) {
            // Wholly inside the last picture, so nothing of it is left to show. Otherwise it is
            // trimmed: after 0 to 40,000, one of 33,333 to 66,666 is kept as 40,000 to 66,666.
            if (L.until < 0 || (f.until >= 0 && f.until <= L.until)) {
                to_spare(td, std::move(f.px));
                td.at_end = true;
                return false;
            }
            f.pts = L.until;
        }
    }
    if (td.n == int(td.ring.size())) ring_drop(td);
    td.at_end = f.until < 0;
    td.end_at = -1;
    td.ring[std::size_t(td.n)] = std::move(f);
    td.n += 1;
    return true;
}

// Holds td.mu throughout except while decoding, posting or waiting, so the update thread is not
// blocked by a slow decode. The decoders are local to this thread and closed when it returns.
void dec_work(veska::Job& j) {
    const Track_Dec_Ref* ref = veska::job_peek<Track_Dec_Ref>(j.data);
    if (!ref || !ref->td) return;
    Track_Dec& td = *ref->td;
    Decoders d;
    std::unique_lock lk(td.mu);
    for (;;) {
        if (veska::job_stopped(j)) td.quit = true;
        const Dec_Step step = dec_next(td);
        if (step.kind == Dec_Step::Quit) break;
        if (step.kind == Dec_Step::Wait) {
            // Woken by every change; the job's own stop is looked at now and then too.
            td.cv.wait_for(lk, std::chrono::milliseconds(200));
            continue;
        }
        const bool ahead = step.kind == Dec_Step::Ahead;
        // A copy, since the update thread may replace the want once the lock is released.
        // pre_tried is set before that too, so that a newer dec_ahead can clear it.
        const Want w = ahead ? td.ahead : td.want;
        if (ahead) td.pre_tried = true;
        Frame f;
        f.px = pop_spare(td);
        lk.unlock();
        int r = 0;
        bool from_proxy = false;
        if (ahead) {
            // The look-ahead uses the proxy alone; if that can't serve it, the picture is decoded
            // in the ordinary way when the clip is reached.
            bind(d.pre, d.pre_dir, d.pre_size, w);
            f.px.resize(i420_size(w.size[0], w.size[1]));
            std::int64_t pts = 0, until = -1;
            Yuv_Kind kind{};
            r = d.pre ? tq_dec_frame(d.pre, w.src, f.px, &kind, &pts, &until) : 0;
            f.pts = pts;
            f.until = until;
            f.kind = kind;
            f.media = w.media;
        } else {
            r = decode_at(d, w, step.at, f, from_proxy);
        }
        lk.lock();
        bool post = false;
        if (ahead) {
            // Kept only if the same look-ahead is still wanted after the unlocked decode.
            const Want& a = td.ahead;
            if (r == 1 && a.media == w.media && a.src == w.src && a.dir == w.dir && td.pre.px.empty())
                td.pre = std::move(f);
            else
                to_spare(td, std::move(f.px));
        } else {
            // The preview is told only of something it can show: a new picture, or the end
            // reached after the ring's last one (which then shows for any later time).
            const bool was_end = td.at_end;
            const bool kept = dec_file(td, w, r, std::move(f), from_proxy);
            post = (kept || (td.at_end && !was_end && td.n > 0)) && !td.want.play;
        }
        if (post && j.mailbox) {
            // Posted with the lock released, so td.mu is not held while the mailbox is in use.
            lk.unlock();
            veska::job_post(j, Msg(msg::Frame_Ready{}));
            lk.lock();
        }
    }
    ring_clear(td);
    td.pre = {};
    td.spare.clear();
    lk.unlock();
}

}  // namespace veska_clips
