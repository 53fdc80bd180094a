/*
 * Works out the key that brings a picked rectangle to the middle of the frame and enlarges it.
 * zoom_now gives the starting key from the clip's keys, its title or its look, in that order;
 * zoom_key builds the new one from it, working in frame pixels until its return.
 */
#include "apps/videocore/zoom/zoom.hpp"

#include <algorithm>
#include <cmath>

#include "apps/videocore/keys/keys.hpp"

namespace videocore {

Key zoom_now(const Project& p, const Clip& c, Time t) {
    if (c.key_count > 0) return keys_at(c, key_time(c, t));
    if (const Title* title = find_title(p, c.title)) return Key{0, title->pos, 1.0f, 0, c.opacity, Key_Ease::Smooth};
    return Key{0, c.look.pos, c.look.scale > 0 ? c.look.scale : 1.0f, c.look.rotate, c.opacity, Key_Ease::Smooth};
}

Key zoom_key(const Project& p, const Clip& c, const Key& now, Point a, Point b) {
    const auto& size = SHAPE_SIZES[std::size_t(p.shape) < SHAPE_SIZES.size() ? std::size_t(p.shape) : 0];
    const float W = float(size[0]), H = float(size[1]);
    const float s = now.scale > 0 ? now.scale : 1.0f;

    const float rw = std::max(std::fabs(b[0] - a[0]) * W, 1.0f);
    const float rh = std::max(std::fabs(b[1] - a[1]) * H, 1.0f);
    const Point rc{(a[0] + b[0]) / 2 * W, (a[1] + b[1]) / 2 * H};
    float z = std::min(W / rw, H / rh);
    z = std::max(z, 1.05f);
    // At a current scale of 4 the factor is held to 6 / 4 = 1.5.
    z = std::min(z, std::max(6.0f / s, 1.05f));

    const Point p0{(now.pos[0] + 0.5f) * W, (now.pos[1] + 0.5f) * H};
    // Scaling happens about the clip's centre p0, so that centre must move for rc to land
    // mid-frame: with W 1000, p0 500, rc 700 and z 2 it goes to 100.
    Point pc{W / 2 - (rc[0] - p0[0]) * z, H / 2 - (rc[1] - p0[1]) * z};

    const Media* m = find_media(p, c.media);
    if (m && m->width > 0 && m->height > 0 && now.rotate == 0) {
        const Look& l = c.look;
        const float cl[2] = {std::clamp(l.crop[0], 0.0f, 0.9f), std::clamp(l.crop[1], 0.0f, 0.9f)};
        const float cr[2] = {std::clamp(l.crop[2], 0.0f, 0.9f - cl[0]), std::clamp(l.crop[3], 0.0f, 0.9f - cl[1])};
        const float v[2] = {(1 - cl[0] - cr[0]) * float(m->width), (1 - cl[1] - cr[1]) * float(m->height)};
        const float fx = W / v[0], fy = H / v[1];
        const float f = l.fit == Fit_Mode::Fill ? std::max(fx, fy) : std::min(fx, fy);
        const float frame[2] = {W, H};
        for (int i = 0; i < 2; ++i) {
            const float before = v[i] * f * s;
            const float after = before * z;
            // An axis is held only if the picture was already as large as the frame, within a
            // pixel; the second test keeps clamp's lower bound from passing its upper.
            if (before / 2 >= frame[i] / 2 - 0.5f && after / 2 >= frame[i] / 2)
                pc[std::size_t(i)] = std::clamp(pc[std::size_t(i)], frame[i] - after / 2, after / 2);
        }
    }
    return Key{now.src, {pc[0] / W - 0.5f, pc[1] / H - 0.5f}, z * s, now.rotate, now.opacity, now.ease};
}

}  // namespace videocore
