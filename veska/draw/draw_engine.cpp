// The engine's drawing table: dispatch by kind, the glow pass, renderer pages of the
// atlases and their uploads at the end of a frame.
#include <chrono>
#include <memory_resource>

#include "ostel/remake.hpp"
#include "veska/draw/draw.hpp"
#include "veska/draw/terminal.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {
// Enough for a 128 × 128 rectangle at four bytes a pixel, or 256 × 256 at one.
constexpr std::size_t upload_room = std::size_t{64} << 10;
}

void draw_caches_init(Draw_Caches& d, std::pmr::memory_resource* mem) {
    // d has to be a constructed object already, since its destructor runs before the new one is
    // built in place. The containers then sit on the default resource until they are remade with
    // mem below.
    d.~Draw_Caches();
    new (&d) Draw_Caches{};
    d.allocator = mem;
    // Made with the allocator: assignment would keep the default one.
    using ostel::remake;
    for (auto& p : d.pages) remake(p, mem);
    remake(d.image_pages, mem);
    remake(d.upload, mem);
    // Room for the rectangles of a line's new glyphs, so that text scrolling into view does not
    // grow it a step at a time.
    d.upload.reserve(upload_room);
    remake(d.image_atlas, ostel::raster::atlas_make(1024, 1024, mem));
    remake(d.icons, mem);
    remake(d.images, mem);
    remake(d.pictures, mem);
    remake(d.cell_shapes, mem);
}

void draw_caches_destroy(Draw_Caches& d) {
    // The atlas and the bold face are released while d still holds them and its allocator.
    // Afterwards d is a default object again, with mono_bold null and mono_bold_tried false.
    ostel::raster::atlas_destroy(d.image_atlas);
    if (d.mono_bold) font_free(d.allocator ? d.allocator : std::pmr::get_default_resource(), d.mono_bold);
    d.~Draw_Caches();
    new (&d) Draw_Caches{};
}

double draw_now_ms(const Draw_Caches& d) {
    if (d.clock_ms) return d.clock_ms();
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}


// Opens a gap of p copies of the k commands below the originals, so the glow is painted first and
// the text on top. With mark 10, three commands and two passes, the list grows from 13 to 19:
// copies fill 10..12 and 13..15, and the originals end up at 16..18.
void glow_under(std::vector<gpu::Cmd>& out, std::size_t mark, const Glow& glow, float s) {
    // The negated comparisons also turn away a NaN radius or alpha.
    if (mark >= out.size() || !(glow.radius > 0) || !(glow.color[3] > 0)) return;
    const std::size_t k = out.size() - mark;
    const std::size_t p = static_cast<std::size_t>(std::max<std::int64_t>(1, glow.passes));
    out.resize(out.size() + p * k);
    std::move_backward(out.begin() + std::ptrdiff_t(mark), out.begin() + std::ptrdiff_t(mark + k), out.end());
    // The cap applies before scaling: a radius of 8 at scale 2 becomes 11 device pixels.
    const float radius = s * std::min(glow.radius, 5.5f);
    for (std::size_t i = 0; i < k; ++i) {
        const gpu::Cmd& c = out[mark + p * k + i];
        // A command that is not a glyph leaves an empty quad in its place, which keeps the k-wide
        // stride of the copies intact.
        gpu::Cmd copy = gpu::Quad{};
        if (const auto* g = std::get_if<gpu::Glyph>(&c))
            copy = gpu::Glow{g->rect, g->uv, g->page,
                             {glow.color[0], glow.color[1], glow.color[2], g->color[3] * glow.color[3]}, radius};
        for (std::size_t j = 0; j < p; ++j) out[mark + j * k + i] = copy;
    }
}

bool engine_pages_ready(Text_Engine& e, Page_Host* host) {
    Draw_Caches& d = e.draw;
    // State i of a set belongs to page i of its atlas. The chain stops at the first set that
    // cannot grow, so later sets may lag behind their atlas.
    return ensure_page_states(d.next_page, e.atlas.pages_alpha, d.pages[0], 0, host) &&
           ensure_page_states(d.next_page, e.atlas.pages_color, d.pages[1], 1, host) &&
           ensure_page_states(d.next_page, d.image_atlas.pages_color, d.image_pages, 1, host);
}

bool glyph_page(Text_Engine& e, Page_Host* host, const ostel::raster::Atlas_Slot& slot, gpu::Page& page) {
    // The slot may lie on a page that packing has only just added, so the states are brought up to
    // date first. If that fails, the size check below catches the index.
    engine_pages_ready(e, host);
    const auto& states = e.draw.pages[slot.is_color ? 1 : 0];
    if (slot.page_index >= states.size()) return false;
    page = states[slot.page_index].page;
    return true;
}

void place_glyph(Text_Engine& e, Render_State& st, const ostel::Font* font, std::uint16_t gid, float x, float y_px,
                 float px, Color color) {
    const float fx = std::floor(x);
    // The quad sits on a whole pixel and the fraction goes into the choice of bitmap: x = 10.6
    // gives fx 10 and phase 2, as 0.6 × 4 is cut to 2.
    const auto phase = static_cast<std::uint8_t>(static_cast<int>((x - fx) * 4) & 3);
    ostel::raster::Atlas_Slot slot;
    if (!glyph_slot(e, font, gid, phase, slot, px)) return;
    gpu::Page page{};
    if (!glyph_page(e, st.host, slot, page)) return;
    st.out->push_back(gpu::Glyph{{fx + slot.bearing[0], round_half_away(y_px) + slot.bearing[1],
                                  float(slot.px_size[0]), float(slot.px_size[1])},
                                 slot.uv_rect,
                                 page,
                                 {color[0], color[1], color[2], color[3]}});
}

void engine_draw(Text_Engine* e, Render_State& st, const Draw_Cmd& cmd) {
    if (!e || !e->ok) return;
    if (const auto* t = std::get_if<Draw_Text>(&cmd)) render_text(*e, st, *t);
    else if (const auto* i = std::get_if<Draw_Icon>(&cmd)) render_icon(*e, st, *i);
    else if (const auto* w = std::get_if<Draw_Wave>(&cmd)) render_wave(*e, st, *w);
    else if (const auto* im = std::get_if<Draw_Image>(&cmd)) render_image(*e, st, *im);
    else if (const auto* cells = std::get_if<Draw_Cells>(&cmd)) term_render(*e, st, *cells);
    else if (const auto* ti = std::get_if<Draw_Theme_Icon>(&cmd)) render_theme_icon(*e, st, *ti);
    else if (const auto* ts = std::get_if<Draw_Typeset>(&cmd)) render_typeset(*e, st, *ts);
}

void engine_frame_begin(Text_Engine* e, Render_State& st) {
    if (!e || !e->ok) return;
    // Both steps belong before the frame's first picture: they drop pages and slots that commands
    // already in the list would still refer to.
    pictures_evict(*e, st.host);
    image_atlas_restart(*e);
}

void engine_frame_end(Text_Engine* e, Render_State& st) {
    if (!e || !e->ok) return;
    Draw_Caches& d = e->draw;
    const double t0 = draw_now_ms(d);
    // Packing during the frame may have added atlas pages, and the flushes below pair atlas pages
    // with states by index.
    engine_pages_ready(*e, st.host);
    flush_page_states(e->atlas.pages_alpha, d.pages[0], 1, st.host, d.upload);
    flush_page_states(e->atlas.pages_color, d.pages[1], 4, st.host, d.upload);
    flush_page_states(d.image_atlas.pages_color, d.image_pages, 4, st.host, d.upload);
    // A vector keeps its capacity when it shrinks, so one large upload would hold its memory for
    // good. Remaking it gives that back, and the usual room is reserved again.
    if (d.upload.capacity() > (std::size_t{1} << 20)) {  // after a page-sized one
        ostel::remake(d.upload, d.allocator);
        d.upload.reserve(upload_room);
    }
    d.flush_ms += draw_now_ms(d) - t0;
}

}  // namespace veska
