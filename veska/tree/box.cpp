// Box layout: columns and rows with flexible children, stacks and wrapping lines.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "veska/tree/measure.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

float& at(Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }
float at(const Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }
Vec2 make(int main, float m, float c) { return main == 0 ? Vec2{m, c} : Vec2{c, m}; }

bool fixed_on(const Node_Data& d, int axis) {
    if ((axis == 0 ? d.layout.width : d.layout.height) > 0) return true;
    const Custom_Kind* ck = std::get_if<Custom_Kind>(&d.kind);
    return ck && at(ck->size, axis) > 0;
}

float min_main(const Node_Data& d, int main) { return main == 0 ? d.layout.min_w : d.layout.min_h; }

Vec2 layout_child(Ui& ui, Node c, Vec2 lo, Vec2 hi) { return layout_node(ui, c, {lo, hi}); }

void hide_child(Ui& ui, Node c) { layout_node(ui, c, {}); }

// A bounded column lays out last the children that can give room (those holding text that
// wraps without a cap on its lines, or a box that scrolls down), in the height their siblings
// leave, so a long paragraph is cut there and what follows it stays in the column. What decides
// is read from the tree before any layout, so each child is laid out once and the cost stays
// linear however deep such columns are nested; the walks read at most `yield_walk` nodes of
// each child.
constexpr std::int64_t yield_walk = 256;

// The lines and ellipsis the view asked of a text (a cut the last layout made to fit a height
// is not the view's).
struct Text_Cap {
    std::int64_t lines;
    Ellipsis ellipsis;
};
Text_Cap asked_cap(const Text_Kind& tk) {
    const bool cut = tk.cut.lines > 0 && tk.max_lines == tk.cut.lines && tk.ellipsis == tk.cut.ellipsis;
    return cut ? Text_Cap{tk.cut.asked_lines, tk.cut.asked_ellipsis} : Text_Cap{tk.max_lines, tk.ellipsis};
}

// Whether a text is on one line whatever its width.
bool one_line(const Text_Kind& tk) {
    const Text_Cap cap = asked_cap(tk);
    return tk.nowrap || (cap.ellipsis != Ellipsis::None && cap.lines == 0);
}

// Whether a text can give room: it wraps, and the view set no cap on its lines.
bool gives_room(const Text_Kind& tk) {
    const Text_Cap cap = asked_cap(tk);
    return !tk.nowrap && cap.lines == 0 && cap.ellipsis == Ellipsis::None;
}

// A box that scrolls down gives any room asked of it: it counts as more text than any holds.
constexpr std::int64_t scroll_room = std::int64_t{1} << 40;

// Bytes of text that can give room `n` holds outside fixed-height boxes.
std::int64_t room_text(Tree& t, Node n, std::int64_t& budget) {
    Node_Data* d = node_get(t, n);
    if (!d || d->has(Node_Flag::Hidden) || d->layout.height > 0 || --budget < 0) return 0;
    if (d->has(Node_Flag::Scroll_V)) return scroll_room;
    if (const Text_Kind* tk = d->text()) return gives_room(*tk) ? static_cast<std::int64_t>(tk->str.size()) : 0;
    if (kind_tag(d->kind) != Kind_Tag::Box) return 0;
    std::int64_t sum = 0;
    for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) sum += room_text(t, c, budget);
    return sum;
}

// The least size the target rule gives a control, on each axis.
Vec2 target_size(const Tree& t, const Node_Data& d) {
    if (!d.has(Node_Flag::Focusable) && !role_is_control(d.access.role)) return {};
    const float w = std::max(t.theme.min_target, 0.0f);
    return {w, t.touch ? std::max(t.theme.min_target, 44.0f) : w};
}

// Whether `n` is a box laid out as one line (a column, a row or a stack), or a leaf laid out
// as one.
bool line_like(const Node_Data& d) {
    const Custom_Kind* ck = std::get_if<Custom_Kind>(&d.kind);
    return (kind_tag(d.kind) == Kind_Tag::Box || (ck && !ck->measure && ck->size.x == 0 && ck->size.y == 0)) &&
           d.layout.axis != Axis::Wrap && d.layout.axis != Axis::Wrap_Column;
}

// The width `n` takes where nothing bounds it (its texts on one line), and whether it holds text
// that wraps in less; none where the walk can't tell.
std::optional<float> natural_width(Ui& ui, Node n, std::int64_t& budget, bool& wraps) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d || --budget < 0) return std::nullopt;
    if (d->has(Node_Flag::Hidden)) return 0.0f;
    const Layout_Props& L = d->layout;
    float w = 0;
    if (L.width > 0) {
        w = L.width;
    } else if (const Text_Kind* tk = d->text()) {
        w = text_kind_measure(ui, *tk, tk->str, 0).x;
        wraps = wraps || !one_line(*tk);
    } else if (const Custom_Kind* ck = d->custom(); ck && !ck->measure && (ck->size.x != 0 || ck->size.y != 0)) {
        w = std::max(ck->size.x, 0.0f);
    } else if (line_like(*d)) {
        std::int64_t visible = 0;
        for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) {
            if (cd->has(Node_Flag::Hidden)) continue;
            ++visible;
            std::optional<float> cw = natural_width(ui, c, budget, wraps);
            if (!cw) return std::nullopt;
            w = L.axis == Axis::Row ? w + *cw : std::max(w, *cw);
        }
        if (L.axis == Axis::Row) w += L.gap * static_cast<float>(std::max<std::int64_t>(visible - 1, 0));
        w += L.padding[1] + L.padding[3];
    } else {
        return std::nullopt;
    }
    w = std::max({w, L.min_w, target_size(t, *d).x});
    return L.max_w > 0 ? std::min(w, L.max_w) : w;
}

// What `n`, given `width`, needs of a column's height: the least it holds its content in (a text
// one line, a box what its children least take), and what it takes whole (its text on all its
// lines, a box that scrolls all its rows); none where the walk can't tell (a measured leaf, a
// wrapping box, the budget spent).
struct Room_Need {
    std::optional<float> least, whole;
};

Room_Need room_need(Ui& ui, Node n, float width, std::int64_t& budget);

// The same for the children of a box laid out as one line, within `width` less its padding.
Room_Need line_need(Ui& ui, const Node_Data& d, float width, std::int64_t& budget) {
    Tree& t = ui.tree;
    const Layout_Props& L = d.layout;
    const bool column = L.axis == Axis::Column, row = L.axis == Axis::Row;
    float inner = d.has(Node_Flag::Scroll_H) || is_unbounded(width)
                      ? unbounded
                      : std::max(width - L.padding[1] - L.padding[3], 0.0f);
    // In a row the children's widths are found as the row finds them: each that doesn't flex
    // takes its own, those that hold text that wraps giving back what is too much, and those that
    // flex share what is left.
    std::vector<float> widths;
    bool widths_known = !row || is_unbounded(inner);
    if (!widths_known) {
        widths_known = true;
        float taken = 0, wrapping = 0, flex = 0;
        std::int64_t visible = 0;
        std::vector<bool> wraps;
        for (Node c = d.first; Node_Data* cd = node_get(t, c); c = cd->next) {
            if (cd->has(Node_Flag::Hidden)) continue;
            ++visible;
            bool w = false;
            float cw = std::max(cd->layout.min_w, 0.0f);
            if (cd->layout.flex > 0) {
                flex += cd->layout.flex;
            } else if (std::optional<float> nw = natural_width(ui, c, budget, w)) {
                cw = std::min(*nw, inner);
                if (w) wrapping += cw;
            } else {
                widths_known = false;
                break;
            }
            taken += cw;
            widths.push_back(cw);
            wraps.push_back(w && !(cd->layout.flex > 0));
        }
        const float free = inner - taken - L.gap * static_cast<float>(std::max<std::int64_t>(visible - 1, 0));
        const float keep = free < 0 && wrapping > 0 ? std::max(1 + free / wrapping, 0.0f) : 1.0f;
        std::size_t i = 0;
        for (Node c = d.first; Node_Data* cd = node_get(t, c); c = cd->next) {
            if (!widths_known || cd->has(Node_Flag::Hidden)) continue;
            if (cd->layout.flex > 0) widths[i] += cd->layout.flex * std::max(free, 0.0f) / flex;
            if (wraps[i]) widths[i] *= keep;
            ++i;
        }
    }
    Room_Need need{0.0f, 0.0f};
    std::int64_t visible = 0;
    for (Node c = d.first; Node_Data* cd = node_get(t, c); c = cd->next) {
        if (cd->has(Node_Flag::Hidden)) continue;
        const float cw =
            row && !is_unbounded(inner) ? (widths_known ? widths[static_cast<std::size_t>(visible)] : inner) : inner;
        ++visible;
        Room_Need cn = room_need(ui, c, cw, budget);
        if (!widths_known) cn.whole.reset();
        if (cd->layout.flex > 0 && column) cn.least = cd->layout.min_h;
        auto add = [&](std::optional<float>& to, const std::optional<float>& h) {
            if (to && h)
                to = column ? *to + *h : std::max(*to, *h);
            else
                to.reset();
        };
        add(need.least, cn.least);
        add(need.whole, cn.whole);
        if (!need.least) return {};
    }
    const float gaps = column ? L.gap * static_cast<float>(std::max<std::int64_t>(visible - 1, 0)) : 0.0f;
    if (need.whole) *need.whole += gaps;
    *need.least += gaps;
    return need;
}

Room_Need room_need(Ui& ui, Node n, float width, std::int64_t& budget) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d || --budget < 0) return {};
    if (d->has(Node_Flag::Hidden)) return {0.0f, 0.0f};
    const Layout_Props& L = d->layout;
    if (L.width > 0) width = std::min(width, L.width);
    if (L.max_w > 0) width = std::min(width, L.max_w);
    const Custom_Kind* ck = d->custom();
    const float pad = L.padding[0] + L.padding[2];
    Room_Need need;
    if (L.height > 0) {
        need = {L.height, L.height};
    } else if (Text_Kind* tk = d->text()) {
        const float line = text_kind_measure(ui, *tk, "x", 0).y;
        const float wrap = one_line(*tk) || is_unbounded(width) ? 0 : width;
        if (tk->need.epoch != t.need_epoch || tk->need.width != wrap)
            tk->need = {t.need_epoch, wrap, text_kind_measure(ui, *tk, tk->str, wrap).y};
        float whole = tk->need.height;
        if (const Text_Cap cap = asked_cap(*tk); cap.lines > 0 && cap.ellipsis != Ellipsis::None)
            whole = std::min(whole, line * static_cast<float>(cap.lines));
        need = {line, whole};
    } else if (ck && !ck->measure && (ck->size.x != 0 || ck->size.y != 0)) {
        need = {std::max(ck->size.y, 0.0f), std::max(ck->size.y, 0.0f)};
    } else if (d->has(Node_Flag::Scroll_V) && (kind_tag(d->kind) == Kind_Tag::Box || (ck && !ck->measure))) {
        // It shows as few of its rows as it is given, and wants them all.
        std::optional<float> rows = line_like(*d) ? line_need(ui, *d, width, budget).whole : std::nullopt;
        need = {pad, rows ? std::optional(*rows + pad) : std::nullopt};
    } else if (line_like(*d)) {
        need = line_need(ui, *d, width, budget);
        if (!need.least) return {};
        *need.least += pad;
        if (need.whole) *need.whole += pad;
    } else {
        return {};
    }
    const float least = std::max(L.min_h, target_size(t, *d).y);
    auto finish = [&](std::optional<float>& h) {
        if (!h) return;
        *h = std::max(*h, least);
        if (L.max_h > 0) *h = std::min(*h, L.max_h);
    };
    finish(need.least);
    finish(need.whole);
    return need;
}

struct Spread {
    float start = 0, spacing = 0;
};

Spread justify(Justify j, float free, std::int64_t n, float gap) {
    if (n <= 0) return {0, gap};
    float fn = static_cast<float>(n);
    switch (j) {
        case Justify::Start: return {0, gap};
        case Justify::Center: return {free / 2, gap};
        case Justify::End: return {free, gap};
        case Justify::Space_Between: return {0, n == 1 ? gap : gap + free / (fn - 1)};
        case Justify::Space_Around: return {free / fn / 2, gap + free / fn};
        case Justify::Space_Evenly: return {free / (fn + 1), gap + free / (fn + 1)};
    }
    return {0, gap};
}

float cross_offset(Align a, float extent, float size) {
    switch (a) {
        case Align::End: return extent - size;
        case Align::Center: return (extent - size) / 2;
        default: return 0;
    }
}

struct Box_Frame {
    Node_Data* d;
    Vec2 lo, hi, pad, pad_start, avail, inner_lo, child_max, stretch;
    bool sv, sh;
};

Box_Frame frame_of(Ui& ui, Node n, Constraints c) {
    Box_Frame f{};
    f.d = node_get(ui.tree, n);
    const Layout_Props& L = f.d->layout;
    f.lo = c.min;
    f.hi = c.max;
    f.pad = {L.padding[3] + L.padding[1], L.padding[0] + L.padding[2]};
    f.pad_start = {L.padding[3], L.padding[0]};
    f.sv = f.d->has(Node_Flag::Scroll_V);
    f.sh = f.d->has(Node_Flag::Scroll_H);
    for (int a = 0; a < 2; ++a) {
        at(f.avail, a) = is_unbounded(at(f.hi, a)) ? unbounded : std::max(at(f.hi, a) - at(f.pad, a), 0.0f);
        at(f.inner_lo, a) = std::max(at(f.lo, a) - at(f.pad, a), 0.0f);
    }
    f.child_max = {f.sh ? unbounded : f.avail.x, f.sv ? unbounded : f.avail.y};
    f.stretch.x = f.sh ? (is_unbounded(f.avail.x) ? unbounded : std::max(L.content_w, f.avail.x)) : f.avail.x;
    f.stretch.y = f.avail.y;
    if (f.sh) f.inner_lo.x = std::max(f.inner_lo.x, L.content_w);
    return f;
}

Vec2 line_box(Ui& ui, Node n, Box_Frame& f) {
    Tree& t = ui.tree;
    Node_Data* d = f.d;
    const Layout_Props& L = d->layout;
    const int M = L.axis == Axis::Column ? 1 : 0;
    const int X = 1 - M;
    bool stretch = L.align == Align::Stretch;
    bool tight = !(at(f.hi, X) > at(f.lo, X));
    bool stretch_now = stretch && tight;
    auto cross_lo = [&](const Node_Data& cd) {
        return stretch_now && !fixed_on(cd, X) ? at(f.stretch, X) : 0.0f;
    };

    // In a bounded column the children that can give room are laid out last. One whose least
    // height the walk can't tell is laid out with the others: it would not give room.
    struct Yielder {
        Node node;
        bool scrolls;       // it holds a box that scrolls down
        float least, more;  // its least height, and what more it takes whole (unbounded: not known)
    };
    std::vector<Yielder> yielders;
    struct Walks {
        Tree& t;
        bool on = false;
        void begin() {
            if (on) return;
            on = true;
            if (t.yield_walks++ == 0) ++t.need_epoch;  // an outermost column: texts read afresh
        }
        ~Walks() {
            if (on) --t.yield_walks;
        }
    } walks{t};
    if (M == 1 && !f.sv && !is_unbounded(f.child_max.y) && d->first != d->last) {
        walks.begin();
        for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) {
            if (cd->has(Node_Flag::Hidden) || cd->layout.flex > 0 || fixed_on(*cd, 1)) continue;
            std::int64_t budget = yield_walk;
            const std::int64_t bytes = room_text(t, c, budget);
            if (bytes <= 0) continue;
            budget = yield_walk;
            const Room_Need need = room_need(ui, c, f.child_max.x, budget);
            if (!need.least) continue;
            const float more = need.whole ? std::max(*need.whole - *need.least, 0.0f) : unbounded;
            yielders.push_back({c, bytes >= scroll_room, *need.least, more});
        }
    }

    float flex_sum = 0, main_total = 0, basis = 0, cross_max = 0;
    std::int64_t visible = 0;
    std::size_t next_yielder = 0;
    for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) {
        if (cd->has(Node_Flag::Hidden)) {
            hide_child(ui, c);
            continue;
        }
        ++visible;
        if (cd->layout.flex > 0) {
            flex_sum += cd->layout.flex;
            main_total += min_main(*cd, M);
            basis += min_main(*cd, M);
            continue;
        }
        if (next_yielder < yielders.size() && yielders[next_yielder].node == c) {
            ++next_yielder;
            continue;
        }
        Vec2 size = layout_child(ui, c, make(M, 0, cross_lo(*cd)), f.child_max);
        main_total += at(size, M);
        cross_max = std::max(cross_max, at(size, X));
    }
    float gaps = L.gap * static_cast<float>(std::max<std::int64_t>(visible - 1, 0));

    // They share the height the others leave: each takes its least, and what is left over is
    // shared so that each that needs no more than an even share is whole, what one doesn't use
    // going to the others (`share_out`). Boxes that scroll give first, where every text is then
    // whole; else they share with the texts, keeping room for their rows as a text does for its
    // lines. Where not even their least heights fit, none is cut: each takes the column's height,
    // as its siblings do, and spills as they would.
    if (!yielders.empty()) {
        float spare = f.child_max.y - main_total - gaps;  // the room beyond every least height
        for (const Yielder& y : yielders) spare -= y.least;
        auto lay = [&](const Yielder& y, std::optional<float> more) {
            Node_Data* yd = node_get(t, y.node);
            Vec2 hi = f.child_max;
            if (more) hi.y = std::min(hi.y, y.least + std::max(*more, 0.0f));
            Vec2 size = layout_child(ui, y.node, {cross_lo(*yd), 0}, hi);
            main_total += size.y;
            cross_max = std::max(cross_max, size.x);
            spare -= size.y - y.least;
        };
        // Shares the spare room out among `group`, ordered by what more each takes whole: those
        // that take no more than an even share of what is left are whole; the others are cut to
        // even shares, from the one that wants the most down, so that what a cut leaves under its
        // last line goes to the smaller ones, whole where they then fit.
        auto share_out = [&](std::span<const std::size_t> group) {
            const std::size_t n = group.size();
            auto more_of = [&](std::size_t k) { return yielders[group[k]].more; };
            std::vector<float> before(n + 1, 0.0f);  // what the group up to k takes more
            for (std::size_t k = 0; k < n; ++k) before[k + 1] = before[k] + more_of(k);
            std::size_t k = 0;
            for (; k < n; ++k) {
                const float room = std::max(spare, 0.0f);
                if (more_of(k) > room / static_cast<float>(n - k)) break;
                const float after = before[n] - before[k + 1];
                lay(yielders[group[k]], std::max(more_of(k), room - after));
            }
            for (std::size_t j = n; j-- > k;) {
                const float room = std::max(spare, 0.0f), smaller = before[j] - before[k];
                lay(yielders[group[j]],
                    more_of(j) + smaller <= room ? room - smaller : room / static_cast<float>(j - k + 1));
            }
        };
        if (spare < -0.01f) {
            for (const Yielder& y : yielders) lay(y, std::nullopt);
        } else {
            std::vector<std::size_t> all(yielders.size()), texts, scrolls;
            std::iota(all.begin(), all.end(), std::size_t{0});
            std::ranges::stable_sort(all, {}, [&](std::size_t i) { return yielders[i].more; });
            float texts_more = 0;
            for (std::size_t i : all) {
                (yielders[i].scrolls ? scrolls : texts).push_back(i);
                if (!yielders[i].scrolls) texts_more += yielders[i].more;
            }
            if (!scrolls.empty() && !texts.empty() && texts_more <= spare + 0.01f) {
                for (std::size_t i : texts) {
                    texts_more -= yielders[i].more;
                    lay(yielders[i], std::max(yielders[i].more, spare - texts_more));
                }
                share_out(scrolls);
            } else {
                share_out(all);
            }
        }
    }

    if (M == 0 && !is_unbounded(f.child_max.x) && main_total + gaps > f.child_max.x + 0.01f) {
        float over = main_total - basis;
        float allowed = std::max(f.child_max.x - gaps - basis, 0.0f);
        if (over > 0 && over > allowed) {
            float need = over - allowed;
            std::vector<float> mins;
            float shrinkable = 0;
            for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) {
                if (cd->has(Node_Flag::Hidden) || cd->layout.flex > 0) continue;
                mins.push_back(min_content_width(ui, c));
                shrinkable += std::max(cd->rect.w - mins.back(), 0.0f);
            }
            float widths = 0;
            cross_max = 0;
            std::size_t i = 0;
            for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) {
                if (cd->has(Node_Flag::Hidden) || cd->layout.flex > 0) continue;
                float mw = mins[i++], w = cd->rect.w;
                float nw = shrinkable + 0.01f < need
                               ? mw
                               : w - (shrinkable > 0 ? std::max(w - mw, 0.0f) * need / shrinkable : 0.0f);
                nw = std::max(nw, 0.0f);
                float ly = stretch_now && !(cd->layout.height > 0) ? f.stretch.y : 0.0f;
                Vec2 size = layout_child(ui, c, {0, ly}, {nw, f.child_max.y});
                widths += nw;
                cross_max = std::max(cross_max, size.y);
            }
            main_total = basis + widths;
        }
    }

    if (flex_sum > 0) {
        bool bounded = !is_unbounded(at(f.child_max, M));
        float free = bounded ? std::max(at(f.child_max, M) - main_total - gaps, 0.0f) : 0.0f;
        for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) {
            if (cd->has(Node_Flag::Hidden) || !(cd->layout.flex > 0)) continue;
            float mn = min_main(*cd, M);
            float share = cd->layout.flex * free / flex_sum + mn;
            Vec2 lo = make(M, bounded ? share : mn, cross_lo(*cd));
            Vec2 hi = make(M, bounded ? share : unbounded, at(f.child_max, X));
            Vec2 size = layout_child(ui, c, lo, hi);
            // The minimum was already counted in the first pass.
            main_total += at(size, M) - mn;
            cross_max = std::max(cross_max, at(size, X));
        }
    }

    if (stretch && (!tight || (L.axis == Axis::Column && f.sh && cross_max > f.stretch.x + 0.01f))) {
        float target = std::max(at(f.inner_lo, X), cross_max);
        for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) {
            if (cd->has(Node_Flag::Hidden) || fixed_on(*cd, X)) continue;
            Vec2 cur{cd->rect.w, cd->rect.h};
            if (at(cur, X) == target) continue;
            Vec2 both = make(M, at(cur, M), target);
            layout_child(ui, c, both, both);
        }
    }

    Vec2 content = make(M, main_total + gaps, cross_max);
    Vec2 box = clamp_size({content.x + f.pad.x, content.y + f.pad.y}, f.lo, f.hi);

    Vec2 off{};
    if (f.sv || f.sh) {
        if (f.sv && !is_unbounded(f.avail.y)) box.y = std::min(box.y, f.avail.y + f.pad.y);
        if (f.sh && !is_unbounded(f.avail.x)) box.x = std::min(box.x, f.avail.x + f.pad.x);
        Scroll_State& s = t.scrolls[n];
        s.content = content;
        s.viewport = {box.x - f.pad.x, box.y - f.pad.y};
        if (s.follow_end && s.at_end) {
            if (f.sv) s.offset.y = std::max(s.content.y - s.viewport.y, 0.0f);
            if (f.sh) s.offset.x = std::max(s.content.x - s.viewport.x, 0.0f);
        }
        for (int a = 0; a < 2; ++a) {
            float room = std::max(at(s.content, a) - at(s.viewport, a), 0.0f);
            float& o = at(s.offset, a);
            o = std::isnan(o) ? 0 : std::clamp(o, 0.0f, room);
        }
        off = s.offset;
    }

    float free_main = std::max(at(box, M) - at(f.pad, M) - at(content, M), 0.0f);
    Spread sp = justify(L.justify, free_main, visible, L.gap);
    float extent = at(box, X) - at(f.pad, X);
    bool scrolls_x = X == 0 ? f.sh : f.sv;
    if (scrolls_x) extent = std::max(extent, at(content, X));

    float pos = at(f.pad_start, M) + sp.start;
    for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) {
        if (cd->has(Node_Flag::Hidden)) continue;
        Vec2 size{cd->rect.w, cd->rect.h};
        float cross = at(f.pad_start, X) + cross_offset(L.align, extent, at(size, X));
        Vec2 p = make(M, pos, cross);
        cd->rect.x = p.x - off.x;
        cd->rect.y = p.y - off.y;
        pos += at(size, M) + sp.spacing;
    }
    return box;
}

float overlay_room(const Tree& t, const Overlay_Rule& r) {
    float vh = t.viewport.y;
    if (r.placement == Placement::Below || r.placement == Placement::Above) {
        const Node_Data* a = node_get(t, r.anchor);
        float room = std::max(vh - (a->abs.y + a->abs.h) - r.gap - 8, a->abs.y - r.gap - 8);
        room = std::max(room, std::min(vh - 16, 120.0f));
        return std::min(room, std::max(vh - 16, 0.0f));
    }
    return std::max(vh - 16, 0.0f);
}

Vec2 stack_box(Ui& ui, Box_Frame& f) {
    Tree& t = ui.tree;
    Node_Data* d = f.d;
    const Layout_Props& L = d->layout;
    bool unb = is_unbounded(f.child_max.x) || is_unbounded(f.child_max.y);
    bool overlay_root = d->has(Node_Flag::Overlay);
    Vec2 content{};
    for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) {
        if (cd->has(Node_Flag::Hidden)) {
            hide_child(ui, c);
            continue;
        }
        Vec2 lo{}, hi = f.child_max;
        const Overlay_Rule* rule = overlay_root ? t.overlay_rules.find(c) : nullptr;
        const bool popup = overlay_root && t.popups_on && t.popup_candidate && t.popup_candidate(t, c);
        if (popup) {
            hi = {unbounded, unbounded};
        } else if (rule) {
            if (!rule->cover && !rule->fixed && rule->edge == Overlay_Edge::None && node_live(t, rule->anchor) &&
                t.viewport.y > 0) {
                float room = overlay_room(t, *rule);
                if (room > 0) hi.y = std::min(hi.y, room);
            }
            if (rule->cover) {
                lo = {is_unbounded(f.child_max.x) ? 0 : f.child_max.x, is_unbounded(f.child_max.y) ? 0 : f.child_max.y};
                hi = f.child_max;
            }
        }
        if (L.align == Align::Stretch) {
            if (!is_unbounded(f.child_max.x) && !fixed_on(*cd, 0)) lo.x = f.child_max.x;
            if (!is_unbounded(f.child_max.y) && !fixed_on(*cd, 1)) lo.y = f.child_max.y;
        }
        Vec2 size = layout_child(ui, c, lo, hi);
        // A surface of its own takes the size it asks for, but on an axis where that is more
        // than its screen (less a margin) it is laid out again within the screen's.
        for (int pass = 0; popup && pass < 2; ++pass) {
            bool over = false;
            for (int k : {0, 1}) {
                const float room = std::max(at(t.screen, k) - 16, 1.0f);
                if (at(t.screen, k) > 0 && is_unbounded(at(hi, k)) && at(size, k) > room) {
                    at(hi, k) = room;
                    over = true;
                }
            }
            if (!over) break;
            size = layout_child(ui, c, lo, hi);
        }
        Vec2 p{f.pad_start.x + cd->layout.offset.x, f.pad_start.y + cd->layout.offset.y};
        if (!unb && (L.align == Align::Center || L.align == Align::End)) {
            float k = L.align == Align::Center ? 0.5f : 1.0f;
            p.x += (f.child_max.x - size.x) * k;
            p.y += (f.child_max.y - size.y) * k;
        }
        // An overlay with a rule keeps its place: the placement after layout moves it.
        if (!rule || rule->cover) {
            cd->rect.x = p.x;
            cd->rect.y = p.y;
        }
        content.x = std::max(content.x, size.x + cd->layout.offset.x);
        content.y = std::max(content.y, size.y + cd->layout.offset.y);
    }
    return clamp_size({content.x + f.pad.x, content.y + f.pad.y}, f.lo, f.hi);
}

struct Wrap_Line {
    std::int64_t count = 0;
    float main = 0, cross = 0, flex = 0;
    Node first{};
};

Vec2 wrap_box(Ui& ui, Box_Frame& f) {
    Tree& t = ui.tree;
    Node_Data* d = f.d;
    const Layout_Props& L = d->layout;
    const int M = L.axis == Axis::Wrap_Column ? 1 : 0;
    const int X = 1 - M;
    bool bounded = !is_unbounded(at(f.child_max, M));
    std::vector<Wrap_Line> lines;
    Wrap_Line line;
    for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next) {
        if (cd->has(Node_Flag::Hidden)) {
            hide_child(ui, c);
            continue;
        }
        // A flexible child with a least main size takes that size to find its line and
        // grows into what the line leaves: text beside a control keeps the control on its
        // line until the text would be narrower than its least width.
        const float least = std::min(M == 0 ? cd->layout.min_w : cd->layout.min_h, at(f.child_max, M));
        Vec2 size = cd->layout.flex > 0 && least > 0 && bounded
                        ? layout_child(ui, c, make(M, least, 0), make(M, least, at(f.child_max, X)))
                        : layout_child(ui, c, {}, f.child_max);
        float ext = at(size, M) + (line.count > 0 ? L.gap : 0.0f);
        if (line.count > 0 && bounded && line.main + ext > at(f.child_max, M) + 0.01f) {
            lines.push_back(line);
            line = {};
            ext = at(size, M);
        }
        if (line.count == 0) line.first = c;
        line.main += ext;
        line.cross = std::max(line.cross, at(size, X));
        line.flex += std::max(cd->layout.flex, 0.0f);
        line.count += 1;
    }
    if (line.count > 0) lines.push_back(line);

    Vec2 content{};
    float widest = 0, cross_sum = 0;
    for (const Wrap_Line& l : lines) {
        widest = std::max(widest, l.main);
        cross_sum += l.cross;
    }
    cross_sum += L.gap * static_cast<float>(std::max<std::ptrdiff_t>(std::ssize(lines) - 1, 0));
    content = make(M, widest, cross_sum);
    Vec2 box = clamp_size({content.x + f.pad.x, content.y + f.pad.y}, f.lo, f.hi);
    float inner_main = at(box, M) - at(f.pad, M);

    float cross_pos = at(f.pad_start, X);
    for (Wrap_Line& l : lines) {
        // The children of a line are the next `count` visible siblings from its first.
        auto each = [&](auto&& fn) {
            std::int64_t k = 0;
            for (Node c = l.first; k < l.count;) {
                Node_Data* cd = node_get(t, c);
                if (!cd) break;
                if (!cd->has(Node_Flag::Hidden)) {
                    fn(c, *cd);
                    ++k;
                }
                c = cd->next;
            }
        };
        float free = std::max(inner_main - l.main, 0.0f);
        if (l.flex > 0 && free > 0) {
            each([&](Node c, Node_Data& cd) {
                if (!(cd.layout.flex > 0)) return;
                Vec2 cur{cd.rect.w, cd.rect.h};
                float m = at(cur, M) + cd.layout.flex * free / l.flex;
                Vec2 size = layout_child(ui, c, make(M, m, 0), make(M, m, at(f.child_max, X)));
                l.cross = std::max(l.cross, at(size, X));
            });
            l.main = inner_main;
            free = 0;
        }
        Spread sp = justify(L.justify, free, l.count, L.gap);
        float pos = at(f.pad_start, M) + sp.start;
        each([&](Node c, Node_Data& cd) {
            Vec2 size{cd.rect.w, cd.rect.h};
            float o = 0;
            if (L.align == Align::Stretch) {
                if (!fixed_on(cd, X) && at(size, X) != l.cross) {
                    Vec2 both = make(M, at(size, M), l.cross);
                    size = layout_child(ui, c, both, both);
                }
            } else {
                o = cross_offset(L.align, l.cross, at(size, X));
            }
            Vec2 p = make(M, pos, cross_pos + o);
            cd.rect.x = p.x;
            cd.rect.y = p.y;
            pos += at(size, M) + sp.spacing;
        });
        cross_pos += l.cross + L.gap;
    }
    return box;
}

}  // namespace

Vec2 layout_box(Ui& ui, Node n, Constraints c) {
    if (!node_live(ui.tree, n)) return {};
    Box_Frame f = frame_of(ui, n, c);
    switch (f.d->layout.axis) {
        case Axis::Column:
        case Axis::Row: return line_box(ui, n, f);
        case Axis::Stack: return stack_box(ui, f);
        case Axis::Wrap:
        case Axis::Wrap_Column: return wrap_box(ui, f);
    }
    return {};
}

}  // namespace veska
