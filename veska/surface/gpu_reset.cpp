// The toolkit's side of a lost GPU.
#include "veska/surface/gpu_reset.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gpu/renderer.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/run/runtime.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// Trims blanks, then parses s as one whole number. from_chars has to stop exactly at the end, so
// "500ms" gives nullopt and not 500.
std::optional<double> number(std::string_view s) {
    s = ostel::ucd::trim(s);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// With "2000,500" at now_ms 100, first_ms becomes 2100 and 500 is returned; "2000" alone gives
// 2100 and 0. A malformed first part leaves first_ms at 0, while a malformed or negative repeat
// still keeps the first loss.
double gpu_rehearsal_read(double& first_ms, double now_ms) {
    first_ms = 0;
    const char* v = std::getenv("VESKA_SIMULATE_GPU_RESET");
    if (!v || !*v) return 0;
    std::string_view all(v);
    std::size_t comma = all.find(',');
    auto first = number(all.substr(0, comma));
    // The negated comparison also refuses a NaN, which from_chars can parse.
    if (!first || !(*first > 0)) return 0;
    first_ms = now_ms + *first;
    if (comma == std::string_view::npos) return 0;
    auto every = number(all.substr(comma + 1));
    return every ? std::max(*every, 0.0) : 0;
}

void text_engine_gpu_lost(Text_Engine* e) {
    if (!e) return;
    Draw_Caches& d = e->draw;
    for (auto* pages : {&e->atlas.pages_alpha, &e->atlas.pages_color, &d.image_atlas.pages_color})
        for (ostel::raster::Atlas_Page& p : *pages) {
            p.dirty_min = {0, 0};
            p.dirty_max = {p.width, p.height};
            p.is_dirty = true;
        }
    // The renderer pages behind the atlases and the pictures' own pages are gone.
    for (auto& states : d.pages) page_states_gpu_lost(states);
    page_states_gpu_lost(d.image_pages);
    // The entries stay in the map and lose only their page, since the old id names nothing on a
    // rebuilt device.
    for (auto& [id, pg] : d.pictures) {
        pg.page = gpu::no_page;
        pg.real = false;
    }
}

void page_states_gpu_lost(std::span<Page_State> states) {
    for (Page_State& s : states) s = {};
}

void gpu_reset_step(Runtime& rt) {
    if (!rt.renderer) return;
    gpu::Renderer& r = *rt.renderer;
    double now = rt.now_ms;
    // The rehearsal only sets the renderer's own flags, so the rest of the step treats it like a
    // real loss. The repeat counts from this turn: with 500 ms, a loss pretended at 2110 is
    // followed by one at 2610. While the device is lost, a due rehearsal waits.
    if (rt.gpu_rehearsal_at > 0 && now >= rt.gpu_rehearsal_at && !r.lost) {
        std::fputs("veska: VESKA_SIMULATE_GPU_RESET: pretending the device has gone\n", stderr);
        r.lost = true;
        r.lost_logged = false;
        r.recoveries_failed = 0;
        rt.gpu_rehearsal_at = rt.gpu_rehearsal_every > 0 ? now + rt.gpu_rehearsal_every : 0;
    }
    rt.gpu_lost = r.lost;
    // A zero attempt time means none was made yet, so the first goes at once. After one at 1000, a
    // turn at 1200 returns here and one at 1250 tries again.
    if (!r.lost || (rt.gpu_recover_tried_ms > 0 && now - rt.gpu_recover_tried_ms < 250)) return;
    rt.gpu_recover_tried_ms = now;
    // Nothing may use what the rebuild destroys: an open direct write ends and canvas
    // waiters stop and are joined first.
    if (rt.canvas_host) {
        if (rt.canvas_host->writing) canvas_write_commit(*rt.canvas_host);
        canvas_waiters_stop(*rt.canvas_host);
    }
    // On failure gpu_lost and the attempt time stay set, which makes a later turn retry.
    if (!gpu::recover(r)) return;
    canvas_host_gpu_lost(rt.canvas_host.get());
    rt.gpu_lost = false;
    rt.gpu_recover_tried_ms = 0;
    Text_Engine* done = nullptr;
    // Neighbouring surfaces with the same text engine reset it once.
    for (auto& sc : rt.surfaces)
        if (Text_Engine* e = sc->ui->tree.text; e && e != done) text_engine_gpu_lost(e), done = e;
    std::fputs("veska: the GPU is back; everything drawn is being uploaded again\n", stderr);
    // The application hears of it once, through its first surface's queue.
    if (rt.app && !rt.app->on_gpu_reset.empty() && !rt.surfaces.empty())
        rt.surfaces.front()->ui->msgs.push_back(rt.app->on_gpu_reset);
    for (auto& sc : rt.surfaces) {
        Tree& t = sc->ui->tree;
        Surface_Frame& f = sc->frame;
        // Target ids start at 1 and 0 means none, so id 3 is slot 2.
        if (std::uint32_t(f.target) != 0 && !r.targets[std::uint32_t(f.target) - 1].used) {
            f.target = {};  // its window surface could not be made again
            sc->drawable = {};
        }
        tree_fonts_changed(t);
        mark_paint_dirty(t, t.root);
        f.repaint_all = true;
        f.frames = 0;
        want_view(*sc);
        sc->frame_wanted = true;
    }
}

}  // namespace veska
