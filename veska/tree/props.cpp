// Node setters, dirty marking, damage, wake-ups and build diagnostics.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// Appends, or drops the entry when memory has run out.
template <class V, class T>
bool append(V& v, T&& x) {
    try {
        v.push_back(std::forward<T>(x));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Sets Layer_Dirty on the nearest Layer node at or above n.
void layer_walk(Tree& t, Node n) {
    // Begins at `n` itself, so a node with its own layer marks that one and the layers above stay
    // unmarked.
    for (Node up = n; Node_Data* d = node_get(t, up); up = d->parent) {
        if (d->has(Node_Flag::Layer)) {
            d->set(Node_Flag::Layer_Dirty);
            return;
        }
    }
}

// A record a builder sets again every build: the same bytes (it was copied from the stored
// one and left as it was, the common case) cost one comparison of the whole; bytes that
// differ are compared field by field, where +0 equals -0 and padding does not count.
template <class T>
bool same_record(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    // The byte test also makes a record with a NaN field equal to its exact copy. With == alone
    // such a record would differ from itself and be marked dirty on every build.
    return std::memcmp(&a, &b, sizeof(T)) == 0 || a == b;
}

void paint_mark(Tree& t, Node_Data& d, Node n) {
    d.set(Node_Flag::Dirty_Paint);
    // Blink_Only cannot stand beside an ordinary paint change, so any mark made through here
    // removes it.
    d.clear(Node_Flag::Blink_Only);
    layer_walk(t, n);
}

}  // namespace

// Flags every node from `n` up to the nearest relayout boundary, or to the top of a detached
// subtree, and queues that last node as a place to start layout. Paint is not touched;
// `mark_layout_dirty` adds that.
void layout_dirty(Tree& t, Node n) {
    Node walk = n;
    Node_Data* top = nullptr;
    for (;;) {
        Node_Data* d = node_get(t, walk);
        if (!d) return;  // a stale handle on the way up: nothing is queued
        d->set(Node_Flag::Dirty_Layout);
        top = d;
        if (d->has(Node_Flag::Relayout_Boundary) || d->parent == no_node) break;
        walk = d->parent;
    }
    // Dirty_Root says the node is already queued, so many changes under one boundary make one
    // entry. It is set only after the append succeeds; were it set on failure, later marks would
    // return here and the node would never be queued.
    if (top->has(Node_Flag::Dirty_Root)) return;
    if (append(t.dirty_roots, walk)) top->set(Node_Flag::Dirty_Root);
}

void mark_all_layout_dirty(Tree& t) {
    for (std::uint32_t i = 1; i < t.node_count; ++i)
        if (t.slot(i).has(Node_Flag::Alive)) t.slot(i).set(Node_Flag::Dirty_Layout);
    // Both are relayout boundaries, so each is queued as its own start. The loop above only sets
    // flags and queues nothing.
    mark_layout_dirty(t, t.overlay);
    mark_layout_dirty(t, t.root);
}

void mark_layout_dirty(Tree& t, Node n) {
    Node_Data* d = node_get(t, n);
    if (!d) return;
    layout_dirty(t, n);
    // A change inside a shown popup surface leaves `layout_here` as it was, which keeps it apart
    // from changes in the tree's own surface.
    if (!in_popup_surface(t, n)) t.layout_here = true;
    paint_mark(t, *d, n);
}

void mark_paint_dirty(Tree& t, Node n) {
    if (Node_Data* d = node_get(t, n)) paint_mark(t, *d, n);
}

void mark_layer_dirty_above(Tree& t, Node n) {
    // Starts from the parent, since a walk from a node that is itself a Layer would stop at that
    // node.
    if (Node_Data* d = node_get(t, n)) layer_walk(t, d->parent);
}

void damage_add(Tree& t, Rect r) {
    // Negated so that NaN sizes are dropped together with zero and negative ones.
    if (!(r.w > 0) || !(r.h > 0)) return;
    if (t.damage_off) {
        t.damage_elsewhere = true;
        return;
    }
    append(t.damage, r);
}

// The cheap tests come first, and the layers are scanned only when all of them fail. Pending
// timers do not count as dirt.
bool tree_has_dirt(const Tree& t) {
    if (!t.dirty_roots.empty() || !t.damage.empty() || t.damage_elsewhere || t.anim_active || t.reveal != no_node)
        return true;
    for (const auto& [n, layer] : t.layers)
        if (node_has(t, n, Node_Flag::Layer_Dirty)) return true;
    return false;
}

// Equal text returns early, so a builder may set the same text on every build without causing
// layout. Nodes that are not Text are ignored.
void set_text(Tree& t, Node n, std::string_view text) {
    Node_Data* d = node_get(t, n);
    Text_Kind* tk = d ? d->text() : nullptr;
    if (!tk || std::string_view(tk->str) == text) return;
    // A fresh string, so a secret's old bytes are never moved into a larger buffer; the old
    // one is wiped once the new text is copied (the text may be a view into it).
    std::pmr::string fresh(text, tk->str.get_allocator());
    // After the swap `fresh` holds the old text, and that is what gets wiped and released below.
    tk->str.swap(fresh);
    if (tk->sensitive) secret::wipe(fresh);
    fresh = std::pmr::string(fresh.get_allocator());
    if (!tk->display.empty()) tk->display = std::pmr::string(tk->display.get_allocator());
    mark_layout_dirty(t, n);
}

void set_sensitive(Tree& t, Node n, bool on) {
    Node_Data* d = node_get(t, n);
    Text_Kind* tk = d ? d->text() : nullptr;
    if (!tk || tk->sensitive == on) return;
    tk->sensitive = on;
    paint_mark(t, *d, n);
}

void set_style(Tree& t, Node n, const Style& style) {
    Node_Data* d = node_get(t, n);
    if (!d || same_record(d->style, style)) return;
    d->style = style;
    paint_mark(t, *d, n);
}

// `mark_layout_dirty` marks paint as well, so a layout change needs no separate paint mark,
// whereas `set_style` marks paint alone.
void set_layout(Tree& t, Node n, const Layout_Props& layout) {
    Node_Data* d = node_get(t, n);
    if (!d || same_record(d->layout, layout)) return;
    d->layout = layout;
    mark_layout_dirty(t, n);
}

void set_overlay_rule(Tree& t, Node n, const Overlay_Rule& r) {
    // Checked before the map is indexed, so that a dead handle gets no entry.
    if (!node_live(t, n)) return;
    Overlay_Rule& stored = t.overlay_rules[n];
    if (stored == r) return;
    stored = r;
    mark_layout_dirty(t, n);
}

// Like the two setters below, it changes only what accessibility reads and marks neither layout
// nor paint.
void set_name(Tree& t, Node n, std::string_view name) {
    Node_Data* d = node_get(t, n);
    if (!d || std::string_view(d->access.name) == name) return;
    d->access.name.assign(name);
}

void set_describe(Tree& t, Node n, std::string_view text) {
    Node_Data* d = node_get(t, n);
    if (!d || std::string_view(d->access.describe) == text) return;
    d->access.describe.assign(text);
}

void set_value_text(Tree& t, Node n, std::string_view text) {
    Node_Data* d = node_get(t, n);
    if (!d || std::string_view(d->access.value_text) == text) return;
    d->access.value_text.assign(text);
}

void set_hidden(Tree& t, Node n, bool hidden) {
    Node_Data* d = node_get(t, n);
    if (!d || d->has(Node_Flag::Hidden) == hidden) return;
    d->put(Node_Flag::Hidden, hidden);
    bool was_off = t.damage_off;
    if (in_popup_surface(t, n)) t.damage_off = true;
    // Uses the rectangle from the last layout, so the area is repainted whether the node is
    // vanishing or coming back.
    damage_add(t, d->abs);
    t.damage_off = was_off;
    paint_mark(t, *d, n);
    // When `n` has its own layer, `paint_mark` stopped there. The layer that contains it has to be
    // marked too.
    if (d->has(Node_Flag::Layer)) layer_walk(t, d->parent);
    // Layout restarts from the parent because the siblings may move when a child appears or
    // disappears. A node without a live parent is marked itself.
    mark_layout_dirty(t, node_live(t, d->parent) ? d->parent : n);
}

// Disabled counts only on the node itself, while Inert and Hidden are inherited: one such ancestor
// at any height makes the node unfocusable.
bool focusable(const Tree& t, Node n) {
    const Node_Data* d = node_get(t, n);
    if (!d || !d->has(Node_Flag::Focusable) || d->has(Node_Flag::Disabled)) return false;
    for (Node up = n; const Node_Data* u = node_get(t, up); up = u->parent)
        if (u->has(Node_Flag::Inert) || u->has(Node_Flag::Hidden)) return false;
    return true;
}

Node keys_focus(const Tree& t) {
    const Node_Data* d = node_get(t, t.focus);
    return d && d->has(Node_Flag::Key_Area) ? no_node : t.focus;
}

// A dead handle clears the focus. Whether `n` may take the focus is not tested here, so callers
// ask `focusable` first, as `set_inert` does. Calling it with the focused node and another
// `visible` repaints that node.
void set_focus(Tree& t, Node n, bool visible) {
    if (!node_live(t, n)) n = no_node;
    if (t.focus == n && t.focus_visible == visible) return;
    // Called while `t.focus` still names the old node, so both ends of the change can be passed.
    reveals_touch(t, t.focus, n);
    // The node's flag and its accessibility state say the same, as the input's focus keeps them.
    constexpr auto focused_bit = std::uint16_t(1u << static_cast<unsigned>(A11y_State::Focused));
    if (Node_Data* old = node_get(t, t.focus)) {
        old->clear(Node_Flag::Focused);
        old->access.states &= std::uint16_t(~focused_bit);
        mark_paint_dirty(t, t.focus);
    }
    t.focus = n;
    t.focus_visible = n != no_node && visible;
    if (Node_Data* d = node_get(t, n)) {
        d->set(Node_Flag::Focused);
        d->access.states |= focused_bit;
        mark_paint_dirty(t, n);
    }
}

void set_inert(Tree& t, Node n) {
    // Done before the early returns, so `n` leaves the list even when it is dead or already inert.
    // The last entry fills the gap, so the list's order is not kept.
    if (auto it = std::find(t.roll_inert.begin(), t.roll_inert.end(), n); it != t.roll_inert.end()) {
        *it = t.roll_inert.back();
        t.roll_inert.pop_back();
    }
    Node_Data* d = node_get(t, n);
    if (!d || d->has(Node_Flag::Inert)) return;
    d->set(Node_Flag::Inert);
    bool inside = false;
    // Climbs from the focus to see whether it lies in the subtree of `n`, with `n` included. A
    // focus elsewhere is left alone.
    for (Node up = t.focus; const Node_Data* u = node_get(t, up); up = u->parent)
        if (up == n) {
            inside = true;
            break;
        }
    if (!inside) return;
    // The focus passes to the nearest ancestor that can take it and keeps its visibility. If none
    // can, it is cleared.
    for (Node up = d->parent; const Node_Data* u = node_get(t, up); up = u->parent) {
        if (focusable(t, up)) {
            set_focus(t, up, t.focus_visible);
            return;
        }
    }
    set_focus(t, no_node, false);
}

void set_layer(Tree& t, Node n, bool on) {
    Node_Data* d = node_get(t, n);
    if (!d || d->has(Node_Flag::Layer) == on) return;
    d->put(Node_Flag::Layer, on);
    if (on)
        t.layers[n] = {};
    else
        t.layers.erase(n);
    // The flag has changed by now: a node gaining a layer marks its own, and one losing it marks
    // the layer above. The parent is marked as well, because the layer around `n` must be redrawn
    // without its content or with it.
    paint_mark(t, *d, n);
    mark_paint_dirty(t, d->parent);
}

// Keeps one timer per node, holding the earliest time asked. It stays a blink only if every
// request was one: a blink at 500 followed by a plain wake at 300 leaves 300 and no blink.
void wake_at(Tree& t, Node n, double at_ms, bool blink) {
    auto it = std::find_if(t.timers.begin(), t.timers.end(), [&](const Timer& tm) { return tm.node == n; });
    if (it != t.timers.end()) {
        it->at_ms = std::min(it->at_ms, at_ms);
        it->blink = it->blink && blink;
        if (!(t.wake_at_ms > 0))
            t.wake_at_ms = at_ms;
        else if (std::isnan(t.wake_at_ms))
            t.wake_at_ms = at_ms;
        else
            t.wake_at_ms = std::min(t.wake_at_ms, at_ms);
        return;
    }
    // When the entry could not be stored, the tree's wake time stays as it was, so no wake is set
    // for a timer that does not exist.
    if (!append(t.timers, Timer{at_ms, n, blink})) return;
    // Zero means that no wake is set, so it must be replaced rather than compared as an earlier
    // time.
    if (t.wake_at_ms == 0 || t.wake_at_ms > at_ms) t.wake_at_ms = at_ms;
}

// A diagnostic that finds no memory is dropped, so reporting never throws `bad_alloc` into the
// build.
void diag(Tree& t, std::source_location loc, std::string_view msg) {
    try {
        t.diags.push_back({std::pmr::string(msg, t.allocator), loc});
    } catch (const std::bad_alloc&) {
    }
}

std::string loc_text(std::source_location loc) {
    std::string_view file = loc.file_name() ? loc.file_name() : "";
    if (file.empty()) return loc.function_name() ? loc.function_name() : "";
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    return std::string(file) + ":" + std::to_string(loc.line());
}

void damage_log(Tree& t, Node n, std::string_view what, Rect r) {
    const Node_Data* d = node_get(t, n);
    if (!d) return;
    // `what` is printed with an explicit length because a string view need not end in a zero byte.
    std::fprintf(stderr, "veska/damage: %.*s %s key %llx \"%s\" built at %s: (%g, %g, %g, %g)\n",
                 static_cast<int>(what.size()), what.data(), kind_tag_name(kind_tag(d->kind)),
                 static_cast<unsigned long long>(d->key), d->access.name.c_str(), loc_text(d->loc).c_str(), r.x, r.y,
                 r.w, r.h);
}

}  // namespace veska
