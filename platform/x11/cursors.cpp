// Pointer cursors: named shapes from the desktop's cursor theme (libxcb-cursor) with the
// core cursor font behind it, and cursors the application draws, made through Render.
#include <dlfcn.h>
#include <xcb/render.h>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/x11/state.hpp"

namespace platform::x11 {

namespace {

// Each list is expanded twice: once to declare a pointer per function in its struct, once to build
// the symbol table for open_library. A function added here is thus declared and looked up
// together.
#define TANVO_XCB_CURSOR_FUNCTIONS(X) X(xcb_cursor_context_new) X(xcb_cursor_context_free) X(xcb_cursor_load_cursor)
#define TANVO_XCB_RENDER_FUNCTIONS(X)        \
    X(xcb_render_query_pict_formats)         \
    X(xcb_render_query_pict_formats_reply)   \
    X(xcb_render_query_pict_formats_formats) \
    X(xcb_render_create_picture) X(xcb_render_free_picture) X(xcb_render_create_cursor)

struct Cursor_Api {
    void* lib = nullptr;
// Takes the pointer's type from the library's header. decltype does not evaluate its operand, so
// this adds no link-time dependency on the library.
#define TANVO_X(f) decltype(&::f) f = nullptr;
    TANVO_XCB_CURSOR_FUNCTIONS(TANVO_X)
#undef TANVO_X
};

// One table serves the process, but argb32 is an id given by a particular server, so render_start
// searches for it again even when the library is already loaded.
struct Render_Api {
    void* lib = nullptr;
    std::uint32_t argb32 = 0;  // picture format; 0: pictures are never cursors
#define TANVO_X(f) decltype(&::f) f = nullptr;
    TANVO_XCB_RENDER_FUNCTIONS(TANVO_X)
#undef TANVO_X
};

// Lives until the process ends, and cursors_release leaves the library open, so a later
// cursor_start finds lib set and skips the loading.
Cursor_Api& cursor_api() {
    static Cursor_Api t;
    return t;
}

Render_Api& render_api() {
    static Render_Api t;
    return t;
}

// Tried in field order by cursor_for: the theme's name, then the older name, then the glyph, which
// needs no theme.
struct Shape {
    const char* name;
    const char* legacy;
    std::uint16_t glyph;  // of the core cursor font; its mask is the next glyph
};

// By `Cursor`; Hidden is made apart and Picture stands for Default.
constexpr Shape shapes[] = {
    {"default", "left_ptr", 68},
    {"pointer", "hand2", 60},
    {"text", "xterm", 152},
    {"crosshair", "cross", 34},
    {"move", "fleur", 52},
    {"not-allowed", "crossed_circle", 24},
    {"grab", "openhand", 58},
    {"grabbing", "closedhand", 60},
    {"ns-resize", "sb_v_double_arrow", 116},
    {"ew-resize", "sb_h_double_arrow", 108},
    {"nesw-resize", "fd_double_arrow", 12},
    {"nwse-resize", "bd_double_arrow", 14},
    {"wait", "watch", 150},
    {"progress", "left_ptr_watch", 150},
    {"help", "question_arrow", 92},
};

// For log lines only. The order must match Cursor, and a value past the end gives "?" instead of
// reading outside the array.
const char* cursor_name(Cursor c) {
    static constexpr const char* names[] = {"Default",     "Pointer",     "Text",     "Crosshair", "Move",
                                            "Not_Allowed", "Grab",        "Grabbing", "Resize_NS", "Resize_EW",
                                            "Resize_NESW", "Resize_NWSE", "Wait",     "Progress",  "Help",
                                            "Hidden",      "Picture"};
    auto i = static_cast<std::size_t>(c);
    return i < std::size(names) ? names[i] : "?";
}

// Hidden needs a real cursor, because cursor 0 means None in X and makes the window show its
// parent's cursor. One cleared 1x1 bitmap serves as both source and mask, and a mask bit of 0
// paints nothing.
std::uint32_t empty_cursor(State& s) {
    if (!s.screen) return 0;
    auto& x = api();
    std::uint32_t pixmap = x.xcb_generate_id(s.conn);
    x.xcb_create_pixmap(s.conn, 1, pixmap, s.screen->root, 1, 1);
    // A new pixmap's contents are undefined: clear its one bit so the mask shows nothing.
    std::uint32_t gc = x.xcb_generate_id(s.conn);
    x.xcb_create_gc(s.conn, gc, pixmap, 0, nullptr);
    // One row of a single bit, padded to 32 bits.
    static constexpr std::uint8_t clear[4] = {};
    x.xcb_put_image(s.conn, XCB_IMAGE_FORMAT_XY_PIXMAP, pixmap, gc, 1, 1, 0, 0, 0, 1, sizeof clear, clear);
    x.xcb_free_gc(s.conn, gc);
    std::uint32_t id = x.xcb_generate_id(s.conn);
    x.xcb_create_cursor(s.conn, id, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
    // The server keeps what the cursor needs, so the pixmap can be freed as soon as the cursor
    // exists.
    x.xcb_free_pixmap(s.conn, pixmap);
    flush(s);
    debugf(s, "an empty cursor for Hidden: %u", id);
    return id;
}

// Flushes so that the pointer changes now and not with the next unrelated request. A cursor of 0
// makes the window inherit its parent's.
void set_window_cursor(State& s, std::uint32_t window, std::uint32_t cursor) {
    api().xcb_change_window_attributes(s.conn, window, XCB_CW_CURSOR, &cursor);
    flush(s);
}

}  // namespace

void cursor_start(State& s) {
    auto& t = cursor_api();
    if (!t.lib) {
        // Filled aside and copied to the shared table only when open_library succeeds, so a
        // non-null lib implies that the functions are there too.
        Cursor_Api next;
        std::string missing;
#define TANVO_X(f) TANVO_X11_SYMBOL(next, f)
        const Symbol symbols[] = {TANVO_XCB_CURSOR_FUNCTIONS(TANVO_X)};
#undef TANVO_X
        void* h = open_library("libxcb-cursor.so.0", symbols, missing);
        if (!h) {
            if (missing.empty())
                debugf(s, "libxcb-cursor unavailable: every pointer will be the default arrow");
            else
                debugf(s, "libxcb-cursor is missing [%s]: every pointer will be the default arrow", missing.c_str());
            return;
        }
        next.lib = h;
        t = next;
    }
    xcb_cursor_context_t* ctx = nullptr;
    if (t.xcb_cursor_context_new(s.conn, s.screen, &ctx) < 0 || !ctx) {
        debugf(s, "no cursor theme could be opened; falling back to the core cursor font");
        // A null context is a valid state: cursor_for then goes straight to the core font.
        ctx = nullptr;
    }
    s.cursor_ctx = ctx;
    // Resolves the two cursors ahead of use, which also fills their cache slots and lets the log
    // show what was found.
    std::uint32_t arrow = cursor_for(s, Cursor::Default), hand = cursor_for(s, Cursor::Pointer);
    debugf(s, "cursors: Default -> %u, Pointer -> %u%s", arrow, hand,
           s.cursor_ctx ? "" : " (core font: this desktop names no Xcursor theme)");
}

// Gives the cursor id for a shape, making it on first use and then reading it from s.cursors. The
// ids belong to that cache, so callers must not free them. 0 means there is no cursor to set: no
// connection, no library or a value out of range.
std::uint32_t cursor_for(State& s, Cursor c) {
    // A picture belongs to one window and is not in this cache, so Default stands in.
    if (c == Cursor::Picture) c = Cursor::Default;
    auto i = static_cast<std::size_t>(c);
    if (i >= s.cursors.size() || !s.conn) return 0;
    if (s.cursors[i]) return *s.cursors[i];
    // Handled before the library test, so hiding the pointer works without libxcb-cursor.
    if (c == Cursor::Hidden) {
        std::uint32_t id = empty_cursor(s);
        s.cursors[i] = id;
        return id;
    }
    auto& t = cursor_api();
    if (!t.lib || i >= std::size(shapes)) return 0;
    const Shape& shape = shapes[i];
    std::uint32_t id = 0;
    if (s.cursor_ctx) {
        id = t.xcb_cursor_load_cursor(s.cursor_ctx, shape.name);
        if (!id) id = t.xcb_cursor_load_cursor(s.cursor_ctx, shape.legacy);
    }
    if (!id) {
        auto& x = api();
        // The font is opened once per connection and kept for later shapes; cursors_release closes
        // it. The 6 is the length of "cursor".
        if (!s.cursor_font) {
            s.cursor_font = x.xcb_generate_id(s.conn);
            x.xcb_open_font(s.conn, s.cursor_font, 6, "cursor");
        }
        id = x.xcb_generate_id(s.conn);
        // Default uses glyph 68 with glyph 69 as its mask. The three zeros make the foreground
        // black and the three 65535s make the background white.
        x.xcb_create_glyph_cursor(s.conn, id, s.cursor_font, s.cursor_font, shape.glyph,
                                  static_cast<std::uint16_t>(shape.glyph + 1), 0, 0, 0, 65535, 65535, 65535);
    }
    s.cursors[i] = id;
    if (id)
        debugf(s, "cursor %s -> theme cursor %u", cursor_name(c), id);
    else
        debugf(s, "no cursor in this theme for %s (tried %s, %s)", cursor_name(c), shape.name, shape.legacy);
    return id;
}

// Loads Render and looks for a 32-bit format with alpha. If none is found argb32 is 0, and
// surface_set_cursor_image then ignores every picture.
void render_start(State& s) {
    auto& t = render_api();
    if (!t.lib) {
        Render_Api next;
        std::string missing;
#define TANVO_X(f) TANVO_X11_SYMBOL(next, f)
        const Symbol symbols[] = {TANVO_XCB_RENDER_FUNCTIONS(TANVO_X)};
#undef TANVO_X
        void* h = open_library("libxcb-render.so.0", symbols, missing);
        if (!h) {
            if (missing.empty())
                debugf(s, "libxcb-render unavailable: a cursor the app drew will not be shown");
            else
                debugf(s, "libxcb-render is missing [%s]", missing.c_str());
            return;
        }
        next.lib = h;
        t = next;
    }
    // Waits for the server's answer. The error pointer is null, so a failure shows up only as a
    // null reply.
    xcb_render_query_pict_formats_reply_t* r =
        t.xcb_render_query_pict_formats_reply(s.conn, t.xcb_render_query_pict_formats(s.conn), nullptr);
    if (!r) {
        debugf(s, "this server has no Render extension");
        return;
    }
    const xcb_render_pictforminfo_t* formats = t.xcb_render_query_pict_formats_formats(r);
    t.argb32 = 0;
    for (std::uint32_t i = 0; i < r->num_formats; ++i) {
        const auto& f = formats[i];
        // An alpha mask of 255 means eight bits of alpha; the first direct format of depth 32 that
        // has it is taken.
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_mask == 255) {
            t.argb32 = f.id;
            break;
        }
    }
    // formats points into this reply, so the free has to come after the loop.
    std::free(r);
    if (t.argb32)
        debugf(s, "Render ARGB32 format %u", t.argb32);
    else
        debugf(s, "this server offers no ARGB32 format");
}

// Must run before the disconnect so that the ids can still be freed on the server. Without a
// connection that part is skipped, yet the cache is emptied all the same, so no stale id survives
// into a later init.
void cursors_release(State& s) {
    auto& x = api();
    if (s.conn) {
        for (auto& c : s.cursors)
            if (c && *c) x.xcb_free_cursor(s.conn, *c);
        if (s.cursor_font) x.xcb_close_font(s.conn, s.cursor_font);
    }
    s.cursors = {};
    s.cursor_font = 0;
    // The context can be non-null only after the library was loaded, so the function pointer is
    // set here.
    if (s.cursor_ctx) cursor_api().xcb_cursor_context_free(s.cursor_ctx);
    s.cursor_ctx = nullptr;
}

// Render expects colour already multiplied by alpha, and the bytes change from RGBA to BGRA. The
// pixel 200, 100, 50 with alpha 128 becomes 25, 50, 100, 128: 50 * 128 / 255 is 25.09, and the
// division drops the fraction. The shorter span sets the count, and a trailing partial pixel is
// ignored.
void premultiply_bgra(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> out) {
    std::size_t n = std::min(rgba.size(), out.size()) / 4;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
        out[i * 4] = static_cast<std::uint8_t>(b * a / 255);
        out[i * 4 + 1] = static_cast<std::uint8_t>(g * a / 255);
        out[i * 4 + 2] = static_cast<std::uint8_t>(r * a / 255);
        out[i * 4 + 3] = static_cast<std::uint8_t>(a);
    }
}

void surface_set_cursor(Backend& b, Surface id, Cursor c) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (!w || !s.conn) return;
    // While a picture is shown w->cursor still holds the last named shape, so equality alone must
    // not skip the change back to that shape.
    if (!w->picture_cursor && w->cursor == c) return;
    w->cursor = c;
    if (w->picture_cursor) {
        // The window still uses this cursor for a moment. Freeing removes only the id, and the
        // server keeps the cursor until the window gets another.
        api().xcb_free_cursor(s.conn, w->picture_cursor);
        w->picture_cursor = 0;
    }
    set_window_cursor(s, w->window, cursor_for(s, c));
}

// Builds the cursor in steps on the server: pixels into a pixmap, the pixmap into a Render
// picture, the picture into a cursor. w->cursor is left unchanged; a non-zero picture_cursor is
// what marks the picture as active.
void surface_set_cursor_image(Backend& b, Surface id, std::span<const std::uint8_t> rgba, Vec2i size, Vec2i hotspot,
                              float) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    auto& t = render_api();
    if (!w || !s.conn || !s.screen || !t.argb32) return;
    std::int32_t width = size[0], height = size[1];
    if (width < 1 || width > 512 || height < 1 || height > 512) {
        debugf(s, "cursor picture %dx%d: not a size a cursor can be", width, height);
        return;
    }
    std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // Too few bytes for the size are ignored without a log line. Extra bytes are allowed, since
    // first(bytes) cuts them off.
    if (rgba.size() < bytes) return;
    std::pmr::vector<std::uint8_t> pixels(bytes, s.allocator);
    premultiply_bgra(rgba.first(bytes), pixels);

    auto& x = api();
    auto w16 = static_cast<std::uint16_t>(width), h16 = static_cast<std::uint16_t>(height);
    std::uint32_t pixmap = x.xcb_generate_id(s.conn);
    x.xcb_create_pixmap(s.conn, 32, pixmap, s.screen->root, w16, h16);
    // Made on the pixmap and not on the root, because a graphics context works only with drawables
    // of the same depth, here 32.
    std::uint32_t gc = x.xcb_generate_id(s.conn);
    x.xcb_create_gc(s.conn, gc, pixmap, 0, nullptr);
    // At most 512 × 512 × 4 bytes: within one request when the server has big requests; else by rows.
    std::uint64_t limit_bytes = std::uint64_t{x.xcb_get_maximum_request_length(s.conn)} * 4;
    std::size_t row = static_cast<std::size_t>(width) * 4;
    // Keeps 64 bytes back for the request header. With a limit of 65535 units of 4 bytes, a
    // picture 512 wide has rows of 2048 bytes, so (262140 - 64) / 2048 gives 127 rows a request
    // and 512 rows take five requests. The result is at least 1, so the loop below moves forward.
    std::size_t rows_per = std::max<std::size_t>(1, limit_bytes > 64 ? (limit_bytes - 64) / row : 1);
    for (std::int32_t y = 0; y < height;) {
        auto n = static_cast<std::int32_t>(std::min<std::size_t>(rows_per, static_cast<std::size_t>(height - y)));
        x.xcb_put_image(s.conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w16, static_cast<std::uint16_t>(n), 0,
                        static_cast<std::int16_t>(y), 0, 32, static_cast<std::uint32_t>(row * n),
                        pixels.data() + row * static_cast<std::size_t>(y));
        y += n;
    }
    x.xcb_free_gc(s.conn, gc);
    std::uint32_t picture = x.xcb_generate_id(s.conn);
    t.xcb_render_create_picture(s.conn, picture, pixmap, t.argb32, 0, nullptr);
    std::uint32_t cursor = x.xcb_generate_id(s.conn);
    // The server rejects a hotspot outside the picture. For a width of 32, 40 becomes 31 and -3
    // becomes 0.
    auto hx = static_cast<std::uint16_t>(std::clamp(hotspot[0], 0, width - 1));
    auto hy = static_cast<std::uint16_t>(std::clamp(hotspot[1], 0, height - 1));
    t.xcb_render_create_cursor(s.conn, cursor, picture, hx, hy);
    // The picture and pixmap were only steps towards the cursor, which no longer needs them.
    t.xcb_render_free_picture(s.conn, picture);
    x.xcb_free_pixmap(s.conn, pixmap);
    // Frees the window's previous picture cursor before its id is overwritten, as picture_cursor
    // is the only record of it here.
    if (w->picture_cursor) x.xcb_free_cursor(s.conn, w->picture_cursor);
    w->picture_cursor = cursor;
    set_window_cursor(s, w->window, cursor);
    debugf(s, "cursor picture %dx%d hotspot %u,%u -> cursor %u", width, height, hx, hy, cursor);
}

}  // namespace platform::x11
