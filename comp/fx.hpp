// The effects layer: the only code that knows whether scenefx is present. The plain
// flavour (wlroots' own scene and renderer, for machines without a render node)
// compiles these to the no-effect forms.
#pragma once

#include "comp/look.hpp"
#include "comp/wlr.hpp"

namespace comp {

// True in the flavour built on scenefx.
bool fx_available();
// The renderer: scenefx's GLES renderer, or wlroots' choice (pixman without a GPU).
wlr_renderer* fx_renderer_make(wlr_backend* backend);
// Sets the blur defaults on the scene; returns the blur reach in pixels (0 without blur).
int fx_scene_setup(wlr_scene* scene);
// Blurs what lies behind the bounding box of `region` (node-relative) under a tree node,
// or stops; an empty region blurs nothing. Inert without scenefx.
void fx_set_blur(wlr_scene_node* node, bool on, const pixman_region32_t* region);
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

}  // namespace comp
