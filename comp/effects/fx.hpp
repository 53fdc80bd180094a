// The effects layer: the only code that knows whether scenefx is present. The plain
// flavour (wlroots' own scene and renderer, for machines without a render node)
// compiles these to the no-effect forms.
#pragma once

#include "comp/effects/look.hpp"
#include "comp/server/wlr.hpp"

namespace comp {

// True in the flavour built on scenefx.
bool fx_available();
// The renderer: scenefx's GLES renderer, or wlroots' choice (pixman without a GPU).
wlr_renderer* fx_renderer_make(wlr_backend* backend);
// Sets the blur defaults on the scene; returns the blur reach in pixels (0 without blur).
int fx_scene_setup(wlr_scene* scene);
// Every visual extra is gated alike: not in safe graphics, and on a software renderer
// only when `force_effects` is set.
bool extras_allowed();
// Animations may play: they are switched on and extras are allowed.
bool animations_allowed();

// What a blur node draws: a blur of what lies behind its box.
struct Fx_Blur {
    int width = 0, height = 0;
    Look_Corners corners;
    float strength = 1, alpha = 1;
    bool bottom_only = false;  // blurs only the background layer, served from the output's cache
    bool operator==(const Fx_Blur&) const = default;
};
// A blur node in `parent`; `mask` (or null) limits it to where that buffer is not
// transparent. Without scenefx it is an empty tree that draws nothing, and what it was
// told stays with its glass record.
wlr_scene_node* fx_blur_create(wlr_scene_tree* parent, wlr_scene_buffer* mask);
void fx_blur_apply(wlr_scene_node* blur, const Fx_Blur& look);
// The corner radii of a buffer or rectangle node (none without scenefx).
Look_Corners fx_corners_of(wlr_scene_node* node);
// The blurred-wallpaper cache of one output, made in `tree` when missing and kept at the
// box; `dirty` has it blur the background again. Without scenefx nothing is drawn.
void fx_blur_cache(wlr_scene_tree* tree, wlr_scene_node** cache, bool shown, wlr_box box, bool dirty);
// Rounded corners of a buffer or rectangle node; inert without scenefx.
void fx_set_corners(wlr_scene_node* node, Look_Corners corners);
// The drop shadow at the bottom of a window tree, made when first shown (`*shadow`) and
// hidden when not; `clip` (shadow-local) is left undrawn, under the window. Without
// scenefx nothing is drawn.
void fx_set_shadow(wlr_scene_tree* tree, wlr_scene_node** shadow, bool shown, Box box, Box clip,
                   int radius, const float colour[4]);

// What a shadow node draws; false for any other node (always without scenefx).
bool fx_shadow_of(wlr_scene_node* node, Shadow_Look* out);
// A shadow node in `parent` (none without scenefx), and a change of what it draws.
wlr_scene_node* fx_shadow_create(wlr_scene_tree* parent, const Shadow_Look& look);
void fx_shadow_apply(wlr_scene_node* node, const Shadow_Look& look);

}  // namespace comp
