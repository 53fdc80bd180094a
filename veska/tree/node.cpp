// The node store: slots, generations, links, disposal.
#include <algorithm>
#include <cstring>
#include <new>

#include "veska/tree/measure.hpp"
#include "veska/tree/node_pool.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

// Edges are compared as left/top and right/bottom, so {0, 0, 10, 10} with {5, 5, 10, 10} gives {5,
// 5, 5, 5}. Rects that merely touch give the empty rect. The tests are negated so that a NaN edge
// reaching them also ends as empty instead of as a NaN size.
Rect rect_intersect(Rect a, Rect b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

const char* kind_tag_name(Kind_Tag k) {
    switch (k) {
        case Kind_Tag::Box: return "Box";
        case Kind_Tag::Text: return "Text";
        case Kind_Tag::Custom: return "Custom";
        case Kind_Tag::Text_Input: return "Text_Input";
        case Kind_Tag::None: break;
    }
    return "None";
}

bool role_is_control(Role r) {
    switch (r) {
        case Role::Button: case Role::Toggle_Button: case Role::Link: case Role::Checkbox: case Role::Radio:
        case Role::Switch: case Role::Slider: case Role::Spin_Button: case Role::Text_Input: case Role::Search_Box:
        case Role::Combo_Box: case Role::List_Item: case Role::Row: case Role::Column_Header: case Role::Tree_Item:
        case Role::Tab: case Role::Menu_Item: return true;
        default: return false;
    }
}

void map_register(Tree& t, Map_Reg r) { t.maps.push_back(r); }

// Matches by the map's address and removes one entry. Later entries shift down by one, which is
// why `erase_from_maps` walks from the end. An address that is not registered changes nothing.
void map_unregister(Tree& t, void* map) {
    auto it = std::find_if(t.maps.begin(), t.maps.end(), [&](const Map_Reg& r) { return r.map == map; });
    if (it != t.maps.end()) t.maps.erase(it);
}

std::pmr::memory_resource* tree_allocator(const Tree& t) { return t.allocator; }

std::pmr::memory_resource* node_churn_memory(const Tree& t) {
    if (t.allocator != std::pmr::new_delete_resource()) return t.allocator;
    // Allocated once and never deleted, so trees destroyed during static teardown can still return
    // memory to it. It is the synchronized kind because every tree on the plain heap shares it.
    static auto* const pool = new std::pmr::synchronized_pool_resource(std::pmr::new_delete_resource());
    return pool;
}

namespace {

void add_page(Tree& t) {
    // Reserving first means the `push_back` below cannot throw, which would leak the page just
    // allocated. Growth moves only the page pointers, so a `Node_Data*` stays valid when nodes are
    // added later.
    t.pages.reserve(t.pages.size() + 1);
    void* raw = t.allocator->allocate(sizeof(Node_Data) * node_page_size, alignof(Node_Data));
    auto* page = static_cast<Node_Data*>(raw);
    for (std::uint32_t i = 0; i < node_page_size; ++i) new (page + i) Node_Data(t.allocator);
    t.pages.push_back(page);
}

// Frees a string's memory, zeroing its bytes first when it held a secret.
void release(std::pmr::string& s, bool wipe) {
    if (wipe && s.capacity() > 0) {
        volatile char* p = s.data();
        for (std::size_t i = 0; i < s.capacity(); ++i) p[i] = 0;
    }
    // The replacement uses the same allocator because swapping pmr strings with unequal ones is
    // undefined. The old buffer goes with the local at the end of the scope, while `s` stays an
    // empty, usable string.
    std::pmr::string empty(s.get_allocator());
    s.swap(empty);
    if (wipe && empty.capacity() > 0) {
        volatile char* p = empty.data();
        for (std::size_t i = 0; i < empty.capacity(); ++i) p[i] = 0;
    }
}

// Last to first: a value whose destructor drops a map of its own shifts only maps
// already visited, so none is skipped (a repeated erase does nothing).
void erase_from_maps(Tree& t, Node n, Map_Phase phase) {
    for (std::size_t i = t.maps.size(); i-- > 0;)
        if (i < t.maps.size() && t.maps[i].phase == phase) t.maps[i].erase(t.maps[i].map, n);
}

}  // namespace

Tree::Tree(std::pmr::memory_resource* a)
    : allocator(a),
      maps(a),
      pages(a),
      free(a),
      dirty_roots(a),
      damage(a),
      layers(*this),
      measure_text(nullptr),
      roll_inert(a),
      anims(*this),
      scrolls(*this),
      exiting(a),
      overlay_rules(*this),
      inputs(*this),
      theme_areas(*this),
      picture_slots(*this),
      terminals(*this),
      theme_icon_uses(*this),
      popups(*this),
      popup_themes(*this),
      reveals(*this),
      reveals_built(*this),
      tables(*this),
      icon_views(*this),
      timers(a),
      diags(a) {
    // Must run before the first node is made: it destroys and rebuilds the map's storage, so
    // entries already in it would be lost.
    node_map_churns(anims);  // every row made gets animation state
    measure_text = measure_text_mono;
    add_page(*this);
    // The first `node_new` therefore takes slot 1 for the root, and the second takes slot 2 for
    // the overlay. Loops over the slots start at 1 for the same reason.
    node_count = 1;  // slot 0 is the zeroed sentinel

    root = node_new(*this, Kind_Tag::Box, std::source_location::current());
    Node_Data* r = node_get(*this, root);
    r->set(Node_Flag::Relayout_Boundary);
    r->set(Node_Flag::Layer);
    r->access.role = Role::Window;
    r->layout.align = Align::Stretch;
    layers[root] = {};

    overlay = node_new(*this, Kind_Tag::Box, std::source_location::current());
    Node_Data* o = node_get(*this, overlay);
    o->set(Node_Flag::Relayout_Boundary);
    o->set(Node_Flag::Layer);
    o->set(Node_Flag::Overlay);
    o->layout.axis = Axis::Stack;
    layers[overlay] = {};
}

Tree::~Tree() {
    // Slots that are not alive had their strings released when their node was freed. The page loop
    // below still destroys every record, since `add_page` constructed all of them, used or not.
    for (std::uint32_t i = 1; i < node_count; ++i)
        if (slot(i).has(Node_Flag::Alive)) node_free_owned(*this, slot(i));
    for (Node_Data* page : pages) {
        for (std::uint32_t i = 0; i < node_page_size; ++i) page[i].~Node_Data();
        allocator->deallocate(page, sizeof(Node_Data) * node_page_size, alignof(Node_Data));
    }
}

Ui::Ui(std::pmr::memory_resource* a)
    : tree(a), scopes(a), theme_stack(a), lists(tree, Map_Phase::Forget), forget_hooks(a), key_indexes(a),
      reveal_asks(a), holds(a) {
    msgs.reserve(16);  // the messages of a turn's events, so that the first ones allocate nothing
}

// Takes the most recently freed slot, else the next unused one, adding a page when all are full.
// The record is reset field by field because a reused slot still holds its former node's values.
// The new node has no parent; linking it is the caller's step.
Node node_new(Tree& t, Kind_Tag kind, std::source_location loc, std::string_view text, float text_size) {
    std::uint32_t s;
    if (!t.free.empty()) {
        s = t.free.back();
        t.free.pop_back();
    } else {
        if (t.node_count == t.pages.size() * node_page_size) {
            try {
                add_page(t);
            } catch (const std::bad_alloc&) {
                return no_node;  // out of memory: an absent node, harmless everywhere
            }
        }
        s = t.node_count++;
    }
    Node_Data& d = t.slot(s);
    // Each reuse raises the generation, so handles to the slot's former node no longer match. The
    // count wraps from 0xFFFFFFFF to 1, skipping 0, the value of a slot never used.
    d.gen = d.gen == 0xFFFFFFFFu ? 1 : d.gen + 1;
    d.epoch = 0;
    // Assigns the whole word, which also drops whatever flags the slot's former node had, and
    // starts the node as needing both layout and paint.
    d.flags = bit(Node_Flag::Alive) | bit(Node_Flag::Dirty_Layout) | bit(Node_Flag::Dirty_Paint);
    d.parent = d.first = d.last = d.prev = d.next = no_node;
    d.key = d.tag = 0;
    switch (kind) {
        case Kind_Tag::Box: d.kind.emplace<Box_Kind>(); break;
        case Kind_Tag::Text: {
            Text_Kind& tk = d.kind.emplace<Text_Kind>(t.allocator);
            tk.str.assign(text);
            tk.size = text_size;
            break;
        }
        case Kind_Tag::Custom: d.kind.emplace<Custom_Kind>(); break;
        case Kind_Tag::Text_Input: d.kind.emplace<Text_Input_Kind>(); break;
        case Kind_Tag::None: d.kind.emplace<std::monostate>(); break;
    }
    d.layout = {};
    d.style = {};
    d.access.role = kind == Kind_Tag::Text ? Role::Text : Role::None;
    d.access.name.clear();
    d.access.describe.clear();
    d.access.value = d.access.value_min = d.access.value_max = 0;
    d.access.has_value = false;
    d.access.value_text.clear();
    d.access.states = 0;
    d.access.live = Live::Off;
    d.access.labelled_by = d.access.described_by = d.access.controls = d.access.active = no_node;
    d.rect = d.abs = {};
    d.move_from = {};
    d.cached_c = {};
    d.loc = loc;
    d.builder = {};
    d.order_stamp = 0;
    d.order = 0;
    return make_node(s, d.gen);
}

// Links `child` in front of `before`, or as the last child when `before` is absent or has another
// parent. A child that already has a parent is moved. Missing nodes, `parent == child` and `before
// == child` leave the tree unchanged.
void node_insert_before(Tree& t, Node parent, Node child, Node before) {
    Node_Data* p = node_get(t, parent);
    Node_Data* c = node_get(t, child);
    if (!p || !c || parent == child || before == child) return;
    // Linking a node under its own descendant would make a cycle.
    for (Node up = p->parent; Node_Data* u = node_get(t, up); up = u->parent)
        if (up == child) return;
    if (node_live(t, c->parent)) node_detach(t, child);
    c->parent = parent;
    // Looked up after the detach, which may have changed the neighbours of `before`. Moving A
    // before C in A, B, C first leaves B, C; `b->prev` is then B, and the result is B, A, C.
    Node_Data* b = node_get(t, before);
    if (b && b->parent == parent) {
        c->prev = b->prev;
        c->next = before;
        if (Node_Data* pv = node_get(t, b->prev))
            pv->next = child;
        else
            p->first = child;
        b->prev = child;
    } else {
        c->prev = p->last;
        c->next = no_node;
        if (Node_Data* l = node_get(t, p->last))
            l->next = child;
        else
            p->first = child;
        p->last = child;
    }
    mark_layout_dirty(t, parent);
    mark_layout_dirty(t, child);
}

bool in_popup_surface(const Tree& t, Node n) {
    if (!t.popups_on || !t.popup_shown) return false;
    // Climbs to the ancestor sitting directly under the overlay, which may be `n` itself, and asks
    // about that one. A node under the root never meets the overlay and gives false.
    for (Node up = n; const Node_Data* d = node_get(t, up); up = d->parent)
        if (d->parent == t.overlay) return t.popup_shown(t, up);
    return false;
}

// Unlinks the node with its subtree intact and frees nothing. The area it covered is damaged while
// its parent link still stands, because `in_popup_surface` climbs that link.
void node_detach(Tree& t, Node n) {
    Node_Data* d = node_get(t, n);
    if (!d) return;
    Node_Data* p = node_get(t, d->parent);
    if (!p) return;
    Node parent = d->parent;
    if (Node_Data* pv = node_get(t, d->prev))
        pv->next = d->next;
    else
        p->first = d->next;
    if (Node_Data* nx = node_get(t, d->next))
        nx->prev = d->prev;
    else
        p->last = d->prev;

    bool was_off = t.damage_off;
    // With damage off, `damage_add` notes only that something changed elsewhere, so a popup's area
    // does not enter this tree's damage list. The earlier setting is put back afterwards, as the
    // caller may have turned it off already.
    if (in_popup_surface(t, n)) t.damage_off = true;
    damage_add(t, paint_bounds(t, n, focus_ring_margin(t.theme)));
    if (const Anim_State* a = t.anims.find(n); a && a->painted.w > 0) damage_add(t, a->painted);
    t.damage_off = was_off;

    mark_layout_dirty(t, parent);
    d->parent = d->prev = d->next = no_node;
}

void node_free_owned(Tree& t, Node_Data& d) {
    (void)t;
    if (Text_Kind* tk = d.text()) {
        release(tk->str, tk->sensitive);
        release(tk->display, tk->sensitive);
        // Read before the `emplace`, which destroys the string it comes from and leaves `tk`
        // dangling.
        std::pmr::memory_resource* m = tk->str.get_allocator().resource();
        d.kind.emplace<Text_Kind>(m);
    }
    release(d.access.name, false);
    release(d.access.describe, false);
    release(d.access.value_text, false);
}

// Frees the node and its descendants but leaves the links of its parent and siblings alone, so a
// linked node has to be detached first. Maps of the Free phase drop their entry while the node is
// still alive.
void node_free_rec(Tree& t, Node n) {
    Node_Data* d = node_get(t, n);
    if (!d) return;
    if (t.focus == n) t.focus = no_node;
    erase_from_maps(t, n, Map_Phase::Free);
    for (Node c = d->first; Node_Data* cd = node_get(t, c);) {
        // Saved first, because the call below gives the child's slot back.
        Node next = cd->next;
        node_free_rec(t, c);
        c = next;
    }
    node_free_owned(t, *d);
    d->clear(Node_Flag::Alive);
    d->first = d->last = no_node;
    t.free.push_back(node_slot(n));
}

// Runs children first, then the hooks for `n`, then the maps of the Forget phase. The nodes
// themselves are not freed here.
void forget_subtree(Ui& ui, Node n) {
    Tree& t = ui.tree;
    if (Node_Data* d = node_get(t, n)) {
        for (Node c = d->first; node_live(t, c);) {
            forget_subtree(ui, c);
            const Node_Data* cd = node_get(t, c);
            // A hook may have freed the child, and its next link with it, so the walk over the
            // siblings ends there.
            if (!cd) break;
            c = cd->next;
        }
    }
    // Indexed, with the size read again each round, so a hook that adds another hook does not
    // invalidate the loop.
    for (std::size_t i = 0; i < ui.forget_hooks.size(); ++i) ui.forget_hooks[i].fn(ui, n, ui.forget_hooks[i].user);
    erase_from_maps(t, n, Map_Phase::Forget);
}

std::size_t node_live_count(const Tree& t) {
    std::size_t n = 0;
    for (std::uint32_t i = 1; i < t.node_count; ++i) n += t.slot(i).has(Node_Flag::Alive);
    return n;
}

}  // namespace veska
