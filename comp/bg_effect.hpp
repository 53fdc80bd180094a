// Blur behind parts of client surfaces (ext-background-effect-v1): the requested regions,
// double-buffered with the surface's commits, handed to the effects layer.
#pragma once

#include <cstdint>

namespace comp {

struct tanvo_server;

// Creates the manager global.
void bg_effect_init(tanvo_server* s);
// After a configuration reload: announces a changed capability and re-applies every blur.
void bg_effect_config_changed(tanvo_server* s);
// The capability announced now: 1 (blur) when effects may draw it, else 0.
std::uint32_t bg_effect_caps();

}  // namespace comp
