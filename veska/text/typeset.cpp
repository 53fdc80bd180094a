// Rich typesetting: runs normalised and given faces, a drop cap, paragraphs shaped run by
// run into pieces in logical order, broken into rows, and rows justified or aligned and
// placed as lines of glyphs.
#include "veska/text/typeset.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ostel/bidi/bidi.hpp"
#include "ostel/itemize/itemize.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/text/typeset_parts.hpp"

namespace veska {

namespace {

// Turns styled text into placed glyphs. Runs are normalised and planned, an optional drop cap is
// shaped first, and then each paragraph becomes pieces in logical order, which typeset_optimal or
// typeset_fill breaks into rows. A last pass justifies or aligns the rows, reorders them for
// display and writes glyphs, lines and objects. A piece names its run by index, so runs and plans
// must stay parallel, and a row names its pieces by position in the shared vector. Work memory is
// a local pool, while the result is built in the caller's memory resource.
constexpr float max_size = 20000;

float glyph_advance(const ostel::Font& f, std::uint16_t gid) {
    // In font units; callers scale it by size over units per em. Negative advances become 0, so a
    // measured width cannot fall below zero.
    return std::max(0.0f, ostel::font_glyph_advance(f, gid));
}

// Runs cut to the text and given the options' defaults where they leave a field open;
// a final default run covers what the given ones leave.
void normalise_runs(std::string_view text, const Typeset_Options& o, std::pmr::vector<Typeset_Run>& out) {
    const auto len = std::int64_t(text.size());
    const std::int64_t weight = o.weight > 0 ? o.weight : 400;
    std::int64_t prev = 0;
    for (const Typeset_Run& r : o.runs) {
        // Ends are kept from running backwards or past the text. For a text of 10 bytes, ends 4, 3
        // and 20 become 4, a dropped run, and 10.
        const std::int64_t end = std::min(std::max(r.end, prev), len);
        // The first run stays even when it is empty, so its font still supplies the base metrics
        // taken from plans[0].
        if (!out.empty() && end <= prev) continue;
        Typeset_Run n = r;
        n.end = end;
        if (n.family.empty()) n.family = o.family;
        if (!(n.size > 0)) n.size = o.size;
        if (n.weight <= 0) n.weight = weight;
        // Zero means "not given" here, so a run cannot ask for zero tracking against a nonzero
        // default.
        if (n.tracking == 0) n.tracking = o.tracking;
        out.push_back(std::move(n));
        prev = end;
    }
    // Guarantees at least one run, also for empty text, and a last run that ends at the text's
    // end. Later code relies on both.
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
        case 0x0D:
            // CR followed by LF is one break of two bytes; counted apart, they would add an empty
            // paragraph.
            return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return d.size;
        default:
            return 0;
    }
}

// U+00A0, U+2007 and U+202F are left out because they forbid a break, so they are not treated as
// trailing space at a row's end.
bool is_space(std::int32_t c) {
    return c == 0x20 || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) || c == 0x205F ||
           c == 0x3000;
}

bool opening_quote(std::int32_t c) {
    return c == 0x22 || c == 0x27 || c == 0xAB || c == 0x2018 || c == 0x201C || c == 0x2039;
}

// Letters of these scripts connect to their neighbours, and tracking would pull the joins apart.
bool joining_script(std::int32_t c) {
    using ostel::itemize::tag;
    const auto s = ostel::itemize::script_of(c);
    return s == tag("Arab") || s == tag("Syrc") || s == tag("Nkoo") || s == tag("Phag") || s == tag("Mand") ||
           s == tag("Mong") || s == tag("Adlm") || s == tag("Rohg");
}

// How far a mark may protrude past the left and the right edge, in parts of its width.
float hang_left_factor(std::int32_t c) {
    switch (c) {
        case 0x22:
        case 0x27:
        case 0xAB:
        case 0x2018:
        case 0x201A:
        case 0x201C:
        case 0x201E:
        case 0x2039:
            return 0.7f;
        default:
            return 0;
    }
}
// The soft hyphen is listed because it is drawn as a hyphen where a word is broken at it. A comma
// 4 wide may protrude by 2, a hyphen 5 wide by 3.
float hang_right_factor(std::int32_t c) {
    switch (c) {
        case 0x2C:
        case 0x2E:
        case 0x3001:
        case 0x3002:
            return 0.5f;
        case 0x2D:
        case 0xAD:
        case 0x2010:
        case 0x2011:
        case 0x2013:
        case 0x2014:
            return 0.6f;
        case 0x22:
        case 0x27:
        case 0xBB:
        case 0x2019:
        case 0x201D:
        case 0x203A:
            return 0.7f;
        case 0x21:
        case 0x3A:
        case 0x3B:
        case 0x3F:
            return 0.2f;
        default:
            return 0;
    }
}

// Undoes rule L2: from the lowest odd level up, every stretch at that level or above is
// reversed.
void typeset_unreorder(std::span<ostel::Paragraph_Glyph> g) {
    std::uint8_t high = 0, low_odd = 255;
    for (const auto& x : g) {
        high = std::max(high, x.level);
        if (x.level & 1) low_odd = std::min(low_odd, x.level);
    }
    // Reordering went from the highest level down, so undoing it goes up. Glyphs a b c d with
    // levels 1 2 2 1 are displayed as d b c a; level 1 turns this into a c b d, and level 2 into a
    // b c d. Without an odd level, low_odd stays 255 and nothing moves.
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

// Shapes bytes [lo, hi) with a run's plan and appends one piece per glyph in logical
// order; the code point of each cluster decides its flags (U+FFFD at or past `pe`).
void typeset_shape_into(Text_Engine& e, std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t pe,
                        const Typeset_Plan& p, std::int32_t run, bool rtl, std::pmr::vector<Typeset_Piece>& pieces,
                        std::pmr::memory_resource* mem) {
    ostel::Layout_Options o;
    o.fonts = std::span(p.fonts.data(), p.font_count);
    o.size = p.size;
    o.direction = rtl ? ostel::Direction::RTL : ostel::Direction::LTR;
    o.features = std::span(p.features.data(), p.feature_count);
    std::pmr::vector<ostel::Line> lines(mem);
    // After a failed layout no pieces are added, and the callers cope with an empty result.
    if (text_layout(e, text.substr(std::size_t(lo), std::size_t(hi - lo)), o, mem, lines) != 0) return;
    std::pmr::vector<ostel::Paragraph_Glyph> glyphs(mem);
    for (const ostel::Line& l : lines) glyphs.insert(glyphs.end(), l.glyphs.begin(), l.glyphs.end());
    typeset_unreorder(glyphs);
    for (const ostel::Paragraph_Glyph& g : glyphs) {
        Typeset_Piece q;
        q.font = g.font;
        q.glyph = g.glyph_id;
        q.advance = g.x_advance;
        q.offset = {g.x_offset, g.y_offset};
        // Clusters count from the start of the substring, so `lo` is added to get a byte position
        // in the whole text.
        q.start = lo + std::int64_t(g.cluster);
        q.level = g.level;
        q.run = run;
        const std::int32_t c = q.start < pe ? ostel::ucd::decode_strict(text, std::size_t(q.start)).cp : 0xFFFD;
        q.space = is_space(c);
        // U+00A0 may stretch in a justified row although is_space rejects it, so it widens but is
        // not trimmed at the end.
        q.stretchy = c == 0x20 || c == 0xA0 || c == 0x3000;
        q.tab = c == 0x09;
        q.soft_hyphen = c == 0xAD;
        // Hidden pieces stay in the list, so their bytes still belong to a glyph for ranges and
        // lookups.
        q.hidden = c < 0x20 || c == 0x7F || q.soft_hyphen || c == 0xFFFC;
        pieces.push_back(q);
    }
}

// Each cluster ends where the next one of the stretch begins, the last at `end`.
void cluster_ends(std::span<Typeset_Piece> mine, std::int64_t end, std::pmr::memory_resource* mem) {
    // Works on sorted starts, so the order of the glyphs does not matter and glyphs of one cluster
    // get the same end. Starts 0, 0, 3, 5 with end 8 give ends 3, 3, 5, 8.
    std::pmr::vector<std::int64_t> starts(mem);
    for (const auto& q : mine) starts.push_back(q.start);
    std::sort(starts.begin(), starts.end());
    for (auto& q : mine) {
        auto it = std::upper_bound(starts.begin(), starts.end(), q.start);
        q.end = it == starts.end() ? end : *it;
    }
}

// One paragraph shaped run by run into pieces, appended to `pieces`.
void typeset_pieces(Text_Engine& e, std::string_view text, std::size_t ps, std::size_t pe, bool rtl,
                    const Typeset_Options& o, std::span<const Typeset_Run> runs, std::span<const Typeset_Plan> plans,
                    std::pmr::vector<Typeset_Piece>& pieces, std::pmr::memory_resource* mem) {
    const std::size_t base = pieces.size();
    std::int64_t run_start = 0;
    for (std::size_t r = 0; r < runs.size(); run_start = runs[r].end, ++r) {
        // Cuts the run to the paragraph. The drop cap's run, appended last, gets an empty stretch
        // here: it would begin at the text's end, after the run before it, and its own end lies no
        // later.
        const auto lo = std::max<std::int64_t>(run_start, std::int64_t(ps));
        const auto hi = std::min<std::int64_t>(runs[r].end, std::int64_t(pe));
        if (lo < hi) typeset_shape_into(e, text, lo, hi, std::int64_t(pe), plans[r], std::int32_t(r), rtl, pieces, mem);
    }
    // Taken after shaping, since appending pieces may move the vector's storage.
    const std::span<Typeset_Piece> mine = std::span(pieces).subspan(base);
    auto cp_at = [&](std::int64_t at) {
        return at < std::int64_t(pe) ? ostel::ucd::decode_strict(text, std::size_t(at)).cp : 0xFFFD;
    };
    for (Typeset_Piece& q : mine) {
        // An object replacement character takes the width of the first object registered at its
        // byte. Without one it stays hidden and has no width.
        if (cp_at(q.start) != 0xFFFC) continue;
        q.offset = {};
        q.advance = 0;
        for (std::size_t i = 0; i < o.objects.size(); ++i)
            if (o.objects[i].at == q.start) {
                q.object = std::int32_t(i);
                q.advance = o.objects[i].width;
                break;
            }
    }
    // Must come before the tracking loop, which compares cluster ends with the paragraph's end.
    cluster_ends(mine, std::int64_t(pe), mem);
    for (Typeset_Piece& q : mine)
        if (q.hidden && q.object < 0) q.advance = q.offset[0] = 0;
    // Tracking after the last glyph of every cluster but the paragraph's last; none
    // inside the joined words of joining scripts.
    for (std::size_t i = 0; i < mine.size(); ++i) {
        Typeset_Piece& q = mine[i];
        const bool cluster_last = i + 1 == mine.size() || mine[i + 1].start != q.start;
        // Objects count as hidden here, so they get no tracking either.
        if (!cluster_last || q.hidden || q.end >= std::int64_t(pe)) continue;
        const Typeset_Plan& p = plans[std::size_t(q.run)];
        if (p.tracking == 0 || joining_script(cp_at(q.start))) continue;
        q.tracking = p.tracking;
        q.advance += p.tracking;
    }
    // A soft hyphen takes no room by itself. The run's hyphen glyph and its width are kept ready
    // for a break: at size 20, an advance of 300 in 1000 units gives a hyphen_width of 6.
    for (Typeset_Piece& q : mine) {
        if (!q.soft_hyphen) continue;
        q.advance = q.tracking = 0;
        q.offset = {};
        const Typeset_Plan& p = plans[std::size_t(q.run)];
        if (const auto h = ostel::font_glyph_index(*p.font, '-')) {
            q.font = p.font;
            q.glyph = h;
            q.hyphen_width = p.size * glyph_advance(*p.font, h) / float(p.font->units_per_em);
        }
    }
    // Runs last because it needs the final widths: the advance with its tracking, or hyphen_width
    // for a soft hyphen. A soft hyphen 6 wide may protrude by 3.6 on the right.
    if (o.hang)
        for (Typeset_Piece& q : mine) {
            if (q.space || (q.hidden && !q.soft_hyphen)) continue;
            const float w = q.soft_hyphen ? q.hyphen_width : q.advance;
            const std::int32_t c = cp_at(q.start);
            q.hang_left = hang_left_factor(c) * w;
            q.hang_right = hang_right_factor(c) * w;
        }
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
        // The first point sets the box, so the origin is not counted as ink when nothing is drawn
        // there.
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
            // A colour glyph may not have an outline of its own to measure, so its advance slot
            // and the font's ascent and descent stand for it.
            add(g.x0, g.pos[1] - g.font->ascent * g.scale, g.x1, g.pos[1] - g.font->descent * g.scale);
            continue;
        }
        if (ostel::font_glyph_outline(*g.font, g.id, &outline) != ostel::Font_Error::None) continue;
        for (const auto& pt : outline.points) {
            // Font outlines have y pointing up and the page has it pointing down, hence the
            // subtraction from the baseline position.
            const float x = g.pos[0] + float(pt.x) * g.scale, y = g.pos[1] - float(pt.y) * g.scale;
            add(x, y, x, y);
        }
    }
    return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

// The bytes the drop cap covers: the first character, and the next with it when the
// first is an opening quotation mark.
std::size_t typeset_cap_span(std::string_view text) {
    if (text.empty()) return 0;
    const auto first = ostel::ucd::decode_strict(text, 0);
    std::size_t end = std::max<std::size_t>(first.size, 1);
    // For a text that opens with U+201C and then A, the span is 3 + 1 = 4 bytes. A quotation mark
    // alone is its own cap.
    if (opening_quote(first.cp) && end < text.size())
        end += std::max<std::size_t>(ostel::ucd::decode_strict(text, end).size, 1);
    return std::min(end, text.size());
}

// Spreads `extra` over the stretchy pieces before `stop`, or over the gaps between its
// clusters when it has none.
void justify_row(std::span<Typeset_Piece> rp, std::size_t stop, float extra) {
    // A negative `extra` shrinks the spaces in the same way. An extra of 12 over three stretchy
    // pieces gives 4 to each.
    std::size_t n = 0;
    for (std::size_t i = 0; i < stop; ++i) n += rp[i].stretchy;
    if (n > 0) {
        for (std::size_t i = 0; i < stop; ++i)
            if (rp[i].stretchy) rp[i].justify = extra / float(n);
        return;
    }
    // A gap follows the last glyph of a cluster, so marks stay with their base. Five clusters have
    // four gaps, and the last cluster gets none, which keeps the row's edge in place.
    auto gap = [&](std::size_t i) { return i + 1 < stop && rp[i + 1].start != rp[i].start; };
    for (std::size_t i = 0; i < stop; ++i) n += gap(i);
    if (n == 0) return;
    for (std::size_t i = 0; i < stop; ++i)
        if (gap(i)) rp[i].justify = extra / float(n);
}

}  // namespace

// Clears `out` before anything else, so a false return leaves it empty. For the same reason
// neither `text` nor the options may view memory that `out` owns.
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
    // A copy rather than a reference, because the drop cap may append to `plans` and move its
    // storage.
    const Typeset_Plan p0 = plans[0];

    // Tab stops: four zeros of the first face.
    float tab_w = 0;
    if (const auto zero = ostel::font_glyph_index(*p0.font, '0'))
        tab_w = 4 * glyph_advance(*p0.font, zero) * o.size / float(p0.font->units_per_em);
    // Without a usable zero, two ems stand in, which is four zeros of half an em.
    if (!(tab_w > 0)) tab_w = 2 * o.size;

    std::pmr::vector<Typeset_Piece> pieces(scratch);
    // The drop cap: as tall as its lines' pitches above the last one plus the first
    // line's ascent, shaped left to right into the first pieces.
    std::size_t cap_end = 0, cap_pieces = 0;
    float cap_width = 0;
    std::int64_t cap_run = -1;
    if (o.drop_lines >= 2 && !text.empty()) {
        const float pitch = o.line > 0 ? o.line : p0.line_height;
        // With a pitch of 20, three lines and a first-line ascent of 15, the cap is 2 * 20 + 15 =
        // 55 high. If the font's ascent is 0.8 em, its size becomes 55 / 0.8 = 68.75.
        const float height = pitch * float(o.drop_lines - 1) + p0.ascent;
        const float em_ascent = p0.font->ascent / float(p0.font->units_per_em);
        const std::size_t span = typeset_cap_span(text);
        std::size_t first_run = 0;
        while (first_run + 1 < runs.size() && runs[first_run].end <= 0) ++first_run;
        Typeset_Run cap = runs[first_run];
        cap.end = std::int64_t(span);
        cap.size = em_ascent > 0 ? height / em_ascent : 0;
        // The cap sits on a line's baseline without lines drawn through or under it, so these
        // settings of the run are dropped.
        cap.shift = 0;
        cap.underline = cap.strike = false;
        Typeset_Plan plan;
        // When the cap cannot be planned or gives no pieces, nothing has been appended to the
        // runs, and the text is set without a cap.
        if (height > 0 && em_ascent > 0 && cap.size <= max_size && typeset_plan(e, cap, plan)) {
            // The pieces are given the index the cap's run will have once it is appended below.
            // Run and plan must therefore be pushed together, with nothing pushed in between.
            typeset_shape_into(e, text, 0, std::int64_t(span), std::int64_t(span), plan, std::int32_t(runs.size()),
                               false, pieces, scratch);
            if (!pieces.empty()) {
                cluster_ends(pieces, std::int64_t(span), scratch);
                for (const Typeset_Piece& q : pieces) cap_width += q.advance;
                cap_width += o.drop_gap > 0 ? o.drop_gap : 0.1f * cap.size;
                cap_end = span;
                cap_pieces = pieces.size();
                cap_run = std::int64_t(runs.size());
                runs.push_back(std::move(cap));
                plans.push_back(plan);
            }
        }
    }

    std::pmr::vector<Typeset_Row> rows(scratch);
    // Runs at least once, so empty text still gives a row. A text that ends in a break gets one
    // more pass with ps at the end, which makes the final empty line.
    for (std::size_t ps = cap_end;;) {
        std::size_t pe = ps, brk = 0;
        while (pe < text.size() && (brk = paragraph_break(text, pe)) == 0)
            pe += std::max<std::size_t>(ostel::ucd::decode_strict(text, pe).size, 1);
        const std::string_view para = text.substr(ps, pe - ps);
        const bool rtl = ostel::bidi::paragraph_direction(para) == ostel::bidi::Direction::RTL;
        // The drop cap narrows the text's first lines, across paragraphs.
        Typeset_Shape shape{o.width,  o.hyphen_limit, o.justify,
                            o.indent, cap_width,      cap_run >= 0 ? std::max(0, o.drop_lines - int(rows.size())) : 0};
        const std::size_t base = pieces.size();
        if (!para.empty()) typeset_pieces(e, text, ps, pe, rtl, o, runs, plans, pieces, scratch);
        const std::span<Typeset_Piece> mine = std::span(pieces).subspan(base);
        // A paragraph without pieces still makes a row, so blank lines keep their height.
        // Otherwise optimal breaking is used just for mode 1 with a set width and no tabs; the
        // rest goes to typeset_fill, which knows the tab stops.
        if (mine.empty())
            typeset_emit(rows, {}, base, 0, 0, typeset_row_indent(shape, 0), std::int64_t(ps), std::int64_t(pe), true,
                         rtl, false);
        else if (o.mode == 1 && o.width > 0 && std::none_of(mine.begin(), mine.end(), [](auto& q) { return q.tab; }))
            typeset_optimal(text, ps, pe, base, mine, rows, shape, rtl, scratch);
        else
            typeset_fill(text, ps, pe, base, mine, tab_w, rows, shape, rtl, scratch);
        if (pe >= text.size()) break;
        ps = pe + brk;
    }

    // Without a set width, the widest row decides, including its indent. A negative indent counts
    // as 0.
    float width = o.width;
    if (!(width > 0)) {
        width = 0;
        for (const Typeset_Row& r : rows) width = std::max(width, std::max(r.indent, 0.0f) + r.width);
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
               std::pmr::vector<Typeset_Object_At>(mem),
               cap_run,
               0};
    ts.runs.reserve(runs.size());
    for (const Typeset_Run& r : runs)
        ts.runs.push_back(Typeset_Run{r.end, std::pmr::string(r.family, mem), r.size, r.weight, r.italic, r.small_caps,
                                      r.shift, r.tracking, r.ink, r.underline, r.strike});
    // One slot per piece: a row's glyphs fill the same index range as its pieces, but in visual
    // order, so a span is valid for both.
    ts.glyphs.resize(pieces.size());
    ts.lines.reserve(rows.size());
    ts.spans.reserve(rows.size());

    // Writes one glyph and moves the pen. The slot from x0 to x1 includes tracking and
    // justification, whereas pos adds the shaper's offset, so neighbouring slots touch even if the
    // drawing does not.
    auto place = [&](Typeset_Glyph& g, const Typeset_Piece& q, float& pen, float baseline, float shift) {
        g.font = q.font;
        g.id = q.glyph;
        g.x0 = pen;
        g.pos = {pen + q.offset[0], baseline - shift - q.offset[1]};
        pen += q.advance + q.justify;
        g.x1 = pen;
        g.scale = q.font && q.font->units_per_em ? plans[std::size_t(q.run)].size / float(q.font->units_per_em) : 0;
        g.start = q.start;
        g.end = q.end;
        g.rtl = q.level & 1;
        g.blank = q.hidden;
        g.color = !q.hidden && q.font && has_color_base(*q.font, q.glyph);
        g.run = q.run;
    };

    float top = 0;
    std::pmr::vector<std::size_t> order(scratch);
    for (std::size_t ri = 0; ri < rows.size(); ++ri) {
        const Typeset_Row& row = rows[ri];
        const std::span<Typeset_Piece> rp = std::span(pieces).subspan(row.first, row.count);
        // A is the room left after the indent and V the row's own width.
        const float A = width - row.indent, V = row.width;
        std::size_t stop = rp.size();  // past the last piece that is not a space
        while (stop > 0 && rp[stop - 1].space) --stop;

        bool justified = false;
        if (o.justify && o.width > 0) {
            float shrink = 0;
            for (std::size_t i = 0; i < stop; ++i)
                if (rp[i].stretchy) shrink += 0.33f * rp[i].advance;
            // In mode 1 a row may be slightly too wide and is squeezed, even the last one. Six
            // spaces 5 wide may give up 9.9, so an excess of 6 takes 1 from each. Other rows are
            // only widened, and a paragraph's last row is not.
            if (o.mode == 1 && V - A > 0 && V - A <= shrink + 0.01f)
                justified = true;
            else
                justified = !row.last && A > V;
            if (justified) justify_row(rp, stop, A - V);
        }

        // Trailing spaces take the paragraph's level, then the row goes into visual order.
        for (std::size_t i = stop; i < rp.size(); ++i) rp[i].level = row.rtl ? 1 : 0;
        // Only the index list is reordered; the pieces stay in logical order for the row's
        // remaining steps.
        order.resize(rp.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        ostel::bidi::reorder_by_level(std::span(order), [&](std::size_t i) { return rp[i].level; });

        // Starting from the first run's metrics gives a row without pieces a height. A raised run
        // adds to the ascent and takes from the descent: ascent 12 with shift 4 needs 16. The drop
        // cap is in no row, so it does not make the first line taller.
        float asc = p0.ascent, desc = p0.descent, lh = p0.line_height;
        for (const Typeset_Piece& q : rp) {
            const Typeset_Plan& p = plans[std::size_t(q.run)];
            asc = std::max(asc, p.ascent + p.shift);
            desc = std::max(desc, p.descent - p.shift);
            lh = std::max(lh, p.line_height);
            if (q.object >= 0) {
                const Typeset_Object& ob = o.objects[std::size_t(q.object)];
                asc = std::max(asc, ob.height - ob.descent + p.shift);
                desc = std::max(desc, ob.descent - p.shift);
            }
        }
        const float natural = std::max(lh, asc + desc);
        const float box = o.line > 0 ? o.line : natural;
        // A fixed line height shares the difference above and below: a box of 24 around a natural
        // 20 with ascent 15 puts the baseline at top + 17. For a box of 18 the text overlaps by 1
        // on both sides.
        const float baseline = top + (box - natural) / 2 + asc;

        float offset = 0;
        if (!justified) {
            // True when the row goes to the right edge, which is End for left-to-right text and
            // Start for right-to-left text.
            const bool to_end = o.align == Text_Align::End ? !row.rtl : o.align == Text_Align::Start && row.rtl;
            offset = o.align == Text_Align::Center ? (A - V) / 2 : to_end ? A - V : 0;
        }
        // For right-to-left rows the indent is on the right, and A has already left it out. With
        // width 200, indent 20 and V 100, such a row starts at 80 and ends at 180, while a
        // left-to-right one starts at 20.
        if (!row.rtl) offset += row.indent - row.hang;
        ts.lines.push_back({row.start, row.end, {offset, top, justified ? A : V, box}, baseline, row.hyphen});
        ts.spans.push_back({std::int64_t(row.first), std::int64_t(row.count)});

        // Trailing spaces of a right-to-left row come first from the left, so the pen starts
        // before the offset by their width and the visible text begins at it.
        float pen = offset - (row.rtl ? row.trailing : 0);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const Typeset_Piece& q = rp[order[k]];
            const float shift = plans[std::size_t(q.run)].shift;
            if (q.object >= 0) {
                const Typeset_Object& ob = o.objects[std::size_t(q.object)];
                ts.objects.push_back({q.object, q.start, std::int64_t(ri),
                                      Rect{pen, baseline - shift - (ob.height - ob.descent), ob.width, ob.height},
                                      std::pmr::string(ob.label, mem)});
            }
            // Also done for objects, so the glyph array keeps one entry per piece.
            place(ts.glyphs[row.first + k], q, pen, baseline, shift);
        }
        top += box;
    }

    // The drop cap sits at the left on the baseline of its last line.
    if (cap_pieces > 0 && !ts.lines.empty()) {
        // If the text has fewer lines than the cap spans, the last line's baseline is used.
        const std::size_t l = std::min<std::size_t>(std::size_t(o.drop_lines), ts.lines.size()) - 1;
        float pen = 0;
        for (std::size_t i = 0; i < cap_pieces; ++i) place(ts.glyphs[i], pieces[i], pen, ts.lines[l].baseline, 0);
        // The cap's pieces lie directly before the first row's, so the first span is extended back
        // to 0 to take them in.
        ts.spans[0] = {0, ts.spans[0][1] + std::int64_t(cap_pieces)};
        ts.lines[0].start = 0;
    }

    ts.size = {width, top};
    ts.ink = typeset_ink(ts, scratch);
    ts.serial = ++t.typeset_serial;
    // Assignment would keep the allocator `out` already has, so the object is destroyed and built
    // anew, which hands over the storage in `mem`. That resource must therefore outlive the
    // result.
    out.~Typeset();
    new (&out) Typeset(std::move(ts));
    return true;
}

// Frees the contents and leaves an empty object on the default resource, so a repeated call does
// no harm. The argument must be a constructed Typeset.
void typeset_destroy(Typeset& ts) {
    ts.~Typeset();
    new (&ts) Typeset{};
}

}  // namespace veska
