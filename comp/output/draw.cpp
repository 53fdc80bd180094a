#include "comp/output/draw.hpp"
#include "comp/ipc/words.hpp"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <drm_fourcc.h>
#include <pango/pangocairo.h>

namespace comp {

namespace {

void cairo_buffer_destroy(wlr_buffer* b) {
    auto* cb = reinterpret_cast<cairo_buffer*>(b);
    wlr_buffer_finish(b);
    cairo_surface_destroy(cb->surface);
    std::free(cb);
}

bool cairo_buffer_data_ptr(wlr_buffer* b, std::uint32_t flags, void** data, std::uint32_t* format,
                           std::size_t* stride) {
    auto* cb = reinterpret_cast<cairo_buffer*>(b);
    if (flags & WLR_BUFFER_DATA_PTR_ACCESS_WRITE) return false;
    *data = cairo_image_surface_get_data(cb->surface);
    *format = DRM_FORMAT_ARGB8888;
    *stride = static_cast<std::size_t>(cairo_image_surface_get_stride(cb->surface));
    return true;
}

void cairo_buffer_end(wlr_buffer*) {}

const wlr_buffer_impl cairo_buffer_impl = {
    .destroy = cairo_buffer_destroy,
    .get_dmabuf = nullptr,
    .get_shm = nullptr,
    .begin_data_ptr_access = cairo_buffer_data_ptr,
    .end_data_ptr_access = cairo_buffer_end,
};

struct cairo_hold {
    wlr_addon addon;
    wlr_buffer* buf;
};

void cairo_hold_destroy(wlr_addon* a) {
    cairo_hold* h = wl_container_of(a, h, addon);
    wlr_addon_finish(&h->addon);
    if (h->buf) wlr_buffer_unlock(h->buf);
    std::free(h);
}

const wlr_addon_interface cairo_hold_impl = {.name = "tanvo-cairo-hold", .destroy = cairo_hold_destroy};

cairo_user_data_key_t tq_font_key;

}  // namespace

cairo_buffer* cairo_buffer_create(int width, int height, cairo_t** cr) {
    width = std::clamp(width, 1, 16384);
    height = std::clamp(height, 1, 16384);
    auto* cb = static_cast<cairo_buffer*>(std::calloc(1, sizeof(cairo_buffer)));
    if (!cb) std::abort();  // callers expect a usable picture; out of memory here is fatal
    cb->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    wlr_buffer_init(&cb->base, &cairo_buffer_impl, width, height);
    *cr = cairo_create(cb->surface);
    return cb;
}

cairo_buffer* cairo_buffer_adopt(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    auto* cb = static_cast<cairo_buffer*>(std::calloc(1, sizeof(cairo_buffer)));
    if (!cb) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cb->surface = surface;
    wlr_buffer_init(&cb->base, &cairo_buffer_impl, cairo_image_surface_get_width(surface),
                    cairo_image_surface_get_height(surface));
    return cb;
}

void scene_buffer_set_cairo_held(wlr_scene_buffer* node, cairo_buffer* buf) {
    cairo_surface_flush(buf->surface);
    wlr_addon* a = wlr_addon_find(&node->node.addons, nullptr, &cairo_hold_impl);
    cairo_hold* h = a ? wl_container_of(a, h, addon) : nullptr;
    if (!h) {
        h = static_cast<cairo_hold*>(std::calloc(1, sizeof(cairo_hold)));
        if (!h) {
            wlr_scene_buffer_set_buffer(node, &buf->base);
            wlr_buffer_drop(&buf->base);
            return;
        }
        wlr_addon_init(&h->addon, &node->node.addons, nullptr, &cairo_hold_impl);
    }
    wlr_buffer* old = h->buf;
    h->buf = wlr_buffer_lock(&buf->base);
    wlr_scene_buffer_set_buffer(node, &buf->base);
    wlr_buffer_drop(&buf->base);
    if (old) wlr_buffer_unlock(old);
}

bool scene_buffer_is_cairo(wlr_scene_buffer* node) {
    return wlr_addon_find(&node->node.addons, nullptr, &cairo_hold_impl) != nullptr;
}

tq_font* tq_font_of(cairo_t* cr) {
    if (auto* f = static_cast<tq_font*>(cairo_get_user_data(cr, &tq_font_key))) return f;
    auto* f = static_cast<tq_font*>(std::calloc(1, sizeof(tq_font)));
    if (!f) return nullptr;
    std::strcpy(f->family, "sans-serif");
    f->size = 10;
    if (cairo_set_user_data(cr, &tq_font_key, f, std::free) != CAIRO_STATUS_SUCCESS) {
        std::free(f);
        return nullptr;
    }
    return f;
}

void tq_select_font_face(cairo_t* cr, const char* family, bool bold) {
    tq_font* f = tq_font_of(cr);
    if (!f) return;
    std::size_t n = family ? std::strlen(family) : 0;
    n = std::min<std::size_t>(n, sizeof f->family - 1);
    std::memcpy(f->family, family ? family : "", n);
    f->family[n] = 0;
    f->bold = bold;
}

PangoLayout* tq_layout(cairo_t* cr, const char* text) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    tq_font* f = tq_font_of(cr);
    PangoFontDescription* d = pango_font_description_from_string(f ? f->family : "sans-serif");
    pango_font_description_set_absolute_size(d, (f ? f->size : 10.0) * PANGO_SCALE);
    pango_font_description_set_weight(d, f && f->bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_single_paragraph_mode(layout, true);
    // Titles and texts come from other programs; pango takes only UTF-8.
    const std::string_view t = text ? text : "";
    if (valid_utf8(t))
        pango_layout_set_text(layout, t.data(), static_cast<int>(t.size()));
    else
        pango_layout_set_text(layout, utf8_repaired(t).c_str(), -1);
    return layout;
}

Tq_Font_Extents tq_font_extents(cairo_t* cr) {
    PangoLayout* l = tq_layout(cr, "Ag");
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    const double ascent = pango_layout_get_baseline(l) / static_cast<double>(PANGO_SCALE);
    const double height = logical.height / static_cast<double>(PANGO_SCALE);
    g_object_unref(l);
    return {ascent, height - ascent, height};
}

Tq_Text_Extents tq_text_extents(cairo_t* cr, const char* text) {
    PangoLayout* l = tq_layout(cr, text);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(l, &ink, &logical);
    const double baseline = pango_layout_get_baseline(l) / static_cast<double>(PANGO_SCALE);
    g_object_unref(l);
    return {static_cast<double>(ink.x), ink.y - baseline, static_cast<double>(ink.width),
            static_cast<double>(ink.height), static_cast<double>(logical.width)};
}

void tq_show_text(cairo_t* cr, const char* text) {
    if (!text || !*text) return;
    double x = 0, y = 0;
    if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x, &y);
    PangoLayout* l = tq_layout(cr, text);
    const double baseline = pango_layout_get_baseline(l) / static_cast<double>(PANGO_SCALE);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(l, nullptr, &logical);
    cairo_move_to(cr, x, y - baseline);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
    cairo_move_to(cr, x + logical.width, y);
}

void mt_round_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_path(cr);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_arc(cr, x + w - r, y + r, r, 1.5 * M_PI, 2 * M_PI);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, 0.5 * M_PI);
    cairo_arc(cr, x + r, y + h - r, r, 0.5 * M_PI, M_PI);
    cairo_close_path(cr);
}

void menu_round_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    if (r <= 0) {
        cairo_new_path(cr);
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    mt_round_rect(cr, x, y, w, h, r);
}

bool picture_no_input(wlr_scene_buffer*, double*, double*) { return false; }

Corners corners_scaled(Corners c, double k) {
    auto one = [k](std::uint16_t r) -> std::uint16_t {
        const double v = std::trunc(r * k + 0.5);
        if (v < 1) return 0;
        if (v > 65535) return 65535;
        return static_cast<std::uint16_t>(v);
    };
    return {one(c.tl), one(c.tr), one(c.br), one(c.bl)};
}

std::size_t utf8_cut(const char* text, std::size_t max_bytes) {
    const std::size_t n = text ? std::strlen(text) : 0;
    if (n <= max_bytes) return n;
    std::size_t cut = max_bytes;
    // Step back over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace comp
