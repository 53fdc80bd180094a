/*
 * Opens a Wayland connection and makes configured toplevel windows on it, all on the caller's
 * thread. Listeners run only while a roundtrip dispatches events: the first one fills in the bound
 * globals, later ones deliver each window's configure. xdg_connect must therefore succeed before
 * xdg_toplevel_open is called. Xdg_Client owns every proxy and releases them in its destructor.
 */
#include "testkit/xdg_client.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace testkit {
namespace {

void on_ping(void*, xdg_wm_base* b, uint32_t serial) {
    xdg_wm_base_pong(b, serial);
}
const xdg_wm_base_listener wm_listener{on_ping};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* c = static_cast<Xdg_Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        // Binding above the advertised version is a protocol error, hence the minimum: a server
        // offering 6 gives 4, one offering 3 gives 3.
        c->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c->wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c->wm_base, &wm_listener, nullptr);
    }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener{on_global, on_global_remove};

// The listener data points into the toplevels deque, so elements must not move while their proxies
// live.
void on_configure(void* data, xdg_surface* s, uint32_t serial) {
    xdg_surface_ack_configure(s, serial);
    static_cast<Xdg_Toplevel*>(data)->configured = true;
}
const xdg_surface_listener surface_listener{on_configure};
void on_top_configure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void on_top_close(void*, xdg_toplevel*) {}
const xdg_toplevel_listener toplevel_listener{on_top_configure, on_top_close};

}  // namespace

// Role objects go before their xdg_surface, that before its wl_surface, and all windows before
// wm_base, as xdg-shell demands. The null checks cover a connection that failed halfway.
Xdg_Client::~Xdg_Client() {
    for (Xdg_Toplevel& t : toplevels) {
        if (t.toplevel) xdg_toplevel_destroy(t.toplevel);
        if (t.xdg) xdg_surface_destroy(t.xdg);
        if (t.surface) wl_surface_destroy(t.surface);
    }
    if (wm_base) xdg_wm_base_destroy(wm_base);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
}

bool xdg_connect(Xdg_Client& c, const std::filesystem::path& socket) {
    c.display = wl_display_connect(socket.c_str());
    if (!c.display) return false;
    c.registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(c.registry, &registry_listener, &c);
    if (wl_display_roundtrip(c.display) < 0) return false;
    return c.compositor && c.wm_base;
}

Xdg_Toplevel* xdg_toplevel_open(Xdg_Client& c) {
    Xdg_Toplevel& t = c.toplevels.emplace_back();
    t.surface = wl_compositor_create_surface(c.compositor);
    t.xdg = xdg_wm_base_get_xdg_surface(c.wm_base, t.surface);
    xdg_surface_add_listener(t.xdg, &surface_listener, &t);
    t.toplevel = xdg_surface_get_toplevel(t.xdg);
    xdg_toplevel_add_listener(t.toplevel, &toplevel_listener, nullptr);
    // This first commit carries no buffer; it asks for the initial configure, without which the
    // loop below would keep waiting.
    wl_surface_commit(t.surface);
    while (!t.configured)
        if (wl_display_roundtrip(c.display) < 0) return nullptr;
    return &t;
}

}  // namespace testkit
