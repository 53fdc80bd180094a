#include "wl/glue.hpp"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ext-session-lock-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace wl {

Glue& glue() {
    static Glue g;
    return g;
}

namespace {

// ---- registry ----

void reg_global(void*, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (auto& f = glue().handlers.on_global) f(name, interface, version);
}
void reg_global_remove(void*, wl_registry*, std::uint32_t name) {
    if (auto& f = glue().handlers.on_global_remove) f(name);
}
const wl_registry_listener registry_listener{.global = reg_global, .global_remove = reg_global_remove};

// ---- outputs ----

Output* entry_of(const wl_output* o) {
    Glue& g = glue();
    for (int i = 0; i < g.output_count; ++i)
        if (g.outputs[i].output == o) return &g.outputs[i];
    return nullptr;
}
void out_geometry(void*, wl_output* o, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                  const char*, const char*, std::int32_t) {
    if (Output* e = entry_of(o)) {
        e->x = x;
        e->y = y;
    }
}
void out_mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
void out_done(void*, wl_output*) {}
void out_scale(void*, wl_output* o, std::int32_t factor) {
    if (Output* e = entry_of(o)) e->scale = std::clamp(factor, 1, 8);
}
void out_name(void*, wl_output* o, const char* name) {
    if (Output* e = entry_of(o)) e->name.assign(name, strnlen(name, 63));
}
void out_description(void*, wl_output*, const char*) {}
const wl_output_listener output_listener{.geometry = out_geometry,
                                         .mode = out_mode,
                                         .done = out_done,
                                         .scale = out_scale,
                                         .name = out_name,
                                         .description = out_description};

// ---- pointer ----

void ptr_enter(void*, wl_pointer* p, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    Glue& g = glue();
    if (g.cursor && g.cursor_surface && g.cursor->image_count > 0) {
        wl_cursor_image* img = g.cursor->images[0];
        wl_buffer* b = wl_cursor_image_get_buffer(img);
        wl_pointer_set_cursor(p, serial, g.cursor_surface, static_cast<std::int32_t>(img->hotspot_x),
                              static_cast<std::int32_t>(img->hotspot_y));
        wl_surface_attach(g.cursor_surface, b, 0, 0);
        wl_surface_damage(g.cursor_surface, 0, 0, static_cast<std::int32_t>(img->width),
                          static_cast<std::int32_t>(img->height));
        wl_surface_commit(g.cursor_surface);
    }
    if (auto& f = g.handlers.on_pointer_enter) f(surface);
    if (auto& f = g.handlers.on_motion) f(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void ptr_leave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
    if (auto& f = glue().handlers.on_leave) f();
}
void ptr_motion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    if (auto& f = glue().handlers.on_motion) f(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void ptr_button(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
    if (auto& f = glue().handlers.on_button) f(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
}
void ptr_axis(void*, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    auto& f = glue().handlers.on_axis;
    if (!f) return;
    double v = wl_fixed_to_double(value);
    if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
        f(0, v);
    else
        f(v, 0);
}
void ptr_frame(void*, wl_pointer*) {}
void ptr_axis_source(void*, wl_pointer*, std::uint32_t) {}
void ptr_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void ptr_axis_discrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void ptr_axis_value120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void ptr_axis_relative_direction(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
const wl_pointer_listener pointer_listener{.enter = ptr_enter,
                                           .leave = ptr_leave,
                                           .motion = ptr_motion,
                                           .button = ptr_button,
                                           .axis = ptr_axis,
                                           .frame = ptr_frame,
                                           .axis_source = ptr_axis_source,
                                           .axis_stop = ptr_axis_stop,
                                           .axis_discrete = ptr_axis_discrete,
                                           .axis_value120 = ptr_axis_value120,
                                           .axis_relative_direction = ptr_axis_relative_direction};

// ---- keyboard ----

void deliver(const std::optional<Key_Press>& k) {
    if (!k) return;
    if (auto& f = glue().handlers.on_key) f(k->keysym, k->text, k->pressed);
}
void kb_keymap(void*, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    keyboard_keymap(glue().kb, format, fd, size);
}
void kb_enter(void*, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
    if (auto& f = glue().handlers.on_kb_enter) f(surface);
}
void kb_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {
    keyboard_leave(glue().kb);
    if (auto& f = glue().handlers.on_kb_leave) f();
}
void kb_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
    if (!glue().handlers.on_key) return;
    deliver(keyboard_key(glue().kb, key, state, tq_now_ms()));
}
void kb_mods(void*, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
             std::uint32_t group) {
    std::uint32_t mask = keyboard_mods(glue().kb, depressed, latched, locked, group);
    if (auto& f = glue().handlers.on_mods) f(mask);
}
void kb_repeat(void*, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    glue().kb.repeat.rate = rate;
    glue().kb.repeat.delay = delay;
    if (rate <= 0) glue().kb.repeat.keycode = 0;
}
const wl_keyboard_listener keyboard_listener{.keymap = kb_keymap,
                                             .enter = kb_enter,
                                             .leave = kb_leave,
                                             .key = kb_key,
                                             .modifiers = kb_mods,
                                             .repeat_info = kb_repeat};

// ---- seat ----

void seat_caps(void*, wl_seat* seat, std::uint32_t caps) {
    Glue& g = glue();
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !g.pointer) {
        g.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(g.pointer, &pointer_listener, nullptr);
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !g.keyboard) {
        g.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(g.keyboard, &keyboard_listener, nullptr);
    }
}
void seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener seat_listener{.capabilities = seat_caps, .name = seat_name};

// ---- layer surfaces ----

void ls_configure(void*, zwlr_layer_surface_v1* ls, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
    if (auto& f = glue().handlers.on_configure) f(ls, serial, w, h);
}
void ls_closed(void*, zwlr_layer_surface_v1* ls) {
    if (auto& f = glue().handlers.on_closed) f(ls);
}
const zwlr_layer_surface_v1_listener layer_listener{.configure = ls_configure, .closed = ls_closed};

}  // namespace

void tq_reset() {
    Glue& g = glue();
    if (g.pointer) wl_pointer_destroy(g.pointer);
    if (g.keyboard) wl_keyboard_destroy(g.keyboard);
    if (g.cursor_surface) wl_surface_destroy(g.cursor_surface);
    if (g.cursor_theme) wl_cursor_theme_destroy(g.cursor_theme);
    for (int i = 0; i < g.output_count; ++i)
        if (g.outputs[i].output) wl_output_destroy(g.outputs[i].output);
    if (g.seat) wl_seat_destroy(g.seat);
    keyboard_free(g.kb);
    g = Glue{};
}

void tq_set_handlers(decltype(Handlers::on_global) on_global, decltype(Handlers::on_configure) on_configure,
                     decltype(Handlers::on_closed) on_closed) {
    Handlers& h = glue().handlers;
    h.on_global = std::move(on_global);
    h.on_configure = std::move(on_configure);
    h.on_closed = std::move(on_closed);
}
void tq_set_pointer_handlers(decltype(Handlers::on_motion) on_motion, decltype(Handlers::on_button) on_button,
                             decltype(Handlers::on_axis) on_axis) {
    Handlers& h = glue().handlers;
    h.on_motion = std::move(on_motion);
    h.on_button = std::move(on_button);
    h.on_axis = std::move(on_axis);
}
void tq_set_pointer_leave(decltype(Handlers::on_leave) on_leave) {
    glue().handlers.on_leave = std::move(on_leave);
}
void tq_set_keyboard_handlers(decltype(Handlers::on_key) on_key, decltype(Handlers::on_mods) on_mods) {
    glue().handlers.on_key = std::move(on_key);
    glue().handlers.on_mods = std::move(on_mods);
}
void tq_set_kb_leave(decltype(Handlers::on_kb_leave) on_kb_leave) {
    glue().handlers.on_kb_leave = std::move(on_kb_leave);
}

wl_registry* tq_get_registry(wl_display* display) {
    return wl_display_get_registry(display);
}
void tq_registry_add_listener(wl_registry* registry) {
    wl_registry_add_listener(registry, &registry_listener, nullptr);
}

void* tq_registry_bind(wl_registry* registry, std::uint32_t name, Kind kind, std::uint32_t version) {
    switch (kind) {
        case Kind::Compositor:
            return wl_registry_bind(registry, name, &wl_compositor_interface, version);
        case Kind::Shm:
            return wl_registry_bind(registry, name, &wl_shm_interface, version);
        case Kind::Layer_Shell:
            return wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, version);
        case Kind::Seat: {
            auto* seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version));
            return seat;
        }
        case Kind::Output: {
            auto* o = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, version));
            Glue& g = glue();
            if (o && g.output_count < max_outputs) {
                Output& e = g.outputs[g.output_count++];
                e = Output{.output = o, .global = name};
                wl_output_add_listener(o, &output_listener, nullptr);
            }
            return o;
        }
        case Kind::Data_Device_Manager:
            return wl_registry_bind(registry, name, &wl_data_device_manager_interface, version);
        case Kind::Session_Lock_Manager:
            return wl_registry_bind(registry, name, &ext_session_lock_manager_v1_interface, version);
    }
    return nullptr;
}

void tq_seat_init(wl_seat* seat) {
    glue().seat = seat;
    wl_seat_add_listener(seat, &seat_listener, nullptr);
}

wl_output* tq_output_by_name(std::string_view name) {
    if (name.empty()) return nullptr;
    Glue& g = glue();
    for (int i = 0; i < g.output_count; ++i)
        if (g.outputs[i].name == name) return g.outputs[i].output;
    return nullptr;
}
int tq_output_scale(std::string_view name) {
    Glue& g = glue();
    int largest = 1;
    for (int i = 0; i < g.output_count; ++i) {
        if (!name.empty() && g.outputs[i].name == name) return g.outputs[i].scale;
        largest = std::max(largest, int(g.outputs[i].scale));
    }
    return largest;
}
int tq_output_count() {
    return glue().output_count;
}
std::string_view tq_output_name(int index) {
    if (index < 0 || index >= glue().output_count) return {};
    return glue().outputs[index].name;
}
const Output* tq_output_of(const wl_output* output) {
    return entry_of(output);
}

wl_surface* tq_create_surface(wl_compositor* compositor) {
    return wl_compositor_create_surface(compositor);
}

bool tq_cursor_init(wl_compositor* compositor, wl_shm* shm) {
    Glue& g = glue();
    if (!shm || g.cursor_theme) return g.cursor != nullptr;
    int size = 24;
    if (const char* s = std::getenv("XCURSOR_SIZE")) {
        int v = 0;
        auto [end, ec] = std::from_chars(s, s + std::strlen(s), v);
        if (ec == std::errc{} && *end == 0 && v > 0) size = v;
    }
    const char* theme = std::getenv("XCURSOR_THEME");
    g.cursor_theme = wl_cursor_theme_load(theme && *theme ? theme : nullptr, size, shm);
    if (!g.cursor_theme) return false;
    g.cursor = wl_cursor_theme_get_cursor(g.cursor_theme, "left_ptr");
    if (!g.cursor) g.cursor = wl_cursor_theme_get_cursor(g.cursor_theme, "default");
    if (g.cursor && compositor) g.cursor_surface = wl_compositor_create_surface(compositor);
    return g.cursor != nullptr;
}

zwlr_layer_surface_v1* tq_get_layer_surface_on(zwlr_layer_shell_v1* shell, wl_surface* surface, wl_output* output,
                                               std::uint32_t layer, std::string_view name_space) {
    std::string ns(name_space);
    zwlr_layer_surface_v1* ls = zwlr_layer_shell_v1_get_layer_surface(shell, surface, output, layer, ns.c_str());
    if (ls) zwlr_layer_surface_v1_add_listener(ls, &layer_listener, nullptr);
    return ls;
}
zwlr_layer_surface_v1* tq_get_layer_surface(zwlr_layer_shell_v1* shell, wl_surface* surface, std::uint32_t layer,
                                            std::string_view name_space) {
    return tq_get_layer_surface_on(shell, surface, nullptr, layer, name_space);
}
void tq_ls_set_size(zwlr_layer_surface_v1* ls, std::uint32_t width, std::uint32_t height) {
    zwlr_layer_surface_v1_set_size(ls, width, height);
}
void tq_ls_set_anchor(zwlr_layer_surface_v1* ls, std::uint32_t anchor) {
    zwlr_layer_surface_v1_set_anchor(ls, anchor);
}
void tq_ls_set_exclusive(zwlr_layer_surface_v1* ls, std::int32_t zone) {
    zwlr_layer_surface_v1_set_exclusive_zone(ls, zone);
}
void tq_ls_set_keyboard(zwlr_layer_surface_v1* ls, std::uint32_t mode) {
    zwlr_layer_surface_v1_set_keyboard_interactivity(ls, mode);
}
void tq_ls_ack(zwlr_layer_surface_v1* ls, std::uint32_t serial) {
    zwlr_layer_surface_v1_ack_configure(ls, serial);
}
void tq_surface_commit(wl_surface* surface) {
    wl_surface_commit(surface);
}

wl_region* tq_create_region(wl_compositor* compositor) {
    return wl_compositor_create_region(compositor);
}
void tq_region_add(wl_region* region, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    wl_region_add(region, x, y, width, height);
}
void tq_set_input_region(wl_surface* surface, wl_region* region) {
    wl_surface_set_input_region(surface, region);
}
void tq_region_destroy(wl_region* region) {
    wl_region_destroy(region);
}

std::optional<Shm_Buffer> tq_create_buffer(wl_shm* shm, std::int32_t width, std::int32_t height) {
    if (!shm || width <= 0 || height <= 0 || width > 16384 || height > 16384) return std::nullopt;
    std::size_t stride = static_cast<std::size_t>(width) * 4, bytes = stride * static_cast<std::size_t>(height);
    int fd = memfd_create("tanvo-shm", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    void* px = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (px == MAP_FAILED) {
        ::close(fd);
        return std::nullopt;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
    wl_buffer* b =
        wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    return Shm_Buffer{b, px, bytes};
}
void tq_surface_attach_commit(wl_surface* surface, wl_buffer* buffer, std::int32_t width, std::int32_t height) {
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
}

std::int64_t tq_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void tq_repeat_fire(std::int64_t now_ms) {
    if (!glue().handlers.on_key) return;
    deliver(keyboard_repeat(glue().kb, now_ms));
}

namespace {

std::expected<int, Pump_Error> pump(wl_display* display, int extra_fd, int bus_fd, int timeout_ms) {
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return std::unexpected(Pump_Error::Display);
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return std::unexpected(Pump_Error::Display);
    }
    pollfd fds[3] = {{wl_display_get_fd(display), POLLIN, 0}};
    nfds_t n = 1;
    if (extra_fd >= 0) fds[n++] = {extra_fd, POLLIN, 0};
    if (bus_fd >= 0) fds[n++] = {bus_fd, POLLIN, 0};
    int timeout = repeat_timeout(glue().kb.repeat, tq_now_ms(), timeout_ms);
    int ready = ::poll(fds, n, timeout);
    if (ready < 0) {
        wl_display_cancel_read(display);
        if (errno == EINTR) return 0;
        return std::unexpected(Pump_Error::Poll);
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(display) < 0) return std::unexpected(Pump_Error::Display);
        if (wl_display_dispatch_pending(display) < 0) return std::unexpected(Pump_Error::Display);
    } else {
        wl_display_cancel_read(display);
    }
    tq_repeat_fire(tq_now_ms());
    return ready;
}

}  // namespace

std::expected<int, Pump_Error> tq_pump_fd(wl_display* display, int extra_fd, int timeout_ms) {
    return pump(display, extra_fd, glue().bus_fd, timeout_ms);
}
std::expected<int, Pump_Error> tq_pump(wl_display* display, int timeout_ms) {
    return pump(display, -1, -1, timeout_ms);
}

}  // namespace wl
