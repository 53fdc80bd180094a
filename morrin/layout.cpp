/*
 * Measures view trees and works out where children go, without drawing. `view_size` finds natural
 * sizes by recursing through children, and `view_height_for_width` answers how tall a view becomes
 * once its width is imposed. `stack_layout`, `wrap_row_layout` and `split_panes` then divide a
 * given rectangle among direct children only, so nested containers need a call of their own. No
 * sizes are stored here between calls, so every pass measures its subtree again, and text is
 * measured through the renderer.
 */
#include "morrin/layout.hpp"

#include <algorithm>

#include "morrin/renderer.hpp"
#include "morrin/text.hpp"

namespace morrin {

// Relies on `measure_text` reporting a height even for an empty string.
float line_height(Renderer& r, Font font, float size) {
    return measure_text(r, "", font, size).h;
}

namespace {

bool has_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Three cases: wrapped to a width, split at explicit line breaks, or a single run. Wrapped text
// claims the whole `max_width` even if its lines are shorter, so three lines at a line height of
// 20 with a maximum of 200 measure 200×60.
Size text_size(Renderer& r, const View_Text& t) {
    float lh = line_height(r, t.font, t.size);
    if (t.max_width > 0) return {t.max_width, float(wrap_text(r, t.str, t.font, t.max_width, t.size).size()) * lh};
    if (has_break(t.str)) {
        auto lines = split_lines(t.str);
        float w = 0;
        // The widest line sets the width; tabs are expanded first, so they count at their expanded
        // width.
        for (auto l : lines) w = std::max(w, measure_text(r, expand_tabs(l), t.font, t.size).w);
        return {w, float(lines.size()) * lh};
    }
    Text_Extent e = measure_text(r, t.str, t.font, t.size);
    return {e.w, e.h};
}

// The natural size: children add up along the direction, and the largest one decides the other
// axis. When both sides are fixed the children are not measured at all.
Size stack_size(Renderer& r, const View_Stack& s) {
    if (s.width > 0 && s.height > 0) return {s.width, s.height};
    bool row = s.direction == Stack_Direction::Row;
    float main = 0, cross = 0;
    for (std::size_t i = 0; i < s.children.size(); ++i) {
        const View& c = s.children[i];
        Size cs = view_size(r, c);
        main += row ? cs[0] : cs[1];
        if (i > 0) main += s.spacing;
        // A spacer reports its size on both axes, but it should only push siblings apart, so it is
        // kept out of the cross size.
        if (!std::holds_alternative<View_Spacer>(c.v)) cross = std::max(cross, row ? cs[1] : cs[0]);
    }
    // A row of 40×20 and 60×30 with spacing 10 and padding 5 has main 110 and cross 30, giving
    // 120×40. A fixed width or height then replaces its side, padding included.
    Size out =
        row ? Size{main + 2 * s.padding, cross + 2 * s.padding} : Size{cross + 2 * s.padding, main + 2 * s.padding};
    if (s.width > 0) out[0] = s.width;
    if (s.height > 0) out[1] = s.height;
    return out;
}

Size labelled(Renderer& r, const std::string& label, float font_size, Size pad) {
    Text_Extent e = measure_text(r, label, 0, font_size);
    return {2 * pad[0] + e.w, 2 * pad[1] + e.h};
}

// A control's graphic with its label to the right, `gap` between them.
Size graphic_and_label(Renderer& r, Size graphic, const std::string& label, float font_size, float gap) {
    // Without a label the gap goes too, leaving the bare graphic.
    if (label.empty()) return graphic;
    Text_Extent e = measure_text(r, label, 0, font_size);
    return {graphic[0] + gap + e.w, std::max(graphic[1], e.h)};
}

// Lines of a wrap row at an inner width: the index of each line's first child.
struct Wrap_Lines {
    // `starts` and `heights` run in parallel, one element per line, while `sizes` has one per
    // child so that placing them needs no second measurement.
    std::vector<std::size_t> starts;
    std::vector<float> heights;
    std::vector<Size> sizes;
};
// Greedy breaking: a child joins the line while it still fits with the spacing before it. At inner
// width 100 and spacing 10, widths 40, 40 and 30 break before the third, since 90 + 10 + 30
// exceeds 100, so `starts` is 0 and 2.
Wrap_Lines break_wrap_row(Renderer& r, const View_Wrap_Row& row, float inner) {
    Wrap_Lines out;
    float x = 0;
    for (std::size_t i = 0; i < row.children.size(); ++i) {
        Size cs = view_size(r, row.children[i]);
        out.sizes.push_back(cs);
        // The first child always opens a line, so `heights.back()` below has something to refer
        // to. A child wider than the row gets a line to itself and sticks out.
        if (i == 0 || x + row.spacing + cs[0] > inner) {
            out.starts.push_back(i);
            out.heights.push_back(std::max(0.0f, cs[1]));
            x = cs[0];
        } else {
            x += row.spacing + cs[0];
            out.heights.back() = std::max(out.heights.back(), cs[1]);
        }
    }
    return out;
}

}  // namespace

// Gives the size a view wants with nothing imposed from outside. Containers call back into this
// for their children, so the cost grows with the subtree, and the counter goes up once per view
// visited.
Size view_size(Renderer& r, const View& v) {
    ++r.views_measured;
    return std::visit(
        [&](const auto& rec) -> Size {
            using T = std::decay_t<decltype(rec)>;
            if constexpr (std::is_same_v<T, View_Rect> || std::is_same_v<T, View_Gradient_Rect> ||
                          std::is_same_v<T, View_Clip> || std::is_same_v<T, View_Scroll> ||
                          std::is_same_v<T, View_Image>) {
                return rec.size;
            } else if constexpr (std::is_same_v<T, View_Text>) {
                return text_size(r, rec);
            } else if constexpr (std::is_same_v<T, View_Stack>) {
                return stack_size(r, rec);
            } else if constexpr (std::is_same_v<T, View_Wrap_Row>) {
                // With a fixed width the row wraps and its height depends on the breaks; without
                // one, all children are measured as a single line.
                if (rec.width > 0) return {rec.width, wrap_row_measure_height(r, rec, rec.width)};
                float w = 0, h = 0;
                for (std::size_t i = 0; i < rec.children.size(); ++i) {
                    Size cs = view_size(r, rec.children[i]);
                    w += cs[0] + (i > 0 ? rec.spacing : 0);
                    h = std::max(h, cs[1]);
                }
                return {w + 2 * rec.padding, h + 2 * rec.padding};
            } else if constexpr (std::is_same_v<T, View_Spacer>) {
                return {rec.size, rec.size};
            } else if constexpr (std::is_same_v<T, View_Flex> || std::is_same_v<T, View_Zone> ||
                                 std::is_same_v<T, View_Opacity> || std::is_same_v<T, View_Tooltip>) {
                // These wrappers add no size of their own, and a missing child measures as zero.
                return rec.child ? view_size(r, *rec.child) : Size{};
            } else if constexpr (std::is_same_v<T, View_Button>) {
                Size s = labelled(r, rec.label, rec.font_size, rec.padding);
                if (rec.width != 0) s[0] = rec.width;
                return s;
            } else if constexpr (std::is_same_v<T, View_Text_Input> || std::is_same_v<T, View_Slider> ||
                                 std::is_same_v<T, View_Progress>) {
                return {rec.width, rec.height};
            } else if constexpr (std::is_same_v<T, View_Checkbox> || std::is_same_v<T, View_Radio>) {
                return graphic_and_label(r, {rec.box_size, rec.box_size}, rec.label, rec.font_size, rec.gap);
            } else if constexpr (std::is_same_v<T, View_Toggle>) {
                return graphic_and_label(r, {rec.track_w, rec.track_h}, rec.label, rec.font_size, rec.gap);
            } else if constexpr (std::is_same_v<T, View_Select>) {
                // A width of 0 means the default of 160. The height comes from font size and
                // padding alone, without measuring text.
                return {rec.width == 0 ? 160 : rec.width, 2 * rec.padding[1] + rec.font_size};
            } else if constexpr (std::is_same_v<T, View_Link>) {
                Text_Extent e = measure_text(r, rec.label, 0, rec.font_size);
                return {e.w, e.h};
            } else if constexpr (std::is_same_v<T, View_Deferred>) {
                return rec.min;
            } else if constexpr (std::is_same_v<T, View_Rich_Text>) {
                Size out{};
                for (const Rich_Line& l : rec.lines) {
                    out[0] = std::max(out[0], l.width);
                    out[1] += l.height;
                }
                // Here `max_width` acts as a floor: rich text claims at least that much even when
                // its lines are narrower.
                if (rec.max_width > 0) out[0] = std::max(out[0], rec.max_width);
                return out;
            } else if constexpr (std::is_same_v<T, View_Canvas>) {
                // Each axis falls back to its minimum separately, so a canvas may fix its width
                // and leave its height open.
                return {rec.size[0] > 0 ? rec.size[0] : rec.min[0], rec.size[1] > 0 ? rec.size[1] : rec.min[1]};
            } else if constexpr (std::is_same_v<T, View_Spinner>) {
                return {rec.size, rec.size};
            } else {
                return {};  // layers, splits and the empty view take no room
            }
        },
        v.v);
}

// Matters for wrap rows inside columns, whose height changes with the width they get. Columns and
// single-child wrappers pass the width down, and views not handled here fall back to their natural
// height.
float view_height_for_width(Renderer& r, const View& v, float width) {
    if (const auto* s = std::get_if<View_Stack>(&v.v)) {
        if (s->height > 0) return s->height;
        // A row does not pass the width on to its children; its natural height is used.
        if (s->direction == Stack_Direction::Row) return view_size(r, v)[1];
        float inner = std::max(0.0f, width - 2 * s->padding), h = 0;
        for (std::size_t i = 0; i < s->children.size(); ++i) {
            const View& c = s->children[i];
            // Only a stretched child receives the column's inner width; otherwise it keeps its
            // natural width and is measured at that.
            float w = s->cross_align == Cross_Align::Stretch ? inner : view_size(r, c)[0];
            h += view_height_for_width(r, c, w) + (i > 0 ? s->spacing : 0);
        }
        return h + 2 * s->padding;
    }
    if (const auto* w = std::get_if<View_Wrap_Row>(&v.v))
        return wrap_row_measure_height(r, *w, w->width > 0 ? w->width : width);
    if (const auto* c = std::get_if<View_Clip>(&v.v)) return c->size[1];
    // The variant holds one alternative, so at most one of these tests sets the pointer.
    const View_Ref* child = nullptr;
    if (const auto* f = std::get_if<View_Flex>(&v.v)) child = &f->child;
    if (const auto* z = std::get_if<View_Zone>(&v.v)) child = &z->child;
    if (const auto* o = std::get_if<View_Opacity>(&v.v)) child = &o->child;
    if (const auto* t = std::get_if<View_Tooltip>(&v.v)) child = &t->child;
    if (child) return *child ? view_height_for_width(r, **child, width) : 0;
    return view_size(r, v)[1];
}

float wrap_row_measure_height(Renderer& r, const View_Wrap_Row& row, float width) {
    // Returning early also keeps `size() - 1` below from wrapping on an empty list.
    if (row.children.empty()) return 2 * row.padding;
    Wrap_Lines lines = break_wrap_row(r, row, std::max(0.0f, width - 2 * row.padding));
    float h = 0;
    for (float lh : lines.heights) h += lh;
    // Line spacing falls between lines only: heights 20 and 30 with spacing 5 and padding 4 give 8
    // + 50 + 5 = 63.
    return 2 * row.padding + h + float(lines.heights.size() - 1) * row.line_spacing;
}

// Returns one rectangle per child, in child order. It measures the children, shares the free space
// among weighted flex children, turns any space left into a start offset and gaps, and finally
// places everything. Up to the last step sizes are kept as main and cross, so one code path serves
// rows and columns.
std::vector<Rect> stack_layout(Renderer& r, const View_Stack& s, Rect at) {
    std::size_t n = s.children.size();
    std::vector<Rect> out(n);
    if (n == 0) return out;
    bool row = s.direction == Stack_Direction::Row;
    float inner_w = at.w - 2 * s.padding, inner_h = at.h - 2 * s.padding;
    float main_avail = row ? inner_w : inner_h, cross_avail = row ? inner_h : inner_w;
    bool stretch = s.cross_align == Cross_Align::Stretch;
    std::vector<Size> sizes(n);  // main, cross
    std::vector<float> weights(n, 0);
    std::vector<const View_Flex*> flex(n, nullptr);
    float fixed = 0, weight_sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const View& c = s.children[i];
        Size cs{};
        if (const auto* f = std::get_if<View_Flex>(&c.v)) {
            flex[i] = f;
            weights[i] = f->weight;
            weight_sum += f->weight;
            if (f->child) cs = view_size(r, *f->child);
        } else {
            cs = view_size(r, c);
        }
        // A stretched child in a column may wrap at the width it gets and need more height than
        // its natural size. The maximum means it can grow but not shrink below that.
        if (!row && stretch && cross_avail > 0 && !flex[i])
            cs[1] = std::max(cs[1], view_height_for_width(r, c, cross_avail));
        sizes[i] = row ? cs : Size{cs[1], cs[0]};
        if (!flex[i]) fixed += sizes[i][0];
    }
    // Children that overflow leave zero free space rather than a negative amount, so they run past
    // the end at full size.
    float free = std::max(0.0f, main_avail - fixed - (n > 1 ? s.spacing * float(n - 1) : 0));
    if (weight_sum > 0) {
        std::vector<bool> frozen(n, false);
        // Shares space by weight while honouring minimums. With 300 free and three equal weights,
        // shares are 100; if one child needs 150 it is frozen there, and the next pass splits the
        // other 150 into 75 each. A pass repeats only after freezing at least one more child, so
        // the loop ends.
        while (true) {
            float remaining = free, wsum = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (!flex[i]) continue;
                if (frozen[i])
                    remaining -= sizes[i][0];
                else if (weights[i] > 0)
                    wsum += weights[i];
            }
            if (wsum <= 0) break;
            // Frozen minimums can add up to more than the free space; the others then get zero
            // instead of a negative share.
            remaining = std::max(0.0f, remaining);
            bool froze = false;
            for (std::size_t i = 0; i < n; ++i) {
                if (!flex[i] || frozen[i] || weights[i] == 0) continue;
                float share = remaining * weights[i] / wsum;
                if (flex[i]->min_main > 0 && flex[i]->min_main > share) {
                    share = flex[i]->min_main;
                    frozen[i] = true;
                    froze = true;
                }
                sizes[i][0] = share;
            }
            if (!froze) break;
        }
    }
    float start = 0, gap = 0;
    // Weighted children already take up the free space, so main-axis alignment applies only when
    // there are none.
    if (weight_sum == 0 && free > 0) {
        switch (s.main_align) {
            case Main_Align::Start:
                break;
            case Main_Align::Center:
                start = free / 2;
                break;
            case Main_Align::End:
                start = free;
                break;
            case Main_Align::Space_Between:
                // A single child has no gap to widen, so it is centred, which also avoids dividing
                // by zero.
                if (n < 2)
                    start = free / 2;
                else
                    gap = free / float(n - 1);
                break;
            case Main_Align::Space_Around:
                // Each child gets half a gap on either side: 60 free among 3 children gives gaps
                // of 20 and 10 at both ends.
                gap = free / float(n);
                start = free / float(2 * n);
                break;
        }
    }
    float pos = start;
    for (std::size_t i = 0; i < n; ++i) {
        // Stretching replaces the child's own cross size with the full inner extent.
        float main = sizes[i][0], cross = stretch ? cross_avail : sizes[i][1];
        float off = 0;
        if (s.cross_align == Cross_Align::End) off = cross_avail - cross;
        if (s.cross_align == Cross_Align::Center) off = (cross_avail - cross) / 2;
        float x = at.x + s.padding, y = at.y + s.padding;
        out[i] = row ? Rect{x + pos, y + off, main, cross} : Rect{x + off, y + pos, cross, main};
        pos += main;
        if (i + 1 < n) pos += s.spacing + gap;
    }
    return out;
}

// Breaks lines with the same function as `wrap_row_measure_height`, so both agree on the lines at
// the same width. Children keep their natural sizes and sit at the top of their line.
std::vector<Rect> wrap_row_layout(Renderer& r, const View_Wrap_Row& row, Rect at) {
    std::vector<Rect> out(row.children.size());
    if (row.children.empty()) return out;
    Wrap_Lines lines = break_wrap_row(r, row, std::max(0.0f, at.w - 2 * row.padding));
    float y = at.y + row.padding;
    for (std::size_t l = 0; l < lines.starts.size(); ++l) {
        // A line ends where the next begins, and the last one ends with the children.
        std::size_t end = l + 1 < lines.starts.size() ? lines.starts[l + 1] : row.children.size();
        float x = at.x + row.padding;
        for (std::size_t i = lines.starts[l]; i < end; ++i) {
            out[i] = {x, y, lines.sizes[i][0], lines.sizes[i][1]};
            x += lines.sizes[i][0] + row.spacing;
        }
        y += lines.heights[l] + row.line_spacing;
    }
    return out;
}

// The first pane gets its requested size, limited so that the divider still fits, and the second
// takes the rest. At width 300 with a divider of 4, asking for 400 yields 296, and the second pane
// starts at 300 with zero width.
std::array<Rect, 2> split_panes(const View_Split& sp, Rect at) {
    float t = sp.divider_thickness;
    if (sp.direction == Stack_Direction::Column) {
        float f = std::max(0.0f, std::min(sp.first_size, at.h - t));
        return {Rect{at.x, at.y, at.w, f}, Rect{at.x, at.y + f + t, at.w, std::max(0.0f, at.h - f - t)}};
    }
    if (sp.direction == Stack_Direction::Row) {
        float f = std::max(0.0f, std::min(sp.first_size, at.w - t));
        return {Rect{at.x, at.y, f, at.h}, Rect{at.x + f + t, at.y, std::max(0.0f, at.w - f - t), at.h}};
    }
    return {};
}

}  // namespace morrin
