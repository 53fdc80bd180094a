// The tracer: from the pick, forward to the end of the span both clips cover and then
// back to its start, each frame's feature found by matching the patch around the predicted
// place (a wide coarse search on every second pixel, then the best place's neighbours on
// every pixel). A feature that slides out of the picture is carried on along its path for
// up to 90 frames; one lost in the middle of the picture ends the pass and is reported.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "apps/veska_clips/compose/compose.hpp"
#include "apps/veska_clips/track/track.hpp"
#include "apps/veska_clips/video/decode.hpp"
#include "apps/videocore/keys/keys.hpp"
#include "apps/videocore/media/proxy.hpp"
#include "apps/videocore/look/layers.hpp"
#include "apps/videocore/track/follow.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

using V2 = std::array<float, 2>;
using Matrix = std::array<float, 9>;  // by columns, video pixels to frame pixels

constexpr int SEARCH = 44;           // the coarse search's reach each way
constexpr float MAX_COST = 24;       // mean grey difference accepted
constexpr float MIN_COVER = 0.4f;    // share of the patch inside the picture to score at all
constexpr float EDGE_COVER = 0.8f;   // below it, the match must also be near the prediction
constexpr int EDGE = 32;             // a prediction this near an edge may be leaving the picture
constexpr int BLEND_MARGIN = 16;     // the patch learns only from places this far inside
constexpr int COAST_FRAMES = 90;     // frames carried on after the feature left the picture
constexpr std::size_t HISTORY = 6;   // displacements remembered for the drift

V2 apply(const Matrix& m, V2 p) {
    return {m[0] * p[0] + m[3] * p[1] + m[6], m[1] * p[0] + m[4] * p[1] + m[7]};
}

// The video pixel a frame pixel shows; false when the placement is degenerate.
bool unapply(const Matrix& m, V2 f, V2& out) {
    const float det = m[0] * m[4] - m[3] * m[1];
    if (std::fabs(det) < 1e-12f) return false;
    const float x = f[0] - m[6], y = f[1] - m[7];
    out = {(m[4] * x - m[3] * y) / det, (-m[1] * x + m[0] * y) / det};
    return true;
}

V2 add(V2 a, V2 b) {
    return {a[0] + b[0], a[1] + b[1]};
}
V2 sub(V2 a, V2 b) {
    return {a[0] - b[0], a[1] - b[1]};
}
float len(V2 a) {
    return std::hypot(a[0], a[1]);
}

struct Tracer {
    const Track_Ask& a;
    const videocore::Clip& video;
    const videocore::Clip& followed;
    Tq_Dec* dec = nullptr;
    std::vector<std::uint8_t> buf;
    videocore::Grey grey;
    Matrix m{};

    // The video's picture at timeline time t as grey, with its placement in the frame.
    bool frame_at(Time t) {
        const videocore::Layer_Ref l = videocore::layer_of(a.project, video, t, false);
        Yuv_Kind kind{};
        std::int64_t pts = 0, until = 0;
        if (tq_dec_frame(dec, l.src, buf, &kind, &pts, &until) != 1) return false;
        grey = {std::span<const std::uint8_t>(buf.data(), std::size_t(a.width) * std::size_t(a.height)), a.width,
                a.height};
        m = layer_matrix(l.look, a.width, a.height, a.frame_w, a.frame_h, l.offset).m;
        return true;
    }
    // The followed clip's position at t that keeps its offset to the feature at p.
    videocore::Follow_Point point(Time t, V2 p) const {
        const V2 f = apply(m, p);
        return {videocore::key_time(followed, t),
                {a.anchor[0] + (f[0] / float(a.frame_w) - a.pick[0]),
                 a.anchor[1] + (f[1] / float(a.frame_h) - a.pick[1])}};
    }
};

struct Found {
    V2 at{};
    float cost = std::numeric_limits<float>::max();
    float cover = 0;
};

Found search(const videocore::Grey& g, const videocore::Patch& patch, V2 q) {
    const int mx = int(std::lround(q[0])), my = int(std::lround(q[1]));
    Found best;
    int bx = mx, by = my;
    for (int dy = -SEARCH; dy <= SEARCH; ++dy)
        for (int dx = -SEARCH; dx <= SEARCH; ++dx) {
            float cost = 0;
            videocore::track_match(g, mx + dx, my + dy, 2, patch, cost);
            if (cost < best.cost) {
                best.cost = cost;
                bx = mx + dx;
                by = my + dy;
            }
        }
    Found fine;
    bool any = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            float cost = 0;
            const float cover = videocore::track_match(g, bx + dx, by + dy, 1, patch, cost);
            if (!any || cost < fine.cost) fine = {{float(bx + dx), float(by + dy)}, cost, cover};
            any = true;
        }
    return fine;
}

// (last − first) / (count − 1) of the displacements, at most 2 px long.
V2 drift(const std::deque<V2>& history) {
    if (history.size() < 2) return {0, 0};
    const float n = float(history.size() - 1);
    V2 d = {(history.back()[0] - history.front()[0]) / n, (history.back()[1] - history.front()[1]) / n};
    const float l = len(d);
    if (l > 2) d = {d[0] * 2 / l, d[1] * 2 / l};
    return d;
}

msg::Track_Done failed(const Track_Ask& a) {
    return {std::int64_t(a.clip), {}, 0, false, -1};
}

}  // namespace

msg::Track_Done track_run(const Track_Ask& a, const std::atomic<bool>& cancel,
                          const std::function<void(std::int64_t)>& progress) {
    const videocore::Clip* video = videocore::find_clip(a.project, a.video);
    const videocore::Clip* followed = videocore::find_clip(a.project, a.clip);
    if (!video || !followed || a.width < 2 || a.height < 2 || a.frame_w < 1 || a.frame_h < 1) return failed(a);
    Tracer tr{a, *video, *followed};
    tr.dec = tq_dec_open(a.dir.c_str(), a.width, a.height, videocore::PIECE, std::max(a.pieces, 1));
    if (!tr.dec) return failed(a);
    struct Close {
        Tq_Dec* d;
        ~Close() { tq_dec_close(d); }
    } close{tr.dec};
    tr.buf.resize(i420_size(a.width, a.height));
    const Time step = std::max<Time>(1, Time(std::llround(1e6 / std::max(a.project.fps, 1.0))));
    const std::int64_t total = std::max<std::int64_t>(1, (a.end - a.start) / step);

    if (!tr.frame_at(a.t0)) return failed(a);
    V2 p0{};
    if (!unapply(tr.m, {a.pick[0] * float(a.frame_w), a.pick[1] * float(a.frame_h)}, p0)) return failed(a);
    if (p0[0] < 0 || p0[1] < 0 || p0[0] >= float(a.width) || p0[1] >= float(a.height)) return failed(a);
    videocore::Patch first{};
    videocore::track_patch(tr.grey, p0, first);
    std::vector<videocore::Follow_Point> points{tr.point(a.t0, p0)};

    Time lost = -1;
    std::int64_t recorded = 0;
    const auto record = [&](Time t, V2 p) {
        points.push_back(tr.point(t, p));
        if (++recorded % 10 == 0 && progress) progress(std::min<std::int64_t>(99, recorded * 100 / total));
    };
    const float w = float(a.width), h = float(a.height);
    for (const bool forward : {true, false}) {
        if (!forward && a.has_path) break;
        V2 p = p0, v{0, 0};
        videocore::Patch patch = first;
        std::deque<V2> history;
        int coasting = 0;
        for (Time t = forward ? a.t0 + step : a.t0 - step; forward ? t < a.end : t >= a.start;
             t += forward ? step : -step) {
            if (cancel.load(std::memory_order_acquire)) return failed(a);
            if (!tr.frame_at(t)) break;
            if (coasting > 0) {
                if (coasting > COAST_FRAMES) break;
                v = add(v, drift(history));
                p = add(p, v);
                ++coasting;
                record(t, p);
                continue;
            }
            const V2 q = add(p, v);
            const Found b = search(tr.grey, patch, q);
            const bool near_edge = q[0] < EDGE || q[1] < EDGE || q[0] > w - EDGE || q[1] > h - EDGE;
            bool accept = b.cost <= MAX_COST && b.cover >= MIN_COVER;
            if (accept && (near_edge || b.cover < EDGE_COVER))
                accept = len(sub(b.at, q)) <= std::max(6.0f, 0.35f * len(v));
            if (accept) {
                const V2 d = sub(b.at, p);
                history.push_back(d);
                if (history.size() > HISTORY) history.pop_front();
                v = d;
                if (b.at[0] >= BLEND_MARGIN && b.at[1] >= BLEND_MARGIN && b.at[0] < w - BLEND_MARGIN &&
                    b.at[1] < h - BLEND_MARGIN) {
                    videocore::Patch here{};
                    videocore::track_patch(tr.grey, b.at, here);
                    for (std::size_t i = 0; i < patch.size(); ++i) patch[i] = 0.85f * patch[i] + 0.15f * here[i];
                }
                p = b.at;
                record(t, p);
            } else if (near_edge) {
                coasting = 1;
                if (history.size() >= 3) {
                    V2 mean{0, 0};
                    for (std::size_t i = history.size() - 3; i < history.size(); ++i) mean = add(mean, history[i]);
                    v = {mean[0] / 3, mean[1] / 3};
                }
                v = add(v, drift(history));
                p = add(p, v);
                ++coasting;
                record(t, p);
            } else {
                if (forward) lost = t;
                break;
            }
        }
    }
    videocore::track_smooth(points);
    const bool ok = points.size() >= 2;
    return {std::int64_t(a.clip), std::move(points), lost, ok, a.has_path ? videocore::key_time(*followed, a.t0) : -1};
}

void track_work(veska::Job& j) {
    const std::unique_ptr<Track_Ask> a = veska::job_take<Track_Ask>(j);
    if (!a) return;
    const std::int64_t clip = a->clip;
    veska::job_post(j, Msg(track_run(*a, j.stop, [&](std::int64_t pct) {
                        veska::job_post(j, Msg(msg::Track_Progress{clip, pct}));
                    })));
}

}  // namespace veska_clips
