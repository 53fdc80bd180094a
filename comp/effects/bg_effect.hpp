// Blur behind parts of client surfaces (ext-background-effect-v1): the requested regions,
// double-buffered with the surface's commits, handed to the effects layer.
#pragma once

#include "comp/server/wlr.hpp"

#include <cstdint>

namespace comp {

struct tanvo_server;

// Creates the manager global.
void bg_effect_init(tanvo_server* s);
// After a configuration reload: announces a changed capability and re-applies every blur.
void bg_effect_config_changed(tanvo_server* s);
// Whether a client surface asks for blur behind it now; `region` (may be null) gets the
// surface-local region it asked for.
bool bg_effect_wanted(wlr_surface* surface, const pixman_region32_t** region);
// Applies a surface's request to what shows it (after a commit that may have made new buffers).
void bg_effect_apply(tanvo_server* s, wlr_surface* surface);
// The capability announced now: 1 (blur) when effects may draw it, else 0.
std::uint32_t bg_effect_caps();

}  // namespace comp
