// The build pass: scopes, keyed reconciliation and the fate of unbuilt children.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <format>

#include "veska/input/input.hpp"
#include "veska/views/list.hpp"
#include "veska/paint/picture.hpp"
#include "veska/views/table.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// Line and column go first because comparing integers is cheap. File names are compared by pointer
// and then by text, since one file's name may sit at two addresses; a null name counts as empty
// because strcmp must not receive null.
bool same_site(const std::source_location& a, const std::source_location& b) {
    if (a.line() != b.line() || a.column() != b.column()) return false;
    const char* fa = a.file_name();
    const char* fb = b.file_name();
    return fa == fb || std::strcmp(fa ? fa : "", fb ? fb : "") == 0;
}

// Builder names are literals: the same one is most often the same pointer.
bool same_builder(std::string_view a, std::string_view b) {
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// A node whose kind maps to None matches nothing, not even a request for None.
bool kind_matches(const Node_Data& d, Kind_Tag kt) {
    Kind_Tag k = kind_tag(d.kind);
    return k != Kind_Tag::None && k == kt;
}

std::string_view file_of(const std::source_location& l) { return l.file_name() ? l.file_name() : ""; }

// Removes an unbuilt node at once: its records, its links, its slots.
void remove_now(Ui& ui, Node n) {
    // The records go first, while the subtree is still linked. Liveness is checked again before
    // the node is detached and freed.
    forget_subtree(ui, n);
    if (node_live(ui.tree, n)) {
        node_detach(ui.tree, n);
        node_free_rec(ui.tree, n);
    }
}

// One index per scope depth, reused by every later scope at that depth. Needs an open scope, since
// the depth would wrap around on an empty stack.
Key_Index& key_index_of(Ui& ui) {
    std::size_t depth = ui.scopes.size() - 1;
    while (ui.key_indexes.size() <= depth)
        ui.key_indexes.push_back(Key_Index{std::pmr::vector<Key_Entry>(ui.tree.allocator), 0});
    return ui.key_indexes[depth];
}

// Numbers the siblings from the cursor on and sorts the keyed ones by key.
void key_index_build(Ui& ui, Scope& s) {
    Tree& t = ui.tree;
    Key_Index& ix = key_index_of(ui);
    // A fresh stamp disowns the numbers that earlier builds left on nodes, without visiting those
    // nodes.
    ix.stamp = ++ui.key_stamp;
    ix.entries.clear();
    std::uint32_t order = 0;
    for (Node c = s.cursor; Node_Data* d = node_get(t, c); c = d->next) {
        // Unkeyed siblings are numbered too: the cursor may stand on one, and keyed_find compares
        // against its order.
        d->order_stamp = ix.stamp;
        d->order = order++;
        if (d->key != 0) ix.entries.push_back({d->key, d->order, c});
    }
    // Equal keys stay in sibling order, so the earliest duplicate is tried first.
    std::sort(ix.entries.begin(), ix.entries.end(), [](const Key_Entry& a, const Key_Entry& b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    s.indexed = true;
}

// The call site is not compared, so a keyed widget keeps its node when it is built from another
// line.
bool keyed_match(const Node_Data& d, std::uint64_t key, Kind_Tag kt, std::string_view builder) {
    return d.key == key && kind_matches(d, kt) && same_builder(d.builder, builder);
}

// The first sibling from the cursor on with this key, kind and builder.
Node keyed_find(Ui& ui, Scope& s, std::uint64_t key, Kind_Tag kt, std::string_view builder) {
    Tree& t = ui.tree;
    const Node_Data* cur = node_get(t, s.cursor);
    if (!cur) return no_node;
    if (s.indexed) {
        const Key_Index& ix = key_index_of(ui);
        if (cur->order_stamp == ix.stamp) {
            // Siblings moved in front of the cursor were claimed in this pass; the cursor
            // itself only moves forward through the numbered ones.
            auto lo = std::lower_bound(ix.entries.begin(), ix.entries.end(), key,
                                       [](const Key_Entry& e, std::uint64_t k) { return e.key < k; });
            for (auto it = lo; it != ix.entries.end() && it->key == key; ++it) {
                // The cursor has already passed these. With the cursor at order 5 and a key held
                // by orders 2 and 8, 2 is skipped and 8 is tried.
                if (it->order < cur->order) continue;
                const Node_Data* d = node_get(t, it->n);
                // An entry can be stale: its node may have been freed, moved to another parent,
                // renumbered, or already claimed in this pass.
                if (!d || d->parent != s.node || d->order_stamp != ix.stamp || d->epoch == ui.epoch) continue;
                if (keyed_match(*d, key, kt, builder)) return it->n;
            }
            return no_node;
        }
        s.indexed = false;  // the cursor is a sibling the index does not know
    }
    // A plain scan suits children built in nearly the same order as before. Once key_scan_limit
    // siblings have missed and another follows, the index replaces it, so large reorders don't
    // rescan the list for each child.
    std::uint32_t looked = 0;
    for (Node c = s.cursor; const Node_Data* d = node_get(t, c); c = d->next) {
        if (keyed_match(*d, key, kt, builder)) return c;
        if (++looked == ui.key_scan_limit && node_live(t, d->next)) {
            key_index_build(ui, s);
            // Recurses only once, because the new index has just stamped the cursor and the
            // indexed branch returns.
            return keyed_find(ui, s, key, kt, builder);
        }
    }
    return no_node;
}

}  // namespace

// Finds or creates the node for one widget call and places it at the scope's cursor. Siblings
// before the cursor are settled for this pass; those from it on are candidates, and close_scope
// decides about the ones left over. With siblings A, B, C and only B and C built, B is moved
// before A, then C before A, and A is left at the cursor.
Reconciled reconcile_child(Ui& ui, Kind_Tag kt, std::uint64_t key, std::source_location loc,
                           std::string_view builder) {
    Tree& t = ui.tree;
    if (ui.scopes.empty()) {
        // Outside a build pass there is no position to match; an absent node is harmless.
        diag(t, loc, "a widget was built outside a view pass; it is not part of the tree");
        return {};
    }
    Scope& s = ui.scopes.back();
    if (!node_live(t, s.node)) return {};  // children of an absent node are absent too

    if (s.list && key == 0) {
        if (List_State* ls = ui.lists.find(s.node); ls && !ls->warned) {
            ls->warned = true;
            diag(t, loc,
                 "rows of a list must be keyed by index (key = u64(i + 1)); an unkeyed row is matched by position "
                 "and keeps another row's state when the list scrolls");
        }
    }

    // Overlays don't take part in sibling matching by position. Exiting nodes are passed over only
    // for unkeyed calls, because a keyed call may bring one back.
    for (;;) {
        const Node_Data* c = node_get(t, s.cursor);
        if (!c || !(c->has(Node_Flag::Overlay) || (key == 0 && c->has(Node_Flag::Exiting)))) break;
        s.cursor = c->next;
    }

    Node found{};
    Node_Data* d = nullptr;  // found's record; relinking it leaves it where it is
    if (key != 0) {
        found = keyed_find(ui, s, key, kt, builder);
        d = node_get(t, found);
    } else {
        int looked = 0;
        // Misses count towards the 32 as well. A match farther on is not found, so a new node is
        // made and the old one is left for close_scope.
        for (Node c = s.cursor; looked < 32; ++looked) {
            Node_Data* at = node_get(t, c);
            if (!at) break;
            if (!at->has(Node_Flag::Exiting) && !at->has(Node_Flag::Overlay) && at->epoch != ui.epoch &&
                at->key == 0 && kind_matches(*at, kt) && same_site(at->loc, loc) &&
                same_builder(at->builder, builder)) {
                found = c;
                d = at;
                break;
            }
            c = at->next;
        }
    }

    bool created = false;
    if (d) {
        if (found != s.cursor) node_insert_before(t, s.node, found, s.cursor);
        // Revives a node that was on its way out. Its entry in t.exiting may stay, as
        // exits_complete drops entries whose flag is cleared.
        if (d->has(Node_Flag::Exiting)) {
            d->clear(Node_Flag::Exiting);
            mark_paint_dirty(t, found);
        }
    } else {
        found = node_new(t, kt, loc);
        if (found == no_node) return {};
        node_get(t, found)->key = key;
        node_insert_before(t, s.node, found, s.cursor);
        d = node_get(t, found);
        created = true;
    }

    // The epoch marks the node as built, which spares it in close_scope and overlays_sweep. Site
    // and builder are refreshed for matching in the next pass.
    d->epoch = ui.epoch;
    d->loc = loc;
    d->builder = builder;
    // Read after relinking: for a node that was moved forward, next is the old cursor, so skipped
    // siblings remain candidates.
    s.cursor = d->next;
    // Undoes the hiding that close_scope applies to a Keep node in a pass that does not build it.
    if (d->has(Node_Flag::Keep) && d->has(Node_Flag::Hidden)) {
        set_hidden(t, found, false);
        d->set(Node_Flag::Revealed);
    }
    return {found, created};
}

void scope_open(Ui& ui, Node n, std::source_location loc, Scope_Options opt) {
    const Node_Data* d = node_get(ui.tree, n);
    Scope s;
    s.node = n;
    // An absent node gives an empty cursor, so close_scope has no children to walk.
    s.cursor = d ? d->first : no_node;
    s.opened_at = loc;
    s.keep_rest = opt.keep_rest;
    s.extra_ends = opt.extra_ends;
    s.list = opt.list;
    ui.scopes.push_back(s);
}

void close_scope(Ui& ui) {
    if (ui.scopes.empty()) return;
    Tree& t = ui.tree;
    // Copied, because pop_back destroys the element. The theme is restored before the walk below,
    // so its motion.reduce is the one consulted there.
    Scope s = ui.scopes.back();
    ui.scopes.pop_back();
    if (s.theme_pushed && !ui.theme_stack.empty()) {
        t.theme = ui.theme_stack.back();
        ui.theme_stack.pop_back();
    }
    if (s.theme_area) ui.theme_area_depth -= 1;
    // An empty cursor means no sibling was left over. With keep_rest the leftovers stay as they
    // are.
    if (s.keep_rest || s.cursor == no_node) return;
    for (Node c = s.cursor; node_live(t, c);) {
        Node_Data* d = node_get(t, c);
        // Read now, because remove_now may free the node.
        Node next = d->next;
        if (!d->has(Node_Flag::Exiting) && !d->has(Node_Flag::Overlay) && d->epoch != ui.epoch) {
            // Keep wins over an exit transition: the node is hidden with its state instead of
            // leaving the tree.
            if (d->has(Node_Flag::Keep))
                set_hidden(t, c, true);
            else if (d->style.exit.kind == Transition_Kind::None || t.theme.motion.reduce)
                remove_now(ui, c);
            else
                begin_exit(ui, c);
        }
        c = next;
    }
}

void end(Ui& ui, std::source_location loc) {
    Tree& t = ui.tree;
    // The bottom scope belongs to the root and is closed by build_close, so an end must find at
    // least two scopes.
    if (ui.scopes.size() < 2) {
        if (file_of(ui.last_scope_closed_at).empty() && ui.last_scope_closed_at.line() == 0)
            diag(t, loc, "veska.end(ui) called with no open scope");
        else
            diag(t, loc,
                 std::format("veska.end(ui) called with no open scope: the scope opened at {}:{} was already closed "
                             "by the end at {}:{}, so an end at or before that one closes a scope too many (a leaf "
                             "such as box, text or spacer takes no end)",
                             file_of(ui.last_scope_opened_at), ui.last_scope_opened_at.line(),
                             file_of(ui.last_scope_closed_at), ui.last_scope_closed_at.line()));
        return;
    }
    // Taken once from the innermost scope. With extra_ends of 1 this end closes two scopes, and
    // the loop condition still protects the root's.
    int times = ui.scopes.back().extra_ends + 1;
    for (int i = 0; i < times && ui.scopes.size() >= 2; ++i) {
        Scope& s = ui.scopes.back();
        // Copied, since close_scope pops the scope that s refers to. The list and table steps need
        // that scope's node and so run before it.
        std::source_location opened = s.opened_at;
        if (s.list) list_close(ui, s.node, loc);
        if (s.table_rows) table_label_cells(ui, s.node);
        close_scope(ui);
        // Back at the root scope, the pair just closed is remembered so that a surplus end can
        // name it.
        if (ui.scopes.size() == 1) {
            ui.last_scope_opened_at = opened;
            ui.last_scope_closed_at = loc;
        }
    }
}

void begin_exit(Ui& ui, Node n) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d) return;
    d->set(Node_Flag::Exiting);
    if (t.focus == n) set_focus(t, no_node, false);
    t.exiting.push_back(n);
    pictures_release(t, n);  // an exiting node no longer holds its pictures
    mark_paint_dirty(t, n);
    // A style duration of 0 falls back to the theme's base; reduced motion then overrides either
    // with 0.
    float dur = d->style.exit.duration > 0 ? d->style.exit.duration : t.theme.motion.base;
    if (t.theme.motion.reduce) dur = 0;
    Anim_Prop_State& enter = t.anims[n].prop(Anim_Prop::Enter);
    if (enter.engaged) {
        // Starts from the current value, so a node still fading in at 0.4 goes from 0.4 to 0
        // without a jump. A tween already heading to 0 is left to run.
        if (enter.tween.to != 0) {
            tween_start(enter.tween, enter.tween.value, 0, t.now_ms, dur, Easing::Ease_Out);
            if (dur > 0) t.anim_active = true;
        }
    } else {
        enter.engaged = true;
        enter.tween = {};  // value 0, idle: the node disappears at once
    }
}

void exits_complete(Ui& ui) {
    Tree& t = ui.tree;
    for (std::size_t i = 0; i < t.exiting.size();) {
        Node n = t.exiting[i];
        const Node_Data* d = node_get(t, n);
        // The node was freed, or reconcile_child revived it.
        bool drop = !d || !d->has(Node_Flag::Exiting);
        if (!drop) {
            const Anim_State* a = t.anims.find(n);
            const Anim_Prop_State* enter = a ? &a->prop(Anim_Prop::Enter) : nullptr;
            // The value must be near 0 and the tween idle; a missing animation record also counts
            // as finished.
            if (!enter || (enter->tween.value <= 0.002f && !enter->tween.active)) {
                remove_now(ui, n);
                drop = true;
            }
        }
        if (drop) {
            // The last entry fills the gap and i stays, so that entry is checked next: dropping a
            // from [a, b, c] leaves [c, b].
            t.exiting[i] = t.exiting.back();
            t.exiting.pop_back();
        } else {
            ++i;
        }
    }
}

void build_begin(Ui& ui, std::source_location loc) {
    Tree& t = ui.tree;
    // Makes every node from earlier passes count as unbuilt without touching any of them.
    ui.epoch += 1;
    ui.in_view = true;
    float w = t.viewport.x;
    // The negated test sends zero, negative and NaN widths to class 2. Otherwise 599 gives 0, 600
    // gives 1 and 840 gives 2.
    ui.width_class = !(w > 0) ? 2 : w < 600 ? 0 : w < 840 ? 1 : 2;
    ui.scopes.clear();
    ui.last_scope_opened_at = {};
    ui.last_scope_closed_at = {};
    // Themes still pushed from an earlier pass are undone. The front entry was saved first, so it
    // holds the outermost theme.
    if (!ui.theme_stack.empty()) {
        t.theme = ui.theme_stack.front();
        ui.theme_stack.clear();
    }
    ui.theme_area_depth = 0;
    // The root is not reconciled, so it is marked by hand. It must be live here.
    node_get(t, t.root)->epoch = ui.epoch;
    scope_open(ui, t.root, loc);
}

void build_close(Ui& ui, std::source_location loc) {
    Tree& t = ui.tree;
    while (ui.scopes.size() > 1) {
        // A scope with keep_rest may be left open by the view and is closed without a message.
        if (!ui.scopes.back().keep_rest)
            diag(t, ui.scopes.back().opened_at,
                 std::format("scope opened here was never closed; add veska.end(ui) before the view returns (view "
                             "ended at {}:{})",
                             file_of(loc), loc.line()));
        close_scope(ui);
    }
    close_scope(ui);
    reveals_sweep(t);
}

void overlays_sweep(Ui& ui) {
    Tree& t = ui.tree;
    const Node_Data* root = node_get(t, t.overlay);
    for (Node o = root ? root->first : no_node; node_live(t, o);) {
        const Node_Data* d = node_get(t, o);
        Node next = d->next;
        // Overlays are judged by epoch alone, as no cursor runs over them.
        if (!d->has(Node_Flag::Exiting) && d->epoch != ui.epoch) {
            // The focus goes back where the overlay's opener wants it before the overlay goes.
            if (ui.input) focus_overlay_dropped(ui, o);
            if (d->style.exit.kind == Transition_Kind::None || t.theme.motion.reduce)
                remove_now(ui, o);
            else
                begin_exit(ui, o);
        }
        o = next;
    }
}

void build_finish(Ui& ui, std::source_location loc) {
    // Scopes close before overlays are swept, and in_view stays true until both are done.
    build_close(ui, loc);
    overlays_sweep(ui);
    ui.in_view = false;
}

}  // namespace veska
