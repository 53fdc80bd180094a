/*
 * Measures text, input fields, slots and the least width of content for the layout pass. Text
 * measuring runs through text_kind_measure, which picks the tree's own measure function, the text
 * engine or a fixed-cell estimate that needs no fonts. On top of it, measure_text_node chooses
 * wrapping, limits lines to the available height and lets text_fit shorten the string, then stores
 * the outcome in the Text_Kind and asks for a repaint only if something visible changed. The least
 * widths come from a separate recursion between min_content_width and box_min_content_width.
 */
#include "veska/tree/measure.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace veska {

// Returns the byte length of the well-formed UTF-8 sequence at the front of s, and 0 only for an
// empty view. A malformed or truncated start gives 1, so loops that add the result keep moving. E2
// 82 AC gives 3, while E0 80 80 is taken as three single bytes.
std::size_t utf8_step(std::string_view s) {
    if (s.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned c = b(0);
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c < 0x80) return 1;
    // Continuation bytes and C0, C1 or anything above F4 cannot start a valid sequence and fall
    // through to a step of 1.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // The narrowed second byte rules out overlong forms after E0 and F0, surrogates after ED,
        // and values above U+10FFFF after F4.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 1;
    if (s.size() < len || b(1) < lo || b(1) > hi) return 1;
    for (std::size_t i = 2; i < len; ++i)
        if ((b(i) & 0xC0) != 0x80) return 1;
    return len;
}

std::int64_t utf8_count(std::string_view s) {
    std::int64_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += utf8_step(s.substr(i))) ++n;
    return n;
}

// The upper bound is applied last and wins over a larger lower bound: 50 between 100 and 80 gives
// 80.
Vec2 clamp_size(Vec2 v, Vec2 lo, Vec2 hi) {
    // max(lo, v) then min(hi, ·); a value that is not a number gives the bound.
    auto one = [](float x, float l, float h) {
        float r = std::isnan(x) ? l : std::max(l, x);
        return std::isnan(r) ? h : std::min(h, r);
    };
    return {one(v.x, lo.x, hi.x), one(v.y, lo.y, hi.y)};
}

Vec2 slot_measure(Ui& ui, Node n, Constraints c) {
    const Node_Data* d = node_get(ui.tree, n);
    float lw = d ? d->layout.width : 0, lh = d ? d->layout.height : 0;
    // A declared size comes first; without one the slot fills a bounded space and takes the
    // minimum in an unbounded one. With a maximum of 300 and no width it becomes 300 wide.
    auto want = [](float size, float lo, float hi) { return size > 0 ? size : is_unbounded(hi) ? lo : hi; };
    return clamp_size({want(lw, c.min.x, c.max.x), want(lh, c.min.y, c.max.y)}, c.min, c.max);
}

Vec2 measure_text_mono(Ui&, std::string_view text, Font_Weight, bool, Family_Id, bool, float size, float wrap_w) {
    std::int64_t n = utf8_count(text);
    float line = 1.25f * size;
    if (n == 0) return {0, line};
    float cell = size / 2;
    float width = static_cast<float>(n) * cell;
    if (wrap_w > 0 && wrap_w < width) {
        double per_d = std::floor(static_cast<double>(wrap_w) / cell);
        // The comparison in floating point comes before the cast, so a huge quotient is not
        // converted. At least one cell goes on a line, which also keeps the division below from
        // meeting zero.
        std::int64_t per = per_d >= static_cast<double>(n) ? n : std::max<std::int64_t>(static_cast<std::int64_t>(per_d), 1);
        std::int64_t lines = (n + per - 1) / per;
        return {std::min(width, static_cast<float>(per) * cell), static_cast<float>(lines) * line};
    }
    return {width, line};
}

namespace {

// An engine without a ready function counts as not ready, and callers then use the estimate.
bool engine_ready(const Tree& t) {
    return t.text && t.text_ops && t.text_ops->ready && t.text_ops->ready(t.text);
}

}  // namespace

Vec2 text_measure(Ui& ui, std::string_view text, Font_Weight weight, bool mono, Family_Id family, bool tabular,
                  float size, float wrap_w) {
    Tree& t = ui.tree;
    if (engine_ready(t) && t.text_ops->measure)
        return t.text_ops->measure(t.text, text, weight, mono, family, tabular, size, wrap_w);
    return measure_text_mono(ui, text, weight, mono, family, tabular, size, wrap_w);
}

Vec2 tree_text_measure(Tree& t, std::string_view text, Font_Weight weight, Family_Id family, float size) {
    // Without an engine this repeats the arithmetic of measure_text_mono for a single unwrapped
    // line, because that function needs a Ui and only the tree is at hand.
    if (!engine_ready(t) || !t.text_ops->measure) {
        std::int64_t n = utf8_count(text);
        return {static_cast<float>(n) * size / 2, 1.25f * size};
    }
    // Written as a negated range so that a size that is not a number is rejected too.
    if (!(size > 0 && size <= 4096)) return {0, 0};
    return t.text_ops->measure(t.text, text, weight, false, family, false, size, 0);
}

Vec2 text_kind_measure(Ui& ui, const Text_Kind& tk, std::string_view s, float wrap_w) {
    Tree& t = ui.tree;
    Text_Measure m = t.measure_text ? t.measure_text : measure_text_mono;
    // The measure signature has no italic parameter. A measure function other than text_measure
    // therefore gets italic text like upright text, and only the default goes on to the engine's
    // line breaking below.
    if (!tk.italic || m != text_measure) return m(ui, s, tk.weight, tk.mono, tk.family, tk.tabular, tk.size, wrap_w);
    // The default measure has no italic face: italic text is broken into lines by the engine.
    if (!engine_ready(t) || !t.text_ops->line_height || !t.text_ops->lines)
        return measure_text_mono(ui, s, tk.weight, tk.mono, tk.family, tk.tabular, tk.size, wrap_w);
    if (!(tk.size > 0 && tk.size <= 4096)) return {0, 0};
    float lh = t.text_ops->line_height(t.text, tk.mono, tk.family, tk.size);
    if (s.empty()) return {0, lh};
    Text_Lines_Summary lines =
        t.text_ops->lines(t.text, s, tk.weight, tk.mono, true, tk.family, tk.tabular, tk.size, std::max(wrap_w, 0.0f));
    // Text for which the engine reports no lines still takes the height of one.
    return {lines.widest, lh * static_cast<float>(std::max<std::int64_t>(lines.count, 1))};
}

namespace {

// Rounding absorbs small float errors in a height: 59.9 over a line height of 20 counts as 3
// lines, where truncation would give 2.
std::int64_t rounded_lines(float h, float xh) { return std::llround(static_cast<double>(h) / xh); }

}  // namespace

// Shortens the text with an ellipsis until it meets the width and the line limit, and returns the
// size to use. The shortened string goes to tk.display, which is left empty when the full text
// fits; changed is set only when display differs from before.
Vec2 text_fit(Ui& ui, Text_Kind& tk, float avail, Vec2 measured, bool& changed) {
    float wrap = tk.max_lines > 0 ? avail : 0;
    float xh = text_kind_measure(ui, tk, "x", 0).y;
    // The line height is a divisor in rounded_lines, so a zero or invalid one is replaced by 1.
    if (!(xh > 0)) xh = 1;
    Vec2 e = measured;
    bool need = false;
    if (tk.max_lines > 0) {
        e = text_kind_measure(ui, tk, tk.str, wrap);
        need = rounded_lines(e.y, xh) > tk.max_lines;
    }
    need = need || e.x > avail + 0.01f;
    if (!need) {
        if (!tk.display.empty()) {
            tk.display = std::pmr::string(tk.display.get_allocator());
            changed = true;
        }
        tk.wrap_w = wrap;
        return e;
    }

    std::string_view s = tk.str;
    std::vector<std::size_t> at;  // byte offset of each code point, then the end
    for (std::size_t i = 0; i < s.size(); i += utf8_step(s.substr(i))) at.push_back(i);
    std::int64_t n = static_cast<std::int64_t>(at.size());
    // The end offset makes n + 1 entries, so keeping k = n code points is a valid index.
    at.push_back(s.size());

    // Candidates live in the text's own store, which wipes what a sensitive text gives back.
    auto candidate = [&](std::int64_t k) {
        std::pmr::string c(tk.str.get_allocator());
        if (tk.ellipsis == Ellipsis::Middle) {
            // The front half gets the odd code point: with k = 5, three stay in front and two at
            // the back.
            std::int64_t front = (k + 1) / 2, back = k - front;
            c.append(s.substr(0, at[static_cast<std::size_t>(front)]));
            c.append(ellipsis_text);
            c.append(s.substr(at[static_cast<std::size_t>(n - back)]));
        } else {
            c.append(s.substr(0, at[static_cast<std::size_t>(k)]));
            c.append(ellipsis_text);
        }
        return c;
    };
    auto fits = [&](Vec2 m) {
        return (tk.max_lines <= 0 || rounded_lines(m.y, xh) <= tk.max_lines) && m.x <= avail + 0.01f;
    };

    // The ellipsis alone is the answer when no candidate fits. The search does not try k = 0, so
    // its size is measured after the loop in that case.
    std::pmr::string best(ellipsis_text, tk.str.get_allocator());
    Vec2 best_size{};
    bool found = false;
    std::int64_t lo = 0, hi = n;
    while (lo < hi) {
        // A binary search for the most code points that fit, relying on longer candidates being no
        // easier to fit. Rounding the middle up is needed for progress: with lo 3 and hi 4 it
        // tries 4, while rounding down would try 3 forever.
        std::int64_t mid = (lo + hi + 1) / 2;
        std::pmr::string c = candidate(mid);
        Vec2 m = text_kind_measure(ui, tk, c, wrap);
        if (fits(m)) {
            best = std::move(c);
            best_size = m;
            found = true;
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    if (!found) best_size = text_kind_measure(ui, tk, best, wrap);
    if (std::string_view(tk.display) != best) {
        tk.display.assign(best);
        changed = true;
    }
    tk.wrap_w = wrap;
    // Shortened text claims the whole available width, so a cut of 93.5 in a space of 100 reports
    // 100. A wider result, such as an ellipsis in a tiny space, is reported as it is.
    return {std::max(avail, best_size.x), best_size.y};
}

Vec2 measure_text_node(Ui& ui, Node n, Vec2 lo, Vec2 hi, bool target, float target_h) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    Text_Kind* tk = d ? d->text() : nullptr;
    if (!tk) return {};
    // An earlier pass may have tightened the line limit for its own height. That must be undone
    // before measuring, or a taller space could not bring the text back.
    undo_height_cut(*tk);
    // An ellipsis without a line limit means one line. A wrap of 0 turns wrapping off in the
    // measure calls.
    bool single = tk->nowrap || (tk->ellipsis != Ellipsis::None && tk->max_lines == 0);
    float wrap = single || is_unbounded(hi.x) ? 0 : hi.x;
    Vec2 m = text_kind_measure(ui, *tk, tk->str, wrap);
    float xh = -1;
    auto x_height = [&] {
        if (xh < 0) xh = text_kind_measure(ui, *tk, "x", 0).y;
        return xh;
    };
    // Text reported on several lines is measured again unwrapped. If its width is within 0.01 of
    // the space it is treated as unwrapped, so a rounding difference does not break it.
    if (wrap > 0 && m.y > 1.5f * x_height()) {
        Vec2 one = text_kind_measure(ui, *tk, tk->str, 0);
        if (one.x <= wrap + 0.01f) {
            m = one;
            wrap = 0;
        }
    }
    if (!is_unbounded(hi.y) && !single && m.y > hi.y + 0.01f) {
        double per = std::floor(static_cast<double>(hi.y) / std::max(x_height(), 1.0f));
        // Only whole lines count, and at least one is kept: a height of 50 with lines of 20 allows
        // two. Quotients too large for the integer type become its maximum before the cast.
        std::int64_t lines = per >= 9e18 ? INT64_MAX : std::max<std::int64_t>(1, static_cast<std::int64_t>(per));
        // The requested values are kept beside the imposed ones, because the fields themselves are
        // overwritten until the next measure. Without a requested ellipsis End is used, so that
        // text_fit will shorten the text.
        tk->cut.asked_lines = tk->max_lines;
        tk->cut.asked_ellipsis = tk->ellipsis;
        tk->max_lines = tk->max_lines <= 0 ? lines : std::min(tk->max_lines, lines);
        if (tk->ellipsis == Ellipsis::None) tk->ellipsis = Ellipsis::End;
        tk->cut.lines = tk->max_lines;
        tk->cut.ellipsis = tk->ellipsis;
    }
    bool repaint = false;
    bool fitted = false;
    if (tk->ellipsis != Ellipsis::None && !is_unbounded(hi.x)) {
        m = text_fit(ui, *tk, hi.x, m, repaint);
        fitted = true;
    } else if (!tk->display.empty()) {
        // A shortened string from an earlier pass must not outlive the limit that called for it.
        tk->display = std::pmr::string(tk->display.get_allocator());
        repaint = true;
    }
    Vec2 size = clamp_size(m, lo, hi);
    // One pixel of tolerance keeps rounding from marking the text as spilling.
    bool spills = m.x > size.x + 1;
    if (spills != tk->spills) {
        tk->spills = spills;
        repaint = true;
    }
    float inset = 0;
    if (target) {
        // Text in a box enlarged for pointing is centred within the target height, not the whole
        // box. Text 20 high with a target of 44 moves down by 12, even if the box is 100 high.
        float v = std::min(size.y, target_h);
        inset = v > m.y ? (v - m.y) / 2 : 0;
    }
    if (inset != tk->inset_y) {
        tk->inset_y = inset;
        repaint = true;
    }
    // text_fit has already stored the wrap width it used, which this must not overwrite.
    if (!fitted) tk->wrap_w = wrap;
    tk->drawn_h = m.y;
    if (repaint) mark_paint_dirty(t, n);
    return size;
}

Vec2 measure_text_input(Ui& ui, Node n, Vec2 lo, Vec2 hi) {
    Tree& t = ui.tree;
    const Node_Data* d = node_get(t, n);
    if (!d) return {};
    float size = t.theme.field_text_size;
    Family_Id family = 0;
    if (const Text_Input_State* s = t.inputs.find(n)) {
        if (s->size > 0) size = s->size;
        family = s->family;
    }
    float lh = engine_ready(t) && t.text_ops->line_height ? t.text_ops->line_height(t.text, false, family, size)
                                                           : 1.25f * size;
    // The field asks for a width of 240 and one line plus top and bottom padding, whatever text it
    // holds. Padding of 8 and 8 with a line of 20 gives a height of 36.
    return clamp_size({240, d->layout.padding[0] + d->layout.padding[2] + lh}, lo, hi);
}

// Finds how narrow n can get before its content no longer fits. Hidden or dead nodes need nothing,
// and the node's own min_w is a floor for the result.
float min_content_width(Ui& ui, Node n) {
    Tree& t = ui.tree;
    const Node_Data* d = node_get(t, n);
    if (!d || d->has(Node_Flag::Hidden)) return 0;
    float v = 0;
    switch (kind_tag(d->kind)) {
        case Kind_Tag::Box: v = box_min_content_width(ui, n); break;
        case Kind_Tag::Custom: {
            const Custom_Kind& ck = std::get<Custom_Kind>(d->kind);
            // A measure function is not called here; such a node reports its set width, which may
            // be 0.
            v = ck.measure || ck.size.x > 0 ? ck.size.x : box_min_content_width(ui, n);
            break;
        }
        case Kind_Tag::Text: {
            const Text_Kind& tk = std::get<Text_Kind>(d->kind);
            if (tk.ellipsis != Ellipsis::None) {
                // Text that may be shortened can shrink to the ellipsis alone.
                v = text_kind_measure(ui, tk, ellipsis_text, 0).x;
            } else if (tk.nowrap) {
                v = text_kind_measure(ui, tk, tk.str, 0).x;
            } else {
                std::string_view s = tk.str;
                std::size_t i = 0;
                while (i < s.size()) {
                    // Wrapping text needs its widest word, so each run between white space is
                    // measured alone and empty runs are skipped. The step past j may go beyond the
                    // end, which ends the loop.
                    std::size_t j = s.find_first_of(" \n\t\r", i);
                    if (j == std::string_view::npos) j = s.size();
                    if (j > i) v = std::max(v, text_kind_measure(ui, tk, s.substr(i, j - i), 0).x);
                    i = j + 1;
                }
            }
            break;
        }
        default: break;
    }
    return std::max(v, d->layout.min_w);
}

float box_min_content_width(Ui& ui, Node n) {
    Tree& t = ui.tree;
    const Node_Data* d = node_get(t, n);
    if (!d) return 0;
    float padx = d->layout.padding[3] + d->layout.padding[1];
    // Content that scrolls sideways does not force the box wider, so only the padding counts.
    if (d->has(Node_Flag::Scroll_H)) return padx;
    float sum = 0, widest = 0;
    std::int64_t count = 0;
    for (Node c = d->first; const Node_Data* cd = node_get(t, c); c = cd->next) {
        if (cd->has(Node_Flag::Hidden)) continue;
        float w = min_content_width(ui, c);
        sum += w;
        widest = std::max(widest, w);
        ++count;
    }
    switch (d->layout.axis) {
        // Gaps lie only between visible children, and the max keeps an empty row from getting a
        // negative one. Children of 40 and 60 with a gap of 8 and padding of 10 on both sides need
        // 128.
        case Axis::Row: return padx + sum + d->layout.gap * static_cast<float>(std::max<std::int64_t>(count - 1, 0));
        // A wrapping column may have several columns side by side, which the widest child does not
        // show, so the width from the last layout serves as a floor.
        case Axis::Wrap_Column: return std::max(padx + widest, d->rect.w);
        default: return padx + widest;
    }
}

}  // namespace veska
