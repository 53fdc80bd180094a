/*
 * Puts blur, shadows and rounded corners on scene nodes through scenefx, or compiles to forms that
 * draw none of them when TANVO_SCENEFX is not defined. Blur nodes are tracked here in one list,
 * keyed by the tree node they belong to. Shadow and blur cache nodes are instead remembered in a
 * pointer the caller owns and passes in again each time: the first shown call fills it, later
 * calls update or hide the same node.
 */
#include "comp/fx.hpp"

#include <cstdlib>

namespace comp {

#ifdef TANVO_SCENEFX
bool fx_available() { return true; }
wlr_renderer* fx_renderer_make(wlr_backend* backend) { return fx_renderer_create(backend); }
int fx_scene_setup(wlr_scene* scene) {
    blur_data b = blur_data_get_default();
    wlr_scene_set_blur_data(scene, b.num_passes, static_cast<int>(b.radius), b.noise, b.brightness, b.contrast,
                            b.saturation);
    // Each pass doubles the reach: 3 passes with radius 5 would give 8 × 5 = 40 px.
    return (1 << b.num_passes) * static_cast<int>(b.radius);
}

namespace {
// One blur node kept under each tree that asked for it; it goes with its tree.
struct Blur_Under {
    wl_list link;
    wlr_scene_node* node;
    wlr_scene_blur* blur;
    wl_listener destroy;
};
// A list head that points at itself is an empty wl_list, so no init call has to run before the
// first lookup.
wl_list g_blurs = {&g_blurs, &g_blurs};

Blur_Under* blur_of(wlr_scene_node* node) {
    Blur_Under* b;
    wl_list_for_each(b, &g_blurs, link) if (b->node == node) return b;
    return nullptr;
}

// Drops the record only, not the blur node. Both links must be taken out before the free, or the
// list and the node's destroy signal would keep pointing into freed memory.
void blur_forget(Blur_Under* b) {
    wl_list_remove(&b->link);
    wl_list_remove(&b->destroy.link);
    std::free(b);
}

// Runs when the blur node dies with its tree, so that blur_of cannot later match a new node at the
// same address.
void blur_node_destroyed(wl_listener* l, void*) {
    Blur_Under* b = wl_container_of(l, b, destroy);
    blur_forget(b);
}
}  // namespace

void fx_set_blur(wlr_scene_node* node, bool on, const pixman_region32_t* region) {
    if (!node || node->type != WLR_SCENE_NODE_TREE) return;
    Blur_Under* b = blur_of(node);
    if (!on) {
        if (b) {
            // The node pointer is read before blur_forget frees the record. Forgetting comes
            // before destroying, so the destroy signal no longer reaches blur_node_destroyed,
            // which would free the record a second time.
            wlr_scene_node* blur = &b->blur->node;
            blur_forget(b);
            wlr_scene_node_destroy(blur);
        }
        return;
    }
    auto* tree = wlr_scene_tree_from_node(node);
    if (!b) {
        b = static_cast<Blur_Under*>(std::calloc(1, sizeof(Blur_Under)));
        if (!b) return;
        b->node = node;
        // The 1 × 1 size is a placeholder; position and size are set below on each call, for new
        // and existing blurs alike.
        b->blur = wlr_scene_blur_create(tree, 1, 1);
        if (!b->blur) {
            std::free(b);
            return;
        }
        b->destroy.notify = blur_node_destroyed;
        wl_signal_add(&b->blur->node.events.destroy, &b->destroy);
        wl_list_insert(&g_blurs, &b->link);
    }
    pixman_box32_t box{0, 0, 0, 0};
    // Only the bounding box counts: rectangles (0,0)–(10,10) and (50,20)–(60,40) blur all of 60 ×
    // 40. A null or empty region leaves a 0 × 0 box, while the node stays for later use.
    if (region && pixman_region32_not_empty(region)) box = *pixman_region32_extents(region);
    wlr_scene_node_set_position(&b->blur->node, box.x1, box.y1);
    wlr_scene_blur_set_size(b->blur, box.x2 - box.x1, box.y2 - box.y1);
    wlr_scene_node_lower_to_bottom(&b->blur->node);
}
fx_corner_radii radii_of(Look_Corners c) { return corner_radii_new(c.tl, c.tr, c.br, c.bl); }

void fx_set_corners(wlr_scene_node* node, Look_Corners c) {
    if (!node) return;
    if (node->type == WLR_SCENE_NODE_BUFFER) wlr_scene_buffer_set_corner_radii(wlr_scene_buffer_from_node(node), radii_of(c));
    else if (node->type == WLR_SCENE_NODE_RECT) wlr_scene_rect_set_corner_radii(wlr_scene_rect_from_node(node), radii_of(c));
}

void fx_set_shadow(wlr_scene_tree* tree, wlr_scene_node** shadow, bool shown, Box box, Box clip,
                   int radius, const float colour[4]) {
    if (!shown) {
        // Hiding keeps the node, so showing the shadow again needs no new one.
        if (*shadow) wlr_scene_node_set_enabled(*shadow, false);
        return;
    }
    if (!*shadow) {
        wlr_scene_shadow* sh = wlr_scene_shadow_create(tree, 1, 1, radius, 22, colour);
        // On failure the caller's pointer stays null, and the next shown call tries again.
        if (!sh) return;
        *shadow = &sh->node;
        wlr_scene_node_lower_to_bottom(*shadow);
    }
    wlr_scene_shadow* sh = wlr_scene_shadow_from_node(*shadow);
    wlr_scene_shadow_set_size(sh, box.width, box.height);
    wlr_scene_shadow_set_corner_radius(sh, radius);
    wlr_scene_shadow_set_color(sh, colour);
    // The cut-out has the same corner radius as the shadow, so it follows the window's rounded
    // corners.
    wlr_scene_shadow_set_clipped_region(sh, {{clip.x, clip.y, clip.width, clip.height}, corner_radii_all(radius)});
    wlr_scene_node_set_position(*shadow, box.x, box.y);
    wlr_scene_node_set_enabled(*shadow, true);
}
void fx_blur_cache(wlr_scene_tree* tree, wlr_scene_node** cache, bool shown, wlr_box box, bool dirty) {
    if (!shown) {
        if (*cache) wlr_scene_node_set_enabled(*cache, false);
        return;
    }
    if (!*cache) {
        wlr_scene_optimized_blur* b = wlr_scene_optimized_blur_create(tree, box.width, box.height);
        if (!b) return;
        *cache = &b->node;
    }
    wlr_scene_optimized_blur* b = wlr_scene_optimized_blur_from_node(*cache);
    wlr_scene_node_set_enabled(*cache, true);
    wlr_scene_node_set_position(*cache, box.x, box.y);
    wlr_scene_optimized_blur_set_size(b, box.width, box.height);
    // Reached only while shown, so a dirty flag passed together with shown = false has no effect.
    if (dirty) wlr_scene_optimized_blur_mark_dirty(b);
}
#else
// The plain forms keep the same signatures, so callers need no conditionals. The shadow and cache
// pointers are left untouched, and a blur reach of 0 is returned.
bool fx_available() { return false; }
void fx_blur_cache(wlr_scene_tree*, wlr_scene_node**, bool, wlr_box, bool) {}
void fx_set_corners(wlr_scene_node*, Look_Corners) {}
void fx_set_shadow(wlr_scene_tree*, wlr_scene_node** shadow, bool shown, Box, Box, int, const float*) {
    (void)shown;
    (void)shadow;
}
void fx_set_blur(wlr_scene_node*, bool, const pixman_region32_t*) {}
wlr_renderer* fx_renderer_make(wlr_backend* backend) { return wlr_renderer_autocreate(backend); }
int fx_scene_setup(wlr_scene*) { return 0; }
#endif

}  // namespace comp
