/*
 * Measures, wraps and draws text by one of two routes: the text engine when its state exists,
 * otherwise the font stash. stash_of and face_of pick the route and replace font handle 0 with the
 * default face. Both routes lay text out in physical pixels, at the logical size times the
 * target's scale, and divide by that scale for their results. Wrapping cuts lines by the caret
 * positions of text_line_advances and keeps the outcome in the renderer's cache while a frame is
 * open. Drawing needs a current target; measuring uses a scale of 1 without one.
 */
#include "morrin/text.hpp"

#include <bit>
#include <cmath>
#include <memory_resource>

#include "morrin/draw.hpp"
#include "morrin/renderer.hpp"
#include "morrin/text_ostel.hpp"
#include "morrin/text_stash.hpp"
#include "ostel/ostel.hpp"
#include "ostel/raster/glyph.hpp"

namespace morrin {

// The floats enter by their bit patterns, shifted apart so that width and size do not simply
// cancel. A collision costs only time, because the map still compares whole keys.
std::size_t Wrap_Key_Hash::operator()(const Wrap_Key& k) const {
    std::uint64_t h = k.hash ^ (std::uint64_t(k.text_len) * 0x9E3779B97F4A7C15ull);
    h ^= std::uint64_t(std::bit_cast<std::uint32_t>(k.max_width)) << 17;
    h ^= std::uint64_t(std::bit_cast<std::uint32_t>(k.size)) << 3;
    return std::size_t(h ^ std::uint64_t(k.font) * 31);
}

std::string expand_tabs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\t')
            out += "    ";
        else
            out += c;
    }
    return out;
}

// The views point into the given text, so that text has to outlive them. For example "a\r\nb\n"
// gives "a" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF counts as one break; without this skip the LF would add an empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Only a non-empty rest becomes a line, which is why a break at the very end opens none.
    if (start < text.size()) lines.push_back(text.substr(start));
    if (lines.empty()) lines.emplace_back();
    return lines;
}

namespace {

// Falls back to 1 when no target is current or its scale is not positive, so callers can divide by
// the result.
float scale_of(const Renderer& r) {
    float s = r.cur ? r.cur->sizes.scale : 1;
    return s > 0 ? s : 1;
}

// The engine and the face of a handle (0: the default face); null when it names none.
const ostel::Font* face_of(Renderer& r, Font& font) {
    Text_Ostel* e = r.text.ostel_state;
    if (!e) return nullptr;
    // font is a reference: the caller goes on with the resolved handle, which lay_out then needs
    // for the fallback stack.
    if (font == 0) font = r.text.default_font;
    if (font < 0 || std::size_t(font) >= e->fonts.size()) return nullptr;
    return e->fonts[std::size_t(font)].get();
}

// One paragraph laid out in the engine at the physical em size; empty on failure.
struct Laid_Out {
    // Declared before result so that it is destroyed after it; the laid out lines take their
    // memory from here and must not be used once this object is gone.
    std::pmr::monotonic_buffer_resource mem;
    ostel::Layout_Result result{std::pmr::vector<ostel::Line>{&mem}};
    float em = 0;
    bool ok = false;
};
void lay_out(Renderer& r, std::string_view text, Font font, const ostel::Font& face, float size, Laid_Out& out) {
    Text_Ostel& e = *r.text.ostel_state;
    ostel::Layout_Options opt{.fonts = text_ostel_stack(e, font), .size = em_size(face, size * scale_of(r))};
    out.em = opt.size;
    out.result = ostel::layout_paragraph(text, opt, &e.cache, &out.mem);
    out.ok = out.result.status == ostel::Layout_Status::Ok;
}

// Colour glyphs take more room than their plain advance. Measuring, caret positions and the
// drawing pen all go through here, so that they agree.
float advance_of(const ostel::Paragraph_Glyph& g) {
    return g.font && is_color_glyph(*g.font, g.glyph_id) ? g.x_advance * color_glyph_widen : g.x_advance;
}

// ---- the font stash path: sizes in physical pixels, results in logical ones ----

Font_Stash* stash_of(Renderer& r, Font& font) {
    // Null while the engine runs; that null is what sends the public functions on to the engine
    // route.
    Font_Stash* fs = r.text.ostel_state ? nullptr : r.text.fs;
    if (!fs) return nullptr;
    if (font == 0) font = r.text.default_font;
    return font >= 0 && font < stash_face_count(*fs) ? fs : nullptr;
}

Text_Extent stash_measure(Renderer& r, Font_Stash& fs, std::string_view text, Font font, float size) {
    float scale = scale_of(r);
    std::vector<Stash_Glyph> run;
    float width = 0;
    for (auto line : split_lines(expand_tabs(text))) {
        stash_layout(fs, int(font), line, size * scale, run);
        float sum = 0;
        for (const auto& g : run) sum += g.advance;
        width = std::max(width, sum);
    }
    // Taken at the logical size, so the height is not divided by the scale, unlike the width. It
    // is the height of one line, however many lines the text has.
    Stash_Metrics m = stash_metrics(fs, int(font), size);
    return {width / scale, size + m.line_gap};
}

void stash_draw(Renderer& r, Font_Stash& fs, std::string_view text, Font font, float x, float y, Color color,
                float size) {
    float scale = scale_of(r), em = size * scale;
    std::vector<Stash_Glyph> run;
    stash_layout(fs, int(font), expand_tabs(text), em, run);
    // The baseline is put on a whole pixel, while the pen keeps its fraction for the choice of
    // glyph phase.
    float px = x * scale, py = std::floor(y * scale);
    for (const auto& g : run) {
        float ix = std::floor(px);
        // The fraction picks one of four quarter-pixel renderings: a pen at 10.6 gives ix 10 and
        // phase int(2.4) = 2.
        int phase = std::min(3, int((px - ix) * 4));
        // The size is read before and after stash_glyph, since that call may enlarge the atlas.
        // Growing from 1024 to 2048 high, for instance, halves the v coordinates already in the
        // batch.
        auto [w0, h0] = stash_size(fs);
        const Stash_Slot* s = stash_glyph(fs, g.face, g.glyph, em, phase);
        auto [w, h] = stash_size(fs);
        // The atlas grew under this frame: glyph quads pushed before keep their texels at the new size.
        if (w != w0 || h != h0) rescale_glyph_uvs(r.cur->batch, float(w0) / float(w), float(h0) / float(h));
        if (s && s->w > 0) {
            float x0 = ix + float(s->bearing_x), y0 = py + float(s->bearing_y);
            batch_push_glyph(r, x0 / scale, y0 / scale, (x0 + float(s->w)) / scale, (y0 + float(s->h)) / scale,
                             float(s->x) / float(w), float(s->y) / float(h), float(s->x + s->w) / float(w),
                             float(s->y + s->h) / float(h), color);
        }
        px += g.advance;
    }
}

}  // namespace

// The bytes are read as unsigned char; a signed char would extend the sign of bytes from 0x80 up
// and change the hash.
std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// The width is that of the widest line. An unknown face, a size of 0 or less, or a failed layout
// gives an empty extent.
Text_Extent measure_text(Renderer& r, std::string_view text, Font font, float size) {
    if (Font_Stash* fs = stash_of(r, font)) return size > 0 ? stash_measure(r, *fs, text, font, size) : Text_Extent{};
    const ostel::Font* face = face_of(r, font);
    if (!face || size <= 0) return {};
    std::string expanded = expand_tabs(text);
    Laid_Out lo;
    lay_out(r, expanded, font, *face, size, lo);
    if (!lo.ok) return {};
    float width = 0;
    for (const auto& line : lo.result.lines) {
        float sum = 0;
        for (const auto& g : line.glyphs) sum += advance_of(g);
        width = std::max(width, sum);
    }
    float scale = scale_of(r);
    float height = size * scale;
    // size spans ascent to descent, and the line gap is added in proportion: with ascent 800,
    // descent -200, gap 100 and size 20 the height is 20 * 1100 / 1000 = 22. A face without usable
    // metrics keeps the plain size.
    if (face->units_per_em != 0 && face->ascent > face->descent)
        height = size * scale * (face->line_gap + face->ascent - face->descent) / (face->ascent - face->descent);
    return {width / scale, height / scale};
}

float text_ascent(Renderer& r, Font font, float size) {
    if (Font_Stash* fs = stash_of(r, font)) return stash_metrics(*fs, int(font), size).ascent;
    const ostel::Font* face = face_of(r, font);
    if (!face || face->units_per_em == 0 || face->ascent <= face->descent) return 0;
    // The share of size above the baseline: ascent 800 and descent -200 at size 20 give 16.
    return size * face->ascent / (face->ascent - face->descent);
}

void draw_text(Renderer& r, std::string_view text, Font font, float x, float y, Color color, float size) {
    if (Font_Stash* fs = stash_of(r, font)) {
        if (size > 0 && r.cur) stash_draw(r, *fs, text, font, x, y, color, size);
        return;
    }
    const ostel::Font* face = face_of(r, font);
    if (!face || size <= 0 || !r.cur) return;
    Text_Ostel& e = *r.text.ostel_state;
    std::string expanded = expand_tabs(text);
    Laid_Out lo;
    lay_out(r, expanded, font, *face, size, lo);
    if (!lo.ok) return;
    float scale = scale_of(r);
    float px = x * scale, py = y * scale;
    // The em size in quarter pixels, rounded down, so nearby sizes share a raster: 16.3 and 16.4
    // both give 65.
    auto size_q = std::uint32_t(lo.em * 4);
    for (const auto& line : lo.result.lines) {
        for (const auto& g : line.glyphs) {
            float gx = px + g.x_offset;
            float ix = std::floor(gx);
            int phase = int((gx - ix) * 4);
            // For a tiny negative gx the subtraction can round to exactly 1 and give phase 4,
            // which is outside the four phases.
            if (phase >= 4) phase = 0;
            // The key holds the glyph's own font, not the requested face, since a fallback may
            // have supplied the glyph and ids mean nothing across fonts.
            Glyph_Key key{g.font, g.glyph_id, size_q, std::uint8_t(phase)};
            auto it = e.glyph_cache.find(key);
            if (it == e.glyph_cache.end()) {
                // The slot starts zeroed and is cached whatever raster_glyph leaves in it, so a
                // glyph without pixels is not rasterised again; the size check below skips its
                // quad.
                ostel::raster::Atlas_Slot slot{};
                ostel::raster_glyph(*g.font, g.glyph_id, std::uint8_t(phase), e.atlas, false, &slot, lo.em);
                it = e.glyph_cache.emplace(key, slot).first;
            }
            const auto& slot = it->second;
            if (slot.px_size[0] > 0 && slot.px_size[1] > 0) {
                float x0 = std::floor(ix + slot.bearing[0]), y0 = std::floor(py + g.y_offset + slot.bearing[1]);
                float x1 = x0 + slot.px_size[0], y1 = y0 + slot.px_size[1];
                const auto& uv = slot.uv_rect;
                // Colour glyphs are pushed as images with plain white, so the text colour does not
                // reach them.
                if (slot.is_color) {
                    if (const Image_Entry* img = text_color_page(r, slot.page_index))
                        batch_push_image(r, img->dset, {x0 / scale, y0 / scale}, {(x1 - x0) / scale, (y1 - y0) / scale},
                                         {uv[0], uv[1]}, {uv[2], uv[3]}, {1, 1, 1, 1}, 0);
                } else if (slot.page_index == 0) {
                    // Page 0 is drawn through the ordinary glyph call; a later alpha page needs a
                    // descriptor set of its own, and its glyphs are left out while it has none.
                    batch_push_glyph(r, x0 / scale, y0 / scale, x1 / scale, y1 / scale, uv[0], uv[1], uv[2], uv[3],
                                     color);
                } else if (Ostel_Alpha_Page* page = text_ostel_ensure_alpha_page(r, slot.page_index);
                           page && page->dset) {
                    batch_push_glyph_on(r, page->dset, x0 / scale, y0 / scale, x1 / scale, y1 / scale, uv[0], uv[1],
                                        uv[2], uv[3], color);
                }
            }
            // The pen moves on even when no quad was pushed, which keeps the following glyphs in
            // place.
            px += advance_of(g);
            py += g.y_advance;
        }
    }
}

std::vector<float> text_line_advances(Renderer& r, std::string_view text, Font font, float size) {
    // Tabs are measured in the expanded text and the positions mapped back to the original bytes.
    // For "a\tb" the expanded text has 7 positions, of which j picks 0, 1, 5 and 6.
    if (text.find('\t') != std::string_view::npos) {
        std::string expanded = expand_tabs(text);
        std::vector<float> wide = text_line_advances(r, expanded, font, size);
        std::vector<float> out(text.size() + 1, 0);
        std::size_t j = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (j < wide.size()) out[i] = wide[j];
            if (i < text.size()) j += text[i] == '\t' ? 4 : 1;
        }
        return out;
    }
    // This zero-filled vector is also the answer when the text cannot be laid out, so callers can
    // index len + 1 entries either way.
    std::vector<float> out(text.size() + 1, 0);
    if (text.empty() || size <= 0) return out;
    if (Font_Stash* fs = stash_of(r, font)) {
        std::vector<Stash_Glyph> run;
        stash_layout(*fs, int(font), text, size * scale_of(r), run);
        // Advances are gathered at the first byte of each cluster; glyphs sharing a cluster add
        // up.
        for (const auto& g : run) out[g.cluster] += g.advance;
    } else {
        const ostel::Font* face = face_of(r, font);
        if (!face) return out;
        Laid_Out lo;
        lay_out(r, text, font, *face, size, lo);
        if (!lo.ok) return out;
        for (const auto& line : lo.result.lines)
            for (const auto& g : line.glyphs)
                if (g.cluster <= text.size()) out[g.cluster] += advance_of(g);
    }
    float scale = scale_of(r), sum = 0;
    // Turns advances into positions by a running sum that excludes the entry itself. A two-byte
    // character 8 wide followed by one 6 wide goes from 8, 0, 6, 0 to 0, 8, 8, 14, so a byte
    // inside a character has the position of its end.
    for (float& v : out) {
        float own = v;
        v = sum / scale;
        sum += own;
    }
    return out;
}

// adv needs line.size() + 1 entries that do not decrease, since widths are differences of two
// positions. With characters 1 wide and max_width 3, "aa bb" first takes "aa", finds 5 too wide
// for both words, and puts "bb" on the next line.
void wrap_line(std::string_view line, std::span<const float> adv, float max_width, std::vector<std::string>& out) {
    auto w = [&](std::size_t a, std::size_t b) { return adv[b] - adv[a]; };
    std::size_t n = line.size(), s = 0;
    bool first = true;
    while (true) {
        while (s < n && line[s] == ' ') ++s;
        if (s >= n) {
            // A line of spaces alone still yields one empty line; spaces left over after earlier
            // output yield nothing.
            if (first) out.emplace_back();
            return;
        }
        std::size_t end = s, next = s;
        while (next < n) {
            std::size_t e = line.find(' ', next);
            if (e == std::string_view::npos) e = n;
            if (w(s, e) <= max_width) {
                end = e;
                // Steps over the one space after the word, while end stays before it, so the space
                // at a break is not part of the output.
                next = e < n && line[e] == ' ' ? e + 1 : e;
                continue;
            }
            // At least one word already fits, so the line ends there and the wide word opens the
            // next one.
            if (next != s) break;
            // The first word alone is too wide: cut it at the last code point that fits, at least one.
            std::vector<std::size_t> offs;
            for (std::size_t i = s; i < e;) {
                offs.push_back(i);
                unsigned char c = static_cast<unsigned char>(line[i]);
                std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                i = std::min(e, i + len);
            }
            offs.push_back(e);
            // Binary search for the last cut that fits; k starts at 1 so that a character wider
            // than the line is still taken and the loop moves on. With four letters 10 wide and
            // max_width 25, offset 2 fits at 20 and offset 3 fails at 30, so two letters are
            // taken.
            std::size_t lo = 1, hi = offs.size() - 1, k = 1;
            while (lo <= hi) {
                std::size_t mid = (lo + hi) / 2;
                if (w(s, offs[mid]) <= max_width) {
                    k = mid;
                    lo = mid + 1;
                } else {
                    hi = mid - 1;
                }
            }
            end = next = offs[k];
            break;
        }
        out.emplace_back(line.substr(s, end - s));
        first = false;
        if (next >= n) return;
        s = next;
    }
}

std::vector<std::string> wrap_text(Renderer& r, std::string_view text, Font font, float max_width, float size) {
    std::vector<std::string> out;
    // Without a width limit the lines are returned as split: tabs stay as they are and the cache
    // is not touched.
    if (max_width <= 0) {
        for (auto l : split_lines(text)) out.emplace_back(l);
        return out;
    }
    if (text.empty()) return {std::string{}};
    // Resolved before the key is built, so handle 0 and the default face's own handle share one
    // cache entry.
    if (font == 0) font = r.text.default_font;
    bool cached = r.cur && r.cur->frame_valid;
    Wrap_Key key{fnv1a(text), text.size(), max_width, size, font};
    if (cached)
        if (auto it = r.text.wrap_cache.find(key); it != r.text.wrap_cache.end()) return it->second;
    ++r.text.wraps_computed;
    for (auto l : split_lines(text)) {
        std::string line = expand_tabs(l);
        if (line.empty()) {
            out.emplace_back();
            continue;
        }
        // Measured on the expanded line, because wrap_line uses the same byte offsets for the text
        // and the positions.
        std::vector<float> adv = text_line_advances(r, line, font, size);
        wrap_line(line, adv, max_width, out);
    }
    if (out.empty()) out.emplace_back();
    if (cached) r.text.wrap_cache.emplace(key, out);
    return out;
}

}  // namespace morrin
