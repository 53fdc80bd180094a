/*
 * Wraps the scene graph's blur, shadow and rounded corners so that callers need not care whether
 * the build has them. One half drives the real scenefx nodes, the other keeps the same signatures
 * and does nothing or returns an empty result. Shadows and blur caches made on demand live in a
 * pointer the caller owns: it starts null, is filled on first show, and is then hidden and shown
 * again instead of being rebuilt. The two gates at the top are shared by both halves.
 */
#include "comp/effects/fx.hpp"

#include "comp/server/config.hpp"
#include "comp/server/server.hpp"

#include <cstdlib>

namespace comp {

// Safe graphics wins over everything: force_effects lifts the software renderer's limit but not
// that one.
bool extras_allowed() {
    return !g_safe_graphics && (!g_soft_render || g_config.s.force_effects);
}
bool animations_allowed() {
    return g_config.s.animations && extras_allowed();
}

#ifdef TANVO_SCENEFX
bool fx_available() { return true; }
wlr_renderer* fx_renderer_make(wlr_backend* backend) { return fx_renderer_create(backend); }
int fx_scene_setup(wlr_scene* scene) {
    blur_data b = blur_data_get_default();
    wlr_scene_set_blur_data(scene, b.num_passes, static_cast<int>(b.radius), b.noise, b.brightness, b.contrast,
                            b.saturation);
    // The reach doubles with each pass: 3 passes at radius 5 give 8 * 5 = 40 pixels. The radius is
    // truncated as it is for the scene, so both agree.
    return (1 << b.num_passes) * static_cast<int>(b.radius);
}

// Starts at size 0 by 0, so it covers nothing until fx_blur_apply gives it a box.
wlr_scene_node* fx_blur_create(wlr_scene_tree* parent, wlr_scene_buffer* mask) {
    wlr_scene_blur* b = wlr_scene_blur_create(parent, 0, 0);
    if (!b) return nullptr;
    if (mask) wlr_scene_blur_set_transparency_mask_source(b, mask);
    return &b->node;
}

// The node must be one from fx_blur_create, as it is converted without a check of its type. Every
// property is written each time, so nothing lingers from an earlier look.
void fx_blur_apply(wlr_scene_node* node, const Fx_Blur& look) {
    wlr_scene_blur* b = wlr_scene_blur_from_node(node);
    wlr_scene_blur_set_size(b, look.width, look.height);
    wlr_scene_blur_set_corner_radii(
        b, corner_radii_new(look.corners.tl, look.corners.tr, look.corners.br, look.corners.bl));
    wlr_scene_blur_set_strength(b, look.strength);
    wlr_scene_blur_set_alpha(b, look.alpha);
    wlr_scene_blur_set_should_only_blur_bottom_layer(b, look.bottom_only);
}

// Other node types carry no radii here and give all zeros.
Look_Corners fx_corners_of(wlr_scene_node* node) {
    fx_corner_radii c{};
    if (node->type == WLR_SCENE_NODE_BUFFER)
        c = wlr_scene_buffer_from_node(node)->corners;
    else if (node->type == WLR_SCENE_NODE_RECT)
        c = wlr_scene_rect_from_node(node)->corners;
    else
        return {};
    return {c.top_left, c.top_right, c.bottom_right, c.bottom_left};
}

fx_corner_radii radii_of(Look_Corners c) { return corner_radii_new(c.tl, c.tr, c.br, c.bl); }

void fx_set_corners(wlr_scene_node* node, Look_Corners c) {
    if (!node) return;
    if (node->type == WLR_SCENE_NODE_BUFFER) wlr_scene_buffer_set_corner_radii(wlr_scene_buffer_from_node(node), radii_of(c));
    else if (node->type == WLR_SCENE_NODE_RECT) wlr_scene_rect_set_corner_radii(wlr_scene_rect_from_node(node), radii_of(c));
}

// Hiding a shadow that was never shown creates nothing. The size given at creation is a
// placeholder, since the real box, colour and clip are set below on each shown call; the blur
// sigma of 22 is set only at creation.
void fx_set_shadow(wlr_scene_tree* tree, wlr_scene_node** shadow, bool shown, Box box, Box clip,
                   int radius, const float colour[4]) {
    if (!shown) {
        if (*shadow) wlr_scene_node_set_enabled(*shadow, false);
        return;
    }
    if (!*shadow) {
        wlr_scene_shadow* sh = wlr_scene_shadow_create(tree, 1, 1, radius, 22, colour);
        if (!sh) return;
        *shadow = &sh->node;
        // Needed once, at creation, so the shadow lies beneath the window's content already in the
        // tree.
        wlr_scene_node_lower_to_bottom(*shadow);
    }
    wlr_scene_shadow* sh = wlr_scene_shadow_from_node(*shadow);
    wlr_scene_shadow_set_size(sh, box.width, box.height);
    wlr_scene_shadow_set_corner_radius(sh, radius);
    wlr_scene_shadow_set_color(sh, colour);
    // The clip is relative to the shadow's own origin: with the box at -20 and the window at 0,
    // the window's edge is at clip x 20.
    wlr_scene_shadow_set_clipped_region(sh, {{clip.x, clip.y, clip.width, clip.height}, corner_radii_all(radius)});
    wlr_scene_node_set_position(*shadow, box.x, box.y);
    wlr_scene_node_set_enabled(*shadow, true);
}
// The cache node keeps the stacking place it got at creation, so the caller must order it among
// its siblings.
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
    // Marked only on request, because blurring the background again is the cost the cache avoids.
    // With `shown` false this is not reached, so a dirty flag passed then has no effect.
    if (dirty) wlr_scene_optimized_blur_mark_dirty(b);
}
// On false, `out` is left untouched. The fields read are the ones fx_shadow_apply writes, so a
// look taken here can be given to another shadow node to copy it, though not its position.
bool fx_shadow_of(wlr_scene_node* node, Shadow_Look* out) {
    if (node->type != WLR_SCENE_NODE_SHADOW) return false;
    const wlr_scene_shadow* sh = wlr_scene_shadow_from_node(node);
    out->width = sh->width;
    out->height = sh->height;
    out->radius = sh->corner_radius;
    out->sigma = sh->blur_sigma;
    for (int i = 0; i < 4; ++i) out->colour[i] = sh->color[i];
    const clipped_region& c = sh->clipped_region;
    out->clip = {c.area.x, c.area.y, c.area.width, c.area.height};
    out->clip_corners = {c.corners.top_left, c.corners.top_right, c.corners.bottom_right, c.corners.bottom_left};
    return true;
}

wlr_scene_node* fx_shadow_create(wlr_scene_tree* parent, const Shadow_Look& look) {
    // Size, radius and sigma are placeholders that fx_shadow_apply replaces before the node is
    // returned.
    wlr_scene_shadow* sh = wlr_scene_shadow_create(parent, 1, 1, 0, 1, look.colour);
    if (!sh) return nullptr;
    fx_shadow_apply(&sh->node, look);
    return &sh->node;
}

// Takes shadow nodes only and does not move or enable the node; both stay with the caller.
void fx_shadow_apply(wlr_scene_node* node, const Shadow_Look& look) {
    wlr_scene_shadow* sh = wlr_scene_shadow_from_node(node);
    wlr_scene_shadow_set_size(sh, look.width, look.height);
    wlr_scene_shadow_set_corner_radius(sh, look.radius);
    wlr_scene_shadow_set_blur_sigma(sh, look.sigma);
    wlr_scene_shadow_set_color(sh, look.colour);
    const Look_Corners& k = look.clip_corners;
    wlr_scene_shadow_set_clipped_region(
        sh, {{look.clip.x, look.clip.y, look.clip.width, look.clip.height}, corner_radii_new(k.tl, k.tr, k.br, k.bl)});
}
#else
bool fx_available() { return false; }
bool fx_shadow_of(wlr_scene_node*, Shadow_Look*) {
    return false;
}
wlr_scene_node* fx_shadow_create(wlr_scene_tree*, const Shadow_Look&) {
    return nullptr;
}
void fx_shadow_apply(wlr_scene_node*, const Shadow_Look&) {}
void fx_blur_cache(wlr_scene_tree*, wlr_scene_node**, bool, wlr_box, bool) {}
void fx_set_corners(wlr_scene_node*, Look_Corners) {}
// The caller's pointer is left as it was, so it stays null if it started null.
void fx_set_shadow(wlr_scene_tree*, wlr_scene_node** shadow, bool shown, Box, Box, int, const float*) {
    (void)shown;
    (void)shadow;
}
// An empty tree still gives the caller a real node to place, enable and destroy, so null means
// failure in both builds.
wlr_scene_node* fx_blur_create(wlr_scene_tree* parent, wlr_scene_buffer*) {
    wlr_scene_tree* t = wlr_scene_tree_create(parent);
    return t ? &t->node : nullptr;
}
void fx_blur_apply(wlr_scene_node*, const Fx_Blur&) {}
Look_Corners fx_corners_of(wlr_scene_node*) {
    return {};
}
wlr_renderer* fx_renderer_make(wlr_backend* backend) { return wlr_renderer_autocreate(backend); }
// A reach of 0 tells callers that no pixels beyond a surface's edge feed into a blur.
int fx_scene_setup(wlr_scene*) { return 0; }
#endif

}  // namespace comp
