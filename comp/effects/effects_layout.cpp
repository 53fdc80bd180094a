// The per-window treatment around the content: rounded corners, the dimming of inactive
// windows (a picture of its own, so it never takes the pointer) and the drop shadow.
// What it decides is kept on the window (`look`) for the window list.
#include "comp/effects/bg_effect.hpp"
#include "comp/server/config.hpp"
#include "comp/protocols/decor_geom.hpp"
#include "comp/output/draw.hpp"
#include "comp/effects/fx.hpp"
#include "comp/effects/glass.hpp"
#include "comp/effects/look.hpp"
#include "comp/server/server.hpp"

#include <cairo.h>

namespace comp {

namespace {

// The node is made the first time a window needs dimming and afterwards only hidden, so focus
// changes do not rebuild it.
void update_dim(tanvo_toplevel* t, const Look& k) {
    if (!t->dim && k.dim) {
        t->dim = wlr_scene_buffer_create(t->scene_tree, nullptr);
        if (!t->dim) return;
        t->dim->point_accepts_input = picture_no_input;
        cairo_t* cr;
        // A single black pixel is enough: it is stretched to the dim box, and the node's opacity
        // sets how dark it looks.
        cairo_buffer* px = cairo_buffer_create(1, 1, &cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        scene_buffer_set_cairo_held(t->dim, px);
    }
    if (!t->dim) return;
    if (!k.dim) {
        wlr_scene_node_set_enabled(&t->dim->node, false);
        return;
    }
    wlr_scene_buffer_set_dest_size(t->dim, k.dim_box.width, k.dim_box.height);
    wlr_scene_buffer_set_opacity(t->dim, static_cast<float>(k.dim_alpha));
    wlr_scene_node_set_position(&t->dim->node, k.dim_box.x, k.dim_box.y);
    fx_set_corners(&t->dim->node, {k.radius, k.radius, k.radius, k.radius});
    // Raised on each pass, since siblings added to the tree after it would otherwise stay undimmed
    // above it.
    wlr_scene_node_raise_to_top(&t->dim->node);
    wlr_scene_node_set_enabled(&t->dim->node, true);
}

// The colour is premultiplied: red, green and blue carry the same factor as alpha. The open
// animation's scale fades the whole shadow, so at scale 0.5 a plain shadow gets alpha 0.275 with
// black, and a glowing one gets alpha 0.325 with an accent channel of 1.0 also giving 0.325.
void shadow_colour(tanvo_toplevel* t, bool focused, float out[4]) {
    const float k = static_cast<float>(anim_open_scale(t));
    if (g_config.s.glow && focused) {
        const float* a = g_config.s.accent;
        for (int i = 0; i < 3; ++i) out[i] = a[i] * 0.65f * k;
        out[3] = 0.65f * k;
        return;
    }
    for (int i = 0; i < 4; ++i) out[i] = (i == 3 ? 0.55f : 0.0f) * k;
}

}  // namespace

// Called on layout and after a commit of the effect's surface. A window without a request is
// passed on as off, with a null region, so that an earlier blur is withdrawn.
void window_glass_update(tanvo_toplevel* t) {
    wlr_surface* main = tl_surface(t);
    if (!t->scene_tree || !main) return;
    const pixman_region32_t* region;
    const bool asked = bg_effect_wanted(main, &region);
    effects_set_blur_surface(&t->scene_tree->node, main, asked && glass_on(), region);
}

// Gathers the settings and the window's state into one input, lets window_look decide, and then
// only carries out the result. Run it again whenever one of those inputs changes, because nothing
// here watches them.
void effects_layout(tanvo_toplevel* t, bool focused) {
    if (!t->scene_tree) return;
    const Box b = tl_box(t);
    Look_In in;
    in.effects = extras_allowed();
    in.corner_radius = g_config.s.corner_radius;
    in.shadows = g_config.s.shadows;
    in.dim_inactive = g_config.s.dim_inactive;
    in.ssd = t->ssd;
    in.fullscreen = t->fullscreen;
    in.maximized = t->maximized;
    in.minimized = t->minimized;
    in.snapped = t->snapped;
    in.shaded = t->shaded;
    in.floating = t->floating;
    // A window without a workspace counts as not tiled.
    in.tiling_ws = t->workspace && t->workspace->layout != 0;
    in.stacked = t->stack_id != 0;
    in.no_round = t->no_round;
    in.no_shadow = t->no_shadow;
    in.dimmed = !focused;
    in.width = b.width;
    in.height = b.height;
    in.titlebar_h = titlebar_h();
    const Look k = window_look(in);
    if (k.unroll) {
        toplevel_set_shaded(t, false);  // lays the window out again
        // The look computed here still describes the shaded window, so it is neither applied nor
        // stored.
        return;
    }
    if (t->ssd) {
        // Each piece gets its own corners, and the bars are checked because a window may lack
        // either of them.
        if (wlr_scene_buffer* main = tl_main_buffer(t)) fx_set_corners(&main->node, k.content);
        if (t->titlebar) fx_set_corners(&t->titlebar->node, k.bar);
        if (t->tabbar) fx_set_corners(&t->tabbar->node, k.tabs);
    }
    window_glass_update(t);
    update_dim(t, k);
    float colour[4];
    shadow_colour(t, focused, colour);
    fx_set_shadow(t->scene_tree, &t->shadow, k.shadow, k.shadow_box, k.shadow_clip, k.radius, colour);
    border_update(t, focused);
    t->look = k;
}

}  // namespace comp
