// Cached text lines: one layout per distinct text and options, kept until evicted; tab
// stops and silent control characters; x ranges of byte spans over visual lines.
#include <algorithm>
#include <array>
#include <cmath>

#include "ostel/parse/font.hpp"
#include "ostel/raster/glyph.hpp"
#include "ostel/remake.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// Lays text out into lines and keeps the result per text and options, and likewise keeps
// rasterised glyphs per face, size and subpixel phase. text_lines builds a key, returns the cached
// lines on a hit, and otherwise runs text_layout and then control_advances before storing them.
// text_layout adds fallback fonts for characters the stack lacks; control_advances sets tab widths
// and silences control characters, measuring a zero through prefix_width. The caches, their use
// stamps and the glyph atlas belong to the engine, so returned spans and slots last only until an
// eviction or an atlas reset.
const std::array<ostel::Feature_Setting, 1> tabular_figures{ostel::feature("tnum")};

Family_Id resolve_family(const Text_Engine& e, Family_Id family, bool mono) {
    // Roles are resolved first, because a role may itself map to 0, which then becomes the default
    // mono or UI family.
    if (family >= role_family_base && family < role_family_base + text_role_count)
        family = e.role_family[family - role_family_base];
    if (family == 0) family = mono ? e.mono_family : e.ui_family;
    return family;
}

std::span<const ostel::Font* const> default_stack(const Text_Engine& e, Font_Weight weight, bool mono, bool italic) {
    // Monospaced text has a single stack, whatever the weight or slant. Otherwise Medium and
    // Semibold have stacks of their own and other weights share the regular one.
    if (mono) return e.stack_mono.view();
    bool med = weight == Font_Weight::Medium, bold = weight == Font_Weight::Semibold;
    if (italic)
        return (med ? e.stack_medium_italic : bold ? e.stack_bold_italic : e.stack_italic).view();
    return (med ? e.stack_medium : bold ? e.stack_bold : e.stack).view();
}

// The family's stack (or the engine's own), the size, and the ligature or figure switches.
ostel::Layout_Options layout_options(const Text_Engine& e, Family_Id family, Font_Weight weight, bool mono,
                                     bool italic, float size, float wrap_w, bool no_liga, bool tabular) {
    ostel::Layout_Options o;
    o.fonts = family_stack(e, family, weight, italic);
    if (o.fonts.empty()) o.fonts = default_stack(e, weight, mono, italic);
    o.size = size;
    o.max_width = wrap_w;
    // Switching ligatures off wins when both switches are set. The options hold a view of the
    // features, which is why tabular_figures has static storage.
    if (no_liga)
        o.features = ostel::NO_LIGATURES;
    else if (tabular)
        o.features = tabular_figures;
    return o;
}

// Removes the least recently used half of the entries; allocates nothing.
void lines_cache_evict(Text_Engine& e) {
    std::array<std::int64_t, lines_cache_limit> used;
    std::size_t n = 0;
    for (const auto& [k, v] : e.lines)
        if (n < used.size()) used[n++] = v.used;
    // Without this, used[0] would be read below although nothing was written to it.
    if (n == 0) return;
    std::nth_element(used.begin(), used.begin() + n / 2, used.begin() + n);
    // With stamps 1 to 5, n / 2 = 2 selects stamp 3, so 1 and 2 go and 3, 4 and 5 stay. A single
    // entry is its own median and survives.
    const std::int64_t keep_from = used[n / 2];
    std::erase_if(e.lines, [&](const auto& kv) { return kv.second.used < keep_from; });
}

// The code point at byte `at`, or -1 past the end.
std::int32_t cp_at(std::string_view text, std::uint32_t at) {
    if (at >= text.size()) return -1;
    return ostel::ucd::decode_strict(text, at).cp;
}

bool is_control(std::int32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::uint8_t text_layout(Text_Engine& e, std::string_view text, const ostel::Layout_Options& options,
                         std::pmr::memory_resource* mem, std::pmr::vector<ostel::Line>& out) {
    auto run = [&](const ostel::Layout_Options& o) -> std::uint8_t {
        // The result replaces `out` on success; after a failure `out` is as the caller left it and
        // the status is returned as a nonzero number.
        ostel::Layout_Result r = ostel::layout_paragraph(text, o, &e.cache, mem);
        if (r.status != ostel::Layout_Status::Ok) return static_cast<std::uint8_t>(r.status);
        out = std::move(r.lines);
        return 0;
    };
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Pure ASCII skips the coverage scan, so it is laid out with the given stack alone.
    if (ascii) return run(options);
    std::vector<const ostel::Font*> extra;
    auto covered = [](std::span<const ostel::Font* const> fonts, std::int32_t cp) {
        for (const ostel::Font* f : fonts)
            if (f && ostel::font_glyph_index(*f, static_cast<std::uint32_t>(cp)) != 0) return true;
        return false;
    };
    for (std::size_t i = 0; i < text.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
        // Moves on by at least one byte, so the loop ends even if a decoded size is 0.
        i += std::max<std::size_t>(d.size, 1);
        std::int32_t cp = d.cp;
        // Zero-width and direction controls, variation selectors, tags and private-use characters
        // have no need of a fallback face, so none is searched for them.
        if (cp < 0x80 || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
            (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE000 && cp <= 0xF8FF) ||
            (cp >= 0xE0000 && cp <= 0xE0FFF) || (cp >= 0xF0000 && cp <= 0x10FFFF) || cp == 0xFEFF)
            continue;
        // Checking `extra` too means one fallback face serves later characters it covers. It also
        // keeps duplicates out: a face returned by fallback_for has the character, so it cannot be
        // in a list that lacks it.
        if (covered(options.fonts, cp) || covered(extra, cp)) continue;
        if (const ostel::Font* f = fallback_for(e, cp)) extra.push_back(f);
    }
    if (extra.empty()) return run(options);
    // Lines keep the stack's own metrics, so fallback glyphs never change line spacing.
    float height = 0, ascent = 0;
    for (const ostel::Font* f : options.fonts) {
        if (!f || f->units_per_em == 0) continue;
        float scale = options.size / f->units_per_em;
        // The descent is subtracted because it is negative below the baseline. At size 16 with
        // 1000 units per em, ascent 800, descent -200 and no gap give a height of 16 and a
        // baseline of 12.8.
        height = std::max(height, (f->ascent - f->descent + f->line_gap) * scale);
        ascent = std::max(ascent, f->ascent * scale);
    }
    // The fallback faces go after the stack, so the stack keeps its precedence. This vector must
    // outlive the layout run, as the options only view it.
    std::vector<const ostel::Font*> all(options.fonts.begin(), options.fonts.end());
    all.insert(all.end(), extra.begin(), extra.end());
    ostel::Layout_Options o = options;
    o.fonts = all;
    std::uint8_t st = run(o);
    if (st != 0) return st;
    for (ostel::Line& l : out) {
        l.height = height;
        l.baseline = ascent;
    }
    return 0;
}

float prefix_width(Text_Engine& e, std::string_view text, bool mono, std::uint8_t tab, Font_Weight weight, float size,
                   bool no_liga, Family_Id family, bool tabular) {
    // Written as !(size > 0) so that NaN is refused as well.
    if (text.empty() || !(size > 0) || size > 4096 || !e.ok) return 0;
    ostel::Layout_Options o =
        layout_options(e, resolve_family(e, family, mono), weight, mono, false, size, 0, no_liga, tabular);
    std::pmr::monotonic_buffer_resource scratch(e.allocator);
    std::pmr::vector<ostel::Line> lines(&scratch);
    if (text_layout(e, text, o, &scratch, lines) != 0 || lines.empty()) return 0;
    control_advances(e, text, lines, mono, size, tab);
    float w = 0;
    // Adds up the first line's advances after control_advances has run, so tabs count with their
    // real width.
    for (const ostel::Paragraph_Glyph& g : lines[0].glyphs) w += g.x_advance;
    return w;
}

void control_advances(Text_Engine& e, std::string_view text, std::span<ostel::Line> lines, bool mono, float size,
                      std::uint8_t tab) {
    float tab_w = -1;  // measured at the first tab
    for (ostel::Line& line : lines) {
        float pen = 0;
        bool changed = false;
        for (ostel::Paragraph_Glyph& g : line.glyphs) {
            std::int32_t cp = cp_at(text, g.cluster);
            if (cp >= 0 && is_control(cp)) {
                g.x_advance = 0;
                g.x_offset = 0;
                changed = true;
                if (cp == '\t') {
                    // Measured once per call, in the default family at regular weight. The nested
                    // prefix_width call comes back to this function with the text "0", which holds
                    // no tab, so the recursion stops there.
                    if (tab_w < 0)
                        tab_w = prefix_width(e, "0", mono, 0, Font_Weight::Regular, size, false, 0, false) *
                                static_cast<float>(tab == 0 ? 4 : tab);
                    if (tab_w > 0) {
                        // With stops every 32 units, a tab at pen 40 advances 24 to reach 64. At
                        // pen 31 the remaining 1 is below 5 percent of 32 (1.6), so the tab goes
                        // on to 64 with an advance of 33.
                        float adv = tab_w - std::fmod(pen, tab_w);
                        if (adv < 0.05f * tab_w) adv += tab_w;
                        g.x_advance = adv;
                    }
                }
            }
            pen += g.x_advance;
        }
        if (changed) line.width = pen;
    }
}

std::span<const ostel::Line> text_lines(Text_Engine& e, std::string_view text, Font_Weight weight, bool mono,
                                        std::uint8_t tab, float size, float wrap_w, bool italic, bool no_liga,
                                        Family_Id family, bool tabular) {
    if (!e.ok || !(size > 0) || size > 4096) return {};
    // Resolved before the key is made, so a role and the family it stands for share one entry, and
    // a role given another family no longer finds the old lines.
    family = resolve_family(e, family, mono);
    ++e.tick;
    // Rounding down lets wrap widths such as 300.2 and 300.9 share one entry while never exceeding
    // the width asked for.
    if (std::isfinite(wrap_w) && wrap_w != 0) wrap_w = std::floor(wrap_w);
    Lines_Key& key = e.lines_probe;
    ostel::reserve_kept(key.str, text.size());
    key.str.assign(text);
    key.size = size;
    key.wrap_w = wrap_w;
    key.weight = weight;
    key.mono = mono;
    // Italic is dropped for monospaced text so that both settings find the same entry.
    key.italic = mono ? false : italic;
    key.no_liga = no_liga;
    key.tabular = tabular;
    key.tab = static_cast<std::uint8_t>(mono ? tab : 0);
    key.family = family;
    if (auto it = e.lines.find(key); it != e.lines.end()) {
        it->second.used = e.tick;
        return it->second.lines;
    }
    ++e.shaped;
    ostel::Layout_Options o = layout_options(e, family, weight, mono, key.italic, size, wrap_w, no_liga, tabular);
    // The cache's own memory (a pool the engine made for it), so entries evicted serve new ones.
    std::pmr::memory_resource* mem = e.lines.get_allocator().resource();
    std::pmr::vector<ostel::Line> lines(mem);
    // Nothing is stored after a failure, so the next call with the same text tries again.
    if (text_layout(e, text, o, mem, lines) != 0) return {};
    control_advances(e, text, lines, mono, size, tab);
    // Evicting before the insertion keeps the entry count within the limit that sizes the stamp
    // array in lines_cache_evict.
    if (e.lines.size() >= lines_cache_limit) lines_cache_evict(e);
    // Made from the arguments: laying out may have looked other text up with the probe.
    Lines_Key stored{std::pmr::string(text, mem), size, wrap_w, weight, mono, mono ? false : italic,
                     no_liga, tabular, static_cast<std::uint8_t>(mono ? tab : 0), family};
    auto [it, _] = e.lines.emplace(std::move(stored), Lines_Entry{std::move(lines), e.tick});
    return it->second.lines;
}

bool glyph_slot(Text_Engine& e, const ostel::Font* font, std::uint16_t gid, std::uint8_t subpx,
                ostel::raster::Atlas_Slot& out, float size) {
    out = {};
    std::uint16_t fid = face_id(e, font);
    if (fid == 0 || !(size > 0) || size > 512) return false;
    // Sizes are cached in quarter pixels: 13.1 becomes 52 and is drawn at 13.0. A size of 0.1
    // rounds to 0 and is refused.
    auto size_q = static_cast<std::uint32_t>(std::lround(size * 4));
    if (size_q == 0) return false;
    // A colour glyph is drawn at one phase, so its four subpixel positions share one slot.
    if (font->_has_colr && ostel::parse::find_base_glyph_record(font->_colr, gid).found) subpx = 0;
    Glyph_Key key{fid, static_cast<std::uint8_t>(subpx & 3), gid, size_q};
    if (auto it = e.glyphs.find(key); it != e.glyphs.end()) {
        out = it->second.slot;
        return it->second.ok;
    }
    // A full atlas is emptied rather than grown without end, its pages kept for the glyphs
    // drawn again.
    if (ostel::raster::atlas_pages_in_use(e.atlas) >= glyph_atlas_page_limit) {
        // The atlas and the glyph map must be emptied together, or cached entries would point at
        // slots that are gone. The reset count changes with them, which tells holders of earlier
        // slots that these are stale.
        ostel::raster::atlas_clear(e.atlas);
        e.glyphs.clear();
        ++e.atlas_resets;
    }
    ostel::raster::Atlas_Slot slot{};
    ostel::Font_Error err = ostel::raster_glyph(*font, gid, key.subpx, e.atlas, false, &slot, size_q * 0.25f);
    bool ok = err == ostel::Font_Error::None && slot.px_size[0] != 0 && slot.px_size[1] != 0;
    if (!ok) slot = {};
    // Glyphs without pixels and glyphs that failed are stored too, so they are not rasterised
    // again.
    e.glyphs.emplace(key, Glyph_Entry{slot, ok});
    out = slot;
    return ok;
}

std::pmr::vector<std::array<float, 2>> line_ranges(std::span<const ostel::Paragraph_Glyph> glyphs, std::uint32_t lo,
                                                   std::uint32_t hi, std::pmr::memory_resource* mem) {
    std::pmr::vector<std::array<float, 2>> out(mem);
    float pen = 0;
    for (const ostel::Paragraph_Glyph& g : glyphs) {
        if (g.cluster >= lo && g.cluster < hi) {
            // Neighbouring glyphs grow one range; a gap starts another. With advances of 10 and
            // clusters 0, 3, 2, 1 in visual order, bytes 0 to 2 give {0, 10} and {30, 40}.
            if (!out.empty() && std::fabs(out.back()[1] - pen) <= 0.01f)
                out.back()[1] = pen + g.x_advance;
            else
                out.push_back({pen, pen + g.x_advance});
        }
        pen += g.x_advance;
    }
    return out;
}

}  // namespace veska
