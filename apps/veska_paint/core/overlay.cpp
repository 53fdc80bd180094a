// The canvas overlay: the shade around the crop box, the marching ants around the
// selection, the marquee or lasso, the crop box with its thirds, the gradient's line, the
// clone stamp's source and the shape being drawn, stroked dashed in black and white into one picture over the
// canvas area.
// It is drawn again only when something it shows moved.
#include <algorithm>
#include <cmath>

#include "apps/veska_paint/core/overlay.hpp"
#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

struct Mapping {
    float left, top, per;  // device pixels
    // On the middle of the device pixel the picture point falls in, so that a line one
    // pixel wide covers whole pixels and the dashes stay crisp.
    veska::Path_Point at(std::array<float, 2> p) const {
        return {std::floor(left + p[0] * per) + 0.5f, std::floor(top + p[1] * per) + 0.5f};
    }
};

// The box between two corners, or the ellipse inscribed in it.
void box_path(veska::Path& path, veska::Path_Point a, veska::Path_Point b, bool ellipse) {
    const veska::Path_Point o{std::min(a[0], b[0]), std::min(a[1], b[1])};
    const veska::Path_Point size{std::abs(b[0] - a[0]), std::abs(b[1] - a[1])};
    if (ellipse)
        veska::path_ellipse(&path, {o[0] + size[0] / 2, o[1] + size[1] / 2}, {size[0] / 2, size[1] / 2});
    else
        veska::path_rect(&path, o, size);
}

// Darkens a box of the picture (device pixels, clipped to it) as the shade around a crop.
void shade(veska::Image& img, float x, float y, float w, float h) {
    const int x0 = std::max(0, int(std::lround(x))), y0 = std::max(0, int(std::lround(y)));
    const int x1 = std::min(img.width, int(std::lround(x + w))), y1 = std::min(img.height, int(std::lround(y + h)));
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
            std::uint8_t* p = &img.pixels[(std::size_t(yy) * std::size_t(img.width) + std::size_t(xx)) * 4];
            p[0] = p[1] = p[2] = 0;
            p[3] = 140;  // 0.55
        }
}

}  // namespace

void overlay_marching(veska::Image& img, const veska::Path& path, float phase, std::vector<std::uint8_t>& cover) {
    const float dashes[] = {overlay_dash, overlay_dash};
    veska::Mask m{.origin = {0, 0}, .size = {img.width, img.height}, .alpha = cover};
    for (int light = 0; light < 2; ++light) {
        std::ranges::fill(cover, 0);
        veska::path_stroke(path, &m, 1, veska::Line_Join::Miter, veska::Line_Cap::Butt, dashes,
                           phase + (light ? overlay_dash : 0));
        veska::image_paint(&img, m, light ? std::array<float, 4>{1, 1, 1, 1} : std::array<float, 4>{0, 0, 0, 1});
    }
}

bool crop_shown(const State& s) {
    return s.doc && s.crop.active && tool_in_effect(s) == Tool::Crop;
}

bool overlay_update(State& s) {
    const float sc = device_scale(s), z = effective_zoom(s);
    const auto c = effective_centre(s);
    const bool cropping = crop_shown(s);
    // The clone stamp's source, marked while the Clone Stamp is in effect.
    const bool cloning = s.doc && s.clone_source_set && tool_in_effect(s) == Tool::Clone;
    const std::array<float, 2> source = cloning ? s.clone_source : std::array<float, 2>{-1, -1};
    const std::array<float, 11> key{float(s.view_version + s.xf_version),
                                    float(s.ants_phase),
                                    z,
                                    c[0],
                                    c[1],
                                    s.view_size[0],
                                    s.view_size[1],
                                    sc,
                                    float(cropping),
                                    source[0],
                                    source[1]};
    if (key == s.overlay_key && s.overlay_draws > 0) return false;
    s.overlay_key = key;
    s.overlay_draws += 1;
    const bool drawing = s.selecting && (s.sel_lasso ? s.lasso_points.size() >= 2 : s.marquee_from != s.marquee_to);
    const bool line = s.gradient_preview && s.gradient_from != s.gradient_to;
    const bool shaping = s.shape_preview && s.shape_from != s.shape_to;
    s.overlay_shown = s.doc && (!s.ants.empty() || drawing || line || shaping || s.xf_active || cropping || cloning);
    const int w = int(s.view_size[0] * sc + 0.5f), h = int(s.view_size[1] * sc + 0.5f);
    if (!s.overlay_shown || w < 1 || h < 1 || w > 16384 || h > 16384) {
        s.overlay_shown = false;
        return true;
    }
    veska::Image& img = s.overlay;
    img.width = w;
    img.height = h;
    img.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    img.version += 1;
    // z is device pixels per picture pixel.
    const Mapping map{(s.view_size[0] / 2) * sc - c[0] * z, (s.view_size[1] / 2) * sc - c[1] * z, z};
    std::vector<std::uint8_t> cover(std::size_t(w) * std::size_t(h));
    const float phase = float(s.ants_phase);
    if (cropping) {
        // Everything outside the box shaded, the ground around the picture too.
        const auto& b = s.crop;
        const float ax = map.left + std::min(b.from[0], b.to[0]) * z, ay = map.top + std::min(b.from[1], b.to[1]) * z;
        const float bx = map.left + std::max(b.from[0], b.to[0]) * z, by = map.top + std::max(b.from[1], b.to[1]) * z;
        const float W = float(w), H = float(h);
        shade(img, 0, 0, W, ay);
        shade(img, 0, by, W, H - by);
        shade(img, 0, ay, ax, by - ay);
        shade(img, bx, ay, W - bx, by - ay);
    }
    if (!s.ants.empty() && !s.xf_active) {  // the transform's box stands for them meanwhile
        veska::Path path;
        for (const auto& loop : s.ants) {
            for (std::size_t i = 0; i < loop.size(); ++i) {
                if (i == 0)
                    veska::path_move(&path, map.at(loop[i]));
                else
                    veska::path_line(&path, map.at(loop[i]));
            }
            veska::path_close(&path);
        }
        overlay_marching(img, path, phase, cover);
    }
    if (drawing) {
        veska::Path path;
        if (s.sel_lasso) {
            for (std::size_t i = 0; i < s.lasso_points.size(); ++i) {
                if (i == 0)
                    veska::path_move(&path, map.at(s.lasso_points[i]));
                else
                    veska::path_line(&path, map.at(s.lasso_points[i]));
            }
        } else {
            box_path(path, map.at(s.marquee_from), map.at(s.marquee_to), s.sel_ellipse);
        }
        overlay_marching(img, path, phase, cover);
    }
    if (cropping) {
        // The box and its thirds.
        const auto& b = s.crop;
        const std::array<float, 2> lo{std::min(b.from[0], b.to[0]), std::min(b.from[1], b.to[1])};
        const std::array<float, 2> hi{std::max(b.from[0], b.to[0]), std::max(b.from[1], b.to[1])};
        veska::Path path;
        box_path(path, map.at(lo), map.at(hi), false);
        for (int i = 1; i <= 2; ++i) {
            const float x = lo[0] + float(i) * (hi[0] - lo[0]) / 3, y = lo[1] + float(i) * (hi[1] - lo[1]) / 3;
            veska::path_move(&path, map.at({x, lo[1]}));
            veska::path_line(&path, map.at({x, hi[1]}));
            veska::path_move(&path, map.at({lo[0], y}));
            veska::path_line(&path, map.at({hi[0], y}));
        }
        overlay_marching(img, path, 0, cover);
    }
    if (line) {
        veska::Path path;
        veska::path_move(&path, map.at(s.gradient_from));
        veska::path_line(&path, map.at(s.gradient_to));
        veska::path_ellipse(&path, map.at(s.gradient_from), {3 * sc, 3 * sc});
        overlay_marching(img, path, phase, cover);
    }
    if (cloning) {
        // A ring with a cross through it.
        veska::Path path;
        const auto o = map.at(source);
        veska::path_ellipse(&path, o, {6 * sc, 6 * sc});
        veska::path_move(&path, {o[0] - 10 * sc, o[1]});
        veska::path_line(&path, {o[0] + 10 * sc, o[1]});
        veska::path_move(&path, {o[0], o[1] - 10 * sc});
        veska::path_line(&path, {o[0], o[1] + 10 * sc});
        overlay_marching(img, path, phase, cover);
    }
    if (shaping) {
        // The box (the rounding not shown), the inscribed ellipse, or the line without its head.
        veska::Path path;
        const auto a = map.at(s.shape_from), b = map.at(s.shape_to);
        if (s.shape.kind == imagecore::Shape_Kind::Line || s.shape.kind == imagecore::Shape_Kind::Arrow) {
            veska::path_move(&path, a);
            veska::path_line(&path, b);
        } else {
            box_path(path, a, b, s.shape.kind == imagecore::Shape_Kind::Ellipse);
        }
        overlay_marching(img, path, phase, cover);
    }
    if (s.xf_active) {
        // The transformed box and its eight handles, dark with a light edge.
        const auto handles = xf_handles(s);
        veska::Path box;
        for (std::size_t i = 0; i < 8; i += 2) {
            const auto p = map.at(handles[i].at);
            if (i == 0)
                veska::path_move(&box, p);
            else
                veska::path_line(&box, p);
        }
        veska::path_close(&box);
        veska::Path squares;
        for (const Xf_Handle& h : handles) {
            const auto p = map.at(h.at);
            veska::path_rect(&squares, {p[0] - 4 * sc, p[1] - 4 * sc}, {8 * sc, 8 * sc});
        }
        veska::Mask m{.origin = {0, 0}, .size = {w, h}, .alpha = cover};
        std::ranges::fill(cover, 0);
        veska::path_stroke(box, &m, 1, veska::Line_Join::Miter, veska::Line_Cap::Butt, {}, 0);
        veska::path_stroke(squares, &m, 3 * sc, veska::Line_Join::Miter, veska::Line_Cap::Butt, {}, 0);
        veska::image_paint(&img, m, {0, 0, 0, 1});
        std::ranges::fill(cover, 0);
        veska::path_fill(squares, &m);
        veska::image_paint(&img, m, {1, 1, 1, 1});
    }
    return true;
}

}  // namespace veska_paint
