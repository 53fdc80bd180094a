// The text engine's half of the render step: text, icons, waves, pictures, theme icons
// and terminal cells become renderer commands, with their atlas slots and pages.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "ostel/raster/atlas_slot.hpp"
#include "veska/draw/draw_caches.hpp"
#include "veska/paint/render.hpp"

namespace ostel {
struct Font;
}

namespace veska {

struct Text_Engine;
struct Typeset_Glyph;

// Nearest integer, halves away from zero.
inline float round_half_away(float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }

// Inserts blurred copies of the glyphs appended since `mark` beneath them.
void glow_under(std::vector<gpu::Cmd>& out, std::size_t mark, const Glow& glow, float s);

// Gives every atlas page a renderer page (glyph alpha, glyph colour, picture colour).
// False when the page states could not grow.
bool engine_pages_ready(Text_Engine& e, Page_Host* host);
// The renderer page of a glyph-atlas slot; false when the slot's page has none.
bool glyph_page(Text_Engine& e, Page_Host* host, const ostel::raster::Atlas_Slot& slot, gpu::Page& page);

// One glyph at device pen x and baseline y_px, px pixels large, quarter-pixel phased.
void place_glyph(Text_Engine& e, Render_State& st, const ostel::Font* font, std::uint16_t gid, float x, float y_px,
                 float px, Color color);

// The cached slot under `key`, made by `make(slot)` → ok on a miss; failures are
// cached too.
template <class Map, class Key, class Make>
bool slot_cached(Map& map, const Key& key, ostel::raster::Atlas_Slot& out, Make make) {
    if (auto it = map.find(key); it != map.end()) {
        out = it->second.slot;
        return it->second.ok;
    }
    Glyph_Entry entry;
    entry.ok = make(entry.slot);
    if (!entry.ok) entry.slot = {};
    map.emplace(key, entry);
    out = entry.slot;
    return entry.ok;
}

// Forgets icon and shape slots when the engine has emptied its full glyph atlas.
void atlas_slots_check(Text_Engine& e);
// Packs a w × h coverage bitmap into the glyph atlas (after that check).
bool atlas_pack_cached(Text_Engine& e, const std::vector<std::uint8_t>& cov, int w, int h,
                       ostel::raster::Atlas_Slot& slot);

void render_text(Text_Engine& e, Render_State& st, const Draw_Text& c);
// A range of a typeset's lines; `typeset_rules` draws the underlines and strike-throughs
// of one line's glyphs on device baseline b at typeset scale sc.
void render_typeset(Text_Engine& e, Render_State& st, const Draw_Typeset& c);
void typeset_rules(Render_State& st, const Draw_Typeset& c, std::span<const Typeset_Glyph> glyphs, float b,
                   float sc);

// A built-in icon's coverage bitmap at px × px in the glyph atlas, made on a miss.
bool icon_slot(Text_Engine& e, Icon icon, int px, ostel::raster::Atlas_Slot& out);
// The bitmap size an icon of px device pixels is drawn from.
int icon_bucket(int px);
void render_icon(Text_Engine& e, Render_State& st, const Draw_Icon& c);
bool wave_slot(Text_Engine& e, float s, ostel::raster::Atlas_Slot& out);
void render_wave(Text_Engine& e, Render_State& st, const Draw_Wave& c);

void render_image(Text_Engine& e, Render_State& st, const Draw_Image& c);
// Frame start: pages of idle pictures given back beyond the budget, then the picture
// atlas emptied when it filled up and the last frame's pictures fit again.
void pictures_evict(Text_Engine& e, Page_Host* host);
void image_atlas_restart(Text_Engine& e);

// The drawing table the render step calls (installed in the engine's ops).
void engine_draw(Text_Engine* e, Render_State& st, const Draw_Cmd& cmd);
void engine_frame_begin(Text_Engine* e, Render_State& st);
void engine_frame_end(Text_Engine* e, Render_State& st);

}  // namespace veska
