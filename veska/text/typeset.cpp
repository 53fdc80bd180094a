// Rich typesetting: runs normalised and given faces, paragraphs shaped run by run into
// pieces in logical order, filled greedily into rows, and rows placed as lines of glyphs.
#include "veska/text/typeset.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ostel/bidi/bidi.hpp"
#include "ostel/itemize/itemize.hpp"
#include "ostel/linebreak/linebreak.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

constexpr float max_size = 20000;

// What one run is drawn with: its face, the fonts shaping gets, and its metrics in pixels.
struct Typeset_Plan {
    const ostel::Font* font = nullptr;
    std::array<const ostel::Font*, 3> fonts{};
    std::size_t font_count = 0;
    std::string_view family;
    std::int64_t weight = 400;
    float size = 0, tracking = 0, ascent = 0, descent = 0, line_height = 0, shift = 0;
    std::array<ostel::Feature_Setting, 1> features{};
    std::size_t feature_count = 0;
};

// One shaped glyph of a paragraph, in logical order.
struct Typeset_Piece {
    const ostel::Font* font = nullptr;
    std::uint16_t glyph = 0;
    float advance = 0;
    std::array<float, 2> offset{};
    float tracking = 0, justify = 0;
    std::int64_t start = 0, end = 0;
    std::uint8_t level = 0;
    std::int32_t run = 0;
    bool space = false, stretchy = false, tab = false, hidden = false, soft_hyphen = false;
    float hyphen_width = 0;
};

// One line found by breaking: a stretch of the whole piece list.
struct Typeset_Row {
    std::size_t first = 0, count = 0;
    std::int64_t start = 0, end = 0;
    float width = 0, trailing = 0;
    bool last = false, rtl = false, hyphen = false;
};

Font_Weight weight_class(std::int64_t w) {
    return w >= 600 ? Font_Weight::Semibold : w >= 500 ? Font_Weight::Medium : Font_Weight::Regular;
}

const ostel::Font* slot_font(const Text_Engine& e, Font_Slot s) { return e.fonts[std::size_t(s)]; }

// The engine's own face for a weight and slant.
const ostel::Font* builtin_face(const Text_Engine& e, Font_Weight w, bool italic) {
    switch (w) {
        case Font_Weight::Semibold: return slot_font(e, italic ? Font_Slot::Bold_Italic : Font_Slot::Bold);
        case Font_Weight::Medium: return slot_font(e, italic ? Font_Slot::Medium_Italic : Font_Slot::Medium);
        default: return slot_font(e, italic ? Font_Slot::Italic : Font_Slot::UI);
    }
}

// The run's face: the named family's (or the UI family's) font for its weight and
// slant, else the engine's own; false when there is none with a usable em.
bool typeset_plan(Text_Engine& e, const Typeset_Run& run, Typeset_Plan& p) {
    p = {};
    const Font_Weight w = weight_class(run.weight);
    const Family_Id id = run.family.empty() ? e.ui_family : text_family(e, run.family);
    auto stack = family_stack(e, id, w, run.italic);
    if (!stack.empty() && stack[0] && stack[0]->units_per_em) {
        p.font = stack[0];
        if (id > 0 && std::size_t(id) <= e.families.size()) p.family = e.families[id - 1].name;
    } else {
        p.font = builtin_face(e, w, run.italic);
        if (!p.font || !p.font->units_per_em) p.font = slot_font(e, Font_Slot::UI);
    }
    p.weight = run.weight;
    if (!p.font || !p.font->units_per_em) return false;
    for (const ostel::Font* f : {p.font, slot_font(e, run.italic ? Font_Slot::Italic : Font_Slot::UI),
                                 slot_font(e, Font_Slot::Emoji)})
        if (f && f->units_per_em) p.fonts[p.font_count++] = f;
    const float k = run.size / float(p.font->units_per_em);
    p.size = run.size;
    p.tracking = run.tracking * run.size / 1000;
    p.ascent = p.font->ascent * k;
    p.descent = -p.font->descent * k;
    p.line_height = (p.font->ascent - p.font->descent + p.font->line_gap) * k;
    p.shift = run.shift;
    if (run.small_caps) p.features[p.feature_count++] = ostel::feature("smcp");
    return true;
}

float glyph_advance(const ostel::Font& f, std::uint16_t gid) {
    return std::max(0.0f, ostel::font_glyph_advance(f, gid));
}

// Runs cut to the text and given the options' defaults where they leave a field open;
// a final default run covers what the given ones leave.
void normalise_runs(std::string_view text, const Typeset_Options& o, std::pmr::vector<Typeset_Run>& out) {
    const auto len = std::int64_t(text.size());
    const std::int64_t weight = o.weight > 0 ? o.weight : 400;
    std::int64_t prev = 0;
    for (const Typeset_Run& r : o.runs) {
        const std::int64_t end = std::min(std::max(r.end, prev), len);
        if (!out.empty() && end <= prev) continue;
        Typeset_Run n = r;
        n.end = end;
        if (n.family.empty()) n.family = o.family;
        if (!(n.size > 0)) n.size = o.size;
        if (n.weight <= 0) n.weight = weight;
        if (n.tracking == 0) n.tracking = o.tracking;
        out.push_back(std::move(n));
        prev = end;
    }
    if (out.empty() || prev < len) {
        Typeset_Run n;
        n.end = len;
        n.family = o.family;
        n.size = o.size;
        n.weight = weight;
        n.italic = o.italic;
        n.tracking = o.tracking;
        out.push_back(std::move(n));
    }
}

// Length of the paragraph break at `at`, 0 when there is none.
std::size_t paragraph_break(std::string_view text, std::size_t at) {
    const auto d = ostel::ucd::decode_strict(text, at);
    switch (d.cp) {
        case 0x0D: return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
        case 0x0A: case 0x0B: case 0x0C: case 0x85: case 0x2028: case 0x2029: return d.size;
        default: return 0;
    }
}

bool is_space(std::int32_t c) {
    return c == 0x20 || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) ||
           c == 0x205F || c == 0x3000;
}

bool joining_script(std::int32_t c) {
    using ostel::itemize::tag;
    const auto s = ostel::itemize::script_of(c);
    return s == tag("Arab") || s == tag("Syrc") || s == tag("Nkoo") || s == tag("Phag") || s == tag("Mand") ||
           s == tag("Mong") || s == tag("Adlm") || s == tag("Rohg");
}

// Undoes rule L2: from the lowest odd level up, every stretch at that level or above is
// reversed.
void typeset_unreorder(std::span<ostel::Paragraph_Glyph> g) {
    std::uint8_t high = 0, low_odd = 255;
    for (const auto& x : g) {
        high = std::max(high, x.level);
        if (x.level & 1) low_odd = std::min(low_odd, x.level);
    }
    for (int level = low_odd; level <= high; ++level)
        for (std::size_t i = 0; i < g.size();) {
            if (g[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < g.size() && g[j].level >= level) ++j;
            std::reverse(g.begin() + std::ptrdiff_t(i), g.begin() + std::ptrdiff_t(j));
            i = j;
        }
}

// Where lines may start: allowed[k] for the code point at offsets[k] (byte offsets in the
// whole text).
struct Breaks {
    std::pmr::vector<std::uint8_t> allowed;
    std::pmr::vector<std::int64_t> offsets;
    bool at(std::int64_t byte) const {
        auto it = std::lower_bound(offsets.begin(), offsets.end(), byte);
        return it != offsets.end() && *it == byte && allowed[std::size_t(it - offsets.begin())];
    }
};

Breaks typeset_breaks(std::string_view text, std::size_t from, std::size_t to, std::pmr::memory_resource* mem) {
    Breaks b{std::pmr::vector<std::uint8_t>(mem), std::pmr::vector<std::int64_t>(mem)};
    std::pmr::vector<std::int32_t> cps(mem);
    for (std::size_t i = from; i < to;) {
        const auto d = ostel::ucd::decode_strict(text, i);
        cps.push_back(d.cp);
        b.offsets.push_back(std::int64_t(i));
        i += std::max<std::size_t>(d.size, 1);
    }
    b.allowed.assign(cps.size() + 1, 0);
    std::pmr::vector<std::uint8_t> mandatory(cps.size(), 0, mem);
    ostel::linebreak::find_breaks(cps, std::span(b.allowed).first(cps.size()), mandatory);
    return b;
}

// One paragraph shaped run by run into pieces, appended to `pieces`.
void typeset_pieces(Text_Engine& e, std::string_view text, std::size_t ps, std::size_t pe, bool rtl,
                    std::span<const Typeset_Run> runs, std::span<const Typeset_Plan> plans,
                    std::pmr::vector<Typeset_Piece>& pieces, std::pmr::memory_resource* mem) {
    const std::size_t base = pieces.size();
    std::int64_t run_start = 0;
    for (std::size_t r = 0; r < runs.size(); run_start = runs[r].end, ++r) {
        const auto lo = std::max<std::int64_t>(run_start, std::int64_t(ps));
        const auto hi = std::min<std::int64_t>(runs[r].end, std::int64_t(pe));
        if (lo >= hi) continue;
        const Typeset_Plan& p = plans[r];
        ostel::Layout_Options o;
        o.fonts = std::span(p.fonts.data(), p.font_count);
        o.size = p.size;
        o.direction = rtl ? ostel::Direction::RTL : ostel::Direction::LTR;
        o.features = std::span(p.features.data(), p.feature_count);
        std::pmr::vector<ostel::Line> lines(mem);
        const std::string_view seg = text.substr(std::size_t(lo), std::size_t(hi - lo));
        if (text_layout(e, seg, o, mem, lines) != 0) continue;
        std::pmr::vector<ostel::Paragraph_Glyph> glyphs(mem);
        for (const ostel::Line& l : lines) glyphs.insert(glyphs.end(), l.glyphs.begin(), l.glyphs.end());
        typeset_unreorder(glyphs);
        for (const ostel::Paragraph_Glyph& g : glyphs) {
            Typeset_Piece q;
            q.font = g.font;
            q.glyph = g.glyph_id;
            q.advance = g.x_advance;
            q.offset = {g.x_offset, g.y_offset};
            q.start = lo + std::int64_t(g.cluster);
            q.level = g.level;
            q.run = std::int32_t(r);
            const std::int32_t c =
                q.start < std::int64_t(pe) ? ostel::ucd::decode_strict(text, std::size_t(q.start)).cp : 0xFFFD;
            q.space = is_space(c);
            q.stretchy = c == 0x20 || c == 0xA0 || c == 0x3000;
            q.tab = c == 0x09;
            q.soft_hyphen = c == 0xAD;
            q.hidden = c < 0x20 || c == 0x7F || q.soft_hyphen;
            if (q.hidden) q.advance = q.offset[0] = 0;
            if (q.soft_hyphen) {
                q.offset = {};
                if (const auto h = ostel::font_glyph_index(*p.font, '-')) {
                    q.font = p.font;
                    q.glyph = h;
                    q.hyphen_width = p.size * glyph_advance(*p.font, h) / float(p.font->units_per_em);
                }
            }
            pieces.push_back(q);
        }
    }
    const std::span<Typeset_Piece> mine = std::span(pieces).subspan(base);
    // A cluster ends where the next one of the paragraph begins.
    std::pmr::vector<std::int64_t> starts(mem);
    for (const auto& q : mine) starts.push_back(q.start);
    std::sort(starts.begin(), starts.end());
    for (auto& q : mine) {
        auto it = std::upper_bound(starts.begin(), starts.end(), q.start);
        q.end = it == starts.end() ? std::int64_t(pe) : *it;
    }
    // Tracking after the last glyph of every cluster but the paragraph's last.
    for (std::size_t i = 0; i < mine.size(); ++i) {
        Typeset_Piece& q = mine[i];
        const bool cluster_last = i + 1 == mine.size() || mine[i + 1].start != q.start;
        if (!cluster_last || q.hidden || q.end >= std::int64_t(pe)) continue;
        const Typeset_Plan& p = plans[std::size_t(q.run)];
        if (p.tracking == 0 || joining_script(ostel::ucd::decode_strict(text, std::size_t(q.start)).cp)) continue;
        q.tracking = p.tracking;
        q.advance += p.tracking;
    }
}

void typeset_emit(std::pmr::vector<Typeset_Row>& rows, std::span<const Typeset_Piece> pieces, std::size_t base,
                  std::size_t from, std::size_t to, std::int64_t ps, std::int64_t pe, bool last, bool rtl,
                  bool hyphen) {
    Typeset_Row row;
    row.first = base + from;
    row.count = to - from;
    float total = 0, at = 0, tracking = 0;
    for (std::size_t i = from; i < to; ++i) {
        total += pieces[i].advance;
        if (!pieces[i].space) {
            at = total;
            tracking = pieces[i].tracking;
        }
    }
    row.width = at - tracking;
    row.trailing = total - (at - tracking);
    row.start = from == 0 ? ps : pieces[from].start;
    row.end = to < pieces.size() ? pieces[to].start : pe;
    row.last = last;
    row.rtl = rtl;
    row.hyphen = hyphen;
    rows.push_back(row);
}

// The advance of a tab at running width w: to the next stop, skipping one that is nearer
// than 5% of a stop.
float tab_advance(float w, float tab_w) {
    float d = tab_w - std::fmod(w, tab_w);
    if (d <= 0) d = tab_w;
    if (d < 0.05f * tab_w) d += tab_w;
    return d;
}

// Greedy filling: each line takes pieces while they fit and ends at the last break
// opportunity; a word without one is broken between clusters.
void typeset_fill(std::string_view text, std::size_t ps, std::size_t pe, std::size_t base,
                  std::span<Typeset_Piece> pieces, float tab_w, std::pmr::vector<Typeset_Row>& rows, float width,
                  bool rtl, std::pmr::memory_resource* mem) {
    const Breaks br = typeset_breaks(text, ps, pe, mem);
    const float target = width + 0.001f;
    std::size_t R = 0;
    float w = 0;
    std::int64_t L = -1, X = -1;
    float wL = 0;
    auto measure_tab = [&](Typeset_Piece& q) {
        if (q.tab) q.advance = tab_advance(w, tab_w) + q.tracking;
    };
    auto show_hyphen = [&](std::size_t k) {
        Typeset_Piece& h = pieces[k - 1];
        if (!h.soft_hyphen || !(h.hyphen_width > 0)) return false;
        h.advance = h.hyphen_width;
        h.hidden = false;
        return true;
    };
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        Typeset_Piece& q = pieces[j];
        const bool new_cluster = j > 0 && pieces[j - 1].start != q.start;
        if (j > R && new_cluster && br.at(q.start)) {
            L = std::int64_t(j);
            wL = w;
            if (!pieces[j - 1].soft_hyphen) X = std::int64_t(j);
        }
        measure_tab(q);
        if (width > 0 && j > R && !q.space && w + q.advance - q.tracking > target) {
            std::int64_t K = L;
            if (K > 0 && pieces[std::size_t(K) - 1].soft_hyphen &&
                wL + pieces[std::size_t(K) - 1].hyphen_width > target)
                K = X;
            if (K <= std::int64_t(R)) {
                std::size_t k = j;
                while (k > R && pieces[k - 1].start == q.start) --k;
                K = std::int64_t(k);
            }
            if (K > std::int64_t(R)) {
                const bool hy = show_hyphen(std::size_t(K));
                typeset_emit(rows, pieces, base, R, std::size_t(K), std::int64_t(ps), std::int64_t(pe), false, rtl,
                             hy);
                R = std::size_t(K);
                w = 0;
                for (std::size_t i = R; i < j; ++i) {
                    measure_tab(pieces[i]);
                    w += pieces[i].advance;
                }
                L = X = -1;
                measure_tab(q);
            }
        }
        w += q.advance;
    }
    typeset_emit(rows, pieces, base, R, pieces.size(), std::int64_t(ps), std::int64_t(pe), true, rtl, false);
}

bool has_color_base(const ostel::Font& f, std::uint16_t gid) {
    return f._has_colr && ostel::parse::find_base_glyph_record(f._colr, gid).found;
}

// Bounds of everything the glyphs draw: colour glyphs by their slot and the font's
// height, outline glyphs by their outline points.
Rect typeset_ink(const Typeset& ts, std::pmr::memory_resource* mem) {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    auto add = [&](float ax, float ay, float bx, float by) {
        if (!any) {
            x0 = ax, y0 = ay, x1 = bx, y1 = by;
            any = true;
            return;
        }
        x0 = std::min(x0, ax), y0 = std::min(y0, ay), x1 = std::max(x1, bx), y1 = std::max(y1, by);
    };
    ostel::parse::Outline outline{std::pmr::vector<ostel::parse::Outline_Point>(mem),
                                  std::pmr::vector<std::uint16_t>(mem)};
    for (const Typeset_Glyph& g : ts.glyphs) {
        if (g.blank || !g.font) continue;
        if (g.color) {
            add(g.x0, g.pos[1] - g.font->ascent * g.scale, g.x1, g.pos[1] - g.font->descent * g.scale);
            continue;
        }
        if (ostel::font_glyph_outline(*g.font, g.id, &outline) != ostel::Font_Error::None) continue;
        for (const auto& pt : outline.points) {
            const float x = g.pos[0] + float(pt.x) * g.scale, y = g.pos[1] - float(pt.y) * g.scale;
            add(x, y, x, y);
        }
    }
    return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

}  // namespace

bool typeset(Tree& t, std::string_view text, const Typeset_Options& o, std::pmr::memory_resource* mem, Typeset& out) {
    typeset_destroy(out);
    if (!t.text || !t.text->ok || !(o.size > 0) || o.size > max_size) return false;
    Text_Engine& e = *t.text;
    std::pmr::unsynchronized_pool_resource scratch_pool;
    std::pmr::memory_resource* scratch = &scratch_pool;

    std::pmr::vector<Typeset_Run> runs(scratch);
    normalise_runs(text, o, runs);
    std::pmr::vector<Typeset_Plan> plans(runs.size(), scratch);
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (!typeset_plan(e, runs[i], plans[i])) return false;

    // Tab stops: four zeros of the first face.
    const Typeset_Plan& p0 = plans[0];
    float tab_w = 0;
    if (const auto zero = ostel::font_glyph_index(*p0.font, '0'))
        tab_w = 4 * glyph_advance(*p0.font, zero) * o.size / float(p0.font->units_per_em);
    if (!(tab_w > 0)) tab_w = 2 * o.size;

    std::pmr::vector<Typeset_Piece> pieces(scratch);
    std::pmr::vector<Typeset_Row> rows(scratch);
    std::pmr::vector<std::uint8_t> para_level(scratch);  // per row
    for (std::size_t ps = 0;;) {
        std::size_t pe = ps, brk = 0;
        while (pe < text.size() && (brk = paragraph_break(text, pe)) == 0)
            pe += std::max<std::size_t>(ostel::ucd::decode_strict(text, pe).size, 1);
        const std::string_view para = text.substr(ps, pe - ps);
        const bool rtl = ostel::bidi::paragraph_direction(para) == ostel::bidi::Direction::RTL;
        const std::size_t base = pieces.size();
        if (para.empty()) {
            typeset_emit(rows, {}, base, 0, 0, std::int64_t(ps), std::int64_t(pe), true, rtl, false);
        } else {
            typeset_pieces(e, text, ps, pe, rtl, runs, plans, pieces, scratch);
            if (pieces.size() == base)
                typeset_emit(rows, {}, base, 0, 0, std::int64_t(ps), std::int64_t(pe), true, rtl, false);
            else
                typeset_fill(text, ps, pe, base, std::span(pieces).subspan(base), tab_w, rows, o.width, rtl, scratch);
        }
        para_level.resize(rows.size(), rtl ? 1 : 0);
        if (pe >= text.size()) break;
        ps = pe + brk;
    }

    float width = o.width;
    if (!(width > 0)) {
        width = 0;
        for (const Typeset_Row& r : rows) width = std::max(width, r.width);
    }

    // Built member by member in `mem`: a string or vector assigned later would keep the
    // default allocator.
    Typeset ts{mem,
               std::pmr::string(text, mem),
               {},
               {},
               std::pmr::vector<Typeset_Line>(mem),
               std::pmr::string(p0.family, mem),
               p0.weight,
               std::pmr::vector<Typeset_Glyph>(mem),
               std::pmr::vector<std::array<std::int64_t, 2>>(mem),
               std::pmr::vector<Typeset_Run>(mem),
               0};
    ts.runs.reserve(runs.size());
    for (const Typeset_Run& r : runs)
        ts.runs.push_back(Typeset_Run{r.end, std::pmr::string(r.family, mem), r.size, r.weight, r.italic,
                                      r.small_caps, r.shift, r.tracking, r.ink, r.underline, r.strike});
    ts.glyphs.resize(pieces.size());
    ts.lines.reserve(rows.size());
    ts.spans.reserve(rows.size());

    float top = 0;
    std::pmr::vector<std::size_t> order(scratch);
    for (std::size_t ri = 0; ri < rows.size(); ++ri) {
        const Typeset_Row& row = rows[ri];
        const std::span<Typeset_Piece> rp = std::span(pieces).subspan(row.first, row.count);
        // Trailing spaces take the paragraph's level, then the row goes into visual order.
        for (std::size_t i = rp.size(); i > 0 && rp[i - 1].space; --i) rp[i - 1].level = para_level[ri];
        order.resize(rp.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        ostel::bidi::reorder_by_level(std::span(order), [&](std::size_t i) { return rp[i].level; });

        float asc = p0.ascent, desc = p0.descent, lh = p0.line_height;
        for (const Typeset_Piece& q : rp) {
            const Typeset_Plan& p = plans[std::size_t(q.run)];
            asc = std::max(asc, p.ascent + p.shift);
            desc = std::max(desc, p.descent - p.shift);
            lh = std::max(lh, p.line_height);
        }
        const float natural = std::max(lh, asc + desc);
        const float box = o.line > 0 ? o.line : natural;
        const float baseline = top + (box - natural) / 2 + asc;

        const float A = width, V = row.width;
        const bool to_end = o.align == Text_Align::End ? !row.rtl : o.align == Text_Align::Start && row.rtl;
        const float offset = o.align == Text_Align::Center ? (A - V) / 2 : to_end ? A - V : 0;
        ts.lines.push_back({row.start, row.end, {offset, top, V, box}, baseline, row.hyphen});
        ts.spans.push_back({std::int64_t(row.first), std::int64_t(row.count)});

        float pen = offset - (row.rtl ? row.trailing : 0);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const Typeset_Piece& q = rp[order[k]];
            const Typeset_Plan& p = plans[std::size_t(q.run)];
            Typeset_Glyph& g = ts.glyphs[row.first + k];
            g.font = q.font;
            g.id = q.glyph;
            g.x0 = pen;
            g.pos = {pen + q.offset[0], baseline - p.shift - q.offset[1]};
            pen += q.advance + q.justify;
            g.x1 = pen;
            g.scale = q.font && q.font->units_per_em ? p.size / float(q.font->units_per_em) : 0;
            g.start = q.start;
            g.end = q.end;
            g.rtl = q.level & 1;
            g.blank = q.hidden;
            g.color = !q.hidden && q.font && has_color_base(*q.font, q.glyph);
            g.run = q.run;
        }
        top += box;
    }
    ts.size = {width, top};
    ts.ink = typeset_ink(ts, scratch);
    ts.serial = ++t.typeset_serial;
    out.~Typeset();
    new (&out) Typeset(std::move(ts));
    return true;
}

void typeset_destroy(Typeset& ts) {
    ts.~Typeset();
    new (&ts) Typeset{};
}

}  // namespace veska
