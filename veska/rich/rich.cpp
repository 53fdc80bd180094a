// Rich layout: advances per byte, line breaking over break opportunities, segments in
// visual order, and the conversions between offsets and positions on a laid-out line.
#include "veska/rich/rich.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ostel/bidi/bidi.hpp"
#include "ostel/itemize/itemize.hpp"
#include "ostel/linebreak/linebreak.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// Turns a paragraph of styled bytes into lines and answers where its offsets lie on them.
// rich_layout settles one style per run, resolves levels and has measure fill cum, a running sum
// of advances indexed by byte. Line breaking, segment widths and caret positions then come from
// differences between two cum entries, so nothing is shaped again. line_end picks where each line
// stops, and cut_segments splits the visible part by run and level into visual order. The query
// functions read the finished layout, so offsets passed to them must belong to the text it was
// built from.
Rich_Style run_style(const Rich_Style& base, const Run& r) {
    bool code = has_attr(r.attrs, Attr::Code);
    // Code overrides the base look: a Code run on an italic base comes out upright, mono and in
    // family 0, while bold still carries through.
    return Rich_Style{.size = base.size,
                      .bold = base.bold || has_attr(r.attrs, Attr::Bold),
                      .italic = !code && (base.italic || has_attr(r.attrs, Attr::Italic)),
                      .mono = code || base.mono,
                      .attrs = r.attrs,
                      .href = r.href.view(),
                      .family = code ? Family_Id{0} : base.family};
}

// Tabs and other kinds of space are not blanks here, so they keep their width at the end of a
// line.
bool trailing_blank(char c) {
    return c == ' ' || c == '\n';
}

// `end` moved back over spaces and line feeds, never before `start`.
std::int64_t trim_back(std::string_view text, std::int64_t start, std::int64_t end) {
    while (end > start && trailing_blank(text[static_cast<std::size_t>(end - 1)])) --end;
    return end;
}

// Clamps the offset to the first or last entry, so callers can pass a run or line end without
// checking it.
float cum_at(const Rich_Layout& lay, std::int64_t off) {
    if (lay.cum.empty()) return 0;
    auto i = std::clamp<std::int64_t>(off, 0, static_cast<std::int64_t>(lay.cum.size()) - 1);
    return lay.cum[static_cast<std::size_t>(i)];
}

// Byte offsets where a line may end, the text length last.
std::vector<std::int64_t> break_offsets(std::string_view text) {
    std::vector<std::int32_t> cps;
    std::vector<std::int64_t> at;
    for (std::size_t k = 0; k < text.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, k);
        cps.push_back(d.cp);
        at.push_back(static_cast<std::int64_t>(k));
        // A decode that reports size 0 still moves on one byte, which keeps the loop finite on
        // malformed text.
        k += std::max<std::size_t>(d.size, 1);
    }
    std::vector<std::uint8_t> allowed(cps.size()), mandatory(cps.size());
    ostel::linebreak::find_breaks(cps, allowed, mandatory);
    std::vector<std::int64_t> out;
    // Flag i describes the gap before code point i, hence byte at[i]; index 0 is skipped because a
    // break there would make an empty line. Mandatory breaks join the same list, and line_end
    // looks for line feeds by itself.
    for (std::size_t i = 1; i < cps.size(); ++i)
        if (allowed[i] || mandatory[i]) out.push_back(at[i]);
    // With the length in the list, the search in line_end has a break to find after each start
    // inside the text.
    out.push_back(static_cast<std::int64_t>(text.size()));
    return out;
}

// Fills cum so that cum[b] is the advance of what comes logically before byte b. With an engine,
// each run is shaped in pieces of one level and a glyph's advance is booked on the byte its
// cluster names. A two-byte letter 9 wide with its cluster at byte 0 gives cum 0, 9, 9. Without an
// engine, estimated widths take the same form, so the later steps need not know the difference.
void measure(Tree& t, Rich_Layout& lay, std::string_view text, std::span<const std::uint8_t> levels) {
    auto len = static_cast<std::int64_t>(text.size());
    lay.cum.assign(static_cast<std::size_t>(len + 1), 0.0f);
    Text_Engine* e = ready_text_engine(t);
    std::vector<float> sums(static_cast<std::size_t>(len), 0.0f);
    float run_x = 0;
    std::int64_t from = 0;
    for (std::size_t r = 0; r < lay.runs.size(); ++r) {
        const Rich_Style& st = lay.styles[r];
        if (e) {
            // The tallest run sets one height and ascent for the whole paragraph, including lines
            // that hold none of that run.
            lay.line_h = std::max(lay.line_h, text_line_height(*e, st.mono, st.family, st.size));
            lay.ascent = std::max(lay.ascent, text_ascent(*e, st.mono, st.family, st.size));
        } else {
            lay.line_h = std::max(lay.line_h, st.size * 1.25f);
            lay.ascent = std::max(lay.ascent, st.size);
        }
        // Keeps run ends moving forward within the text; a run that ends before the previous one
        // covers no bytes.
        std::int64_t to = std::clamp<std::int64_t>(lay.runs[r].end, from, len);
        if (e) {
            for (std::int64_t p = from; p < to;) {
                std::int64_t q = p + 1;
                if (!levels.empty())
                    while (q < to && levels[static_cast<std::size_t>(q)] == levels[static_cast<std::size_t>(p)]) ++q;
                else
                    q = to;
                std::string_view piece = text.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p));
                // Clusters count from the start of the piece, so p is added to reach the byte in
                // the text. Several glyphs on one cluster add up.
                for (const ostel::Line& l :
                     text_lines(*e, piece, st.bold ? Font_Weight::Semibold : Font_Weight::Regular, st.mono, 0, st.size,
                                0, st.italic, false, st.family, false))
                    for (const ostel::Paragraph_Glyph& g : l.glyphs)
                        if (g.cluster < piece.size()) sums[static_cast<std::size_t>(p) + g.cluster] += g.x_advance;
                for (std::int64_t b = p; b < q; ++b) {
                    lay.cum[static_cast<std::size_t>(b)] = run_x;
                    run_x += sums[static_cast<std::size_t>(b)];
                }
                p = q;
            }
        } else {
            for (std::int64_t b = from; b < to; ++b) {
                // Bytes of the form 10xxxxxx continue a character and add no width. At size 16
                // each character is 8 wide, so "aé" gives cum 0, 8, 16, 16.
                bool lead = (static_cast<unsigned char>(text[static_cast<std::size_t>(b)]) & 0xC0) != 0x80;
                if (lead) {
                    lay.cum[static_cast<std::size_t>(b)] = run_x;
                    run_x += st.size * 0.5f;
                } else {
                    lay.cum[static_cast<std::size_t>(b)] = run_x;
                }
            }
        }
        from = to;
    }
    // Bytes past the last run get no width, but their entries must hold the total so that cum does
    // not fall back to 0.
    for (std::int64_t b = from; b < len; ++b) lay.cum[static_cast<std::size_t>(b)] = run_x;
    lay.cum[static_cast<std::size_t>(len)] = run_x;
}

// Returns the end of the line that begins at `start`, taking the last break whose visible text
// fits. With 8 per byte and width 40, "ab cd ef" has breaks 3, 6 and 8: up to 6 the trimmed text
// is 40 wide and fits, up to 8 it is 64 and does not, so the line ends at 6.
std::int64_t line_end(std::string_view text, const Rich_Layout& lay, std::span<const std::int64_t> breaks,
                      std::int64_t start, float width) {
    auto len = static_cast<std::int64_t>(text.size());
    std::int64_t cand = len;
    if (width > 0) {
        float base = cum_at(lay, start);
        cand = -1;
        for (auto it = std::upper_bound(breaks.begin(), breaks.end(), start); it != breaks.end(); ++it) {
            std::int64_t p = *it;
            // Blanks before the break are left out of the width, so a space may hang over the edge
            // without pushing its word to the next line.
            if (cum_at(lay, trim_back(text, start, p)) - base > width) break;
            cand = p;
        }
        // Not even the first break fits, so the word is split between graphemes. The first
        // grapheme is taken whatever its width, or a very narrow paragraph would never advance.
        if (cand < 0) {
            std::string_view rest = text.substr(static_cast<std::size_t>(start));
            ostel::itemize::Grapheme_Iterator it{rest};
            for (bool first = true;; first = false) {
                ostel::itemize::Segment seg = ostel::itemize::grapheme_iter_next(it);
                if (!seg.ok) break;
                auto e = start + static_cast<std::int64_t>(seg.end);
                if (!first && cum_at(lay, e) - base > width) break;
                cand = e;
            }
            if (cand <= start) cand = grapheme_next(text, start);
        }
    }
    // A line feed before the candidate ends the line early and belongs to it. This also runs
    // without wrapping, where the candidate is the whole text.
    std::size_t lf = text.find('\n', static_cast<std::size_t>(start));
    if (lf != std::string_view::npos && static_cast<std::int64_t>(lf) < cand) cand = static_cast<std::int64_t>(lf) + 1;
    return cand;
}

void cut_segments(std::string_view text, Rich_Layout& lay, Rich_Line& line, std::span<const std::uint8_t> levels) {
    // Trailing blanks get no segment, so they are neither drawn nor moved about by the reordering;
    // a line of blanks alone has no segments at all.
    std::int64_t vis = trim_back(text, line.start, line.end);
    std::int64_t from = 0;
    for (std::size_t r = 0; r < lay.runs.size(); ++r) {
        std::int64_t to = std::clamp<std::int64_t>(lay.runs[r].end, from, static_cast<std::int64_t>(text.size()));
        std::int64_t a = std::max(from, line.start), b = std::min(to, vis);
        from = to;
        if (a >= b) continue;
        // Without levels the logical order is the visual one, and x is the advance since the
        // line's start.
        if (levels.empty()) {
            line.segs.push_back({.start = a,
                                 .end = b,
                                 .x = cum_at(lay, a) - cum_at(lay, line.start),
                                 .width = cum_at(lay, b) - cum_at(lay, a),
                                 .run = static_cast<std::int64_t>(r),
                                 .level = 0});
            continue;
        }
        for (std::int64_t p = a; p < b;) {
            std::uint8_t lv = levels[static_cast<std::size_t>(p)];
            std::int64_t q = p + 1;
            while (q < b && levels[static_cast<std::size_t>(q)] == lv) ++q;
            line.segs.push_back({.start = p,
                                 .end = q,
                                 .width = cum_at(lay, q) - cum_at(lay, p),
                                 .run = static_cast<std::int64_t>(r),
                                 .level = lv});
            p = q;
        }
    }
    if (levels.empty()) return;
    // Reordering comes before x is assigned, since each x is the sum of the widths to its left.
    // Segments arrive here in logical order, as the runs were walked.
    ostel::bidi::reorder_by_level(std::span<Rich_Seg>(line.segs), [](const Rich_Seg& s) { return s.level; });
    float x = 0;
    for (Rich_Seg& s : line.segs) {
        s.x = x;
        x += s.width;
    }
    line.bidi = true;
}

// x of `off` within a segment, by its direction.
float seg_x(const Rich_Layout& lay, const Rich_Seg& s, std::int64_t off) {
    // The distance is logical, so it counts from the right edge at odd levels: in a segment at x
    // 10 and 30 wide, an offset 8 in lies at 18 left to right and at 32 right to left.
    float d = cum_at(lay, off) - cum_at(lay, s.start);
    return (s.level & 1) ? s.x + s.width - d : s.x + d;
}

}  // namespace

std::vector<std::uint8_t> rich_levels(std::string_view text, ostel::Direction direction) {
    using ostel::bidi::Bidi_Class;
    // A right-to-left base needs levels even for plain Latin text; otherwise the scan stops at the
    // first class that calls for them.
    bool any = direction == ostel::Direction::RTL;
    for (std::size_t k = 0; k < text.size() && !any;) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, k);
        k += std::max<std::size_t>(d.size, 1);
        Bidi_Class c = ostel::bidi::bidi_class(d.cp);
        any = c == Bidi_Class::R || c == Bidi_Class::AL || c == Bidi_Class::AN || c == Bidi_Class::RLE ||
              c == Bidi_Class::RLO || c == Bidi_Class::RLI;
    }
    // The empty result is a signal: measure, cut_segments and rich_x take their simpler
    // left-to-right paths on it.
    if (!any) return {};
    const bool rtl =
        direction == ostel::Direction::RTL ||
        (direction == ostel::Direction::Auto && ostel::bidi::paragraph_direction(text) == ostel::bidi::Direction::RTL);
    ostel::bidi::Levels lv = ostel::bidi::resolve_levels(text, rtl ? 1 : 0);
    std::vector<std::uint8_t> out(text.size() + 1, 0);
    // Spreads the level of each code point over its bytes, up to the next offset or the end of the
    // text. The extra last entry stays 0.
    for (std::size_t i = 0; i < lv.levels.size() && i < lv.offsets.size(); ++i) {
        auto a = static_cast<std::size_t>(lv.offsets[i]);
        std::size_t b = i + 1 < lv.offsets.size() ? static_cast<std::size_t>(lv.offsets[i + 1]) : text.size();
        for (std::size_t k = a; k < b && k < text.size(); ++k) out[k] = lv.levels[i];
    }
    return out;
}

Rich_Layout rich_layout(Tree& t, std::string_view text, std::span<const Run> runs, float width, const Rich_Style& base,
                        ostel::Direction direction) {
    Rich_Layout lay;
    auto len = static_cast<std::int64_t>(text.size());
    if (runs.empty())
        lay.runs.push_back(Run{.end = len});
    else
        lay.runs.assign(runs.begin(), runs.end());
    // styles and runs share one index, which the segments store as `run`.
    for (const Run& r : lay.runs) lay.styles.push_back(run_style(base, r));
    std::vector<std::uint8_t> levels = rich_levels(text, direction);
    measure(t, lay, text, levels);
    // Empty text still gets one line, with the height of its run, so a caret has somewhere to
    // stand.
    if (text.empty()) {
        lay.lines.push_back({});
    } else {
        std::vector<std::int64_t> breaks = break_offsets(text);
        for (std::int64_t start = 0; start < len;) {
            // At least one byte is consumed each time, so the loop ends whatever line_end returns.
            std::int64_t end = std::max(line_end(text, lay, breaks, start, width), start + 1);
            Rich_Line line{.start = start, .end = end};
            line.width = cum_at(lay, trim_back(text, start, end)) - cum_at(lay, start);
            cut_segments(text, lay, line, levels);
            lay.lines.push_back(std::move(line));
            start = end;
        }
    }
    for (std::size_t i = 0; i < lay.lines.size(); ++i) lay.lines[i].y = lay.line_h * static_cast<float>(i);
    lay.height = lay.line_h * static_cast<float>(lay.lines.size());
    return lay;
}

// Offsets beyond the visible text, such as those in hanging spaces, give the end of the last
// segment. A row out of range gives 0.
float rich_x(const Rich_Layout& lay, std::int64_t row, std::int64_t off) {
    if (row < 0 || row >= static_cast<std::int64_t>(lay.lines.size())) return 0;
    const Rich_Line& l = lay.lines[static_cast<std::size_t>(row)];
    if (l.segs.empty()) return l.x;
    if (!l.bidi) {
        if (off < l.segs.front().start) return l.segs.front().x;
        for (const Rich_Seg& s : l.segs)
            if (s.start <= off && off <= s.end) return s.x + cum_at(lay, off) - cum_at(lay, s.start);
        return l.segs.back().x + l.segs.back().width;
    }
    // Where two directions meet, one offset has two places. The segment that starts there is
    // preferred: between left-to-right [0,3) and right-to-left [3,6), offset 3 lies at the right
    // edge of the second. Offset 6 starts nothing, so the next loop puts it at that segment's left
    // edge.
    for (const Rich_Seg& s : l.segs)
        if (s.start <= off && off < s.end) return seg_x(lay, s, off);
    for (const Rich_Seg& s : l.segs)
        if (s.end == off) return seg_x(lay, s, off);
    // The logically last segment need not be the rightmost, so it is found by its end.
    const Rich_Seg* last = &l.segs.front();
    for (const Rich_Seg& s : l.segs)
        if (s.end >= last->end) last = &s;
    return seg_x(lay, *last, last->end);
}

// Tries the start of each segment and the end of each grapheme in it, measuring with rich_x so
// that hits agree with the drawn caret positions. Offsets inside hanging spaces are not tried.
Rich_Hit rich_hit(const Rich_Layout& lay, std::string_view text, std::int64_t row, float x) {
    if (row < 0 || row >= static_cast<std::int64_t>(lay.lines.size())) return {};
    const Rich_Line& l = lay.lines[static_cast<std::size_t>(row)];
    if (l.segs.empty()) return {l.start, std::fabs(x - l.x)};
    Rich_Hit best{l.segs.front().start, std::numeric_limits<float>::max()};
    auto consider = [&](std::int64_t off) {
        float d = std::fabs(x - rich_x(lay, row, off));
        // The strict comparison keeps the first candidate on a tie; in a bidirectional line,
        // candidates come in visual order.
        if (d < best.dist) best = {off, d};
    };
    for (const Rich_Seg& s : l.segs) {
        std::int64_t end = std::min<std::int64_t>(s.end, static_cast<std::int64_t>(text.size()));
        if (s.start > end) continue;
        consider(s.start);
        ostel::itemize::Grapheme_Iterator it{
            text.substr(static_cast<std::size_t>(s.start), static_cast<std::size_t>(end - s.start))};
        for (;;) {
            ostel::itemize::Segment g = ostel::itemize::grapheme_iter_next(it);
            if (!g.ok) break;
            consider(s.start + static_cast<std::int64_t>(g.end));
        }
    }
    return best;
}

// Looks first among lines whose band holds p.y, the upper edge included and the lower not. Several
// lines may share a band: one that contains p.x wins at once, else the nearest sideways. Above the
// first line the answer is 0.
std::int64_t rich_line_at(const Rich_Layout& lay, Vec2 p) {
    if (lay.lines.empty()) return 0;
    std::int64_t best = -1;
    float best_d = 0;
    for (std::size_t i = 0; i < lay.lines.size(); ++i) {
        const Rich_Line& l = lay.lines[i];
        if (!(l.y <= p.y && p.y < l.y + lay.line_h)) continue;
        float d = p.x < l.x ? l.x - p.x : p.x > l.x + l.width ? p.x - l.x - l.width : 0;
        if (d == 0) return static_cast<std::int64_t>(i);
        if (best < 0 || d < best_d) {
            best = static_cast<std::int64_t>(i);
            best_d = d;
        }
    }
    if (best >= 0) return best;
    if (p.y < lay.lines.front().y) return 0;
    // With no line at that height, the one with the greatest y is taken, the later one if several
    // share it.
    std::size_t last = 0;
    for (std::size_t i = 0; i < lay.lines.size(); ++i)
        if (lay.lines[i].y >= lay.lines[last].y) last = i;
    return static_cast<std::int64_t>(last);
}

std::vector<std::array<float, 2>> rich_spans(const Rich_Layout& lay, std::int64_t row, std::int64_t from,
                                             std::int64_t to) {
    if (row < 0 || row >= static_cast<std::int64_t>(lay.lines.size()) || from >= to) return {};
    const Rich_Line& l = lay.lines[static_cast<std::size_t>(row)];
    // Segments of such a line adjoin in logical order, so one extent covers the range. rich_x
    // holds both ends to the line, so a range outside its visible text gives zero width.
    if (!l.bidi) return {{rich_x(lay, row, from), rich_x(lay, row, to)}};
    std::vector<std::array<float, 2>> out;
    // A logical range can be scattered on a bidirectional line, so each segment it touches gives
    // its own extent. The ends are sorted because they come out reversed at odd levels.
    for (const Rich_Seg& s : l.segs) {
        if (s.end <= from || s.start >= to) continue;
        float a = seg_x(lay, s, std::max(s.start, from)), b = seg_x(lay, s, std::min(s.end, to));
        out.push_back({std::min(a, b), std::max(a, b)});
    }
    return out;
}

}  // namespace veska
