// Cursors: the shape each surface asks for, through cursor-shape-v1 when the compositor
// offers it, else drawn from the user's Xcursor theme through libwayland-cursor (opened
// by name on first need); pictures of a surface's own through shared memory.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-cursor.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// Each row gives one cursor in two vocabularies: the number sent to cursor-shape-v1, and the two
// names looked up in an Xcursor theme. Rows are found by casting the enum to an index, so a new
// cursor before Hidden needs its row at the same position.
struct Cursor_Row {
    std::uint32_t shape;
    const char* name;
    // Older X11 name, tried by theme_cursor only when the theme gives nothing usable for the first
    // name.
    const char* fallback;
};

// In the order of platform::Cursor up to Help.
constexpr Cursor_Row rows[] = {
    {1, "default", "left_ptr"},
    {4, "pointer", "hand2"},
    {9, "text", "xterm"},
    {8, "crosshair", "cross"},
    {13, "move", "fleur"},
    {15, "not-allowed", "crossed_circle"},
    {16, "grab", "openhand"},
    {17, "grabbing", "closedhand"},
    {27, "ns-resize", "sb_v_double_arrow"},
    {26, "ew-resize", "sb_h_double_arrow"},
    {28, "nesw-resize", "fd_double_arrow"},
    {29, "nwse-resize", "bd_double_arrow"},
    {6, "wait", "watch"},
    {5, "progress", "left_ptr_watch"},
    {3, "help", "question_arrow"},
};

// For log lines only. Unlike rows, this table also covers Hidden and Picture, and a value past its
// end gives "?" instead of reading beyond the array.
const char* cursor_name(Cursor c) {
    static const char* const names[] = {"Default", "Pointer",  "Text",      "Crosshair", "Move",        "Not_Allowed",
                                        "Grab",    "Grabbing", "Resize_NS", "Resize_EW", "Resize_NESW", "Resize_NWSE",
                                        "Wait",    "Progress", "Help",      "Hidden",    "Picture"};
    auto i = static_cast<std::size_t>(c);
    return i < std::size(names) ? names[i] : "?";
}

// The buffers made here tell through their user data whether the compositor holds
// them: a dropped buffer is destroyed once it is idle.
char buffer_busy, buffer_idle, buffer_dropped;

// Dropped buffers the compositor still holds; those left at the end go with the connection.
std::vector<wl::Wl_Buffer*> dropped_buffers;

// The data argument is the proxy's current user data, so the tag set last decides what happens
// here. A dropped buffer leaves the list before it is destroyed, so that cursors_release can't
// destroy it a second time; the others become idle and may be attached again.
void on_buffer_release(void* data, wl::Wl_Buffer* buffer) {
    if (data == &buffer_dropped) {
        std::erase(dropped_buffers, buffer);
        wl::wl_buffer_destroy(buffer);
    } else
        wl::lib().wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(buffer), &buffer_idle);
}
const wl::Wl_Buffer_Listener buffer_listener{on_buffer_release};

// Compares tag addresses, so a buffer belonging to the theme library answers false. So does a
// dropped one, which keeps mark_busy from overwriting its dropped tag and losing the destroy that
// is due on release.
bool own_buffer(wl::Wl_Buffer* buffer) {
    void* d = wl::lib().wl_proxy_get_user_data(reinterpret_cast<wl_proxy*>(buffer));
    return d == &buffer_busy || d == &buffer_idle;
}

void mark_busy(wl::Wl_Buffer* buffer) {
    if (own_buffer(buffer)) wl::lib().wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(buffer), &buffer_busy);
}

// Logs once per State, since apply_cursor can get here on every cursor change.
void no_cursor_said(State& s) {
    if (s.no_cursor_said) return;
    s.no_cursor_said = true;
    debugf(s,
           "no wp_cursor_shape_manager_v1 and no cursor theme to draw from: the pointer keeps whatever shape it had");
}

// XCURSOR_SIZE as an integer with base prefixes; 0 when it does not parse.
std::int32_t env_size() {
    const char* v = std::getenv("XCURSOR_SIZE");
    if (!v || !*v) return 0;
    char* end = nullptr;
    // strtol reports a range failure only through errno and leaves it alone on success, so an old
    // value must be cleared first.
    errno = 0;
    // Base 0 accepts prefixes: "0x20" gives 32 and "030" gives 24. Trailing text rejects the whole
    // value, so "24px" gives 0 and theme_settings falls back to 24.
    long n = std::strtol(v, &end, 0);
    if (errno != 0 || end == v || *end != '\0' || n < 1 || n > 4096) return 0;
    return static_cast<std::int32_t>(n);
}

// The theme and its size, read once: the desktop's settings once they have been read,
// XCURSOR_THEME for a name they leave empty and XCURSOR_SIZE for a size they leave unset,
// and 24 pixels when nothing gives one.
void theme_settings(State& s) {
    const xdg::State& desk = s.services;
    std::string_view name;
    std::int32_t size = 0;
    if (desk.has_appearance) {
        const auto& t = desk.appearance.cursor_theme;
        // The length is bounded by the array's size, so a name that fills it without a terminating
        // zero is still read correctly.
        name = std::string_view(t, strnlen(t, sizeof t));
        size = desk.appearance.cursor_size;
    }
    const char* env = std::getenv("XCURSOR_THEME");
    if (name.empty() && env) name = env;
    s.cursor_theme = name;
    if (size < 1) size = env_size();
    s.cursor_size = size >= 1 ? size : 24;
}

// Tries the library once and remembers the outcome. Both flags are raised before the attempt, so
// each early return leaves a recorded failure, and cursor_lib_failed is cleared only after all
// four symbols and the theme settings are in place.
bool cursor_lib_open(State& s) {
    if (s.cursor_lib_tried) return !s.cursor_lib_failed;
    s.cursor_lib_tried = s.cursor_lib_failed = true;
    void* h = dlopen("libwayland-cursor.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        debugf(s,
               "no wp_cursor_shape_manager_v1, and libwayland-cursor is unavailable: the pointer keeps whatever "
               "shape it had");
        return false;
    }
    Cursor_Lib& l = s.cursor_lib;
    l.theme_load = reinterpret_cast<decltype(l.theme_load)>(dlsym(h, "wl_cursor_theme_load"));
    l.theme_destroy = reinterpret_cast<decltype(l.theme_destroy)>(dlsym(h, "wl_cursor_theme_destroy"));
    l.theme_get_cursor = reinterpret_cast<decltype(l.theme_get_cursor)>(dlsym(h, "wl_cursor_theme_get_cursor"));
    l.image_get_buffer = reinterpret_cast<decltype(l.image_get_buffer)>(dlsym(h, "wl_cursor_image_get_buffer"));
    if (!l.theme_load || !l.theme_destroy || !l.theme_get_cursor || !l.image_get_buffer) {
        debugf(s, "libwayland-cursor is missing a symbol: the pointer keeps whatever shape it had");
        dlclose(h);
        // Clears the pointers that did resolve, since they lead into the library just closed.
        l = {};
        return false;
    }
    l.handle = h;
    theme_settings(s);
    s.cursor_lib_failed = false;
    debugf(s, "no wp_cursor_shape_manager_v1: cursors come from the theme \"%s\" at %d px (libwayland-cursor)",
           s.cursor_theme.empty() ? "(default)" : s.cursor_theme.c_str(), s.cursor_size);
    return true;
}

// Keeps one theme per pixel size, so outputs of different scales each get pictures of their own
// size. A failed load is stored as null too, which stops it from being tried again on every cursor
// change.
void* theme_at(State& s, std::int32_t px) {
    for (auto& [size, theme] : s.cursor_themes)
        if (size == px) return theme;
    // A null name asks libwayland-cursor for its default theme.
    void* theme = s.cursor_lib.theme_load(s.cursor_theme.empty() ? nullptr : s.cursor_theme.c_str(), px, s.shm);
    s.cursor_themes.emplace_back(px, theme);
    debugf(s, "cursor theme \"%s\" at %d px: %s", s.cursor_theme.c_str(), px, theme ? "opened" : "could not be opened");
    return theme;
}

// One surface, made on first need, serves both theme cursors and a surface's own pictures. Callers
// check s.compositor first. Without a viewporter the viewport stays null and cursor_picture_show
// uses the buffer scale instead.
void cursor_surface_make(State& s) {
    if (s.cursor_surface) return;
    s.cursor_surface = wl::wl_compositor_create_surface(s.compositor);
    if (s.viewporter) s.cursor_viewport = wl::wp_viewporter_get_viewport(s.viewporter, s.cursor_surface);
}

// The serial must be that of the pointer's latest enter, or the compositor ignores the request. A
// null surface hides the pointer. The flush sends the change now instead of with some later
// request.
void set_pointer_cursor(State& s, wl::Wl_Surface* surface, Vec2i hotspot) {
    wl::wl_pointer_set_cursor(s.pointer, s.pointer_enter_serial, surface, hotspot[0], hotspot[1]);
    flush(s);
}

// Step 4 of apply: a cursor from the theme; true when one was shown.
bool theme_cursor(State& s, Surface_State& r) {
    if (!cursor_lib_open(s) || !s.compositor || !s.shm) return false;
    float scale = effective_scale(r);
    // Rounded up so that the picture is not drawn smaller than needed: size 24 at scale 1.25 loads
    // 30 px, and at 1.3 the product 31.2 loads 32 px.
    auto px = static_cast<std::int32_t>(std::max(1.0, std::ceil(double(s.cursor_size) * scale)));
    void* theme = theme_at(s, px);
    if (!theme) return false;
    // The index is unchecked: apply_cursor has already dealt with Hidden and Picture, which have
    // no row.
    const Cursor_Row& row = rows[static_cast<std::size_t>(r.cursor)];
    for (const char* name : {row.name, row.fallback}) {
        auto* c = static_cast<wl_cursor*>(s.cursor_lib.theme_get_cursor(theme, name));
        if (!c || c->image_count < 1 || !c->images || !c->images[0]) continue;
        // Only the first image is shown, so an animated cursor such as "wait" stands still.
        wl_cursor_image* image = c->images[0];
        // The buffer belongs to the theme. It is never handed to buffer_release_later and lives
        // until theme_destroy.
        wl::Wl_Buffer* buffer = s.cursor_lib.image_get_buffer(image);
        if (!buffer) continue;
        cursor_surface_make(s);
        // The scale is the loaded size over the nominal one, not the output's scale: 30 px for
        // size 24 gives 1.25, so a 30 px wide image is shown 24 units wide.
        Cursor_Picture p{buffer,
                         {static_cast<std::int32_t>(image->width), static_cast<std::int32_t>(image->height)},
                         {static_cast<std::int32_t>(image->hotspot_x), static_cast<std::int32_t>(image->hotspot_y)},
                         static_cast<float>(px) / static_cast<float>(s.cursor_size)};
        Vec2i hot = cursor_picture_show(s, s.cursor_surface, s.cursor_viewport, p);
        set_pointer_cursor(s, s.cursor_surface, hot);
        debugf(s, "cursor on surface %u: %s from the theme as \"%s\", %ux%u, hotspot %u,%u", r.id,
               cursor_name(r.cursor), name, image->width, image->height, image->hotspot_x, image->hotspot_y);
        return true;
    }
    debugf(s, "cursor theme has no %s (tried [%s, %s])", cursor_name(r.cursor), row.name, row.fallback);
    return false;
}

}  // namespace

// Hidden and Picture lie past the table and give 1, the default shape.
std::uint32_t cursor_shape(Cursor c) {
    auto i = static_cast<std::size_t>(c);
    return i < std::size(rows) ? rows[i].shape : 1;
}

// Copies straight-alpha RGBA into a new shared-memory buffer, premultiplied and in B, G, R, A byte
// order. Returns null on a bad size, too little data or a failed system call. The caller owns the
// result and gives it up through buffer_release_later.
wl::Wl_Buffer* shm_buffer(State& s, std::span<const std::uint8_t> rgba, Vec2i size) {
    if (!s.shm || size[0] <= 0 || size[1] <= 0) return nullptr;
    // Two positive 32-bit sides times 4 stay below 2^64, so the product can't wrap before it is
    // checked. The INT32_MAX limit then makes the pool size and the stride fit the protocol's
    // signed integers; 64 by 64 takes 16384 bytes with a stride of 256.
    std::uint64_t bytes = std::uint64_t(size[0]) * std::uint64_t(size[1]) * 4;
    if (bytes > INT32_MAX || rgba.size() < bytes) return nullptr;
    int fd = memfd_create("veska-cursor", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* out = static_cast<std::uint8_t*>(map);
    for (std::uint64_t i = 0; i < bytes; i += 4) {
        std::uint32_t a = rgba[i + 3];
        if (a == 255) {  // most of a window's picture
            out[i + 0] = rgba[i + 2];
            out[i + 1] = rgba[i + 1];
            out[i + 2] = rgba[i + 0];
            out[i + 3] = 255;
            continue;
        }
        // Wayland expects colour already multiplied by alpha. Adding 127 rounds to nearest: 200 at
        // alpha 128 is (25600 + 127) / 255 = 100.
        auto pre = [a](std::uint32_t v) { return static_cast<std::uint8_t>((v * a + 127) / 255); };
        out[i + 0] = pre(rgba[i + 2]);
        out[i + 1] = pre(rgba[i + 1]);
        out[i + 2] = pre(rgba[i + 0]);
        out[i + 3] = static_cast<std::uint8_t>(a);
    }
    munmap(map, bytes);
    auto* pool = wl::wl_shm_create_pool(s.shm, fd, static_cast<std::int32_t>(bytes));
    // libwayland duplicates the descriptor when it queues the request, so ours can be closed at
    // once, whether or not the pool was made.
    close(fd);
    if (!pool) return nullptr;
    auto* buffer = wl::wl_shm_pool_create_buffer(pool, 0, size[0], size[1], size[0] * 4, 0);
    // The buffer keeps the pool's memory alive in the compositor, so the pool object is not needed
    // any longer.
    wl::wl_shm_pool_destroy(pool);
    if (buffer) wl::add_listener(buffer, &buffer_listener, &buffer_idle);  // busy once attached
    return buffer;
}

// Buffers from shm_buffer should be attached through here: one attached directly would stay tagged
// idle, and buffer_release_later would destroy it while the compositor still reads it.
void buffer_attach(wl::Wl_Surface* surface, wl::Wl_Buffer* buffer) {
    mark_busy(buffer);
    wl::wl_surface_attach(surface, buffer, 0, 0);
}

// Gives up ownership, so the caller must forget the pointer. An idle buffer goes at once, a busy
// one waits for on_buffer_release, and one with neither tag, such as a theme's, is left alone.
void buffer_release_later(wl::Wl_Buffer* buffer) {
    void* d = wl::lib().wl_proxy_get_user_data(reinterpret_cast<wl_proxy*>(buffer));
    if (d == &buffer_idle)
        wl::wl_buffer_destroy(buffer);
    else if (d == &buffer_busy) {
        wl::lib().wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(buffer), &buffer_dropped);
        dropped_buffers.push_back(buffer);
    }
}

// Attaches and commits the picture, and returns the hotspot in surface units for
// set_pointer_cursor. With a viewport, 48 px at scale 2 shows as 24 units, and a hotspot of 7 at
// scale 1.5 is 4.67, cut to 4.
Vec2i cursor_picture_show(State&, wl::Wl_Surface* surface, wl::Wp_Viewport* viewport, const Cursor_Picture& p) {
    buffer_attach(surface, p.buffer);
    // damage_buffer exists only from wl_surface version 4; sending it to an older surface is a
    // protocol error.
    if (version_of(surface) >= 4) wl::wl_surface_damage_buffer(surface, 0, 0, p.size[0], p.size[1]);
    double scale = p.scale > 0 ? p.scale : 1.0;
    if (viewport) {
        // The destination must be positive, so a tiny picture at a large scale is held at 1.
        auto w = static_cast<std::int32_t>(std::max(1.0, std::floor(p.size[0] / scale + 0.5)));
        auto h = static_cast<std::int32_t>(std::max(1.0, std::floor(p.size[1] / scale + 0.5)));
        wl::wp_viewport_set_destination(viewport, w, h);
    } else {
        auto whole = static_cast<std::int32_t>(std::floor(scale + 0.5));
        // A buffer scale must be at least 1 and needs version 3, so a scale below 0.5, which
        // rounds to 0, sends nothing.
        if (whole > 0 && version_of(surface) >= 3) wl::wl_surface_set_buffer_scale(surface, whole);
    }
    wl::wl_surface_commit(surface);
    return {static_cast<std::int32_t>(p.hotspot[0] / scale), static_cast<std::int32_t>(p.hotspot[1] / scale)};
}

// Shows r's stored choice on the pointer. Hidden and Picture come first because neither has a
// shape number or theme name; then the shape device is preferred and the theme is the last resort.
// With no pointer nothing is sent, but the choice stays in r.
void apply_cursor(State& s, Surface_State& r) {
    if (!s.pointer) return;
    debugf(s, "cursor on surface %u: %s", r.id, cursor_name(r.cursor));
    if (r.cursor == Cursor::Hidden) {
        set_pointer_cursor(s, nullptr, {0, 0});
        return;
    }
    if (r.cursor == Cursor::Picture) {
        // With no picture to show, the pointer keeps its present cursor.
        if (!r.picture.buffer || !s.compositor) return;
        cursor_surface_make(s);
        Vec2i hot = cursor_picture_show(s, s.cursor_surface, s.cursor_viewport, r.picture);
        set_pointer_cursor(s, s.cursor_surface, hot);
        return;
    }
    if (s.cursor_shape_device) {
        wl::wp_cursor_shape_device_v1_set_shape(s.cursor_shape_device, s.pointer_enter_serial, cursor_shape(r.cursor));
        flush(s);
        return;
    }
    if (!theme_cursor(s, r)) no_cursor_said(s);
}

// The choice is stored even when the pointer is elsewhere, but only the focused surface may change
// the pointer's cursor. Tools are handled by their own call either way.
void surface_set_cursor(Backend& b, Surface id, Cursor c) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r) return;
    r->cursor = c;
    if (s.pointer_focus == r) apply_cursor(s, *r);
    tools_apply_cursor(s, *r);
}

// Makes r show its own picture. The hotspot is in picture pixels; cursor_picture_show divides it
// by the scale. On failure the earlier cursor and picture remain.
void surface_set_cursor_image(Backend& b, Surface id, std::span<const std::uint8_t> rgba, Vec2i size, Vec2i hotspot,
                              float scale) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || size[0] <= 0 || size[1] <= 0 || !s.shm) return;
    if (rgba.size() < std::uint64_t(size[0]) * std::uint64_t(size[1]) * 4) return;
    wl::Wl_Buffer* buffer = shm_buffer(s, rgba, size);
    if (!buffer) return;
    // Released only once the new buffer exists. If the old one is still on screen it is busy, so
    // it outlives this call until the compositor lets go.
    if (r->picture.buffer) buffer_release_later(r->picture.buffer);
    r->picture = {buffer, size, hotspot, scale > 0 ? scale : 1.0f};
    r->cursor = Cursor::Picture;
    if (s.pointer_focus == r) apply_cursor(s, *r);
    tools_apply_cursor(s, *r);
}

// The order matters. Picture buffers are given up first, since busy ones land in dropped_buffers,
// which is emptied further down; themes are destroyed before the library is closed, since
// theme_destroy is code inside it.
void cursors_release(State& s) {
    for (auto* r : s.surfaces)
        if (r && r->picture.buffer) {
            buffer_release_later(r->picture.buffer);
            r->picture.buffer = nullptr;
        }
    if (s.cursor_viewport) wl::wp_viewport_destroy(s.cursor_viewport);
    if (s.cursor_surface) wl::wl_surface_destroy(s.cursor_surface);
    // The list is emptied before the loop and destroyed without waiting for release events.
    for (wl::Wl_Buffer* b : std::exchange(dropped_buffers, {})) wl::wl_buffer_destroy(b);
    s.cursor_viewport = nullptr;
    s.cursor_surface = nullptr;
    for (auto& [size, theme] : s.cursor_themes)
        if (theme) s.cursor_lib.theme_destroy(theme);
    s.cursor_themes.clear();
    s.cursor_theme.clear();
    if (s.cursor_lib.handle) dlclose(s.cursor_lib.handle);
    s.cursor_lib = {};
}

}  // namespace platform::wayland
