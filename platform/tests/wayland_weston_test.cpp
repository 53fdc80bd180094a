// The backend against a real compositor: weston's headless backend.
#include <gtest/gtest.h>

#include <signal.h>
#include <cstdlib>
#include <memory_resource>
#include <thread>
#define VK_USE_PLATFORM_WAYLAND_KHR
#include <vulkan/vulkan.h>

#include "platform/tests/wl_fixture.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace wltest;

// Runs the backend against a headless weston that SetUp() starts anew for each test and that the
// backend finds through WAYLAND_DISPLAY. The tests create a window, pump until its first
// Ev_Configure is in the log and go on from there to geometry, a Vulkan surface or the loss of the
// connection. TearDown() shuts the backend down only if it still has a display.
struct WaylandWeston : ::testing::Test {
    // Handed to the backend, so it must outlast it; as the first member it is destroyed last.
    std::pmr::unsynchronized_pool_resource pool;
    std::optional<testkit::Wayland_Compositor> weston;
    Backend* b = nullptr;
    Log log;

    void SetUp() override {
        auto w = testkit::start_weston(1024, 768);
        ASSERT_TRUE(w) << w.error();
        weston = std::move(*w);
        // Has to be set before init(), which connects to the compositor this variable names.
        setenv("WAYLAND_DISPLAY", weston->socket_path().c_str(), 1);
        b = wayland::backend(&pool);
        auto r = b->init(*b);
        ASSERT_TRUE(r) << r.error();
    }
    void TearDown() override {
        // Also runs after a failed SetUp(), when b may still be null or the connection was never
        // made.
        if (b && wayland::state_of(*b)->display) b->shutdown(*b);
    }
    bool pump_until(const std::function<bool(const Log&)>& pred) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The log is tested before the first pump, so a condition that already holds returns at
        // once; otherwise the wait goes on in steps of up to 20 ms for about five seconds.
        while (!pred(log)) {
            if (std::chrono::steady_clock::now() > until) return false;
            for (auto& e : b->pump(*b, 20)) log.add(e);
        }
        return true;
    }
};

TEST_F(WaylandWeston, WindowIsConfiguredAndAcknowledgedAfterDrawing) {
    EXPECT_TRUE(b->caps.has(Cap::Transparent));
    EXPECT_TRUE(b->caps.has(Cap::Popups));
    auto outs = b->outputs(*b);
    ASSERT_EQ(outs.size(), 1u);
    // The one output has the size given to start_weston().
    EXPECT_EQ(outs[0].size, (Vec2i{1024, 768}));

    Surface id = b->surface_create(*b, {.title = "test window", .app_id = "org.tanvo.Test"});
    ASSERT_NE(id, Surface::None);
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    auto c = log.all<Ev_Configure>()[0];
    EXPECT_EQ(c.surface, id);
    EXPECT_GT(c.size[0], 0);
    EXPECT_GT(c.size[1], 0);
    EXPECT_EQ(c.scale, 1.0f);
    auto* r = wayland::surface_at(*wayland::state_of(*b), id);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->ack_pending);  // the first configure waits for the first drawing
    b->surface_ack_configure(*b, id);
    EXPECT_FALSE(r->ack_pending);
    auto g = b->surface_geometry(*b, id);
    EXPECT_EQ(g.size, c.size);
    b->surface_destroy(*b, id);
    // Asking about a destroyed window is allowed and gives the defaults: scale 1 and an empty
    // size.
    EXPECT_EQ(b->surface_geometry(*b, id).scale, 1.0f);
    EXPECT_EQ(b->surface_geometry(*b, id).size, (Vec2{0, 0}));
}

// The renderer's drawable: a Vulkan surface for the window, on lavapipe.
TEST_F(WaylandWeston, DrawableIsAVulkanSurfaceOfTheWindow) {
    // Vulkan wants the surface extensions enabled when the instance is made, so they are asked for
    // before there is any window.
    auto ext = b->vk_instance_extensions(*b);
    VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .apiVersion = VK_API_VERSION_1_3};
    VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                              .pApplicationInfo = &app,
                              .enabledExtensionCount = static_cast<std::uint32_t>(ext.size()),
                              .ppEnabledExtensionNames = ext.data()};
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
    Surface id = b->surface_create(*b, {});
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    Vk_Surface vs = b->drawable_create(*b, id, instance);
    ASSERT_TRUE(vs.ok);
    EXPECT_NE(vs.surface, 0u);
    VkPhysicalDevice dev = VK_NULL_HANDLE;
    // On input n is the room in dev, so at most one device is written even if there are more.
    std::uint32_t n = 1;
    vkEnumeratePhysicalDevices(instance, &n, &dev);
    VkBool32 supported = VK_FALSE;
    // The backend hands the surface over as a plain integer, where 0 means none; Vulkan calls need
    // the handle type back.
    auto surface = reinterpret_cast<VkSurfaceKHR>(vs.surface);
    EXPECT_EQ(vkGetPhysicalDeviceSurfaceSupportKHR(dev, 0, surface, &supported), VK_SUCCESS);
    EXPECT_TRUE(supported);
    // The caller destroys the Vulkan surface: before the window it draws to, and before the
    // instance it was made from.
    vkDestroySurfaceKHR(instance, surface, nullptr);
    // No window and an id that was never handed out are both refused through ok.
    EXPECT_FALSE(b->drawable_create(*b, Surface::None, instance).ok);
    EXPECT_FALSE(b->drawable_create(*b, static_cast<Surface>(42), instance).ok);
    b->surface_destroy(*b, id);
    vkDestroyInstance(instance, nullptr);
}

TEST_F(WaylandWeston, WakeEndsAnUnlimitedPump) {
    // Takes what start-up queued, so that only the wake can end the unlimited pump below.
    b->pump(*b, 0);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        b->wake(*b);
    });
    // If the wake were lost this would hang, not fail. A wake ends the wait without adding an
    // event, hence the empty batch.
    auto batch = b->pump(*b, -1);
    t.join();
    EXPECT_TRUE(batch.empty());
}

TEST_F(WaylandWeston, KilledCompositorGivesOneLostQuit) {
    Surface id = b->surface_create(*b, {});
    ASSERT_NE(id, Surface::None);
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    // SIGKILL leaves weston no chance to say goodbye, so the client learns of it only from the
    // broken connection.
    kill(weston->server.pid, SIGKILL);
    ::testing::internal::CaptureStderr();
    // The message about the loss is written while pumping, so stderr is captured around this wait.
    bool quit = pump_until([](const Log& l) { return l.count<Ev_Quit>() > 0; });
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(quit);
    // Even without a time limit these pumps have to return after the loss, and none may add a
    // second Ev_Quit.
    for (int i = 0; i < 3; ++i)
        for (auto& e : b->pump(*b, -1)) log.add(e);
    auto quits = log.all<Ev_Quit>();
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_TRUE(quits[0].lost);
    EXPECT_NE(err.find("veska: the connection to the compositor was lost"), std::string::npos) << err;
    b->surface_destroy(*b, id);  // after the loss nothing is sent, nothing crashes
}

}  // namespace
