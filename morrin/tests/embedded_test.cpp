// Surfaces the program owns: xdg toplevels of its own on a headless weston, handed to the
// renderer as embedded windows, drawn frame after frame under the validation layer.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <deque>

#include "morrin/draw.hpp"
#include "morrin/renderer.hpp"
#include "sys/files/small_file.hpp"
// After the Vulkan core header: the Wayland surface extension builds on its types.
#include <wayland-client.h>
#include <vulkan/vulkan_wayland.h>
#include "testkit/testkit.hpp"
#include "xdg-shell-client-protocol.h"

using namespace morrin;

namespace {

struct Toplevel {
    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool configured = false;
    wl_display* display = nullptr;
};

struct Client {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    xdg_wm_base* wm_base = nullptr;
};

void on_ping(void*, xdg_wm_base* b, uint32_t serial) { xdg_wm_base_pong(b, serial); }
const xdg_wm_base_listener wm_listener{on_ping};
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* c = static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c->wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c->wm_base, &wm_listener, nullptr);
    }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener{on_global, on_global_remove};
void on_configure(void* data, xdg_surface* s, uint32_t serial) {
    xdg_surface_ack_configure(s, serial);
    static_cast<Toplevel*>(data)->configured = true;
}
const xdg_surface_listener surface_listener{on_configure};
void on_top_configure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void on_top_close(void*, xdg_toplevel*) {}
const xdg_toplevel_listener toplevel_listener{on_top_configure, on_top_close};

bool create_surface(void* instance, void* user, std::uint64_t* out) {
    auto* t = static_cast<Toplevel*>(user);
    auto inst = static_cast<VkInstance>(instance);
    static auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(dlopen("libvulkan.so.1", RTLD_NOW), "vkGetInstanceProcAddr"));
    auto create = reinterpret_cast<PFN_vkCreateWaylandSurfaceKHR>(gipa(inst, "vkCreateWaylandSurfaceKHR"));
    VkWaylandSurfaceCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR,
                                       .display = t->display,
                                       .surface = t->surface};
    VkSurfaceKHR s = VK_NULL_HANDLE;
    if (!create || create(inst, &info, nullptr, &s) != VK_SUCCESS) return false;
    *out = reinterpret_cast<std::uint64_t>(s);
    return true;
}

TEST(Morrin_Embedded, ProgramOwnedSurfacesAreDrawnAsWindows) {
    auto weston = testkit::start_weston(640, 480);
    ASSERT_TRUE(weston) << weston.error();
    Client c;
    c.display = wl_display_connect(weston->socket_path().c_str());
    ASSERT_TRUE(c.display);
    c.registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(c.registry, &registry_listener, &c);
    ASSERT_GE(wl_display_roundtrip(c.display), 0);
    ASSERT_TRUE(c.compositor && c.wm_base);
    std::deque<Toplevel> tops;
    auto toplevel = [&] {
        Toplevel& t = tops.emplace_back();
        t.display = c.display;
        t.surface = wl_compositor_create_surface(c.compositor);
        t.xdg = xdg_wm_base_get_xdg_surface(c.wm_base, t.surface);
        xdg_surface_add_listener(t.xdg, &surface_listener, &t);
        t.toplevel = xdg_surface_get_toplevel(t.xdg);
        xdg_toplevel_add_listener(t.toplevel, &toplevel_listener, nullptr);
        wl_surface_commit(t.surface);
        while (!t.configured && wl_display_roundtrip(c.display) >= 0) {
        }
        return &t;
    };
    void* gipa = dlsym(dlopen("libvulkan.so.1", RTLD_NOW), "vkGetInstanceProcAddr");
    ASSERT_TRUE(gipa);

    testkit::Temp_Dir dir;
    std::string log = (dir.path / "out").string();
    std::fflush(stdout);
    int saved = dup(1), saved_err = dup(2);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);

    Window first, second;
    bool made = window_init_embedded({.instance_exts = {"VK_KHR_surface", "VK_KHR_wayland_surface"},
                                      .get_instance_proc_addr = gipa,
                                      .create_surface = create_surface,
                                      .user = toplevel(),
                                      .size_px = {320, 200},
                                      .scale = 1},
                                     &first) &&
                window_init_embedded({.instance_exts = {"VK_KHR_surface", "VK_KHR_wayland_surface"},
                                      .get_instance_proc_addr = gipa,
                                      .create_surface = create_surface,
                                      .user = toplevel(),
                                      .size_px = {400, 240},
                                      .scale = 2,
                                      .transparent = true},
                                     &second);
    Renderer r;
    bool up = made && renderer_init(r, first);
    bool added = up && renderer_add_embedded_surface(r, &second, {0, 0, 0, 1});
    int frames = 0;
    for (int i = 0; added && i < 6; ++i)
        for (Window* w : {&first, &second}) {
            if (!frame_begin(r, *w, {0.1f, 0.1f, 0.1f, 1})) continue;
            draw_shadow(r, {20, 20, 100, 60}, 10, 8, {0, 0, 0, 0.5f}, {0, 4});
            draw_rect(r, {20, 20, 100, 60}, {0.2f, 0.5f, 0.9f, 1}, 10);
            frame_end(r);
            ++frames;
            wl_display_dispatch_pending(c.display);
            wl_display_flush(c.display);
        }
    std::size_t targets = r.targets.size();
    std::uint64_t second_frames = added ? r.targets[1]->frame : 0;
    std::array<std::uint32_t, 2> second_fb = added ? r.targets[1]->sizes.fb_size : std::array<std::uint32_t, 2>{};
    renderer_destroy(r);
    std::fflush(stdout);
    dup2(saved, 1);
    dup2(saved_err, 2);
    close(saved);
    close(saved_err);
    std::string out = files::read_small_file(log, 1 << 20);
    ASSERT_TRUE(made);
    ASSERT_TRUE(up) << out;
    ASSERT_TRUE(added) << out;
    EXPECT_EQ(targets, 2u);
    EXPECT_EQ(frames, 12) << out;
    EXPECT_EQ(second_frames, 7u) << "the first frame on adding, then six";
    EXPECT_EQ(second_fb, (std::array<std::uint32_t, 2>{200, 120})) << "logical size at scale 2";
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;

    for (Toplevel& t : tops) {
        xdg_toplevel_destroy(t.toplevel);
        xdg_surface_destroy(t.xdg);
        wl_surface_destroy(t.surface);
    }
    xdg_wm_base_destroy(c.wm_base);
    wl_compositor_destroy(c.compositor);
    wl_registry_destroy(c.registry);
    wl_display_disconnect(c.display);
}

}  // namespace
