/*
 * Pairs each frosted node with a blur node kept directly below it, and copies the subject's place,
 * size and corners onto that node. An addon on the subject leads from node to record, while a
 * destroy listener on the blur node frees the record, so a record lives as long as its blur node.
 * Switching off, or the subject's end, only hides the blur and queues one idle callback that
 * destroys the unused ones. Calls from outside go through `glass_set`, which syncs one record, or
 * `glass_sync_all`; the surface walk at the end calls `glass_set` for each matching buffer.
 */
#include "comp/effects/glass.hpp"

#include "comp/server/config.hpp"
#include "comp/server/server.hpp"

#include <algorithm>
#include <cstdlib>

namespace comp {

namespace {

// Allocated zeroed with calloc and released with free, so no constructor or destructor runs; the
// region needs its own init and fini.
struct Glass {
    wl_list link;             // g_glasses
    wlr_scene_node* subject;  // null once it is destroyed
    wlr_scene_node* blur;     // just below the subject, in its parent
    bool on;
    bool has_region;
    pixman_region32_t region;  // subject-local
    wlr_addon addon;           // on the subject: finds the record, tells of its end
    wl_listener blur_destroy;
    std::uint32_t number;
    // Whether the last sync left the blur visible. It differs from `on`: a disabled subject can be
    // on and not shown.
    bool shown;
    Fx_Blur told;  // what the effects layer was last told
};

// The head points at itself from the start, so the list can be counted and walked before
// `glass_init`.
wl_list g_glasses = {&g_glasses, &g_glasses};
wl_event_loop* g_glass_loop;
// True while an idle callback is queued, so several switch-offs in a row share one reap.
bool g_glass_reap_armed;
std::uint32_t g_glass_numbers;

void subject_gone(wlr_addon* addon);
const wlr_addon_interface glass_addon_impl = {"tanvo-glass", subject_gone};
int g_glass_owner;  // the addon owner: only its address matters

Glass* record_of(wlr_scene_node* subject) {
    wlr_addon* a = wlr_addon_find(&subject->addons, &g_glass_owner, &glass_addon_impl);
    if (!a) return nullptr;
    Glass* g = wl_container_of(a, g, addon);
    return g;
}

// `told` keeps its old value; clearing `shown` is what makes the next sync send the settings
// again.
void hide(Glass* g) {
    if (g->blur) wlr_scene_node_set_enabled(g->blur, false);
    g->shown = false;
}

void reap(void*) {
    // An idle source fires once, so the flag is cleared to let a later switch-off queue another.
    // Records switched on again in the meantime are spared by the `on` test below.
    g_glass_reap_armed = false;
    Glass *g, *tmp;
    // Destroying a blur node frees its record through `blur_gone`.
    wl_list_for_each_safe(g, tmp, &g_glasses, link) if (!g->on && g->blur) wlr_scene_node_destroy(g->blur);
}

void reap_soon() {
    // Without a loop nothing is queued and switched-off records simply stay. The flag is set only
    // on success, so a failed attempt can be repeated.
    if (g_glass_reap_armed || !g_glass_loop) return;
    if (wl_event_loop_add_idle(g_glass_loop, reap, nullptr)) g_glass_reap_armed = true;
}

// Runs while the subject is being destroyed. The addon must be finished here, and the null subject
// keeps `blur_gone` from finishing it a second time.
void subject_gone(wlr_addon* addon) {
    Glass* g = wl_container_of(addon, g, addon);
    wlr_addon_finish(&g->addon);
    g->subject = nullptr;
    g->on = false;
    hide(g);
    reap_soon();
}

// Frees a registered record, whether `reap` destroyed the blur node or its parent tree took it
// along. In the second case the subject may still live, so its addon is detached first; otherwise
// it would point into freed memory.
void blur_gone(wl_listener* l, void*) {
    Glass* g = wl_container_of(l, g, blur_destroy);
    if (g->subject) wlr_addon_finish(&g->addon);
    wl_list_remove(&g->blur_destroy.link);
    wl_list_remove(&g->link);
    pixman_region32_fini(&g->region);
    std::free(g);
}

// The root surface of a buffer showing a client surface, or null.
wlr_surface* surface_of(wlr_scene_buffer* b) {
    wlr_scene_surface* ss = wlr_scene_surface_try_from_buffer(b);
    return ss ? ss->surface : nullptr;
}

// A bar's glass: the buffer belongs to a layer surface that reserves room on the bottom or
// top layer, so its glass blurs only the background (the output's cached blur).
bool bar_glass(wlr_scene_buffer* b) {
    wlr_surface* s = surface_of(b);
    if (!s) return false;
    // Going to the root lets a bar's subsurfaces count as the bar.
    wlr_layer_surface_v1* ls = wlr_layer_surface_v1_try_from_wlr_surface(wlr_surface_get_root_surface(s));
    return ls && ls->current.exclusive_zone > 0 &&
           (ls->current.layer == ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM ||
            ls->current.layer == ZWLR_LAYER_SHELL_V1_LAYER_TOP);
}

// Works out the whole wanted state afresh and changes only what differs, so it may be called at
// any time. Cases with nothing to blur hide the node but keep the record, and a later sync can
// show it again.
void sync(Glass* g) {
    if (!g->subject || !g->blur) return;
    wlr_scene_node* n = g->subject;
    if (!g->on || !n->enabled || !n->parent || !glass_on()) {
        hide(g);
        return;
    }
    Fx_Blur want;
    want.strength = glass_strength();
    want.corners = fx_corners_of(n);
    if (n->type == WLR_SCENE_NODE_BUFFER) {
        wlr_scene_buffer* b = wlr_scene_buffer_from_node(n);
        if (!b->buffer) return hide(g);
        // A destination size of 0 means the buffer is drawn at its own size. The quarter turns all
        // have the lowest transform bit set, so an 800 × 600 buffer turned by 90° covers 600 ×
        // 800.
        int w = b->dst_width, h = b->dst_height;
        if (w < 1 || h < 1) {
            w = b->buffer->width, h = b->buffer->height;
            if (b->transform & WL_OUTPUT_TRANSFORM_90) std::swap(w, h);
        }
        want.width = w, want.height = h;
        want.alpha = std::min(1.0f, b->opacity);
        want.bottom_only = bar_glass(b);
    } else if (n->type == WLR_SCENE_NODE_RECT) {
        wlr_scene_rect* r = wlr_scene_rect_from_node(n);
        want.width = r->width, want.height = r->height;
    } else {
        return hide(g);
    }
    if (want.width < 1 || want.height < 1 || want.alpha <= 0) return hide(g);
    int x = n->x, y = n->y;
    if (g->has_region) {
        // The blur covers the region's bounding box, inside the subject.
        const pixman_box32_t* e = pixman_region32_extents(&g->region);
        // The lower bound x1 keeps the clamp's limits in order. With a 200 × 100 subject and
        // extents from (-10, 20) to (250, 60), the blur becomes 200 × 40, moved down by 20. An
        // empty region, or one wholly outside, leaves no size and hides the blur.
        const int x1 = std::clamp(e->x1, 0, want.width), y1 = std::clamp(e->y1, 0, want.height);
        const int x2 = std::clamp(e->x2, x1, want.width), y2 = std::clamp(e->y2, y1, want.height);
        if (x2 <= x1 || y2 <= y1) return hide(g);
        x += x1, y += y1;
        want.width = x2 - x1, want.height = y2 - y1;
    }
    // Reparenting comes first because wlroots places a node only among siblings. Siblings are
    // listed from bottom to top, so the blur is in place when its next link is the subject.
    if (g->blur->parent != n->parent) wlr_scene_node_reparent(g->blur, n->parent);
    if (g->blur->link.next != &n->link) wlr_scene_node_place_below(g->blur, n);
    if (g->blur->x != x || g->blur->y != y) wlr_scene_node_set_position(g->blur, x, y);
    // A hidden blur is always told again, which also covers a new record whose `told` holds
    // nothing but zeros.
    if (!g->shown || !(want == g->told)) fx_blur_apply(g->blur, want);
    g->told = want;
    g->shown = true;
    wlr_scene_node_set_enabled(g->blur, true);
}

}  // namespace

bool glass_on() {
    return extras_allowed() && !g_config.s.reduce_transparency && g_config.s.glass != 2;
}

float glass_strength() {
    return g_config.s.glass == 0 ? 0.5f : 1.0f;
}

void glass_init(wl_event_loop* loop) {
    // Records switched off before this call are picked up by the first reap queued after it, since
    // `reap` goes through the whole list.
    g_glass_loop = loop;
}

// Switching off never makes a record, and failing to make one leaves the subject without glass.
// The region is copied, so the caller keeps its own; a null region replaces an earlier one.
void glass_set(wlr_scene_node* subject, bool on, const pixman_region32_t* region) {
    if (!subject) return;
    Glass* g = record_of(subject);
    if (!on) {
        if (!g || !g->on) return;
        g->on = false;
        hide(g);
        reap_soon();
        return;
    }
    if (!g) {
        if (!subject->parent || (subject->type != WLR_SCENE_NODE_BUFFER && subject->type != WLR_SCENE_NODE_RECT))
            return;
        g = static_cast<Glass*>(std::calloc(1, sizeof(Glass)));
        if (!g) return;
        wlr_scene_buffer* mask = subject->type == WLR_SCENE_NODE_BUFFER ? wlr_scene_buffer_from_node(subject) : nullptr;
        g->blur = fx_blur_create(subject->parent, mask);
        // Whatever can fail comes before the addon, listener and list link are set up, so a plain
        // free is enough here.
        if (!g->blur) {
            std::free(g);
            return;
        }
        wlr_scene_node_set_enabled(g->blur, false);
        wlr_scene_node_place_below(g->blur, subject);
        g->subject = subject;
        g->number = ++g_glass_numbers;
        pixman_region32_init(&g->region);
        wlr_addon_init(&g->addon, &subject->addons, &g_glass_owner, &glass_addon_impl);
        g->blur_destroy.notify = blur_gone;
        wl_signal_add(&g->blur->events.destroy, &g->blur_destroy);
        wl_list_insert(&g_glasses, &g->link);
    }
    g->on = true;
    g->has_region = region != nullptr;
    if (region)
        pixman_region32_copy(&g->region, region);
    else
        pixman_region32_clear(&g->region);
    sync(g);
}

void glass_sync_all() {
    Glass* g;
    // The plain loop suffices because `sync` hides records but unlinks none.
    wl_list_for_each(g, &g_glasses, link) sync(g);
}

bool glass_is_on(wlr_scene_node* subject) {
    Glass* g = subject ? record_of(subject) : nullptr;
    // Tells of the switch alone; the blur may still be hidden.
    return g && g->on;
}

void glass_copy(wlr_scene_node* source, wlr_scene_node* copy) {
    Glass* g = source ? record_of(source) : nullptr;
    // A source without glass leaves `copy` as it is and does not switch it off.
    if (g && g->on) glass_set(copy, true, g->has_region ? &g->region : nullptr);
}

bool glass_seen(wlr_scene_node* subject, Glass_Seen* out) {
    Glass* g = subject ? record_of(subject) : nullptr;
    // `out` stays untouched when there is no record.
    if (!g) return false;
    *out = {g->number, g->on, g->shown, g->blur ? g->blur->x : 0, g->blur ? g->blur->y : 0, g->told};
    return true;
}

int glass_records() {
    return wl_list_length(&g_glasses);
}

bool glass_any() {
    return !wl_list_empty(&g_glasses);
}

namespace {

struct Surface_Walk {
    wlr_surface* root;
    bool enable;
    const pixman_region32_t* region;
};

// The offset of `s` from `root` through its subsurface parents, at most 32 steps up.
bool offset_from(wlr_surface* s, wlr_surface* root, int* dx, int* dy) {
    *dx = *dy = 0;
    // A subsurface at (10, 20) inside one at (5, 5) gives (15, 25). On failure the offsets hold a
    // partial sum and must not be used.
    for (int step = 0; step <= 32; ++step) {
        if (s == root) return true;
        wlr_subsurface* sub = wlr_subsurface_try_from_wlr_surface(s);
        if (!sub) return false;
        *dx += sub->current.x, *dy += sub->current.y;
        s = sub->parent;
    }
    return false;
}

void blur_buffer(wlr_scene_buffer* b, wlr_surface* s, const Surface_Walk& w) {
    int dx, dy;
    if (w.enable && w.region && offset_from(s, w.root, &dx, &dy)) {
        pixman_region32_t local;
        pixman_region32_init(&local);
        pixman_region32_copy(&local, w.region);
        // For a subsurface at (30, 40), a region starting at (100, 50) in the root starts at (70,
        // 10) here.
        pixman_region32_translate(&local, -dx, -dy);
        glass_set(&b->node, true, &local);
        pixman_region32_fini(&local);
        return;
    }
    glass_set(&b->node, w.enable, nullptr);
}

void walk(wlr_scene_node* n, const Surface_Walk& w) {
    if (n->type == WLR_SCENE_NODE_TREE) {
        wlr_scene_node* child;
        // `glass_set` may add a blur node to this very list, but it goes below the child, behind
        // the walk's position.
        wl_list_for_each(child, &wlr_scene_tree_from_node(n)->children, link) walk(child, w);
        return;
    }
    if (n->type != WLR_SCENE_NODE_BUFFER) return;
    wlr_scene_buffer* b = wlr_scene_buffer_from_node(n);
    wlr_surface* s = surface_of(b);
    if (s && wlr_surface_get_root_surface(s) == w.root) blur_buffer(b, s, w);
}

}  // namespace

void effects_set_blur_surface(wlr_scene_node* node, wlr_surface* surface, bool enable,
                              const pixman_region32_t* region) {
    if (!node || !surface) return;
    walk(node, {surface, enable, region});
}

}  // namespace comp
