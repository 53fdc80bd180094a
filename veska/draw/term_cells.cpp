// Terminal cells: the paint procedure of terminal nodes, the glyphs of one cell (fonts,
// fallbacks fitted into the cell, line art by shape) and the emission of cached commands.
#include <cmath>
#include <memory_resource>

#include "ostel/normalize/normalize.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/draw/cell_shapes.hpp"
#include "veska/draw/draw.hpp"
#include "veska/draw/terminal.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// Maps a role id to the family set for that role, then 0 to the monospace family. The order
// matters, since a role's entry may itself be 0.
Family_Id resolve_family(const Text_Engine& e, Family_Id family) {
    if (family >= role_family_base && family < role_family_base + text_role_count)
        family = e.role_family[family - role_family_base];
    return family == 0 ? e.mono_family : family;
}

const ostel::Font* slot_font(const Text_Engine& e, Font_Slot s) { return e.fonts[std::size_t(s)]; }

// The bold monospace face, made once from the built-in monospace bytes at weight 700.
const ostel::Font* mono_bold(Text_Engine& e) {
    Draw_Caches& d = e.draw;
    if (d.mono_bold_tried) return d.mono_bold ? d.mono_bold : slot_font(e, Font_Slot::Mono);
    // Set before the attempt, so a failed load isn't repeated for later bold cells; they get the
    // regular monospace face.
    d.mono_bold_tried = true;
    const auto& bytes = e.font_data[std::size_t(Font_Slot::Mono)];
    if (!bytes.empty()) {
        if (auto f = ostel::font_load(bytes, e.allocator)) {
            d.mono_bold = std::pmr::polymorphic_allocator<ostel::Font>(e.allocator).new_object<ostel::Font>(std::move(*f));
            (void)ostel::font_set_variation(*d.mono_bold, ostel::parse::make_tag("wght"), 700);
            face_id(e, d.mono_bold);
        }
    }
    return d.mono_bold ? d.mono_bold : slot_font(e, Font_Slot::Mono);
}

float glyph_advance(const ostel::Font& f, std::uint16_t gid) {
    // An advance under one font unit counts as zero width, so resolve_glyph doesn't squeeze such a
    // glyph by width.
    const float a = ostel::font_glyph_advance(f, gid);
    return a < 1 ? 0 : a;
}

// Picks the first candidate font that has the character, then asks fallback_for if none does.
// Glyphs from anything but the first candidate are fitted into the cell. term_cell_glyphs stores
// the result, so this runs once per key.
Term_Glyph resolve_glyph(Text_Engine& e, const Term_State& st, char32_t c, std::uint8_t style, int width, bool emoji) {
    const bool bold = style & term_style::bold, italic = style & term_style::italic;
    std::array<const ostel::Font*, 4> list{};
    std::size_t n = 0;
    auto add = [&](const ostel::Font* f) {
        // Null fonts are skipped and candidates past the fourth dropped. An emoji font added first
        // takes one of the four places.
        if (f && n < list.size()) list[n++] = f;
    };
    const ostel::Font* emoji_font = slot_font(e, Font_Slot::Emoji);
    if (emoji) add(emoji_font);
    auto stack = family_stack(e, resolve_family(e, st.family), bold ? Font_Weight::Semibold : Font_Weight::Regular,
                              italic);
    if (!stack.empty()) {
        for (const ostel::Font* f : stack) add(f);
    } else {
        // The built-in faces stand in only when the family gives no stack.
        add(bold ? mono_bold(e) : slot_font(e, Font_Slot::Mono));
        add(slot_font(e, Font_Slot::UI));
        add(emoji_font);
    }
    const ostel::Font* font = nullptr;
    std::uint16_t gid = 0;
    bool first = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (list[i]->units_per_em == 0) break;
        if ((gid = ostel::font_glyph_index(*list[i], std::uint32_t(c))) != 0) {
            font = list[i];
            first = i == 0;
            break;
        }
    }
    if (!font)
        if (const ostel::Font* fb = fallback_for(e, std::int32_t(c)); fb && fb->units_per_em != 0)
            if ((gid = ostel::font_glyph_index(*fb, std::uint32_t(c))) != 0) font = fb;
    Term_Glyph g;
    if (!font) return g;
    const Term_Px& px = st.px;
    float size = px.size * px.scale;
    if (!first) {
        const float W = float(px.advance * width), R = size / float(font->units_per_em);
        const float a = glyph_advance(*font, gid) * R;
        float fit = a > W + 0.5f ? W / a : 1;
        const float h = (font->ascent - font->descent) * R;
        if (h * fit > float(px.line) + 0.5f) fit = float(px.line) / h;
        g.dx = round_half_away(std::max(0.0f, (W - a * fit) / 2));
        size *= fit;
    }
    // Phase 0 suffices, as dx is rounded to a whole pixel.
    g.ok = glyph_slot(e, font, gid, 0, g.slot, size);
    return g;
}

// Takes the top-left corner of the bitmap, bearings already added. The page index and colour flag
// are kept rather than a renderer page; term_emit looks that up.
void push_slot(std::vector<Term_Cmd>& list, const ostel::raster::Atlas_Slot& slot, float x, float y, Color color) {
    list.push_back({{x, y, float(slot.px_size[0]), float(slot.px_size[1])},
                    slot.uv_rect,
                    {color[0], color[1], color[2], color[3]},
                    std::int32_t(slot.page_index),
                    slot.is_color});
}

// A cluster of several code points, laid out as one line and squeezed into the cell.
void cluster_glyphs(Text_Engine& e, const Term_State& st, const std::string& text, bool bold, int width,
                    std::vector<Term_Cmd>& list, float x, float y, Color color) {
    const Term_Px& px = st.px;
    // Laid out at the unscaled size with wrap width 0; scale and fit are applied to the positions
    // afterwards. Only the first line is drawn.
    auto lines = text_lines(e, text, bold ? Font_Weight::Semibold : Font_Weight::Regular, true, 0, px.size, 0, false,
                            false, st.family, false);
    if (lines.empty()) return;
    const float W = float(width * px.advance), L = lines[0].width * px.scale;
    // A line of 30 in a cell of 20 is drawn at two thirds from the cell's left edge; a line of 12
    // keeps its size and starts 4 pixels in.
    const float fit = L > W + 0.5f ? W / L : 1;
    float start = x + std::max(0.0f, (W - L * fit) / 2);
    const float base = y + float(px.ascent);
    for (const ostel::Paragraph_Glyph& g : lines[0].glyphs) {
        const float p = start + g.x_offset * px.scale * fit;
        ostel::raster::Atlas_Slot slot;
        // The fraction of the position picks one of four quarter-pixel phases: 12.6 gives phase 2,
        // with the bitmap placed from pixel 12. Taking the floor keeps the fraction positive left
        // of zero too.
        const auto phase = std::uint8_t(int((p - std::floor(p)) * 4) & 3);
        if (glyph_slot(e, g.font, g.glyph_id, phase, slot, px.size * px.scale * fit))
            push_slot(list, slot, std::floor(p) + slot.bearing[0],
                      round_half_away(base - g.y_offset * px.scale * fit) + slot.bearing[1], color);
        // Advances even when no slot was found, so the remaining glyphs keep their places.
        start += g.x_advance * px.scale * fit;
    }
}

}  // namespace

// Measures the cell from the family's first regular font: the advance of the digit 0 gives the
// width, ascent, descent and line gap the height. Without a usable font, fixed shares of the size
// serve instead.
Term_Px term_px(Tree& t, Family_Id family, float size, float scale) {
    const float s = scale > 0 ? scale : 1;
    float a = 0.6f * size, l = 1.25f * size, c = 0.95f * size;
    if (t.text && t.text->ok) {
        Text_Engine& e = *t.text;
        auto stack = family_stack(e, resolve_family(e, family), Font_Weight::Regular, false);
        const ostel::Font* f = stack.empty() ? slot_font(e, Font_Slot::Mono) : stack[0];
        if (f && f->units_per_em) {
            const float k = size / float(f->units_per_em);
            a = float(ostel::parse::hmtx_glyph_metric(f->_hmtx, ostel::font_glyph_index(*f, '0')).advance) * k;
            l = (f->ascent - f->descent + f->line_gap) * k;
            c = f->ascent * k;
        }
    }
    Term_Px px;
    px.scale = s;
    px.size = size;
    // Cells are whole device pixels, at least 1 by 1, so columns and rows don't drift. Size 14 at
    // scale 1.5 without a font: 12.6, 26.25 and 19.95 become 13, 26 and 20.
    px.advance = std::max(1, int(round_half_away(s * a)));
    px.line = std::max(1, int(round_half_away(s * l)));
    // Kept between 0 and the line height, so the baseline stays inside the cell.
    px.ascent = std::min(std::max(0, int(round_half_away(s * c))), px.line);
    // Divided back from the rounded pixels, not taken from the font, so layout in logical units
    // agrees with the drawn grid.
    px.logical = {float(px.advance) / s, float(px.line) / s, float(px.ascent) / s};
    return px;
}

// Queues the cells, clipped to the node, as one command, then schedules the next repaint if the
// cursor has to blink. The early returns below affect only that wake-up, so the drawing commands
// must come before them.
void paint_terminal(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Term_State* st = t.terminals.find(n);
    if (!st || !st->screen) return;
    const Vec2 origin{nd.abs.x + st->padding, nd.abs.y + st->padding};
    out.cmds.push_back(Draw_Clip_Push{nd.abs});
    out.cmds.push_back(Draw_Cells{n, origin, t.paint_opacity});
    out.cmds.push_back(Draw_Clip_Pop{});

    const Term_Screen& sc = *st->screen;
    const Term_Cursor& cur = sc.cursor;
    const bool inside = cur.row >= 0 && cur.row < sc.rows && cur.col >= 0 && cur.col < sc.cols;
    if (!cur.blink || cur.hidden || t.focus != n || !st->keyboard || !inside) return;
    if (t.a11y.steady_caret || t.theme.motion.reduce) return;
    // Blink interval in milliseconds: a positive setting is held between 100 and 5000, otherwise
    // 530.
    const double P = t.a11y.caret_blink_ms > 0 ? std::clamp(double(t.a11y.caret_blink_ms), 100.0, 5000.0)
                                                     : 530.0;
    // Blinking ends after this long, but a configured limit is stretched to at least two
    // intervals.
    const double S = t.a11y.caret_blink_timeout_ms > 0
                         ? std::max(double(t.a11y.caret_blink_timeout_ms), 2 * P)
                         : 10000.0;
    const double d = t.now_ms - st->blink_from;
    if (!(d < S)) return;
    // Wakes at the next multiple of P after blink_from: 1200 ms in with P 530 gives 1590. It is
    // capped at S, so a last repaint falls on the end of blinking.
    wake_at(t, n, std::min(st->blink_from + S, st->blink_from + P * (std::floor(d / P) + 1)), true);
}

// Appends the commands for one cell, trying in turn a cluster, a drawn shape and a single cached
// glyph. x and y are the cell's top-left corner in device pixels, and width is its number of
// columns.
void term_cell_glyphs(Text_Engine& e, Term_State& st, const Term_Cell& cell, int width, std::vector<Term_Cmd>& list,
                      float x, float y, Color color) {
    std::array<char32_t, 6> cps{};
    std::size_t n = 0;
    bool emoji = false;
    for (char32_t c : cell.text) {
        if (c == 0) break;
        // Variation selectors are dropped from the text; U+FE0F survives as the emoji flag, which
        // puts the emoji font first and bypasses the drawn shapes.
        if (c == 0xFE0F) emoji = true;
        if (c == 0xFE0E || c == 0xFE0F) continue;
        cps[n++] = c;
    }
    if (n == 0) return;
    char32_t c = cps[0];
    if (n > 1) {
        // A sequence with a precomposed form is drawn as that one character.
        std::string text;
        for (std::size_t i = 0; i < n; ++i) ostel::ucd::append_utf8(text, std::int32_t(cps[i]));
        // Short sequences are composed on the stack; longer ones make the resource fetch more
        // memory. The composed string lives in it, so it must not leave this block, and
        // cluster_glyphs gets a copy.
        std::array<char, 64> buf;
        std::pmr::monotonic_buffer_resource mem(buf.data(), buf.size());
        const std::pmr::string composed = ostel::normalize::nfc(text, &mem);
        const auto first = ostel::ucd::decode_strict(composed, 0);
        // The text is one character if its first code point uses up all bytes. The letter e with
        // U+0301 composes to a single 2-byte character and goes on below; a sequence that stays
        // longer is laid out as a cluster.
        if (first.size != composed.size())
            return cluster_glyphs(e, st, std::string(composed), cell.style & term_style::bold, width, list, x, y,
                                  color);
        c = char32_t(first.cp);
    }
    // Comes after the cluster case, so a space carrying a combining mark is still drawn.
    if (c == U' ') return;
    const int W = width * st.px.advance;
    // Line art is made for the exact cell size, so it goes at the cell corner without bearings.
    if (cell_shape_drawn(c) && !emoji) {
        ostel::raster::Atlas_Slot slot;
        if (cell_shape_slot(e, c, W, st.px.line, slot)) push_slot(list, slot, x, y, color);
        return;
    }
    // Other style bits are masked out, so cells differing only in those share an entry. The key
    // holds neither size nor family, so entries hold only for the st.px and st.family they were
    // made with.
    const Term_Glyph_Key key{c, std::uint8_t(cell.style & (term_style::bold | term_style::italic)), width == 2, emoji};
    auto it = st.glyphs.find(key);
    // A result that isn't ok is stored as well, and the lookup isn't repeated for it.
    if (it == st.glyphs.end()) it = st.glyphs.emplace(key, resolve_glyph(e, st, c, key.style, width, emoji)).first;
    const Term_Glyph& g = it->second;
    if (g.ok) push_slot(list, g.slot, x + g.dx + g.slot.bearing[0], y + float(st.px.ascent) + g.slot.bearing[1], color);
}

// Position and opacity are applied here, not in the cached list, so the same list can be emitted
// at another origin or alpha without being rebuilt.
void term_emit(Text_Engine& e, std::span<const Term_Cmd> list, std::vector<gpu::Cmd>& out, gpu::Vec2 origin,
               float alpha) {
    for (const Term_Cmd& c : list) {
        const gpu::Vec4 rect{c.rect[0] + origin[0], c.rect[1] + origin[1], c.rect[2], c.rect[3]};
        const gpu::Vec4 color{c.color[0], c.color[1], c.color[2], c.color[3] * alpha};
        // A negative page marks a plain filled rectangle with no atlas bitmap.
        if (c.page < 0) {
            out.push_back(gpu::Quad{.rect = rect, .color = color});
            continue;
        }
        // Colour and coverage pages are numbered separately, so the flag has to choose the state
        // list before the index means anything.
        const auto& states = e.draw.pages[c.rgba ? 1 : 0];
        // ensure_page_states can fail to grow the list, so a glyph whose page has no state yet is
        // left out.
        if (std::size_t(c.page) >= states.size()) continue;
        out.push_back(gpu::Glyph{rect, c.uv, states[std::size_t(c.page)].page, color});
    }
}

}  // namespace veska
