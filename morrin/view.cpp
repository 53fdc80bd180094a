#include "morrin/view.hpp"

#include <algorithm>

#include "morrin/draw.hpp"
#include "morrin/image.hpp"
#include "morrin/renderer.hpp"

namespace morrin {
namespace {

// A size whose 0 components take the allotted box's.
Rect sized(std::array<float, 2> size, Rect at) {
    return {at.x, at.y, size[0] > 0 ? size[0] : at.w, size[1] > 0 ? size[1] : at.h};
}

}  // namespace

void render_view(Renderer& r, const View& v, Rect at) {
    std::visit(
        [&](const auto& rec) {
            using T = std::decay_t<decltype(rec)>;
            if constexpr (std::is_same_v<T, View_Rect>) {
                draw_rect(r, sized(rec.size, at), rec.color, rec.radius);
            } else if constexpr (std::is_same_v<T, View_Gradient_Rect>) {
                draw_gradient_rect(r, sized(rec.size, at), rec.c_tl, rec.c_tr, rec.c_br, rec.c_bl, rec.radius);
            } else if constexpr (std::is_same_v<T, View_Clip>) {
                Rect box = sized(rec.size, at);
                push_clip(r, box);
                if (rec.child) render_view(r, *rec.child, box);
                pop_clip(r);
            } else if constexpr (std::is_same_v<T, View_Canvas>) {
                Rect box = sized(rec.size, at);
                if (!rec.draw) return;
                push_clip(r, box);
                rec.draw(Canvas_Painter{&r, box});
                pop_clip(r);
            } else if constexpr (std::is_same_v<T, View_Image>) {
                Rect box = sized(rec.size, at);
                if (const Image_Entry* e = image_cache_get(r, rec.path))
                    batch_push_image(r, e->dset, {box.x, box.y}, {box.w, box.h}, {0, 0}, {1, 1}, rec.tint, rec.radius);
            } else if constexpr (std::is_same_v<T, View_Opacity>) {
                if (!rec.child) return;
                float& alpha = r.cur->sizes.alpha_multiplier;
                float before = alpha;
                alpha *= std::clamp(rec.factor, 0.0f, 1.0f);
                render_view(r, *rec.child, at);
                alpha = before;
            }
        },
        v.v);
}

}  // namespace morrin
