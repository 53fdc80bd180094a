// Surfaces the program owns: xdg toplevels of its own on a headless weston, handed to the
// renderer as embedded windows, drawn frame after frame under the validation layer.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <deque>

#include "morrin/draw.hpp"
#include "morrin/renderer.hpp"
#include "morrin/testing/x_run.hpp"
// After the Vulkan core header: the Wayland surface extension builds on its types.
#include <vulkan/vulkan_wayland.h>
#include <wayland-client.h>
#include "testkit/testkit.hpp"
#include "testkit/xdg_client.hpp"

using namespace morrin;

namespace {

// What the surface callback needs: the connection and the toplevel's surface.
struct Surface_Of {
    // Both pointers are borrowed from the test's Wayland client, which has to outlive the Vulkan
    // surface made from them.
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
};

// Called back with the VkInstance and the user pointer given to window_init_embedded. The new
// surface handle goes out as a 64-bit integer; on failure the output is left untouched.
bool create_surface(void* instance, void* user, std::uint64_t* out) {
    auto* t = static_cast<Surface_Of*>(user);
    auto inst = static_cast<VkInstance>(instance);
    static auto gipa =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(dlopen("libvulkan.so.1", RTLD_NOW), "vkGetInstanceProcAddr"));
    // An extension function has to be looked up through the instance. The lookup gives null if the
    // instance was made without VK_KHR_wayland_surface, which is why both windows list it in
    // instance_exts.
    auto create = reinterpret_cast<PFN_vkCreateWaylandSurfaceKHR>(gipa(inst, "vkCreateWaylandSurfaceKHR"));
    VkWaylandSurfaceCreateInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR, .display = t->display, .surface = t->surface};
    VkSurfaceKHR s = VK_NULL_HANDLE;
    if (!create || create(inst, &info, nullptr, &s) != VK_SUCCESS) return false;
    *out = reinterpret_cast<std::uint64_t>(s);
    return true;
}

TEST(Morrin_Embedded, ProgramOwnedSurfacesAreDrawnAsWindows) {
    auto weston = testkit::start_weston(640, 480);
    ASSERT_TRUE(weston) << weston.error();
    testkit::Xdg_Client c;
    ASSERT_TRUE(testkit::xdg_connect(c, weston->socket_path()));
    // The windows keep pointers to these entries as their user data. A deque leaves existing
    // elements in place when one is added at the end; a vector could move the first when the
    // second arrives.
    std::deque<Surface_Of> surfaces;
    auto toplevel = [&]() -> void* {
        testkit::Xdg_Toplevel* t = testkit::xdg_toplevel_open(c);
        return t ? &surfaces.emplace_back(Surface_Of{c.display, t->surface}) : nullptr;
    };
    void* gipa = dlsym(dlopen("libvulkan.so.1", RTLD_NOW), "vkGetInstanceProcAddr");
    ASSERT_TRUE(gipa);

    // The Vulkan loader reads this when an instance is created, so it must be set before the
    // windows and the renderer are made.
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    Window first, second;
    Renderer r;
    bool made = false, up = false, added = false;
    int frames = 0;
    std::size_t targets = 0;
    std::uint64_t second_frames = 0;
    std::array<std::uint32_t, 2> second_fb{};
    // Results are only recorded inside and checked afterwards, so that failure messages can show
    // the captured output and the validation text can be searched.
    std::string out = testing_x::output_of([&] {
        made = window_init_embedded({.instance_exts = {"VK_KHR_surface", "VK_KHR_wayland_surface"},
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
        up = made && renderer_init(r, first);
        // The renderer was started on the first window, so the second becomes targets[1].
        added = up && renderer_add_embedded_surface(r, &second, {0, 0, 0, 1});
        for (int i = 0; added && i < 6; ++i)
            for (Window* w : {&first, &second}) {
                // A false return means no frame was opened, so drawing and frame_end must be
                // skipped. The count of 12, six rounds of two windows, requires that this never
                // happens.
                if (!frame_begin(r, *w, {0.1f, 0.1f, 0.1f, 1})) continue;
                draw_shadow(r, {20, 20, 100, 60}, 10, 8, {0, 0, 0, 0.5f}, {0, 4});
                draw_rect(r, {20, 20, 100, 60}, {0.2f, 0.5f, 0.9f, 1}, 10);
                frame_end(r);
                ++frames;
                // Handles events already queued and sends waiting requests without blocking the
                // drawing loop.
                wl_display_dispatch_pending(c.display);
                wl_display_flush(c.display);
            }
        targets = r.targets.size();
        // Read before renderer_destroy, and only if the second window was added, since targets[1]
        // does not exist otherwise.
        if (added) {
            second_frames = r.targets[1]->frame;
            second_fb = r.targets[1]->sizes.fb_size;
        }
        // Destroyed while output is still captured, so validation errors from the teardown count
        // too, and while the Wayland connection is still open.
        renderer_destroy(r);
    });
    ASSERT_TRUE(made);
    ASSERT_TRUE(up) << out;
    ASSERT_TRUE(added) << out;
    EXPECT_EQ(targets, 2u);
    EXPECT_EQ(frames, 12) << out;
    EXPECT_EQ(second_frames, 7u) << "the first frame on adding, then six";
    EXPECT_EQ(second_fb, (std::array<std::uint32_t, 2>{200, 120})) << "logical size at scale 2";
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
}

}  // namespace
