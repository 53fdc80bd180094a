/*
 * Takes dma-buf pictures from the compositor's socket and passes them through VAAPI import, a
 * filter graph, an encoder and a muxer, which run sets up in that order. A push subscription is
 * tried first and one request per frame is the fallback; the two loops share a Pipeline but time
 * frames differently, by the picture's timestamp or by a pass counter. The first picture fixes
 * size, stride and format for the pipeline, so a later change in them ends the recording. Plane
 * descriptors are plain ints without a destructor, so whoever holds a Dmabuf must call close_fds.
 */
#include "apps/tanvo-wincap/wincap.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_drm.h>
#include <libavutil/pixdesc.h>
}

#include <glob.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "apps/json/json.hpp"
#include "comp/ipc/ipc.hpp"

namespace wincap {

// Setting each descriptor to -1 makes a second call on the same struct do nothing. Copies of a
// Dmabuf hold the same numbers, so just one copy may be closed.
void close_fds(Dmabuf& d) {
    for (int& fd : d.fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// Arguments are positional, so max-height needs seconds and fps before it. Text that isn't a
// number reads as 0, which means no time limit for seconds, 30 for fps in run, and no scaling for
// max-height.
std::expected<Args, std::string_view> parse_args(int argc, const char* const* argv) {
    Args a;
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--dump") == 0) {
        a.dump = true;
        ++i;
    }
    if (argc - i < 2) return std::unexpected(usage);
    a.window = unsigned(std::strtoul(argv[i++], nullptr, 10));
    a.out = argv[i++];
    if (i < argc) a.seconds = std::strtod(argv[i++], nullptr);
    if (i < argc) a.fps = std::atoi(argv[i++]);
    if (i < argc) a.max_height = std::atoi(argv[i++]);
    if (i < argc) a.codec = argv[i++];
    return a;
}

int subscription_rate(int fps_given) {
    if (fps_given < 1) return 60;
    // Comparing with 120 before doubling keeps a huge fps from overflowing the int.
    return fps_given > 120 ? 240 : fps_given * 2;
}

Size output_size(int w, int h, int max_height) {
    if (max_height <= 0 || max_height >= h) return {w, h};
    // NV12 halves the height for chroma, so the lowest bit is dropped. For 1000x700 with a limit
    // of 501, oh is 500 and the width comes to 714, which is cut to 704.
    int oh = max_height & ~1;
    int ow = int(std::int64_t(w) * oh / h) / 16 * 16;
    return {ow < 16 ? 16 : ow, oh};
}

// The stride is in bytes and the accepted formats take 4 bytes a pixel: a 1366-wide window with a
// stride of 5632 gives 1408. A stride shorter than the row, or 0, leaves w.
int coded_width(int w, std::uint32_t stride0) {
    int from_stride = int(stride0 / 4);
    return from_stride > w ? from_stride : w;
}

// The DRM name lists channels from the high bits of a little-endian word and FFmpeg's lists them
// in byte order, so AR24 becomes bgra. On nullptr run stops before any GPU setup.
const char* drm_to_sw(std::uint32_t fourcc) {
    switch (fourcc) {
        case 0x34325241:  // AR24
            return "bgra";
        case 0x34325258:  // XR24
            return "bgr0";
        case 0x34324241:  // AB24
            return "rgba";
        case 0x34324258:  // XB24
            return "rgb0";
        default:
            return nullptr;
    }
}

namespace {

std::int64_t int_field(yyjson_val* root, const char* key, std::int64_t missing) {
    yyjson_val* v = yyjson_obj_get(root, key);
    if (!v || !yyjson_is_num(v)) return missing;
    if (yyjson_is_uint(v)) return std::int64_t(std::min<std::uint64_t>(yyjson_get_uint(v), INT64_MAX));
    if (yyjson_is_sint(v)) return yyjson_get_sint(v);
    return std::int64_t(yyjson_get_real(v));
}

// Starts from zeros, so a missing array or an element that isn't an unsigned integer reads as 0.
// Elements keep their position, and those past the fourth are ignored.
void array_field(yyjson_val* root, const char* key, std::array<std::uint32_t, 4>& out) {
    out = {};
    yyjson_val* arr = yyjson_obj_get(root, key);
    if (!yyjson_is_arr(arr)) return;
    std::size_t i = 0, max = 0;
    yyjson_val* v;
    yyjson_arr_foreach(arr, i, max, v) {
        if (i >= 4) break;
        if (yyjson_is_uint(v)) out[i] = std::uint32_t(std::min<std::uint64_t>(yyjson_get_uint(v), UINT32_MAX));
    }
}

}  // namespace

bool parse_dmabuf_json(std::string_view body, Dmabuf& d) {
    if (!json::nesting_within(body, 8)) return false;
    json::Doc doc(body);
    yyjson_val* root = doc.root();
    if (!yyjson_is_obj(root)) return false;
    if (json::boolean(root, "gone")) return false;
    yyjson_val* ok = yyjson_obj_get(root, "ok");
    bool said_ok = yyjson_is_true(ok) || (yyjson_is_int(ok) && yyjson_get_sint(ok) == 1);
    // Clamping before the cast keeps a huge number from wrapping into a plausible size. A missing
    // field becomes -1 and fails the test at the end.
    auto clamp_int = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, -1, 1 << 30)); };
    d.w = clamp_int(int_field(root, "w", -1));
    d.h = clamp_int(int_field(root, "h", -1));
    d.planes = clamp_int(int_field(root, "planes", -1));
    d.format = std::uint32_t(std::clamp<std::int64_t>(int_field(root, "format", -1), 0, UINT32_MAX));
    yyjson_val* mod = yyjson_obj_get(root, "modifier");
    d.modifier = yyjson_is_uint(mod) ? yyjson_get_uint(mod) : 0;
    d.present_ns = int_field(root, "present_ns", 0);
    d.t_ns = int_field(root, "t_ns", 0);
    array_field(root, "offset", d.offset);
    array_field(root, "stride", d.stride);
    // The limit of 4 protects the fd array, which take_picture indexes up to this count. The
    // fields of d have been overwritten even when the result is false.
    return said_ok && d.w > 0 && d.h > 0 && d.planes > 0 && d.planes <= 4;
}

std::string comp_sockpath() {
    const char* env = std::getenv("TANVOSOCK");
    if (env && *env) return env;
    std::string pattern = "/run/user/" + std::to_string(::getuid()) + "/tanvo-ipc-*.sock";
    glob_t g{};
    std::string found;
    // glob sorts its matches, so with several sockets the first by name is taken. With none the
    // result is empty, which run treats as having no socket.
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[0];
    ::globfree(&g);
    return found;
}

std::string render_node() {
    const char* env = std::getenv("ZVO_RENDER_NODE");
    if (env && *env) return env;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && *run) {
        std::ifstream in(std::string(run) + "/tanvo-render-node");
        std::string line;
        if (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            if (!line.empty()) return line;
        }
    }
    return "/dev/dri/renderD128";
}

namespace {

// A picture from a frame with its descriptors: accepted when valid and bringing exactly
// its planes; otherwise every descriptor is closed with the frame.
bool take_picture(compipc::Fds_Frame& f, std::size_t max_body, Dmabuf& d) {
    // A fresh struct means a refused frame leaves d with no descriptors to close.
    d = Dmabuf{};
    if (f.frame.payload.size() > max_body) return false;
    if (!parse_dmabuf_json(f.frame.payload, d)) return false;
    if (f.fds.size() != std::size_t(d.planes)) return false;
    for (int i = 0; i < d.planes; ++i) d.fd[std::size_t(i)] = f.fds[std::size_t(i)];
    // From here d owns the descriptors; without the clear they would be closed with the frame
    // while d still held their numbers.
    f.fds.clear();
    return true;
}

}  // namespace

std::expected<Dmabuf, compipc::Failure> fetch_dmabuf(const std::string& sock, unsigned window) {
    auto c = compipc::connect(sock);
    if (!c) return std::unexpected(c.error());
    auto f = compipc::request_fds(*c, comp::ZVO_MSG_CAPTURE_DMABUF, std::to_string(window));
    if (!f) return std::unexpected(f.error());
    Dmabuf d;
    if (f->frame.type != comp::ZVO_MSG_CAPTURE_DMABUF || !take_picture(*f, 1024 - compipc::header_size, d))
        return std::unexpected(compipc::Failure{compipc::Error::Bad_Reply});
    return d;
}

Push read_push_frame(compipc::Connection& c, Dmabuf& d, int timeout_ms) {
    pollfd p{c.fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    // A signal ends the wait like a timeout, so the caller gets to look at g_stop instead of
    // treating the connection as lost.
    if (r < 0 && errno == EINTR) return Push::Timed_Out;
    if (r == 0) return Push::Timed_Out;
    if (r < 0) return Push::Failed;
    // Once a frame has begun, each of its parts may take up to 2 s.
    auto saved = c.deadline;
    c.deadline = std::chrono::milliseconds(2000);
    auto f = compipc::read_fds_frame(c);
    c.deadline = saved;
    if (!f || f->frame.type != comp::ZVO_MSG_CAPTURE_FRAME) return Push::Failed;
    return take_picture(*f, 1023, d) ? Push::Frame : Push::Failed;
}

std::expected<compipc::Connection, std::string> cap_subscribe(const std::string& sock, unsigned window, int rate,
                                                              Dmabuf& first) {
    auto c = compipc::connect(sock);
    if (!c) return std::unexpected(compipc::failure_text(c.error()));
    c->deadline = std::chrono::milliseconds(1500);
    auto reply =
        compipc::request(*c, comp::ZVO_MSG_CAPTURE_SUBSCRIBE, std::to_string(window) + " " + std::to_string(rate));
    if (!reply) return std::unexpected(compipc::failure_text(reply.error()));
    if (reply->substr(0, 255).find("\"ok\":true") == std::string::npos) return std::unexpected("refused");
    c->deadline = compipc::default_deadline;
    if (read_push_frame(*c, first, 3000) != Push::Frame) return std::unexpected("no first frame");
    return std::move(*c);
}

namespace {

// ---- Encoding ----

volatile std::sig_atomic_t g_stop = 0;

void on_stop(int) {
    g_stop = 1;
}

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "wincap: %s\n", what);
    std::exit(1);
}

[[noreturn]] void averr(const char* what, int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    std::fprintf(stderr, "wincap: %s: %s\n", what, text);
    std::exit(1);
}

void free_desc(void*, std::uint8_t* data) {
    av_free(data);
}

// FFmpeg objects filled in by run and build_graph. coded_w is the imported width with row padding
// and can exceed the encoded width. src_us stamps frames entering the filter graph and has no
// bearing on the recorded timestamps.
struct Pipeline {
    AVBufferRef* drm_frames = nullptr;
    AVBufferRef* va_frames = nullptr;
    AVBufferRef* va_device = nullptr;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    AVFormatContext* oc = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* st = nullptr;
    int coded_w = 0, h = 0;
    int packets = 0;
    std::int64_t src_us = 0;
    int fps = 30;
};

// Describes the planes as offsets into the one object behind fd[0]. The frame borrows that
// descriptor and doesn't close it, so d must stay open during the import.
AVFrame* wrap_drm(const Pipeline& p, const Dmabuf& d) {
    auto* desc = static_cast<AVDRMFrameDescriptor*>(av_mallocz(sizeof(AVDRMFrameDescriptor)));
    if (!desc) return nullptr;
    off_t end = ::lseek(d.fd[0], 0, SEEK_END);
    desc->nb_objects = 1;
    desc->objects[0].fd = d.fd[0];
    desc->objects[0].size = end > 0 ? std::size_t(end) : 0;
    desc->objects[0].format_modifier = d.modifier;
    desc->nb_layers = 1;
    desc->layers[0].format = d.format;
    desc->layers[0].nb_planes = d.planes;
    for (int i = 0; i < d.planes; ++i) {
        desc->layers[0].planes[i].object_index = 0;
        desc->layers[0].planes[i].offset = d.offset[std::size_t(i)];
        desc->layers[0].planes[i].pitch = d.stride[std::size_t(i)];
    }
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_DRM_PRIME;
    f->width = p.coded_w;
    f->height = p.h;
    f->data[0] = reinterpret_cast<std::uint8_t*>(desc);
    f->buf[0] = av_buffer_create(reinterpret_cast<std::uint8_t*>(desc), sizeof *desc, free_desc, nullptr, 0);
    f->hw_frames_ctx = av_buffer_ref(p.drm_frames);
    return f;
}

// Imports without copying: the direct flag makes the mapping fail rather than fall back to a copy.
// On failure the result is nullptr and err holds FFmpeg's code.
AVFrame* map_vaapi(const Pipeline& p, const Dmabuf& d, int* err) {
    AVFrame* drm = wrap_drm(p, d);
    AVFrame* va = av_frame_alloc();
    va->format = AV_PIX_FMT_VAAPI;
    va->hw_frames_ctx = av_buffer_ref(p.va_frames);
    *err = drm ? av_hwframe_map(va, drm, AV_HWFRAME_MAP_READ | AV_HWFRAME_MAP_DIRECT) : AVERROR(ENOMEM);
    av_frame_free(&drm);
    if (*err < 0) av_frame_free(&va);
    return va;
}

bool build_graph(Pipeline& p, const std::string& chain) {
    p.graph = avfilter_graph_alloc();
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=1/1", p.coded_w, p.h,
                  int(AV_PIX_FMT_VAAPI));
    if (avfilter_graph_create_filter(&p.src, avfilter_get_by_name("buffer"), "in", args, nullptr, p.graph) < 0)
        return false;
    // Hardware frames need their frames context on the source filter, which the argument string
    // can't carry. The filter takes its own reference, so freeing the struct leaves va_frames
    // intact.
    AVBufferSrcParameters* par = av_buffersrc_parameters_alloc();
    par->hw_frames_ctx = p.va_frames;
    int r = av_buffersrc_parameters_set(p.src, par);
    av_free(par);
    if (r < 0) return false;
    if (avfilter_graph_create_filter(&p.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, p.graph) < 0)
        return false;
    // The names are seen from outside the chain: the source's output feeds the chain's open input,
    // and the chain's open output feeds the sink.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = p.src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = p.sink;
    r = avfilter_graph_parse_ptr(p.graph, chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (r < 0) return false;
    // Filters such as hwupload need a device when the graph is configured, so it must be set
    // before that call.
    for (unsigned i = 0; i < p.graph->nb_filters; ++i)
        if (!p.graph->filters[i]->hw_device_ctx) p.graph->filters[i]->hw_device_ctx = av_buffer_ref(p.va_device);
    return avfilter_graph_config(p.graph, nullptr) >= 0;
}

// Feeds one frame and writes the packets that are ready, which may be none or several. A nullptr
// frame starts the final flush, after which the loop runs until the encoder is empty.
void enc_send(Pipeline& p, AVFrame* frame) {
    int r = avcodec_send_frame(p.enc, frame);
    if (r < 0 && r != AVERROR_EOF) averr("send_frame", r);
    AVPacket* pkt = av_packet_alloc();
    while (avcodec_receive_packet(p.enc, pkt) == 0) {
        pkt->stream_index = 0;
        // Encoder timestamps count slots of 1/fps, but the muxer may have chosen another time base
        // when the header was written.
        av_packet_rescale_ts(pkt, p.enc->time_base, p.st->time_base);
        if (av_interleaved_write_frame(p.oc, pkt) >= 0) ++p.packets;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

void encode_at(Pipeline& p, AVFrame* f, std::int64_t slot) {
    f->pts = slot;
    enc_send(p, f);
}

// Converts a picture through the graph; `each` gets every frame the sink gives.
template <class F>
void convert(Pipeline& p, const Dmabuf& d, F each) {
    int err = 0;
    AVFrame* va = map_vaapi(p, d, &err);
    if (!va) averr("map loop", err);
    // These stamps keep the graph's input rising evenly, by 33333 us at 30 fps; encode_at later
    // replaces them with slots.
    va->pts = p.src_us;
    p.src_us += 1000000 / p.fps;
    err = av_buffersrc_add_frame_flags(p.src, va, AV_BUFFERSRC_FLAG_KEEP_REF);
    av_frame_free(&va);
    if (err < 0) averr("buffersrc add", err);
    // One input can yield no frame or several, so the sink is read until it has nothing more. A
    // frame passed on belongs to the callback, which must free or keep it.
    for (;;) {
        AVFrame* out = av_frame_alloc();
        if (av_buffersink_get_frame(p.sink, out) < 0) {
            av_frame_free(&out);
            break;
        }
        each(out);
    }
}

// The stride counts as well as the size, since coded_w and the frames contexts are fixed from the
// first picture.
bool changed(const Dmabuf& a, const Dmabuf& first) {
    return a.w != first.w || a.h != first.h || a.format != first.format || a.stride[0] != first.stride[0];
}

void say_resized(unsigned window, const Dmabuf& first, const Dmabuf& now) {
    std::fprintf(stderr, "wincap: window %u resized %dx%d -> %dx%d — stopping cleanly for re-acquire\n", window,
                 first.w, first.h, now.w, now.h);
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The pass number is the timestamp, and pass 0 uses the picture run already fetched. A failed
// fetch or a resize ends the loop, and run still completes the file.
void poll_loop(Pipeline& p, const Args& a, int fps, const std::string& sock, Dmabuf& first) {
    std::int64_t period = 1000000000 / fps;
    // 3 s at 30 fps gives 90 passes; a value below 1 sets no limit.
    std::int64_t n = std::int64_t(a.seconds * fps);
    for (std::int64_t i = 0;; ++i) {
        if (g_stop) break;
        std::int64_t start = now_ns();
        Dmabuf d;
        if (i > 0) {
            auto got = fetch_dmabuf(sock, a.window);
            if (!got) break;
            d = *got;
            if (changed(d, first)) {
                say_resized(a.window, first, d);
                close_fds(d);
                break;
            }
        }
        const Dmabuf& pic = i > 0 ? d : first;
        convert(p, pic, [&](AVFrame* out) {
            encode_at(p, out, i);
            av_frame_free(&out);
        });
        if (i > 0) close_fds(d);
        std::int64_t left = period - (now_ns() - start);
        if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
        if (n >= 1 && i + 1 >= n) break;
    }
}

// pending is the newest converted picture, held back so that another for the same slot can replace
// it. cached is the last picture flushed, repeated for slots that got none, and next is the first
// slot not yet filled.
struct Slots {
    std::int64_t next = 0;
    AVFrame* pending = nullptr;
    std::int64_t pending_slot = 0;
    AVFrame* cached = nullptr;
};

// Fills the gap before the pending picture with the previous one. With next at 4 and pending at 7,
// slots 4 to 6 repeat cached, slot 7 gets pending and next becomes 8. The first picture has no
// predecessor, so nothing is filled before it.
void flush_pending(Pipeline& p, Slots& s) {
    if (!s.pending) return;
    if (s.cached)
        for (std::int64_t k = s.next; k < s.pending_slot; ++k) {
            AVFrame* copy = av_frame_clone(s.cached);
            encode_at(p, copy, k);
            av_frame_free(&copy);
        }
    // A clone shares the surface by reference, without copying pixels, and must be taken before
    // pending is freed.
    AVFrame* keep = av_frame_clone(s.pending);
    encode_at(p, s.pending, s.pending_slot);
    av_frame_free(&s.pending);
    if (s.next < s.pending_slot + 1) s.next = s.pending_slot + 1;
    av_frame_free(&s.cached);
    s.cached = keep;
}

// Places pictures by their own timestamps, so a burst collapses to the last picture of a slot and
// a still window is filled by repeats. The loop closes each later picture after converting it and
// leaves first to run.
void push_loop(Pipeline& p, const Args& a, int fps, compipc::Connection& c, Dmabuf& first) {
    std::int64_t n = std::int64_t(a.seconds * fps);
    std::int64_t t0 = first.t_ns;
    // Local time elapsed since this point is added to t0, so the compositor's clock and this one
    // needn't share a starting point.
    std::int64_t mono0 = now_ns();
    auto slot_of = [&](std::int64_t t) {
        // Rounds to the nearest slot: 40 ms after the first picture at 30 fps is 1.2, so slot 1.
        // Times before t0 fall on slot 0.
        std::int64_t s = std::llround(double(t - t0) / 1e9 * fps);
        return s < 0 ? 0 : s;
    };
    Slots s;
    Dmabuf cur = first;
    bool is_first = true;
    // Two frame periods plus 20 ms: 86 ms at 30 fps.
    int timeout = 2000 / fps + 20;
    for (;;) {
        std::int64_t slot = slot_of(cur.t_ns);
        convert(p, cur, [&](AVFrame* out) {
            if (s.pending && s.pending_slot == slot)
                av_frame_free(&s.pending);
            else if (s.pending)
                flush_pending(p, s);
            s.pending = out;
            s.pending_slot = slot;
        });
        if (!is_first) close_fds(cur);
        is_first = false;
        bool got = false;
        while (!got) {
            if (g_stop || (n >= 1 && s.next >= n)) goto done;
            Dmabuf d;
            Push r = read_push_frame(c, d, timeout);
            if (r == Push::Failed) goto done;
            if (r == Push::Frame) {
                if (changed(d, first)) {
                    say_resized(a.window, first, d);
                    close_fds(d);
                    goto done;
                }
                // A picture for a slot already filled is dropped, since the encoder has been given
                // that timestamp.
                if (slot_of(d.t_ns) >= s.next) {
                    cur = d;
                    got = true;
                } else {
                    close_fds(d);
                }
                continue;
            }
            // No picture came in time: the held one goes out and is then repeated up to the
            // present, so the recording keeps pace with a window that doesn't change.
            flush_pending(p, s);
            if (s.cached) {
                std::int64_t now_slot = slot_of(t0 + (now_ns() - mono0));
                if (n >= 1 && now_slot > n - 1) now_slot = n - 1;
                for (; s.next <= now_slot; ++s.next) {
                    AVFrame* copy = av_frame_clone(s.cached);
                    encode_at(p, copy, s.next);
                    av_frame_free(&copy);
                }
            }
        }
    }
done:
    // The newest picture may still be held back when the loop ends.
    flush_pending(p, s);
    av_frame_free(&s.cached);
}

}  // namespace

int run(int argc, char** argv) {
    auto args = parse_args(argc, argv);
    if (!args) die(std::string(args.error()).c_str());
    const Args& a = *args;
    std::signal(SIGINT, on_stop);
    std::signal(SIGTERM, on_stop);
    // A write to a connection the compositor has closed then returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    int fps = a.fps < 1 ? 30 : a.fps;
    std::string sock = comp_sockpath();
    Dmabuf first;
    std::optional<compipc::Connection> push;
    // A dump needs a single picture, so it goes straight to the one-off request. When the
    // subscription fails, push stays empty and the same request takes over.
    if (!a.dump && !sock.empty()) {
        auto c = cap_subscribe(sock, a.window, subscription_rate(a.fps), first);
        if (c) push = std::move(*c);
    }
    if (!push) {
        auto got =
            sock.empty() ? std::unexpected(compipc::Failure{compipc::Error::No_Socket}) : fetch_dmabuf(sock, a.window);
        if (!got) die("could not fetch the window's dma-buf (window id? comp too old?)");
        first = *got;
    }
    std::fprintf(stderr, "wincap: %s mode, window %u -> %dx%d fourcc=0x%08x modifier=0x%016llx planes=%d\n",
                 push ? "push-capture (latest-per-slot)" : "poll", a.window, first.w, first.h, first.format,
                 static_cast<unsigned long long>(first.modifier), first.planes);
    const char* sw_name = drm_to_sw(first.format);
    if (!sw_name) die("unsupported source format (only ARGB/XRGB/ABGR/XBGR 8888 for now)");
    Pipeline p;
    p.fps = fps;
    p.coded_w = coded_width(first.w, first.stride[0]);
    p.h = first.h;
    Size out = output_size(first.w, first.h, a.max_height);
    bool scaled = out != Size{first.w, first.h};
    if (scaled) std::fprintf(stderr, "wincap: downscaling %dx%d -> %dx%d\n", first.w, first.h, out.w, out.h);
    std::string node = render_node();
    std::fprintf(stderr, "wincap: render node %s\n", node.c_str());
    AVBufferRef* drm = nullptr;
    int r = av_hwdevice_ctx_create(&drm, AV_HWDEVICE_TYPE_DRM, node.c_str(), nullptr, 0);
    if (r < 0) {
        std::fprintf(stderr, "wincap: no VAAPI on %s — window capture is unavailable on this GPU\n", node.c_str());
        averr("create DRM device", r);
    }
    r = av_hwdevice_ctx_create_derived(&p.va_device, AV_HWDEVICE_TYPE_VAAPI, drm, 0);
    if (r < 0) {
        std::fprintf(stderr, "wincap: no VAAPI on %s — window capture is unavailable on this GPU\n", node.c_str());
        averr("derive VAAPI device", r);
    }
    p.drm_frames = av_hwframe_ctx_alloc(drm);
    auto* fc = reinterpret_cast<AVHWFramesContext*>(p.drm_frames->data);
    fc->format = AV_PIX_FMT_DRM_PRIME;
    fc->sw_format = av_get_pix_fmt(sw_name);
    fc->width = p.coded_w;
    fc->height = p.h;
    if ((r = av_hwframe_ctx_init(p.drm_frames)) < 0) averr("init DRM frames ctx", r);
    r = av_hwframe_ctx_create_derived(&p.va_frames, AV_PIX_FMT_VAAPI, p.va_device, p.drm_frames,
                                      AV_HWFRAME_MAP_READ | AV_HWFRAME_MAP_DIRECT);
    if (r < 0) averr("derive VAAPI frames ctx from DRM", r);
    // A trial import, so that a GPU that can't take the picture is reported before the recording's
    // output is created. The loops map the picture again.
    AVFrame* va = map_vaapi(p, first, &r);
    if (!va) averr("av_hwframe_map DRM->VAAPI (the tiled import)", r);
    std::fprintf(stderr, "wincap: dma-buf imported to VAAPI OK (%dx%d)\n", va->width, va->height);

    if (a.dump) {
        AVFrame* cpu = av_frame_alloc();
        if ((r = av_hwframe_transfer_data(cpu, va, 0)) < 0) averr("transfer VAAPI->CPU", r);
        FILE* f = std::fopen(a.out.c_str(), "wb");
        if (!f) die("open out");
        std::fprintf(stderr, "wincap: downloaded frame fmt=%s %dx%d\n", av_get_pix_fmt_name(AVPixelFormat(cpu->format)),
                     cpu->width, cpu->height);
        // Rows are written one by one because linesize may exceed the row; writing w times 4 bytes
        // also leaves out the padding columns of coded_w.
        for (int y = 0; y < first.h; ++y)
            std::fwrite(cpu->data[0] + std::size_t(y) * cpu->linesize[0], 1, std::size_t(first.w) * 4, f);
        std::fclose(f);
        std::fprintf(stderr, "wincap: wrote raw %dx%d (%s) -> %s\n", first.w, first.h, sw_name, a.out.c_str());
        return 0;
    }
    av_frame_free(&va);

    char chain[160];
    if (scaled)
        std::snprintf(chain, sizeof chain, "scale_vaapi=w=%d:h=%d:format=nv12:out_range=limited", out.w, out.h);
    else
        std::snprintf(chain, sizeof chain, "scale_vaapi=format=nv12:out_range=limited");
    bool gpu_convert = build_graph(p, chain);
    if (!gpu_convert) {
        std::fprintf(stderr, "wincap: convert '%s' unavailable, trying next\n", chain);
        avfilter_graph_free(&p.graph);
        // Here each picture is downloaded, converted in software and uploaded again, so the
        // encoder gets VAAPI surfaces either way.
        if (scaled)
            std::snprintf(chain, sizeof chain, "hwdownload,format=bgra,scale=%d:%d,format=nv12,hwupload", out.w, out.h);
        else
            std::snprintf(chain, sizeof chain, "hwdownload,format=bgra,format=nv12,hwupload");
        if (!build_graph(p, chain)) {
            std::fprintf(stderr, "wincap: convert '%s' unavailable, trying next\n", chain);
            averr("no RGB->NV12 path works on this GPU", AVERROR(ENOSYS));
        }
        std::fprintf(stderr, "wincap: VPP RGB->NV12 unsupported here — using the CPU-convert fallback\n");
    }
    // The encoder takes its surfaces from the sink, so it needs the sink's frames context. The
    // pointer is borrowed, hence a new reference for each encoder tried.
    AVBufferRef* sink_frames = av_buffersink_get_hw_frames_ctx(p.sink);
    if (!sink_frames) die("buffersink has no hw frames ctx");

    if ((r = avformat_alloc_output_context2(&p.oc, nullptr, "matroska", a.out.c_str())) < 0) averr("alloc output", r);
    // The requested codec comes first and the others are fallbacks; a name other than h264 or av1
    // gets the hevc order.
    std::vector<const char*> names = a.codec == "h264" ? std::vector<const char*>{"h264_vaapi", "hevc_vaapi"}
                                     : a.codec == "av1"
                                         ? std::vector<const char*>{"av1_vaapi", "h264_vaapi", "hevc_vaapi"}
                                         : std::vector<const char*>{"hevc_vaapi", "h264_vaapi"};
    const char* used = nullptr;
    for (const char* name : names) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) continue;
        AVCodecContext* enc = avcodec_alloc_context3(codec);
        enc->pix_fmt = AV_PIX_FMT_VAAPI;
        enc->width = out.w;
        enc->height = out.h;
        enc->time_base = AVRational{1, fps};
        enc->framerate = AVRational{fps, 1};
        enc->gop_size = 2 * fps;
        enc->max_b_frames = 0;
        enc->hw_frames_ctx = av_buffer_ref(sink_frames);
        // Must be set before the encoder is opened, which is when it puts its headers in extradata
        // for the container.
        if (p.oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(enc, codec, nullptr) >= 0) {
            p.enc = enc;
            used = name;
            break;
        }
        avcodec_free_context(&enc);
    }
    if (!p.enc) die("no usable VAAPI encoder");
    if (used != names[0])
        std::fprintf(stderr, "wincap: %s unavailable — using %s (segmenter BSF may mismatch)\n", names[0], used);
    p.st = avformat_new_stream(p.oc, nullptr);
    if ((r = avcodec_parameters_from_context(p.st->codecpar, p.enc)) < 0) averr("copy codecpar", r);
    p.st->time_base = p.enc->time_base;
    p.st->avg_frame_rate = AVRational{fps, 1};
    if (!(p.oc->oformat->flags & AVFMT_NOFILE) && (r = avio_open(&p.oc->pb, a.out.c_str(), AVIO_FLAG_WRITE)) < 0)
        averr("avio_open", r);
    if ((r = avformat_write_header(p.oc, nullptr)) < 0) averr("write header", r);

    if (push)
        push_loop(p, a, fps, *push, first);
    else
        poll_loop(p, a, fps, sock, first);
    close_fds(first);
    // The flush must come before the trailer, or packets still inside the encoder would be missing
    // from the file.
    enc_send(p, nullptr);
    av_write_trailer(p.oc);
    if (!(p.oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&p.oc->pb);
    std::fprintf(stderr, "wincap: encoded %d packets -> %s\n", p.packets, a.out.c_str());
    return p.packets > 0 ? 0 : 1;
}

}  // namespace wincap
