// A bare Wayland client for tests that need surfaces of their own: the compositor and
// xdg_wm_base bound, and configured xdg toplevels to draw into.
#pragma once

#include <deque>
#include <filesystem>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_surface;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;

namespace testkit {

struct Xdg_Toplevel {
    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool configured = false;
};

struct Xdg_Client {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    xdg_wm_base* wm_base = nullptr;
    std::deque<Xdg_Toplevel> toplevels;  // addresses stay put
    Xdg_Client() = default;
    Xdg_Client(const Xdg_Client&) = delete;
    Xdg_Client& operator=(const Xdg_Client&) = delete;
    ~Xdg_Client();
};

// Connects to the socket and binds the compositor and xdg_wm_base; false when either is missing.
bool xdg_connect(Xdg_Client& c, const std::filesystem::path& socket);
// A new toplevel, once the compositor has configured it; null when the connection broke.
Xdg_Toplevel* xdg_toplevel_open(Xdg_Client& c);

}  // namespace testkit
