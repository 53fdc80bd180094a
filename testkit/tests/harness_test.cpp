// The harness's peers are real: the lavapipe Vulkan driver, weston's headless
// compositor, a private dbus-daemon and Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vulkan/vulkan.h>
#include <wayland-client.h>

#include "testkit/testkit.hpp"
#include "xdg-shell-client-protocol.h"

// A client started from a test without an explicit address has no desktop session to fall back on:
// the three variables that would lead it to one must be unset, not merely empty.
TEST(Harness, EnvironmentIsPrivate) {
    EXPECT_EQ(std::getenv("DISPLAY"), nullptr);
    EXPECT_EQ(std::getenv("WAYLAND_DISPLAY"), nullptr);
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    std::string home = std::getenv("HOME");
    EXPECT_NE(home.find("tanvo-home"), std::string::npos);
    // The settings folder has to lie inside the private home, so that a program that looks up
    // XDG_CONFIG_HOME before HOME still ends up in the same place.
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), home + "/.config");
}

// Goes from instance to physical device to queue family to logical device, each step using the
// handle the last one gave, which is why most checks here end the case.
TEST(Harness, VulkanRunsOnLavapipe) {
    ASSERT_FALSE(testkit::lavapipe_manifest().empty()) << "the lavapipe driver is not installed";
    VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                          .pApplicationName = "harness",
                          .apiVersion = VK_API_VERSION_1_3};
    VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &app};
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);

    uint32_t count = 0;
    // Vulkan lists are read in two calls: with a null array the call only fills in the count, and
    // the second call fills an array of that size. The queue families below are read the same way.
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    ASSERT_GE(count, 1u);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(devices[0], &props);
    // Only the first device is looked at, so the case also fails if a hardware driver is listed
    // ahead of the software one.
    EXPECT_EQ(props.deviceType, VK_PHYSICAL_DEVICE_TYPE_CPU);
    EXPECT_NE(std::string(props.deviceName).find("llvmpipe"), std::string::npos) << props.deviceName;

    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(devices[0], &families, nullptr);
    std::vector<VkQueueFamilyProperties> family_props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(devices[0], &families, family_props.data());
    // UINT32_MAX means that no family was found. The loop does not stop at a match, so the last
    // graphics family wins: with graphics in families 0 and 2, it picks 2.
    uint32_t graphics = UINT32_MAX;
    for (uint32_t i = 0; i < families; ++i)
        if (family_props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) graphics = i;
    ASSERT_NE(graphics, UINT32_MAX);

    // Vulkan wants one priority per requested queue, and reads it through the pointer when the
    // device is created, so the variable has to live until then.
    float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                  .queueFamilyIndex = graphics,
                                  .queueCount = 1,
                                  .pQueuePriorities = &priority};
    VkDeviceCreateInfo dinfo{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                             .queueCreateInfoCount = 1,
                             .pQueueCreateInfos = &queue};
    VkDevice device = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDevice(devices[0], &dinfo, nullptr, &device), VK_SUCCESS);
    VkQueue q = VK_NULL_HANDLE;
    vkGetDeviceQueue(device, graphics, 0, &q);
    EXPECT_NE(q, VK_NULL_HANDLE);
    EXPECT_EQ(vkDeviceWaitIdle(device), VK_SUCCESS);
    vkDestroyDevice(device, nullptr);
    vkDestroyInstance(instance, nullptr);
}

namespace {
// Filled in by on_global while the registry's events are dispatched; a member still null
// afterwards was not advertised.
struct Globals {
    wl_compositor* compositor = nullptr;
    xdg_wm_base* wm_base = nullptr;
};

// Runs once for each global the compositor announces. A client may not bind a version above the
// announced one, so the compositor is bound at the lower of that and 4: an announced 6 gives 4, an
// announced 3 gives 3.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        g->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        g->wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
// Nothing to do on removal, but the listener needs the entry: libwayland aborts when an event
// meets a null handler.
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener{on_global, on_global_remove};
}  // namespace

TEST(Harness, WaylandClientBindsHeadlessCompositor) {
    auto compositor = testkit::start_weston();
    ASSERT_TRUE(compositor) << compositor.error();

    wl_display* display = wl_display_connect(compositor->socket_path().c_str());
    ASSERT_NE(display, nullptr);
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &g);
    // The roundtrip returns once the server has answered what was sent before it, so on_global has
    // run for the globals by then. Without it both members of g would still be null.
    ASSERT_GE(wl_display_roundtrip(display), 0);
    ASSERT_NE(g.compositor, nullptr);
    ASSERT_NE(g.wm_base, nullptr);

    wl_surface* surface = wl_compositor_create_surface(g.compositor);
    ASSERT_NE(surface, nullptr);
    // Creating the surface only queued a request. This roundtrip delivers it and brings back a
    // protocol error, if it caused one.
    ASSERT_GE(wl_display_roundtrip(display), 0);
    EXPECT_EQ(wl_display_get_error(display), 0);

    wl_surface_destroy(surface);
    xdg_wm_base_destroy(g.wm_base);
    wl_compositor_destroy(g.compositor);
    wl_registry_destroy(registry);
    // Sends the destroy requests and waits for the server to handle them before the connection
    // closes.
    EXPECT_GE(wl_display_roundtrip(display), 0);
    wl_display_disconnect(display);
    EXPECT_TRUE(compositor->server.running()) << compositor->server.log_text();
}

// The bus driver lists its own name among the others, so the reply holds a known string even when
// no other service is connected.
TEST(Harness, PrivateSessionBusAnswers) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    auto r = testkit::run({"dbus-send", "--bus=" + bus->address, "--print-reply", "--dest=org.freedesktop.DBus",
                           "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("org.freedesktop.DBus"), std::string::npos) << r.output;
}

// The stand-in system bus lets a test peer own a system service's name, which the
// system bus's own policy would refuse.
TEST(Harness, PrivateSystemBusLetsPeersOwnServiceNames) {
    auto bus = testkit::start_dbus_system();
    ASSERT_TRUE(bus) << bus.error();
    // The 4 is D-Bus's flag for not queueing: if the name were taken, the call would report that
    // at once. The expected reply of 1 means that the caller became the primary owner.
    auto r = testkit::run({"gdbus", "call", "--address", bus->address, "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.RequestName",
                           "org.freedesktop.login1", "4"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "(uint32 1,)\n");
}

TEST(Harness, XvfbDisplayAnswers) {
    auto x = testkit::start_xvfb(800, 600);
    ASSERT_TRUE(x) << x.error();
    // The display is passed to the child alone; this program's own environment keeps no DISPLAY,
    // as the first case checks.
    auto r = testkit::run({"xdotool", "getdisplaygeometry"}, {"DISPLAY=" + x->display});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "800 600\n");
}
