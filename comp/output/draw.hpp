// Pictures the compositor draws itself: cairo images wrapped as wlroots buffers, kept
// alive by the scene buffer node that shows them, and text laid out with pango.
#pragma once

#include "comp/server/wlr.hpp"

#include <cstdint>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoLayout PangoLayout;

namespace comp {

struct cairo_buffer {
    wlr_buffer base;  // first, so a cairo_buffer is a wlr_buffer
    cairo_surface_t* surface;
};

// A new ARGB32 picture (each side at least 1) and a context drawing into it; the caller
// destroys the context and hands the buffer to `scene_buffer_set_cairo_held`.
cairo_buffer* cairo_buffer_create(int width, int height, cairo_t** cr);
// An ARGB32 image surface as a picture (its reference is taken over); null when it
// is not one.
cairo_buffer* cairo_buffer_adopt(cairo_surface_t* surface);
// Shows the picture on the node and keeps it there until the node gets the next one or
// is destroyed; the caller's reference is given up.
void scene_buffer_set_cairo_held(wlr_scene_buffer* node, cairo_buffer* buf);
// Whether the node shows a compositor-drawn picture.
bool scene_buffer_is_cairo(wlr_scene_buffer* node);

struct tq_font {
    char family[64];
    bool bold;
    double size;  // pixels
};
// The font record of a context, created as "sans-serif" 10 when absent; none without memory.
tq_font* tq_font_of(cairo_t* cr);
void tq_select_font_face(cairo_t* cr, const char* family, bool bold);
// A single-paragraph layout of the text in the context's font; the caller unrefs it.
PangoLayout* tq_layout(cairo_t* cr, const char* text);
struct Tq_Font_Extents {
    double ascent, descent, height;
};
Tq_Font_Extents tq_font_extents(cairo_t* cr);
struct Tq_Text_Extents {
    double x_bearing, y_bearing, width, height, x_advance;
};
Tq_Text_Extents tq_text_extents(cairo_t* cr, const char* text);
// Draws the text with its baseline at the current point, which then moves past it.
void tq_show_text(cairo_t* cr, const char* text);

void mt_round_rect(cairo_t* cr, double x, double y, double w, double h, double r);
// The same, a plain rectangle when r <= 0.
void menu_round_rect(cairo_t* cr, double x, double y, double w, double h, double r);
// Compositor pictures never take the pointer.
bool picture_no_input(wlr_scene_buffer* node, double* sx, double* sy);

struct Corners {
    std::uint16_t tl, tr, br, bl;
    bool operator==(const Corners&) const = default;
};
Corners corners_scaled(Corners c, double k);

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a character
// boundary of its UTF-8.
std::size_t utf8_cut(const char* text, std::size_t max_bytes);

}  // namespace comp
