// The background tiles of the effects popover: made on a job (tag 4) from the four built-in
// looks and the user's own picture, uploaded on the loop's thread into a canvas each, which
// is written over in place when the tiles are made again.
#include <cstring>

#include "apps/camfx/pictures/pictures.hpp"
#include "apps/veska_camera/core/state.hpp"
#include "apps/veska_camera/thumbs/thumbs.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_camera {

namespace {

struct Tiles_Job {
    std::string own_picture;
};

void tiles_work(veska::Job& job) {
    std::unique_ptr<Tiles_Job> d = veska::job_take<Tiles_Job>(job);
    if (!d) return;
    msg::Thumbs_Made made;
    for (std::size_t i = 0; i < camfx::OURS.size(); ++i) made.px[i] = thumb_of_file(camfx::ours_path(camfx::OURS[i]));
    if (!d->own_picture.empty()) made.px[4] = thumb_of_file(d->own_picture);
    made.own_picture = std::move(d->own_picture);
    veska::job_post(job, Msg{std::move(made)});
}

}  // namespace

Cmd thumbs_start(State& s) {
    if (s.thumbs_started) return {};
    s.thumbs_started = true;
    return veska::job<Msg>(tiles_work, Tiles_Job{s.set.own_picture}, {}, tiles_tag);
}

void thumbs_upload(State& s) {
    if (!s.gpu_ready || !s.gpu.host) return;
    for (int i = 0; i < tile_count; ++i) {
        std::vector<std::uint8_t>& px = s.tile_px[std::size_t(i)];
        std::uint32_t& c = s.tile_canvas[std::size_t(i)];
        if (px.empty()) continue;
        if (c == 0 || !veska::canvas_entry(s.gpu.host, c)) {
            c = veska::canvas_create(s.gpu.host, tile_w, tile_h);
            if (c == 0) continue;  // the pixels wait for the next upload
        }
        std::span<std::uint8_t> area = veska::canvas_write_begin(s.gpu.host, c, tile_w, tile_h);
        if (!area.empty()) {
            std::memcpy(area.data(), px.data(), std::min(area.size(), px.size()));
            veska::canvas_write_end(s.gpu.host, c);
        }
        px.clear();
    }
}

}  // namespace veska_camera
