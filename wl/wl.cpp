/*
 * Keeps one Wayland connection with a single layer surface in a process-wide record, and turns the
 * glue's plain callbacks into that record's fields and the program's hooks. The calls have an
 * order: `connect` binds the globals, `open_layer_surface` commits a surface without waiting, and
 * `wait_configured` runs roundtrips until the compositor has answered with a configure.
 * `disconnect` undoes all of it and leaves a fresh record. Beside this stand the making of Vulkan
 * surfaces, with the loader found at run time, and the starting of shell commands.
 */
#include "wl/wl.hpp"

#include <dlfcn.h>
#include <vulkan/vulkan.h>
#include <vulkan/vulkan_wayland.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "morrin/morrin.hpp"
#include "wl/glue.hpp"
#include "wl/process.hpp"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace wl {

// The glue's callbacks carry no user pointer, so this is where they find their state. There is no
// locking around it.
Client& client() {
    static Client c;
    return c;
}

void _global_c(std::uint32_t name, std::string_view interface, std::uint32_t version) {
    Client& c = client();
    if (interface == "zwlr_layer_shell_v1") {
        c.layer_shell = static_cast<zwlr_layer_shell_v1*>(tq_registry_bind(c.registry, name, Kind::Layer_Shell, 1));
    } else if (interface == "wl_compositor") {
        // Binding a higher version than the one offered is a protocol error, hence the minimum: an
        // offer of 6 is bound as 4, an offer of 3 as 3.
        c.compositor = static_cast<wl_compositor*>(
            tq_registry_bind(c.registry, name, Kind::Compositor, std::min<std::uint32_t>(version, 4)));
    } else if (interface == "wl_shm") {
        c.shm = static_cast<wl_shm*>(tq_registry_bind(c.registry, name, Kind::Shm, 1));
    } else if (interface == "wl_seat") {
        // The first seat wins; a second one is not bound, so it neither replaces the seat in use
        // nor sets up input again.
        if (c.seat) return;
        c.seat = static_cast<wl_seat*>(tq_registry_bind(c.registry, name, Kind::Seat, 1));
        if (c.seat) tq_seat_init(c.seat);
    } else if (interface == "wl_data_device_manager") {
        c.ddm = static_cast<wl_data_device_manager*>(
            tq_registry_bind(c.registry, name, Kind::Data_Device_Manager, std::min<std::uint32_t>(version, 3)));
    } else if (interface == "wl_output") {
        // The result is not kept here: `open_layer_surface` asks the glue for an output by its
        // name.
        tq_registry_bind(c.registry, name, Kind::Output, std::min<std::uint32_t>(version, 4));
    }
}

void _configure_c(zwlr_layer_surface_v1* ls, std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
    Client& c = client();
    if (ls != c.layer_surface) return;
    // Acknowledged before the hook runs, so that a commit made from `on_resize` already counts for
    // this configure.
    tq_ls_ack(ls, serial);
    // Zero means the compositor leaves that dimension to the client, so the earlier value stays: 0
    // x 48 after 1920 x 40 gives 1920 x 48.
    if (width) c.width = static_cast<std::int32_t>(width);
    if (height) c.height = static_cast<std::int32_t>(height);
    c.configured = true;
    if (c.on_resize) c.on_resize(c.width, c.height);
}

void _closed_c(zwlr_layer_surface_v1* ls) {
    if (ls == client().layer_surface) client().closed = true;
}

void _motion_c(double x, double y) {
    if (auto& f = client().on_pointer_motion) f(static_cast<float>(x), static_cast<float>(y));
}
void _leave_c() {
    if (auto& f = client().on_pointer_leave) f();
}
void _button_c(std::uint32_t button, bool pressed) {
    auto& f = client().on_pointer_button;
    if (!f) return;
    switch (button) {
        case 272:
            f(morrin::Mouse_Button::Left, pressed);
            break;
        case 273:
            f(morrin::Mouse_Button::Right, pressed);
            break;
        case 274:
            f(morrin::Mouse_Button::Middle, pressed);
            break;
        default:
            break;
    }
}
void _axis_c(double dx, double dy) {
    if (auto& f = client().on_pointer_axis) f(static_cast<float>(dx), static_cast<float>(dy));
}
void _key_c(std::uint32_t keysym, std::string_view text, bool pressed) {
    if (auto& f = client().on_key) f(keysym, text, pressed);
}
void _mods_c(std::uint32_t mask) {
    if (auto& f = client().on_mods) f(mask);
}
void _kb_leave_c() {
    if (auto& f = client().on_kb_leave) f();
}

void install_callbacks() {
    tq_set_handlers(_global_c, _configure_c, _closed_c);
    tq_set_pointer_handlers(_motion_c, _button_c, _axis_c);
    tq_set_pointer_leave(_leave_c);
    tq_set_keyboard_handlers(_key_c, _mods_c);
    tq_set_kb_leave(_kb_leave_c);
}

std::expected<void, std::string> connect(const char* name) {
    Client& c = client();
    install_callbacks();
    c.display = wl_display_connect(name);
    if (!c.display) return std::unexpected("cannot connect to the Wayland display");
    c.registry = tq_get_registry(c.display);
    tq_registry_add_listener(c.registry);
    // The first roundtrip delivers the globals, which are bound as they arrive. The second
    // delivers the first events of those new objects, such as the output names that a lookup by
    // name depends on.
    if (wl_display_roundtrip(c.display) < 0 || wl_display_roundtrip(c.display) < 0)
        return std::unexpected("the Wayland connection failed");
    // Only the compositor and the layer shell are required. Without shared memory the cursor is
    // skipped, and a missing seat is no failure.
    if (!c.compositor) return std::unexpected("the compositor offers no wl_compositor");
    if (!c.layer_shell) return std::unexpected("the compositor offers no zwlr_layer_shell_v1");
    if (c.shm) tq_cursor_init(c.compositor, c.shm);
    return {};
}

std::expected<void, std::string> open_layer_surface(const Layer_Options& o) {
    Client& c = client();
    wl_output* out = nullptr;
    if (!o.output.empty()) {
        out = tq_output_by_name(o.output);
        if (!out) {
            c.fail_no_output = true;
            c.last_error = "no output named \"" + o.output + "\"";
            return std::unexpected(c.last_error);
        }
    }
    c.surface = tq_create_surface(c.compositor);
    c.layer_surface =
        c.surface ? tq_get_layer_surface_on(c.layer_shell, c.surface, out, o.layer, o.name_space) : nullptr;
    if (!c.layer_surface) {
        c.last_error = "the layer surface could not be made";
        return std::unexpected(c.last_error);
    }
    // These settings are pending state and take effect together at the commit below. That commit
    // carries no buffer, as the protocol demands of the first one; the compositor replies with a
    // configure.
    tq_ls_set_anchor(c.layer_surface, o.anchor);
    tq_ls_set_size(c.layer_surface, o.width, o.height);
    tq_ls_set_exclusive(c.layer_surface, o.exclusive);
    if (o.keyboard) tq_ls_set_keyboard(c.layer_surface, o.keyboard);
    tq_surface_commit(c.surface);
    return {};
}

// Needs an open display. EAGAIN from the flush is no failure: the socket is full for now, and what
// remains stays queued for a later flush.
bool wait_configured(int rounds) {
    Client& c = client();
    for (int i = 0; i < rounds && !c.configured && !c.closed; ++i)
        if (wl_display_roundtrip(c.display) < 0) return false;
    // The configure handler's ack is written after the last roundtrip's flush: send it now.
    if (wl_display_flush(c.display) < 0 && errno != EAGAIN) return false;
    return c.configured && !c.closed;
}

// Works after a `connect` that failed half way, since each object is checked first. It must not be
// called from one of the hooks, because resetting the record destroys the function being run.
void disconnect() {
    Client& c = client();
    // The layer role goes before its surface, and the display goes last because every other object
    // lives on its connection.
    if (c.layer_surface) zwlr_layer_surface_v1_destroy(c.layer_surface);
    if (c.surface) wl_surface_destroy(c.surface);
    if (c.layer_shell) zwlr_layer_shell_v1_destroy(c.layer_shell);
    if (c.ddm) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(c.ddm));
    if (c.shm) wl_shm_destroy(c.shm);
    if (c.compositor) wl_compositor_destroy(c.compositor);
    c.seat = nullptr;  // the glue's
    tq_reset();
    if (c.registry) wl_registry_destroy(c.registry);
    if (c.display) wl_display_disconnect(c.display);
    std::string program = std::move(c.program);
    // Hooks, size and error state are cleared too, so a program that connects again must install
    // its hooks anew. Only the name used in diagnostics is carried over.
    c = Client{};
    c.program = std::move(program);
}

void input_region(std::span<const Rect> rects) {
    Client& c = client();
    if (!c.compositor || !c.surface) return;
    wl_region* r = tq_create_region(c.compositor);
    for (const Rect& x : rects) tq_region_add(r, x.x, x.y, x.w, x.h);
    tq_set_input_region(c.surface, r);
    // The compositor has its own copy once the region is set, so it can be destroyed right away.
    tq_region_destroy(r);
    tq_surface_commit(c.surface);
}

void set_keyboard_focus(std::uint32_t mode) {
    Client& c = client();
    if (!c.layer_surface) return;
    tq_ls_set_keyboard(c.layer_surface, mode);
    tq_surface_commit(c.surface);
}

void* vk_get_instance_proc_addr() {
    // Looked up once, and a failure is remembered as well. The library is never closed, so the
    // pointer stays valid for the life of the process.
    static void* gipa = [] {
        void* lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
        return lib ? dlsym(lib, "vkGetInstanceProcAddr") : nullptr;
    }();
    return gipa;
}

bool create_wayland_surface(void* instance, wl_display* display, wl_surface* surface, std::uint64_t* out,
                            std::string_view program) {
    auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(vk_get_instance_proc_addr());
    auto inst = static_cast<VkInstance>(instance);
    // An extension's function has to be asked for by instance, and is null when the instance was
    // made without the Wayland surface extension.
    auto make =
        gipa ? reinterpret_cast<PFN_vkCreateWaylandSurfaceKHR>(gipa(inst, "vkCreateWaylandSurfaceKHR")) : nullptr;
    if (!make) {
        std::fprintf(stderr, "%.*s: vkCreateWaylandSurfaceKHR not found\n", int(program.size()), program.data());
        return false;
    }
    if (!surface) return false;
    VkWaylandSurfaceCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR,
                                       .pNext = nullptr,
                                       .flags = 0,
                                       .display = display,
                                       .surface = surface};
    VkSurfaceKHR s = VK_NULL_HANDLE;
    if (make(inst, &info, nullptr, &s) != VK_SUCCESS) {
        std::fprintf(stderr, "%.*s: vkCreateWaylandSurfaceKHR failed\n", int(program.size()), program.data());
        return false;
    }
    *out = reinterpret_cast<std::uint64_t>(s);
    return true;
}

bool create_surface(void* instance, void*, std::uint64_t* out) {
    Client& c = client();
    return create_wayland_surface(instance, c.display, c.surface, out, c.program);
}

void spawn(std::string_view command) {
    (void)tq_spawn(command);
}

std::string launch_line(std::string_view command) {
    return "tanvo-launch " + spawn::sh_quote(command);
}

void launch_app(std::string_view command) {
    // Tested here because `launch_line` of an empty command is not itself empty, so `tq_spawn`
    // would start the launcher with nothing to launch.
    if (command.empty()) return;
    spawn(launch_line(command));
}

}  // namespace wl
