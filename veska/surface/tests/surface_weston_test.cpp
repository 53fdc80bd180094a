// A declared window on headless weston, drawn on the software GPU: it opens, presents,
// follows a new declared size and closes, giving its GPU target back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory_resource>

#include "gpu/renderer.hpp"
#include "platform/wayland/wayland.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/runtime.hpp"

using namespace veska;
namespace pf = platform;

namespace {

struct Sample {
    pf::Vec2 size{320, 240};
    bool open = true;
};
struct Tick {};

std::span<const pf::Event> (*real_pump)(pf::Backend&, std::int32_t) = nullptr;
// The test turns the loop itself: no wait lasts longer than a tenth of a second.
std::span<const pf::Event> short_pump(pf::Backend& b, std::int32_t t) {
    return real_pump(b, t < 0 || t > 100 ? 100 : t);
}

bool presented(const Surface_Frame& f) {
    return f.frames > 0 && (f.last_result == gpu::Render_Result::OK || f.last_result == gpu::Render_Result::Recreated);
}

TEST(Surface_Weston, ADeclaredWindowOpensResizesAndCloses) {
    auto w = testkit::start_weston(800, 600);
    ASSERT_TRUE(w) << w.error();
    setenv("WAYLAND_DISPLAY", w->socket_path().c_str(), 1);
    std::pmr::unsynchronized_pool_resource pool;
    pf::Backend* b = pf::wayland::backend(&pool);
    ASSERT_NE(b, nullptr);
    auto up = b->init(*b);
    ASSERT_TRUE(up) << up.error();
    real_pump = b->pump;
    b->pump = short_pump;
    auto r = std::make_unique<gpu::Renderer>();
    std::vector<std::string_view> exts;
    for (const char* e : b->vk_instance_extensions(*b)) exts.emplace_back(e);
    auto ok = gpu::init(*r, exts);
    ASSERT_TRUE(ok) << ok.error();

    Sample state;
    App_Core app;
    app.title = "sample";
    app.msg_ops = &msg_ops_of<Tick>;
    app.user = &state;
    app.update = [](void*, Msg_Box&, Cmd_Core&) {};
    app.view = [](void*, Ui&) {};
    app.surfaces = [](void* u, std::vector<Surface_Desc>& out) {
        auto& s = *static_cast<Sample*>(u);
        if (!s.open) return;
        Surface_Desc d;
        d.tag = 1;
        d.title = "sample";
        d.size = s.size;
        set_on_close(d, Tick{});
        out.push_back(std::move(d));
    };
    {
        Runtime rt;
        rt.app = &app;
        rt.backend = b;
        rt.renderer = r.get();
        rt.mailbox = std::make_shared<Mailbox>();
        auto turns_until = [&](auto done) {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done() && std::chrono::steady_clock::now() < end) run_turn(rt);
            return done();
        };

        ASSERT_TRUE(sync_surfaces(rt));
        ASSERT_EQ(rt.surfaces.size(), 1u);
        Surface_Ctx& sc = *rt.surfaces[0];
        EXPECT_TRUE(sc.drawable.ok);
        ASSERT_TRUE(turns_until([&] { return presented(sc.frame); })) << r->last_error;
        EXPECT_NE(std::uint32_t(sc.frame.target), 0u);
        EXPECT_EQ(sc.frame.drawn_px, (pf::Vec2u{320, 240}));

        // A new declared size: the window asks for it, the swapchain follows the configure.
        state.size = {400, 300};
        rt.msgs.push_back(box_msg(Tick{}));
        ASSERT_TRUE(turns_until([&] { return sc.frame.drawn_px == pf::Vec2u{400, 300}; }))
            << sc.frame.drawn_px[0] << "x" << sc.frame.drawn_px[1] << " " << r->last_error;
        EXPECT_TRUE(presented(sc.frame)) << gpu::name(sc.frame.last_result);

        // No longer declared: the surface closes and its target slot is free again.
        state.open = false;
        rt.msgs.push_back(box_msg(Tick{}));
        update_step(rt);
        EXPECT_TRUE(rt.surfaces.empty());
        for (const gpu::Target_State& ts : r->targets) EXPECT_FALSE(ts.used);
    }
    gpu::destroy(*r);
    b->shutdown(*b);
    unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
