// A tiny external applet for the shell's tests: it attaches to its slot with the token in
// TANVO_APPLET_TOKEN and fills the slot with one colour (ARGB in hexadecimal in its first
// argument, ffcc3300 when none) until the compositor closes it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <wayland-client.h>

#include "tanvo-applet-v1-client-protocol.h"

namespace {

// One App lives in main and is handed to every listener as its data pointer, so the callbacks and
// main share it without globals. The pointers stay null until on_global or main sets them.
struct App {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    tanvo_applet_manager_v1* mgr = nullptr;
    wl_surface* surface = nullptr;
    tanvo_applet_v1* applet = nullptr;
    std::uint32_t argb = 0xffcc3300;
    bool closed = false;
};

// Called once per global the compositor announces. Interfaces other than these three are passed
// over, and one that is missing leaves its pointer null, which main checks. wl_compositor is bound
// at version 4 because on_configure uses wl_surface_damage_buffer, which surfaces have from that
// version on.
void on_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* a = static_cast<App*>(data);
    if (!std::strcmp(iface, wl_compositor_interface.name))
        a->compositor = static_cast<wl_compositor*>(wl_registry_bind(reg, name, &wl_compositor_interface, 4));
    if (!std::strcmp(iface, wl_shm_interface.name))
        a->shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
    if (!std::strcmp(iface, tanvo_applet_manager_v1_interface.name))
        a->mgr = static_cast<tanvo_applet_manager_v1*>(
            wl_registry_bind(reg, name, &tanvo_applet_manager_v1_interface, 1));
}
void on_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_remove};

// Gives a w by h buffer full of the colour, owned by the caller, or null when the memory cannot be
// had. At 4 bytes a pixel, 10 by 4 has a stride of 40 and a size of 160. ARGB8888 is
// premultiplied, so half-transparent full red is given as 80800000.
wl_buffer* fill(App& a, int w, int h) {
    int stride = w * 4, size = stride * h;
    int fd = memfd_create("fill-applet", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* map = mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    for (int i = 0; i < w * h; ++i) static_cast<std::uint32_t*>(map)[i] = a.argb;
    munmap(map, std::size_t(size));
    wl_shm_pool* pool = wl_shm_create_pool(a.shm, fd, size);
    wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, so the pool, the descriptor and the mapping can
    // all go before the buffer is used.
    wl_shm_pool_destroy(pool);
    close(fd);
    return b;
}

void on_configure(void* data, tanvo_applet_v1* applet, std::uint32_t serial, std::uint32_t w, std::uint32_t h,
                  std::uint32_t) {
    auto* a = static_cast<App*>(data);
    // The acknowledgement goes out before the commit that answers it, and also for an empty size,
    // which then draws nothing.
    tanvo_applet_v1_ack_configure(applet, serial);
    if (w == 0 || h == 0) return;
    wl_buffer* b = fill(*a, int(w), int(h));
    if (!b) return;
    wl_surface_attach(a->surface, b, 0, 0);
    wl_surface_damage_buffer(a->surface, 0, 0, int(w), int(h));
    wl_surface_commit(a->surface);
    wl_buffer_destroy(b);
}
void on_closed(void* data, tanvo_applet_v1*) { static_cast<App*>(data)->closed = true; }
const tanvo_applet_v1_listener applet_listener = {on_configure, on_closed};

}  // namespace

int main(int argc, char** argv) {
    App a;
    if (argc > 1) a.argb = std::uint32_t(std::strtoul(argv[1], nullptr, 16));
    const char* token = std::getenv("TANVO_APPLET_TOKEN");
    if (!token || !*token) {
        std::fputs("fill-applet: no TANVO_APPLET_TOKEN\n", stderr);
        return 2;
    }
    wl_display* d = wl_display_connect(nullptr);
    if (!d) {
        std::fputs("fill-applet: no Wayland display\n", stderr);
        return 2;
    }
    wl_registry* reg = wl_display_get_registry(d);
    wl_registry_add_listener(reg, &registry_listener, &a);
    // The registry's globals arrive as events, so the three pointers can be judged after this
    // round trip and not before.
    wl_display_roundtrip(d);
    if (!a.compositor || !a.shm || !a.mgr) {
        std::fputs("fill-applet: the compositor has no applet manager\n", stderr);
        return 2;
    }
    a.surface = wl_compositor_create_surface(a.compositor);
    a.applet = tanvo_applet_manager_v1_get_applet(a.mgr, a.surface, token);
    tanvo_applet_v1_add_listener(a.applet, &applet_listener, &a);
    // Both events are handled inside this dispatch. The loop ends on closed or on a connection
    // error, and the exit status is 0 either way.
    while (!a.closed && wl_display_dispatch(d) >= 0) {
    }
    wl_display_disconnect(d);
    return 0;
}
