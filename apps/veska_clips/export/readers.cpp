// The export's source readers: one sandboxed ffmpeg per visible clip streams its frames at
// the export's rate and size into a pipe, read one frame per output frame; pictures and held
// frames are read once and kept; a reversed clip is decoded in chunks run backwards through
// ffmpeg's reverse filter. Readers open up to half a second ahead and close once their clip
// has left the picture; every child is killed and waited for.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <format>

#include "apps/veska_clips/export/export.hpp"
#include "apps/videocore/export/export.hpp"
#include "apps/videocore/media/child.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_clips {

namespace {

// Turns the clips of an export into raw frames by running ffmpeg children and reading their pipes.
// reader_fetch serves each frame: it finds or makes the clip's reader, starts a child at the
// clip's source time on first use, and returns the frame's bytes, or an empty vector on failure.
// readers_ahead fills the same list early, so that reader_fetch finds the child running. A
// reader's size has to be set before its child starts, because the scale filter and the byte count
// of a read both come from it.
constexpr std::string_view TONE_MAP =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,";
constexpr std::string_view TO_I420 = "out_color_matrix=bt709:out_range=tv,format=yuv420p";
// ffmpeg's reverse filter holds its whole input in memory, so reverse_chunk aims at about this
// many bytes of frames.
constexpr double CHUNK_BYTES = 250'000'000;

bool is_picture(const videocore::Media& m) {
    return m.kind == videocore::Media_Kind::Image;
}

std::string secs(Time t) {
    return std::format("{:.6f}", double(t) / 1e6);
}

std::string rate(double fps) {
    return std::format("{:.6f}", fps);
}

bool start_child(Export_Reader& r, std::vector<std::string> argv, const std::string& media_path) {
    spawn::Options o;
    o.argv = videocore::sandbox(std::move(argv), {media_path}, {});
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    // With a group of its own, the child and whatever it starts can be killed together through
    // -pid in end_child.
    o.new_group = true;
    auto child = spawn::start(o);
    if (!child) return false;
    r.pid = child->pid;
    r.pipe = child->out;
    r.alive = true;
    return true;
}

// A second call does nothing, as alive is false by then. Both kills come before waitpid, since a
// reaped pid may be given to another process.
void end_child(Export_Reader& r) {
    if (!r.alive) return;
    ::close(r.pipe);
    ::kill(-r.pid, SIGKILL);
    ::kill(r.pid, SIGKILL);
    int status = 0;
    while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.pipe = -1;
    r.pid = -1;
    r.alive = false;
}

// Exactly `out.size()` bytes from the reader's pipe; a short stream fails.
bool read_all(Export_Reader& r, std::span<std::uint8_t> out) {
    if (out.empty()) return true;
    if (!r.alive) return false;
    // One read gives at most what the pipe holds, far less than a frame, so it goes on until the
    // frame is full; a 0 is the end of the stream.
    for (std::size_t at = 0; at < out.size();) {
        const ssize_t n = ::read(r.pipe, out.data() + at, out.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += std::size_t(n);
    }
    return true;
}

// RGBA takes four bytes a pixel; I420 takes a luma plane and two chroma planes of half width and
// height: 1920 × 1080 gives 2,073,600 + 2 × 518,400 = 3,110,400.
std::size_t frame_bytes(const videocore::Media& m, std::array<int, 2> z) {
    const auto w = std::size_t(z[0]), h = std::size_t(z[1]);
    return is_picture(m) ? w * h * 4 : w * h + 2 * ((w / 2) * (h / 2));
}

const videocore::Layer_Ref* media_ref_of(const std::vector<videocore::Layer_Ref>& refs, std::uint32_t clip) {
    for (const auto& r : refs)
        if (r.title == 0 && r.clip == clip) return &r;
    return nullptr;
}

}  // namespace

// Counted from k each time, so rounding doesn't add up: at 30 a second frame 3 is at 100,000 µs,
// not 3 × 33,333 = 99,999.
Time frame_time(const Export_Job& e, std::int64_t k) {
    return e.from + std::llround(double(k) * 1e6 / e.fps);
}

// The reference lasts until the list next grows or loses a reader.
Export_Reader& reader_for(Readers& rs, std::uint32_t clip) {
    for (Export_Reader& r : rs)
        if (r.clip == clip) return r;
    if (rs.size() == rs.capacity()) rs.reserve(std::max<std::size_t>(8, rs.capacity() * 2));
    rs.push_back({});
    rs.back().clip = clip;
    return rs.back();
}

std::array<int, 2> reader_size(const videocore::Media& m, const videocore::Clip& c, std::array<int, 2> canvas) {
    // A child's size can't change while it runs, so the largest scale the clip reaches is taken: a
    // look of 1 with keys of 0.5 and 2 decodes at 2.
    float s = c.look.scale;
    for (std::int64_t i = 0; i < std::min<std::int64_t>(c.key_count, videocore::MAX_KEYS); ++i)
        s = std::max(s > 0 ? s : 1.0f, c.keys[std::size_t(i)].scale);
    videocore::Look look = c.look;
    look.scale = s;
    const videocore::Export_Size z = videocore::decode_size(m, look, canvas[0], canvas[1]);
    return {int(z.w), int(z.h)};
}

std::vector<std::string> reader_argv(const videocore::Media& m, std::array<int, 2> size, Time src, double fps,
                                     float speed) {
    const bool pic = is_picture(m);
    std::vector<std::string> a{"ffmpeg", "-nostdin", "-v", "error"};
    if (!pic) a.insert(a.end(), {"-ss", secs(src)});
    const std::string setpts = !pic && speed > 0 && speed != 1 ? std::format("setpts=PTS/{:.4f},", speed) : "";
    const std::string vf = std::format("{}{}scale={}:{}:flags=lanczos:{}{}", setpts, m.hdr ? TONE_MAP : "", size[0],
                                       size[1], m.hd_709 ? "in_color_matrix=bt709:" : "",
                                       pic ? std::string(",format=rgba") : std::string(TO_I420));
    a.insert(a.end(), {"-i", videocore::media_input(m.path), "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", vf});
    // The cfr mode repeats or drops source frames to fit the export's rate, which lets
    // reader_fetch take one frame per output frame without looking at timestamps.
    if (pic)
        a.insert(a.end(), {"-frames:v", "1"});
    else
        a.insert(a.end(), {"-fps_mode", "cfr", "-r", rate(fps)});
    a.insert(a.end(), {"-f", "rawvideo", "pipe:1"});
    return a;
}

bool reader_open(Export_Reader& r, const videocore::Media& m, Time src, double fps, float speed) {
    return start_child(r, reader_argv(m, r.size, src, fps, speed), m.path);
}

// In output seconds: 3840 × 2160 is 12,441,600 bytes a frame, so about 20 frames, or 0.67 s at 30
// a second. 1920 × 1080 would give 2.68 s and is cut to 2.
double reverse_chunk(std::array<int, 2> size, double fps) {
    const double per_frame = double(size[0]) * double(size[1]) * 1.5;
    return std::clamp(CHUNK_BYTES / per_frame / std::max(fps, 1.0), 0.25, 2.0);
}

bool reverse_next(Export_Reader& r) {
    end_child(r);
    const Time pos = r.rev_pos;
    if (pos < 1) return false;
    // The chunk's length in source time: at speed 2 an output second uses up two source seconds.
    // The floor of 0.25 keeps the step above zero.
    const auto step = Time(reverse_chunk(r.size, r.fps) * std::max(r.speed, 0.25f) * 1e6);
    Time v = pos - step;
    if (v < 1) v = 0;
    r.rev_pos = v;
    const std::string setpts = r.speed > 0 && r.speed != 1 ? std::format(",setpts=PTS/{:.4f}", r.speed) : "";
    // Scaling comes before reverse so that the frames held in memory already have the output size.
    const std::string vf = std::format("{}scale={}:{}:flags=lanczos,reverse{},scale={}{}", r.media.hdr ? TONE_MAP : "",
                                       r.size[0], r.size[1], setpts, r.media.hd_709 ? "in_color_matrix=bt709:" : "",
                                       TO_I420);
    return start_child(r,
                       {"ffmpeg", "-nostdin", "-v", "error", "-ss", secs(v), "-t", secs(pos - v), "-i",
                        videocore::media_input(r.media.path), "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", vf,
                        "-fps_mode", "cfr", "-r", rate(r.fps), "-f", "rawvideo", "pipe:1"},
                       r.media.path);
}

void reader_close(Export_Reader& r) {
    end_child(r);
    r.still.clear();
    r.still.shrink_to_fit();
}

std::vector<std::uint8_t> reader_fetch(Readers& rs, const videocore::Layer_Ref& ref, const videocore::Media& m,
                                       const videocore::Clip& c, std::array<int, 2> canvas, double fps) {
    Export_Reader& r = reader_for(rs, c.id);
    r.used = true;
    const bool pic = is_picture(m);
    // A reversed reader is left out, or it would start over from ref.src after its last chunk. A
    // forward one whose stream ended comes here again and reopens at the current source time.
    if (!r.alive && r.still.empty() && !r.reverse) {
        r.size = reader_size(m, c, canvas);
        if (ref.reverse && !pic && !ref.hold) {
            r.reverse = true;
            r.rev_pos = ref.src;
            // Later chunks are opened by reverse_next from the reader alone, so all it needs is
            // stored here.
            r.media = m;
            r.fps = fps;
            r.speed = ref.speed;
            reverse_next(r);
        } else if (!reader_open(r, m, ref.src, fps, ref.speed)) {
            return {};
        }
    }
    std::vector<std::uint8_t> px(frame_bytes(m, r.size));
    if (pic || ref.hold) {
        if (r.still.empty()) {
            if (!read_all(r, px)) return {};
            r.still = px;
            end_child(r);
        }
        std::copy_n(r.still.begin(), std::min(px.size(), r.still.size()), px.begin());
        return px;
    }
    if (read_all(r, px)) return px;
    // The end of a chunk is expected; the next one fills px again from its first byte.
    if (r.reverse && reverse_next(r) && r.alive && read_all(r, px)) return px;
    end_child(r);
    return {};
}

void readers_ahead(Readers& rs, const Export_Job& e, std::int64_t k) {
    const std::int64_t look = std::max<std::int64_t>(1, std::int64_t(e.fps * 0.5));
    const std::int64_t h = std::min(k + look, e.frames - 1);
    if (h <= k) return;
    for (const videocore::Layer_Ref& far : videocore::layers_at(e.project, frame_time(e, h), 0)) {
        if (far.title != 0 || far.reverse) continue;
        if (std::ranges::any_of(rs, [&](const Export_Reader& r) { return r.clip == far.clip; })) continue;
        // The clip is known to show at frame h; its first frame after k is looked for, so the
        // child starts at the source time that frame needs.
        for (std::int64_t i = k + 1; i <= h; ++i) {
            const auto refs = videocore::layers_at(e.project, frame_time(e, i), 0);
            const videocore::Layer_Ref* ref = media_ref_of(refs, far.clip);
            if (!ref) continue;
            const videocore::Clip* c = videocore::find_clip(e.project, ref->clip);
            if (!c) break;
            if (const videocore::Media* m = videocore::find_media(e.project, ref->media)) {
                Export_Reader& r = reader_for(rs, c->id);
                r.size = reader_size(*m, *c, e.canvas);
                r.start_frame = i;
                // With start_frame back at 0, readers_sweep can drop a reader that failed to open.
                if (!reader_open(r, *m, ref->src, e.fps, ref->speed)) r.start_frame = 0;
            }
            break;
        }
    }
}

void readers_sweep(Readers& rs, std::int64_t k) {
    // Going backwards, an erase moves just the readers already looked at. One opened ahead stays
    // until k reaches its start_frame.
    for (std::size_t i = rs.size(); i-- > 0;)
        if (!rs[i].used && rs[i].start_frame <= k) {
            reader_close(rs[i]);
            rs.erase(rs.begin() + std::ptrdiff_t(i));
        }
}

void readers_close(Readers& rs) {
    for (Export_Reader& r : rs) reader_close(r);
    rs.clear();
}

}  // namespace veska_clips
