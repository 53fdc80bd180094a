// The small pictures besides the frames: seek-bar previews, asked for one cell at a time and
// answered through slot 3, and the place's picture, taken from a frame every 3 seconds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <format>
#include <utility>

#include "apps/veska_videos/player/player.hpp"

namespace veska_videos {

namespace {

constexpr std::int64_t preview_side_max = 640;  // the helper makes no wider picture
constexpr std::int64_t frame_side_max = 8192;
constexpr std::size_t preview_offset = 3 * slot_bytes;
constexpr std::int64_t thumb_side = 320, thumb_side_min = 8;

// Whether a picture of w × h with rows of `stride` bytes lies whole within one slot and the
// frame memory at `offset`. Each side is bounded before anything is multiplied.
bool slot_holds(const State& s, std::size_t offset, std::int64_t w, std::int64_t h, std::int64_t stride,
                std::int64_t side_max) {
    if (!s.player || w < 1 || h < 1 || w > side_max || h > side_max || stride != w * 4) return false;
    const std::size_t bytes = std::size_t(stride) * std::size_t(h);
    return bytes <= slot_bytes && offset + bytes <= s.player->frames_size;
}

}  // namespace

void preview_ask(State& s, int cell) {
    const double at = cell_time(cell, s.duration);
    const int width = static_cast<int>(std::max(s.window_scale, 1.0f) * 192.0f);
    player_send(s, {"preview", std::format("{:.3f}", at), std::to_string(width)});
    s.preview_asked = cell;
}

void preview_in(State& s, std::int64_t w, std::int64_t h, std::int64_t stride) {
    const int cell = std::exchange(s.preview_asked, -1);
    if (cell >= 0 && cell < preview_cells && s.previews.size() < std::size_t(preview_cells) &&
        slot_holds(s, preview_offset, w, h, stride, preview_side_max)) {
        auto img = std::make_unique<veska::Image>();
        img->width = int(w);
        img->height = int(h);
        const std::uint8_t* px = s.player->frames + preview_offset;
        img->pixels.assign(px, px + std::size_t(stride) * std::size_t(h));
        img->version = 1;
        if (auto& was = s.previews[cell]) s.leaving.push_back(std::move(was));
        s.previews[cell] = std::move(img);
    }
    const int next = std::exchange(s.preview_next, -1);
    if (next >= 0 && !s.previews.contains(next)) preview_ask(s, next);
}

void thumb_in(State& s, std::int64_t slot, std::int64_t w, std::int64_t h, std::int64_t stride) {
    s.thumb_asked = false;
    if (slot < 0 || slot > 2 || !slot_holds(s, std::size_t(slot) * slot_bytes, w, h, stride, frame_side_max)) return;
    thumb_take(s, s.player->frames + std::size_t(slot) * slot_bytes, std::size_t(stride) * std::size_t(h), w, h);
}

void thumb_take(State& s, const std::uint8_t* px, std::size_t count, std::int64_t w, std::int64_t h) {
    if (!px || w < 1 || h < 1 || w > frame_side_max || h > frame_side_max ||
        count < std::size_t(w) * std::size_t(h) * 4)
        return;
    const std::int64_t now = now_ms();
    if (s.thumb_at != 0 && now - s.thumb_at < thumb_every_ms) return;
    s.thumb_at = now;
    // The middle of the frame cut to the video's shape: letterbox bars of a window-shaped
    // frame are left out.
    const double fw = double(w), fh = double(h);
    const double a = s.video_w >= 1 && s.video_h >= 1 ? double(s.video_w) / double(s.video_h) : fw / fh;
    double x0 = 0, y0 = 0, span_x = fw, span_y = fh;
    if (a > fw / fh) {
        span_y = fw / a;
        y0 = (fh - span_y) / 2;
    } else {
        span_x = fh * a;
        x0 = (fw - span_x) / 2;
    }
    std::int64_t cols = thumb_side, rows = thumb_side;
    if (a >= 1)
        rows = std::max(thumb_side_min, static_cast<std::int64_t>(std::floor(double(thumb_side) / a)));
    else
        cols = std::max(thumb_side_min, static_cast<std::int64_t>(std::floor(double(thumb_side) * a)));
    s.thumb_pixels.resize(std::size_t(cols * rows * 4));
    s.thumb_w = cols;
    s.thumb_h = rows;
    for (std::int64_t i = 0; i < rows; ++i) {
        const auto sy =
            std::clamp<std::int64_t>(std::int64_t(y0 + span_y * (double(i) + 0.5) / double(rows)), 0, h - 1);
        for (std::int64_t j = 0; j < cols; ++j) {
            const auto sx =
                std::clamp<std::int64_t>(std::int64_t(x0 + span_x * (double(j) + 0.5) / double(cols)), 0, w - 1);
            const std::uint8_t* from = px + (std::size_t(sy) * std::size_t(w) + std::size_t(sx)) * 4;
            std::uint8_t* to = &s.thumb_pixels[std::size_t((i * cols + j) * 4)];
            std::memcpy(to, from, 3);
            to[3] = 255;
        }
    }
}

void previews_drop(State& s) {
    for (auto& [cell, img] : s.previews) s.leaving.push_back(std::move(img));
    s.previews.clear();
    s.preview_asked = s.preview_next = -1;
}

}  // namespace veska_videos
