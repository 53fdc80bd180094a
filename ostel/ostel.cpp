/*
 * Lays out one paragraph of text into lines of positioned glyphs. The text is decoded to code
 * points with their byte offsets, given bidi levels where needed, split into runs of one font and
 * script, and shaped run by run in logical order. A greedy pass then cuts the glyph list into
 * lines, and emit_line copies each piece and puts it in visual order. A glyph's cluster, a byte
 * offset into the paragraph, ties it back to its code point, level and break flags. The working
 * lists are per-thread scratch, so the result must own copies.
 */
#include "ostel/ostel.hpp"
#include "ostel/remake.hpp"

#include <algorithm>

#include "ostel/bidi/bidi.hpp"
#include "ostel/itemize/itemize.hpp"
#include "ostel/linebreak/linebreak.hpp"
#include "ostel/parse/font.hpp"

namespace ostel {

namespace {

using itemize::tag;

// A stretch shaped with one font and one script. end starts out as the end of the text and is cut
// back when the next run opens.
struct Run {
    const Font* font;
    std::size_t start, end;  // byte offsets
    std::uint32_t script;
};

// OpenType script tag of a script: its letters in lower case; scripts without their own
// shaping take "latn".
std::uint32_t opentype_script(std::uint32_t script) {
    if (script == tag("Comn") || script == tag("Zinh") || script == tag("Zzzz")) return parse::make_tag("latn");
    if (script == tag("Hira")) return parse::make_tag("kana");
    if (script == tag("Laoo")) return parse::make_tag("lao ");
    std::uint32_t out = 0;
    // Goes byte by byte from the top, so "Arab" becomes "arab" with its letters in place.
    for (int i = 3; i >= 0; --i) {
        std::uint32_t c = (script >> (8 * i)) & 0xFF;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        out = (out << 8) | c;
    }
    return out;
}

// Glyph 0 means that the font has no glyph for the code point.
bool maps(const Font* f, std::int32_t cp) { return parse::cmap_lookup(f->_cmap, static_cast<std::uint32_t>(cp)) != 0; }

// The font for one grapheme cluster: the first that maps every visible code point of it,
// else the first that maps its first code point, else the primary.
const Font* font_for_cluster(std::span<const Font* const> fonts, std::span<const std::int32_t> cps) {
    // Hidden code points do not count against a font, so a missing glyph for a joiner does not
    // force a fallback.
    for (const Font* f : fonts) {
        bool all = true;
        for (std::int32_t cp : cps)
            if (!shape::is_hidden(cp) && !maps(f, cp)) all = false;
        if (all && !cps.empty()) {
            // Without this check a cluster of nothing but hidden code points would pass for the
            // first font, whether or not the font maps it.
            bool any_visible = false;
            for (std::int32_t cp : cps) any_visible = any_visible || !shape::is_hidden(cp);
            if (any_visible) return f;
        }
    }
    for (const Font* f : fonts)
        if (!cps.empty() && maps(f, cps[0])) return f;
    // Needs a non-empty stack; layout_paragraph rejects an empty one before it gets here.
    return fonts[0];
}

// Index of the code point at or after byte offset off (the first offset not below it).
std::size_t code_point_at(std::span<const int> offsets, std::uint32_t off) {
    // With offsets {0, 1, 3}, both 2 and 3 give index 2, and 4 gives 3, one past the end. Callers
    // must therefore compare the result with the size before indexing.
    return static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), static_cast<int>(off)) -
                                    offsets.begin());
}

bool trailing_white(bidi::Bidi_Class c) {
    using C = bidi::Bidi_Class;
    return c == C::WS || c == C::S || c == C::B || c == C::BN || c == C::LRI || c == C::RLI || c == C::FSI ||
           c == C::PDI || c == C::LRE || c == C::RLE || c == C::LRO || c == C::RLO || c == C::PDF;
}

// cps and offsets refer to the scratch lists, so a Paragraph must not outlive the Scratch_Use it
// was made from.
struct Paragraph {
    std::string_view text;
    std::vector<std::int32_t>& cps;
    std::vector<int>& offsets;
    std::uint8_t paragraph_level = 0;
    bool bidi = false;
    float height = 0, ascent = 0;
};

// The working lists of a layout, kept per thread from one layout to the next so that
// laying out allocates only its result. Lists grown past `kept_cap` by a long paragraph
// are let go afterwards.
struct Scratch {
    std::vector<std::int32_t> cps;
    std::vector<int> offsets;
    std::vector<std::uint8_t> levels, cluster_start, allowed, mandatory;
    std::vector<Run> runs;
    std::vector<Paragraph_Glyph> glyphs;
    std::vector<shape::Shaped_Glyph> shaped;
    bool busy = false;
};
// Counted in elements, not bytes: 16384 of them.
constexpr std::size_t kept_cap = 1 << 14;

template <class V>
void trim(V& v) {
    v.clear();
    // clear() keeps the capacity; swapping with an empty list is what gives the memory back.
    if (v.capacity() > kept_cap) V().swap(v);
}

// The thread's scratch, or a fresh one when a layout is already using it.
struct Scratch_Use {
    Scratch* s;
    Scratch own;
    Scratch_Use() {
        thread_local Scratch kept;
        s = kept.busy ? &own : &kept;
        s->busy = true;
    }
    // Empties every list on every return path, so the next layout starts from clean ones. Anything
    // that points into them ends here.
    ~Scratch_Use() {
        s->busy = false;
        trim(s->cps), trim(s->offsets), trim(s->levels), trim(s->cluster_start), trim(s->allowed);
        trim(s->mandatory), trim(s->runs), trim(s->glyphs), trim(s->shaped);
    }
    // s may point at the object's own member, which a copy would leave pointing into the other
    // object.
    Scratch_Use(const Scratch_Use&) = delete;
    Scratch_Use& operator=(const Scratch_Use&) = delete;
};

void emit_line(const Paragraph& p, std::span<const Paragraph_Glyph> glyphs, Layout_Result& out,
               std::pmr::memory_resource* mem) {
    // The glyphs are copied, so resetting levels and reordering leave the shared logical list
    // intact for the lines after this one.
    Line line{std::pmr::vector<Paragraph_Glyph>(glyphs.begin(), glyphs.end(), mem), 0, p.height, p.ascent};
    if (p.bidi) {
        // L1 for this line: trailing white space goes back to the paragraph level.
        for (std::size_t k = line.glyphs.size(); k-- > 0;) {
            // Has to run before the reordering, while the last glyphs are still the last in the
            // text. The walk back stops at the first glyph that is not white space.
            std::size_t i = code_point_at(p.offsets, line.glyphs[k].cluster);
            if (i >= p.cps.size() || !trailing_white(bidi::bidi_class(p.cps[i]))) break;
            line.glyphs[k].level = p.paragraph_level;
        }
        bidi::reorder_by_level(std::span<Paragraph_Glyph>(line.glyphs),
                               [](const Paragraph_Glyph& g) { return g.level; });
    }
    // The width includes trailing spaces.
    for (const auto& g : line.glyphs) line.width += g.x_advance;
    out.lines.push_back(std::move(line));
}

}  // namespace

std::vector<Font_Axis> font_axes(const Font& font) {
    std::vector<Font_Axis> out;
    if (!font._has_fvar) return out;
    for (const auto& a : font._fvar.axes) out.push_back({a.tag, a.min_value, a.default_value, a.max_value});
    return out;
}

Layout_Result layout_paragraph(std::string_view text, const Layout_Options& options, Cache* cache,
                               std::pmr::memory_resource* mem) {
    Layout_Result out{std::pmr::vector<Line>(mem), Layout_Status::Ok};
    // Written as !(size > 0) so that a NaN size is refused as well.
    if (options.fonts.empty() || !(options.size > 0) || options.size > 4096) {
        out.status = Layout_Status::Bad_Options;
        return out;
    }
    for (const Font* f : options.fonts)
        if (f == nullptr) {
            out.status = Layout_Status::Bad_Options;
            return out;
        }

    Scratch_Use use;
    Scratch& sc = *use.s;
    Paragraph p{text, sc.cps, sc.offsets};
    reserve_kept(p.cps, text.size());
    reserve_kept(p.offsets, text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto d = ucd::decode_strict(text, i);
        p.cps.push_back(d.cp);
        // The offsets ascend, as the binary search in code_point_at requires.
        p.offsets.push_back(static_cast<int>(i));
        i += d.size;
    }
    const std::size_t n = p.cps.size();

    // Levels: only when the paragraph is right-to-left or holds right-to-left letters.
    std::vector<std::uint8_t>& levels = sc.levels;
    bool rtl = options.direction == Direction::RTL ||
               (options.direction == Direction::Auto && bidi::paragraph_direction(text) == bidi::Direction::RTL);
    p.bidi = rtl;
    // A left-to-right paragraph still needs levels when it holds a right-to-left letter. Otherwise
    // the bidi work is skipped and every glyph stays at level 0.
    if (!rtl)
        for (std::int32_t cp : p.cps) {
            auto c = bidi::bidi_class(cp);
            if (c == bidi::Bidi_Class::R || c == bidi::Bidi_Class::AL) {
                p.bidi = true;
                break;
            }
        }
    if (p.bidi) {
        p.paragraph_level = rtl ? 1 : 0;
        auto r = bidi::resolve_levels(text, p.paragraph_level);
        reserve_kept(levels, r.levels.size());
        levels.assign(r.levels.begin(), r.levels.end());
    }

    // Runs by font (chosen per grapheme cluster) and script.
    std::vector<Run>& runs = sc.runs;
    std::vector<std::uint8_t>& cluster_start = sc.cluster_start;
    reserve_kept(cluster_start, n);
    cluster_start.assign(n, 0);
    {
        itemize::Grapheme_Iterator it{text, 0};
        std::uint32_t script = 0;
        std::size_t ci = 0;
        for (auto seg = itemize::grapheme_iter_next(it); seg.ok; seg = itemize::grapheme_iter_next(it)) {
            // Clusters end at byte offsets, so ci moves up to the first code point at or past that
            // end.
            const std::size_t first = ci;
            while (ci < n && static_cast<std::size_t>(p.offsets[ci]) < seg.end) ++ci;
            if (first == ci) continue;
            cluster_start[first] = 1;
            const Font* font = font_for_cluster(options.fonts, std::span(p.cps).subspan(first, ci - first));
            for (std::size_t k = first; k < ci; ++k) {
                std::uint32_t s = itemize::script_of(p.cps[k]);
                // Common and inherited characters take the script of the code point before them,
                // so "a, b" stays one run. At the start of the text there is none: in "(a" the
                // bracket forms a Comn run of its own, which is shaped as latn.
                if ((s == tag("Comn") || s == tag("Zinh")) && k > 0) s = script;
                const std::size_t at = static_cast<std::size_t>(p.offsets[k]);
                // The font is chosen per cluster but the script per code point, so a change of
                // script can open a run inside a cluster.
                if (runs.empty() || runs.back().font != font || runs.back().script != s) {
                    if (!runs.empty()) runs.back().end = at;
                    runs.push_back({font, at, text.size(), s});
                }
                script = s;
            }
        }
    }

    // Shape, in logical order.
    std::vector<Paragraph_Glyph>& glyphs = sc.glyphs;
    reserve_kept(glyphs, text.size());
    std::vector<shape::Shaped_Glyph>& scratch = sc.shaped;
    for (const Run& run : runs) {
        const std::string_view piece = text.substr(run.start, run.end - run.start);
        const std::uint32_t ot = opentype_script(run.script);
        std::span<const shape::Shaped_Glyph> shaped;
        if (cache) {
            shaped = shape_text_cached(run.font, piece, *cache, ot, options.feature_flags, options.size,
                                       options.features);
        } else {
            // shaped becomes a view of this list, so it must be used up before the next run clears
            // it.
            scratch.clear();
            shape::Shape_Request req{ot, parse::make_tag("dflt"), options.features, options.feature_flags};
            shape::shape_run(shape::font_view(*run.font), req, piece, scratch, options.size);
            shaped = scratch;
        }
        for (const auto& g : shaped) {
            // Shaping counts clusters from the start of the piece. In a run starting at byte 10,
            // cluster 3 becomes 13.
            Paragraph_Glyph pg{run.font, g.glyph_id, g.cluster + static_cast<std::uint32_t>(run.start),
                               g.x_advance, g.y_advance, g.x_offset, g.y_offset, 0};
            if (p.bidi) {
                std::size_t i = code_point_at(p.offsets, pg.cluster);
                pg.level = i < levels.size() ? levels[i] : p.paragraph_level;
                // Right-to-left text shows the mirrored form of brackets and the like.
                if ((pg.level & 1) && i < n) {
                    std::int32_t m = bidi::mirror_of(p.cps[i]);
                    // The swap is made only if the glyph is still the font's plain one for the
                    // character; a glyph that shaping replaced is left alone.
                    if (m && g.glyph_id == parse::cmap_lookup(run.font->_cmap, static_cast<std::uint32_t>(p.cps[i]))) {
                        std::uint16_t mg = parse::cmap_lookup(run.font->_cmap, static_cast<std::uint32_t>(m));
                        // A font without the mirrored character keeps the original glyph.
                        if (mg) pg.glyph_id = mg;
                    }
                }
            }
            glyphs.push_back(pg);
        }
    }

    // Line metrics from every font of the stack.
    for (const Font* f : options.fonts) {
        // Avoids a division by zero below.
        if (f->units_per_em == 0) continue;
        const float scale = options.size / f->units_per_em;
        // The maximum runs over the whole stack, not just the fonts used, so all lines share one
        // height. At size 16 with 1000 units per em, ascent 800, descent -200 and no gap, the
        // height is 16 and the ascent 12.8.
        p.height = std::max(p.height, (f->ascent - f->descent + f->line_gap) * scale);
        p.ascent = std::max(p.ascent, f->ascent * scale);
    }

    std::vector<std::uint8_t>& allowed = sc.allowed;
    std::vector<std::uint8_t>& mandatory = sc.mandatory;
    reserve_kept(allowed, n);
    reserve_kept(mandatory, n);
    allowed.assign(n, 0);
    mandatory.assign(n, 0);
    linebreak::find_breaks(p.cps, allowed, mandatory);

    // Greedy wrapping in logical order.
    if (glyphs.empty()) {
        // Empty text still yields one line, with a height but no glyphs.
        out.lines.push_back(Line{std::pmr::vector<Paragraph_Glyph>(mem), 0, p.height, p.ascent});
        return out;
    }
    const std::span<const Paragraph_Glyph> all(glyphs);
    // s is the first glyph of the current line, w the width from there up to j, and b the last
    // glyph after which a break is allowed, or -1.
    std::size_t s = 0;
    float w = 0;
    std::ptrdiff_t b = -1;
    // Lets the emergency break check that everything already on the line comes earlier in the text
    // than the glyph to be moved down.
    std::uint32_t max_cluster = 0;  // highest cluster on the current line
    for (std::size_t j = 0; j < glyphs.size(); ++j) {
        const float a = glyphs[j].x_advance;
        const std::size_t cp = n ? code_point_at(p.offsets, glyphs[j].cluster) : 0;
        const bool first_of_cluster = j == 0 || glyphs[j - 1].cluster != glyphs[j].cluster;
        // A mandatory break lies before its code point, so the line ends ahead of glyph j. Testing
        // only the first glyph of a cluster keeps the cluster whole.
        if (first_of_cluster && cp > 0 && cp < n && mandatory[cp]) {
            emit_line(p, all.subspan(s, j - s), out, mem);
            s = j, w = 0, b = -1, max_cluster = 0;
        }
        // s < j leaves at least one glyph on each line, however narrow. A max_width of 0 or less
        // turns wrapping off.
        if (options.max_width > 0 && w + a > options.max_width && s < j) {
            std::size_t e = 0;
            if (b >= static_cast<std::ptrdiff_t>(s)) {
                e = static_cast<std::size_t>(b) + 1;
            } else if (first_of_cluster && cp < n && cluster_start[cp] && glyphs[j].cluster > max_cluster) {
                e = j;  // no opportunity: break before this glyph, at a cluster start
            }
            // With no place to break, e stays 0 and the line runs over until a later glyph offers
            // one.
            if (e > s) {
                emit_line(p, all.subspan(s, e - s), out, mem);
                b = -1;
                s = e;
                w = 0;
                max_cluster = 0;
                // Glyphs between the break and j move to the new line and are measured again. With
                // advances of 10, a limit of 35 and b = 1, glyph 3 overflows: glyphs 0 and 1 are
                // emitted, and w restarts at 10 for glyph 2.
                for (std::size_t k = e; k < j; ++k) {
                    w += glyphs[k].x_advance;
                    max_cluster = std::max(max_cluster, glyphs[k].cluster);
                }
            }
        }
        // The code point after this glyph: the next glyph's, when the glyph stands for several.
        const bool last_of_cluster = j + 1 == glyphs.size() || glyphs[j + 1].cluster != glyphs[j].cluster;
        // For a ligature at code point 4 whose next glyph belongs to code point 7, after is 7 and
        // not 5, so opportunities inside the ligature are ignored.
        std::size_t after = cp + 1;
        if (j + 1 < glyphs.size() && glyphs[j + 1].cluster > glyphs[j].cluster)
            after = std::max(after, code_point_at(p.offsets, glyphs[j + 1].cluster));
        // Recorded after the overflow test, so a break behind glyph j serves only the glyphs that
        // follow it.
        if (last_of_cluster && after < n && allowed[after]) b = static_cast<std::ptrdiff_t>(j);
        w += a;
        max_cluster = std::max(max_cluster, glyphs[j].cluster);
    }
    // s never passes the last glyph, so this final line is not empty.
    emit_line(p, all.subspan(s), out, mem);
    return out;
}

}  // namespace ostel
