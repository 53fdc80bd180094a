#include "testkit/wl_server.hpp"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#include "xdg-activation-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace testkit {

struct Wl_Server::Impl {
    Wl_Server_State state;
    wl_event_loop* loop = nullptr;
    int wake = -1;
    wl_event_source* wake_source = nullptr;
    bool stop = false;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<const std::function<void(Wl_Server_State&)>*> queue;
    std::uint64_t done = 0, queued = 0;
    Wl_Server_Options options;
    std::thread thread;
};

namespace {

Wl_Server_State& state_of(wl_resource* r) {
    return *static_cast<Wl_Server_State*>(wl_resource_get_user_data(r));
}

void erase(std::vector<wl_resource*>& v, wl_resource* r) {
    std::erase(v, r);
}

void destroy_request(wl_client*, wl_resource* r) {
    wl_resource_destroy(r);
}

// wl_region
void region_add(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto& s = state_of(r);
    auto it = std::find(s.regions.begin(), s.regions.end(), r);
    if (it != s.regions.end()) s.region_rects[static_cast<std::size_t>(it - s.regions.begin())].push_back({x, y, w, h});
}
void region_subtract(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
const struct wl_region_interface region_impl = {destroy_request, region_add, region_subtract};
void region_gone(wl_resource* r) {
    auto& s = state_of(r);
    auto it = std::find(s.regions.begin(), s.regions.end(), r);
    if (it == s.regions.end()) return;
    auto i = static_cast<std::size_t>(it - s.regions.begin());
    s.regions.erase(it);
    s.region_rects.erase(s.region_rects.begin() + static_cast<std::ptrdiff_t>(i));
}
std::vector<Wl_Rect> rects_of(Wl_Server_State& s, wl_resource* region) {
    auto it = std::find(s.regions.begin(), s.regions.end(), region);
    if (it == s.regions.end()) return {};
    return s.region_rects[static_cast<std::size_t>(it - s.regions.begin())];
}

// wl_surface
void surface_attach(wl_client*, wl_resource*, wl_resource*, int32_t, int32_t) {}
void surface_damage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void callback_gone(wl_resource* r) {
    auto& s = state_of(r);
    for (auto& surf : s.surfaces) erase(surf->frame_callbacks, r);
}
void surface_frame(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* cb = wl_resource_create(c, &wl_callback_interface, 1, id);
    wl_resource_set_implementation(cb, nullptr, &s, callback_gone);
    if (auto* surf = s.surface_of(r)) surf->frame_callbacks.push_back(cb);
}
void surface_opaque(wl_client*, wl_resource* r, wl_resource* region) {
    if (auto* surf = state_of(r).surface_of(r)) surf->opaque = region != nullptr;
}
void surface_input(wl_client*, wl_resource* r, wl_resource* region) {
    auto& s = state_of(r);
    if (auto* surf = s.surface_of(r)) {
        surf->input_region_set = true;
        surf->input_region = region ? rects_of(s, region) : std::vector<Wl_Rect>{};
    }
}
void surface_commit(wl_client*, wl_resource* r) {
    if (auto* surf = state_of(r).surface_of(r)) ++surf->commits;
}
void surface_transform(wl_client*, wl_resource*, int32_t) {}
void surface_scale(wl_client*, wl_resource* r, int32_t scale) {
    if (auto* surf = state_of(r).surface_of(r)) surf->buffer_scale = scale;
}
void surface_offset(wl_client*, wl_resource*, int32_t, int32_t) {}
const struct wl_surface_interface surface_impl = {destroy_request, surface_attach, surface_damage, surface_frame,
                                                  surface_opaque,  surface_input,  surface_commit, surface_transform,
                                                  surface_scale,   surface_damage, surface_offset};
void surface_gone(wl_resource* r) {
    auto& s = state_of(r);
    std::erase_if(s.surfaces, [&](auto& p) { return p->surface == r; });
}

// wl_compositor
void create_surface(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &wl_surface_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &surface_impl, &s, surface_gone);
    auto surf = std::make_unique<Wl_Server_Surface>();
    surf->surface = res;
    s.surfaces.push_back(std::move(surf));
}
void create_region(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &wl_region_interface, 1, id);
    wl_resource_set_implementation(res, &region_impl, &s, region_gone);
    s.regions.push_back(res);
    s.region_rects.emplace_back();
}
const struct wl_compositor_interface compositor_impl = {create_surface, create_region};

void note_bind(Wl_Server_State& s, const char* name, uint32_t version) {
    s.globals_bound.push_back(std::string(name) + " v" + std::to_string(version));
}

void bind_compositor(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& s = *static_cast<Wl_Server_State*>(data);
    s.client = c;
    note_bind(s, "wl_compositor", version);
    wl_resource* r = wl_resource_create(c, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &compositor_impl, &s, nullptr);
}

// xdg-shell
Wl_Server_Surface* by_role(Wl_Server_State& s, wl_resource* r) {
    for (auto& p : s.surfaces)
        if (p->xdg_surface == r || p->toplevel == r) return p.get();
    return nullptr;
}
void note(wl_resource* r, const char* what) {
    if (auto* surf = by_role(state_of(r), r)) surf->requests.push_back(what);
}

void top_destroy(wl_client*, wl_resource* r) {
    wl_resource_destroy(r);
}
void top_parent(wl_client*, wl_resource* r, wl_resource*) {
    note(r, "set_parent");
}
void top_title(wl_client*, wl_resource* r, const char* t) {
    if (auto* surf = by_role(state_of(r), r)) surf->title = t;
    note(r, "set_title");
}
void top_app_id(wl_client*, wl_resource* r, const char* t) {
    if (auto* surf = by_role(state_of(r), r)) surf->app_id = t;
    note(r, "set_app_id");
}
void top_menu(wl_client*, wl_resource* r, wl_resource*, uint32_t, int32_t, int32_t) {
    note(r, "show_window_menu");
}
void top_move(wl_client*, wl_resource* r, wl_resource*, uint32_t) {
    note(r, "move");
}
void top_resize(wl_client*, wl_resource* r, wl_resource*, uint32_t, uint32_t) {
    note(r, "resize");
}
void top_max_size(wl_client*, wl_resource* r, int32_t w, int32_t h) {
    if (auto* surf = by_role(state_of(r), r)) surf->max_size = {w, h};
    note(r, "set_max_size");
}
void top_min_size(wl_client*, wl_resource* r, int32_t w, int32_t h) {
    if (auto* surf = by_role(state_of(r), r)) surf->min_size = {w, h};
    note(r, "set_min_size");
}
void top_maximize(wl_client*, wl_resource* r) {
    note(r, "set_maximized");
}
void top_unmaximize(wl_client*, wl_resource* r) {
    note(r, "unset_maximized");
}
void top_fullscreen(wl_client*, wl_resource* r, wl_resource*) {
    note(r, "set_fullscreen");
}
void top_unfullscreen(wl_client*, wl_resource* r) {
    note(r, "unset_fullscreen");
}
void top_minimize(wl_client*, wl_resource* r) {
    note(r, "set_minimized");
}
const struct xdg_toplevel_interface toplevel_impl = {
    top_destroy,  top_parent,   top_title,    top_app_id,     top_menu,       top_move,         top_resize,
    top_max_size, top_min_size, top_maximize, top_unmaximize, top_fullscreen, top_unfullscreen, top_minimize};
void toplevel_gone(wl_resource* r) {
    if (auto* surf = by_role(state_of(r), r)) surf->toplevel = nullptr;
}

void xs_get_toplevel(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &xdg_toplevel_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &toplevel_impl, &s, toplevel_gone);
    if (auto* surf = by_role(s, r)) surf->toplevel = res;
}
void xs_get_popup(wl_client*, wl_resource* r, uint32_t, wl_resource*, wl_resource*) {
    wl_resource_post_error(r, XDG_WM_BASE_ERROR_INVALID_POPUP_PARENT, "popups are not served here");
}
void xs_geometry(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        wl_resource_post_error(r, XDG_SURFACE_ERROR_INVALID_SIZE, "window geometry %dx%d", w, h);
        return;
    }
    if (auto* surf = by_role(state_of(r), r)) surf->window_geometry = {x, y, w, h};
    note(r, "set_window_geometry");
}
void xs_ack(wl_client*, wl_resource* r, uint32_t serial) {
    if (auto* surf = by_role(state_of(r), r)) surf->acks.push_back(serial);
    note(r, "ack_configure");
}
const struct xdg_surface_interface xdg_surface_impl = {destroy_request, xs_get_toplevel, xs_get_popup, xs_geometry,
                                                       xs_ack};
void xdg_surface_gone(wl_resource* r) {
    if (auto* surf = by_role(state_of(r), r)) surf->xdg_surface = nullptr;
}

void positioner_noop_ii(wl_client*, wl_resource*, int32_t, int32_t) {}
void positioner_noop_iiii(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void positioner_noop_u(wl_client*, wl_resource*, uint32_t) {}
void positioner_noop(wl_client*, wl_resource*) {}
const struct xdg_positioner_interface positioner_impl = {
    destroy_request,   positioner_noop_ii, positioner_noop_iiii, positioner_noop_u,  positioner_noop_u,
    positioner_noop_u, positioner_noop_ii, positioner_noop,      positioner_noop_ii, positioner_noop_u};

void wm_positioner(wl_client* c, wl_resource* r, uint32_t id) {
    wl_resource* res = wl_resource_create(c, &xdg_positioner_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &positioner_impl, &state_of(r), nullptr);
}
void wm_get_xdg_surface(wl_client* c, wl_resource* r, uint32_t id, wl_resource* surface) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &xdg_surface_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &xdg_surface_impl, &s, xdg_surface_gone);
    if (auto* surf = s.surface_of(surface)) surf->xdg_surface = res;
}
void wm_pong(wl_client*, wl_resource* r, uint32_t serial) {
    state_of(r).pongs.push_back(serial);
}
const struct xdg_wm_base_interface wm_base_impl = {destroy_request, wm_positioner, wm_get_xdg_surface, wm_pong};

void bind_wm_base(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& s = *static_cast<Wl_Server_State*>(data);
    note_bind(s, "xdg_wm_base", version);
    wl_resource* r = wl_resource_create(c, &xdg_wm_base_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &wm_base_impl, &s, nullptr);
}

// zwlr_layer_shell_v1
Wl_Server_Surface* by_layer(Wl_Server_State& s, wl_resource* r) {
    for (auto& p : s.surfaces)
        if (p->layer_surface == r) return p.get();
    return nullptr;
}
template <class... A>
void layer_note(wl_resource* r, const char* what, A... args) {
    auto* surf = by_layer(state_of(r), r);
    if (!surf) return;
    std::string line = what;
    ((line += " " + std::to_string(args)), ...);
    surf->layer_requests.push_back(line);
}
void ls_size(wl_client*, wl_resource* r, uint32_t w, uint32_t h) {
    layer_note(r, "set_size", w, h);
}
void ls_anchor(wl_client*, wl_resource* r, uint32_t a) {
    layer_note(r, "set_anchor", a);
}
void ls_zone(wl_client*, wl_resource* r, int32_t z) {
    layer_note(r, "set_exclusive_zone", z);
}
void ls_margin(wl_client*, wl_resource* r, int32_t t, int32_t ri, int32_t b, int32_t l) {
    layer_note(r, "set_margin", t, ri, b, l);
}
void ls_keyboard(wl_client*, wl_resource* r, uint32_t k) {
    layer_note(r, "set_keyboard_interactivity", k);
}
void ls_popup(wl_client*, wl_resource* r, wl_resource*) {
    layer_note(r, "get_popup");
}
void ls_ack(wl_client*, wl_resource* r, uint32_t serial) {
    if (auto* surf = by_layer(state_of(r), r)) surf->acks.push_back(serial);
    layer_note(r, "ack_configure");
}
void ls_layer(wl_client*, wl_resource* r, uint32_t l) {
    layer_note(r, "set_layer", l);
}
void ls_edge(wl_client*, wl_resource* r, uint32_t e) {
    layer_note(r, "set_exclusive_edge", e);
}
const struct zwlr_layer_surface_v1_interface layer_surface_impl = {
    ls_size, ls_anchor, ls_zone, ls_margin, ls_keyboard, ls_popup, ls_ack, destroy_request, ls_layer, ls_edge};
void layer_surface_gone(wl_resource* r) {
    if (auto* surf = by_layer(state_of(r), r)) surf->layer_surface = nullptr;
}
void shell_get_layer_surface(wl_client* c, wl_resource* r, uint32_t id, wl_resource* surface, wl_resource*,
                             uint32_t layer, const char* ns) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &zwlr_layer_surface_v1_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &layer_surface_impl, &s, layer_surface_gone);
    if (auto* surf = s.surface_of(surface)) {
        surf->layer_surface = res;
        surf->layer = layer;
        surf->layer_namespace = ns;
    }
}
const struct zwlr_layer_shell_v1_interface layer_shell_impl = {shell_get_layer_surface, destroy_request};
void bind_layer_shell(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& s = *static_cast<Wl_Server_State*>(data);
    note_bind(s, "zwlr_layer_shell_v1", version);
    wl_resource* r = wl_resource_create(c, &zwlr_layer_shell_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &layer_shell_impl, &s, nullptr);
}

// xdg_activation_v1: tokens are not handed out here; activations are recorded
void activation_token(wl_client*, wl_resource* r, uint32_t) {
    wl_resource_post_error(r, 0, "tokens are not served here");
}
void activation_activate(wl_client*, wl_resource* r, const char* token, wl_resource* surface) {
    state_of(r).activations.emplace_back(token, surface);
}
const struct xdg_activation_v1_interface activation_impl = {destroy_request, activation_token, activation_activate};
void bind_activation(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& s = *static_cast<Wl_Server_State*>(data);
    note_bind(s, "xdg_activation_v1", version);
    wl_resource* r = wl_resource_create(c, &xdg_activation_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &activation_impl, &s, nullptr);
}

// wl_seat
void pointer_cursor(wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {}
const struct wl_pointer_interface pointer_impl = {pointer_cursor, destroy_request};
const struct wl_keyboard_interface keyboard_impl = {destroy_request};
const struct wl_touch_interface touch_impl = {destroy_request};
void pointer_gone(wl_resource* r) {
    erase(state_of(r).pointers, r);
}
void keyboard_gone(wl_resource* r) {
    erase(state_of(r).keyboards, r);
}
void touch_gone(wl_resource* r) {
    erase(state_of(r).touches, r);
}

void seat_pointer(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &wl_pointer_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &pointer_impl, &s, pointer_gone);
    s.pointers.push_back(res);
}
void seat_keyboard(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &wl_keyboard_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &keyboard_impl, &s, keyboard_gone);
    s.keyboards.push_back(res);
}
void seat_touch(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &wl_touch_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &touch_impl, &s, touch_gone);
    s.touches.push_back(res);
}
const struct wl_seat_interface seat_impl = {seat_pointer, seat_keyboard, seat_touch, destroy_request};
void seat_gone(wl_resource* r) {
    erase(state_of(r).seats, r);
}

void bind_seat(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& s = *static_cast<Wl_Server_State*>(data);
    note_bind(s, "wl_seat", version);
    wl_resource* r = wl_resource_create(c, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &seat_impl, &s, seat_gone);
    s.seats.push_back(r);
    wl_seat_send_capabilities(r, s.seat_caps);
    if (version >= 2) wl_seat_send_name(r, "seat0");
}

// wl_output
const struct wl_output_interface output_impl = {destroy_request};
void output_gone(wl_resource* r) {
    if (auto* o = static_cast<Wl_Server_Output*>(wl_resource_get_user_data(r))) erase(o->resources, r);
}
void output_send(Wl_Server_Output& o, wl_resource* r) {
    wl_output_send_geometry(r, o.x, o.y, 300, 200, 0, o.make.c_str(), o.model.c_str(), o.transform);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, o.width, o.height, o.refresh);
    int v = wl_resource_get_version(r);
    if (v >= 2) wl_output_send_scale(r, o.scale);
    if (v >= 4) {
        wl_output_send_name(r, o.name.c_str());
        if (!o.description.empty()) wl_output_send_description(r, o.description.c_str());
    }
    if (v >= 2) wl_output_send_done(r);
}
void bind_output(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& o = *static_cast<Wl_Server_Output*>(data);
    wl_resource* r = wl_resource_create(c, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &output_impl, &o, output_gone);
    o.resources.push_back(r);
    output_send(o, r);
}

int on_wake(int fd, uint32_t, void* data) {
    auto& impl = *static_cast<Wl_Server::Impl*>(data);
    std::uint64_t v;
    [[maybe_unused]] auto n = read(fd, &v, sizeof v);
    std::vector<const std::function<void(Wl_Server_State&)>*> work;
    {
        std::lock_guard lock(impl.mu);
        work.swap(impl.queue);
    }
    for (auto* fn : work) (*fn)(impl.state);
    wl_display_flush_clients(impl.state.display);
    {
        std::lock_guard lock(impl.mu);
        impl.done += work.size();
    }
    impl.cv.notify_all();
    return 0;
}

}  // namespace

Wl_Server_Surface* Wl_Server_State::window(std::size_t n) {
    for (auto& p : surfaces)
        if (p->toplevel && n-- == 0) return p.get();
    return nullptr;
}

Wl_Server_Surface* Wl_Server_State::layer(std::size_t n) {
    for (auto& p : surfaces)
        if (p->layer_surface && n-- == 0) return p.get();
    return nullptr;
}

Wl_Server_Surface* Wl_Server_State::surface_of(wl_resource* surface) {
    for (auto& p : surfaces)
        if (p->surface == surface) return p.get();
    return nullptr;
}

std::uint32_t Wl_Server_State::next_serial() {
    return wl_display_next_serial(display);
}

std::uint32_t Wl_Server_State::configure(Wl_Server_Surface& s, std::int32_t w, std::int32_t h,
                                         std::vector<std::uint32_t> states) {
    wl_array a;
    wl_array_init(&a);
    for (auto st : states) *static_cast<std::uint32_t*>(wl_array_add(&a, sizeof st)) = st;
    xdg_toplevel_send_configure(s.toplevel, w, h, &a);
    wl_array_release(&a);
    std::uint32_t serial = next_serial();
    xdg_surface_send_configure(s.xdg_surface, serial);
    return serial;
}

void Wl_Server_State::frame_done(Wl_Server_Surface& s, std::uint32_t time) {
    auto cbs = s.frame_callbacks;
    s.frame_callbacks.clear();
    for (auto* cb : cbs) {
        wl_callback_send_done(cb, time);
        wl_resource_destroy(cb);
    }
}

Wl_Server_Output& Wl_Server_State::add_output(Wl_Server_Output o) {
    outputs.push_back(std::make_unique<Wl_Server_Output>(std::move(o)));
    Wl_Server_Output& out = *outputs.back();
    out.global = wl_global_create(display, &wl_output_interface, 4, &out, bind_output);
    return out;
}

void Wl_Server_State::remove_output(Wl_Server_Output& o) {
    wl_global_destroy(o.global);
    for (auto* r : o.resources) wl_resource_set_user_data(r, nullptr);
    std::erase_if(outputs, [&](auto& p) { return p.get() == &o; });
}

void Wl_Server_State::set_seat_caps(std::uint32_t caps) {
    seat_caps = caps;
    for (auto* r : seats) wl_seat_send_capabilities(r, caps);
}

Wl_Server::Wl_Server() = default;
Wl_Server::Wl_Server(Wl_Server&&) noexcept = default;
Wl_Server& Wl_Server::operator=(Wl_Server&&) noexcept = default;

Wl_Server::~Wl_Server() {
    if (!impl) return;
    {
        std::lock_guard lock(impl->mu);
        impl->stop = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(impl->wake, &one, sizeof one);
    if (impl->thread.joinable()) impl->thread.join();
}

void Wl_Server::run(const std::function<void(Wl_Server_State&)>& fn) {
    std::unique_lock lock(impl->mu);
    impl->queue.push_back(&fn);
    std::uint64_t ticket = ++impl->queued;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(impl->wake, &one, sizeof one);
    impl->cv.wait(lock, [&] { return impl->done >= ticket; });
}

bool Wl_Server::wait(const std::function<bool(Wl_Server_State&)>& pred, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        bool ok = false;
        run([&](Wl_Server_State& s) { ok = pred(s); });
        if (ok) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Wl_Server::export_env() const {
    setenv("WAYLAND_DISPLAY", (dir.path / display).c_str(), 1);
}

std::expected<Wl_Server, std::string> start_wl_server(const Wl_Server_Options& options) {
    Wl_Server srv;
    srv.dir = Temp_Dir("wl-server");
    srv.display = "wayland-test";
    srv.impl = std::make_unique<Wl_Server::Impl>();
    auto& impl = *srv.impl;
    impl.options = options;
    auto& s = impl.state;
    s.display = wl_display_create();
    if (!s.display) return std::unexpected("wl_display_create failed");
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (srv.dir.path / srv.display).string();
    if (path.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0)
        return std::unexpected("cannot listen on " + path);
    if (wl_display_add_socket_fd(s.display, fd) != 0) return std::unexpected("wl_display_add_socket_fd failed");
    s.seat_caps = options.seat_caps;
    wl_global_create(s.display, &wl_compositor_interface, static_cast<int>(options.compositor_version), &s,
                     bind_compositor);
    if (options.wm_base_version > 0)
        wl_global_create(s.display, &xdg_wm_base_interface, static_cast<int>(options.wm_base_version), &s,
                         bind_wm_base);
    s.seat_global =
        wl_global_create(s.display, &wl_seat_interface, static_cast<int>(options.seat_version), &s, bind_seat);
    if (options.layer_shell_version > 0)
        wl_global_create(s.display, &zwlr_layer_shell_v1_interface, static_cast<int>(options.layer_shell_version), &s,
                         bind_layer_shell);
    if (options.activation) wl_global_create(s.display, &xdg_activation_v1_interface, 1, &s, bind_activation);
    if (options.second_seat)
        wl_global_create(s.display, &wl_seat_interface, static_cast<int>(options.seat_version), &s, bind_seat);
    impl.loop = wl_display_get_event_loop(s.display);
    impl.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl.wake_source = wl_event_loop_add_fd(impl.loop, impl.wake, WL_EVENT_READABLE, on_wake, &impl);
    impl.thread = std::thread([&impl] {
        for (;;) {
            {
                std::lock_guard lock(impl.mu);
                if (impl.stop) break;
            }
            wl_event_loop_dispatch(impl.loop, -1);
            wl_display_flush_clients(impl.state.display);
        }
        wl_event_source_remove(impl.wake_source);
        wl_display_destroy_clients(impl.state.display);
        wl_display_destroy(impl.state.display);
        close(impl.wake);
    });
    return srv;
}

Wl_Keymap keymap_fd(const std::string& text) {
    int fd = memfd_create("keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    std::size_t n = text.size() + 1;
    if (fd < 0 || write(fd, text.c_str(), n) != static_cast<ssize_t>(n)) return {};
    return {fd, static_cast<std::uint32_t>(n)};
}

}  // namespace testkit
