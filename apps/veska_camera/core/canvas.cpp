// The live picture and the last shot's thumbnail in GPU canvases, written on the loop's
// thread only (on the reference path when there is no renderer).
#include <algorithm>
#include <cstring>

#include "apps/veska_camera/core/state.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_camera {

namespace {

bool alive(const State& s, veska::Canvas c) {
    return c != 0 && veska::canvas_entry(s.gpu.host, c) != nullptr;
}

// A fresh canvas of w × h in `c` (the old one destroyed), unless the one there fits.
bool canvas_fit(State& s, veska::Canvas& c, int& cw, int& ch, int w, int h) {
    if (alive(s, c) && cw == w && ch == h) return true;
    if (alive(s, c)) veska::canvas_destroy(s.gpu.host, c);
    c = veska::canvas_create(s.gpu.host, w, h);
    cw = w;
    ch = h;
    return c != 0;
}

}  // namespace

void frame_show(State& s) {
    if (!s.exchange) return;
    Exchange& ex = *s.exchange;
    {
        // Before the first frame, or without the GPU, nothing is shown, but the next frame
        // is told again.
        std::lock_guard g(ex.lock);
        if (ex.frames == 0 || !s.gpu_ready || !s.gpu.host) {
            ex.posted = false;
            return;
        }
    }
    if (!canvas_fit(s, s.live_canvas, s.live_w, s.live_h, ex.w, ex.h)) return;
    std::span<std::uint8_t> area = veska::canvas_write_begin(s.gpu.host, s.live_canvas, ex.w, ex.h);
    if (area.empty()) return;
    const bool shown = exchange_show(ex, area, s.set.mirror);
    veska::canvas_write_end(s.gpu.host, s.live_canvas);
    if (shown) s.has_frame = true;
}

void thumb_upload(State& s) {
    if (!s.gpu_ready || !s.gpu.host || s.last_px.empty()) return;
    if (alive(s, s.last_canvas)) veska::canvas_destroy(s.gpu.host, s.last_canvas);
    s.last_canvas = veska::canvas_create(s.gpu.host, s.last_w, s.last_h);
    if (s.last_canvas != 0) {
        std::span<std::uint8_t> area = veska::canvas_write_begin(s.gpu.host, s.last_canvas, s.last_w, s.last_h);
        if (!area.empty()) {
            std::memcpy(area.data(), s.last_px.data(), std::min(area.size(), s.last_px.size()));
            veska::canvas_write_end(s.gpu.host, s.last_canvas);
        }
    }
    s.last_px.clear();
}

void last_set(State& s, std::string path, std::vector<std::uint8_t> px, int w, int h) {
    s.last_path = std::move(path);
    s.last_is_video = false;
    s.last_px = std::move(px);
    s.last_w = w;
    s.last_h = h;
    thumb_upload(s);
}

}  // namespace veska_camera
