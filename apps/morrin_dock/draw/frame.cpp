/*
 * Draws one frame: the view tree is built from the dock's state and rendered over the window's
 * logical size, followed by the overlays.
 */
#include "apps/morrin_dock/draw/draw.hpp"
#include "apps/tanvotheme/fonts.hpp"
#include "morrin/renderer.hpp"
#include "morrin/widget.hpp"

namespace morrin_dock {

void render_frame(Dock& d, morrin::Renderer& r, morrin::Window& w, const morrin::Theme& th) {
    tanvotheme::register_cjk_fallback(r);
    morrin::Window_Target* t = morrin::target_of(r, &w);
    if (!t) return;
    if (t->widgets) morrin::widget_store_frame_reset(*t->widgets);
    // When no frame can begin, this returns before view() runs, so no thumbnails are requested for
    // it.
    if (!morrin::frame_begin(r, w, {0, 0, 0, 0})) return;
    const Thumb_Sink sink = renderer_sink(r);
    morrin::View root = view(d, th, &sink);
    morrin::render_view(r, root, {0, 0, float(w.size_logical[0]), float(w.size_logical[1])});
    morrin::render_overlays(r);
    if (t->frame_valid) morrin::frame_end(r);
}

}  // namespace morrin_dock
