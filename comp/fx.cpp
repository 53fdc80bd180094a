#include "comp/fx.hpp"

namespace comp {

#ifdef TANVO_SCENEFX
bool fx_available() { return true; }
wlr_renderer* fx_renderer_make(wlr_backend* backend) { return fx_renderer_create(backend); }
int fx_scene_setup(wlr_scene* scene) {
    blur_data b = blur_data_get_default();
    wlr_scene_set_blur_data(scene, b.num_passes, static_cast<int>(b.radius), b.noise, b.brightness, b.contrast,
                            b.saturation);
    return (1 << b.num_passes) * static_cast<int>(b.radius);
}
#else
bool fx_available() { return false; }
wlr_renderer* fx_renderer_make(wlr_backend* backend) { return wlr_renderer_autocreate(backend); }
int fx_scene_setup(wlr_scene*) { return 0; }
#endif

}  // namespace comp
