// Windows: the configure handshake, size rules, regions, closing and frame pacing.
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include "platform/tests/wl_fixture.hpp"
#include "viewporter-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace {

using namespace wltest;
using WaylandSurfaces = Client;
using WaylandFrames = Client;

std::vector<std::uint32_t> acks(testkit::Wl_Server& srv) {
    std::vector<std::uint32_t> a;
    srv.run([&](auto& s) { a = s.window()->acks; });
    return a;
}

TEST_F(WaylandSurfaces, FirstConfigureWithoutSizeUsesTheDeclaredOneAndWaitsForDrawing) {
    connect();
    Surface id = window({}, 0, 0);
    auto c = log.all<Ev_Configure>();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].size, (Vec2{800, 600}));
    EXPECT_EQ(c[0].size_px, (Vec2u{800, 600}));
    settle();
    EXPECT_TRUE(acks(server).empty());
    b->surface_ack_configure(*b, id);
    settle();
    server.run([&](auto& s) {
        auto* w = s.window();
        ASSERT_EQ(w->acks.size(), 1u);
        EXPECT_EQ(w->window_geometry, (std::array<std::int32_t, 4>{0, 0, 800, 600}));
        EXPECT_EQ(w->title, "Veska");
        EXPECT_EQ(w->app_id, "veska");
        EXPECT_TRUE(w->opaque);
    });
}

// The compositor's bounds on the first configure: the first size (the first frame's) keeps
// within them, down to the least size, so the window is not drawn once more at the size
// the compositor then asks for. Later bounds leave a window's size to the compositor.
TEST_F(WaylandSurfaces, FirstSizeKeepsWithinTheCompositorsBounds) {
    struct Case {
        Vec2 declared, least;
        std::int32_t bound_w, bound_h;
        Vec2 first;
    };
    const Case cases[] = {
        {{980, 700}, {}, 1280, 690, {980, 690}},
        {{980, 700}, {}, 1280, 720, {980, 700}},
        {{980, 700}, {}, 0, 0, {980, 700}},  // no word
        {{980, 700}, {}, 600, 0, {600, 700}},
        {{980, 700}, {900, 680}, 800, 500, {900, 680}},
    };
    connect();
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::to_string(c.bound_w) + "x" + std::to_string(c.bound_h));
        log.clear();
        Surface id = b->surface_create(*b, {.size = c.declared, .min_size = c.least});
        ASSERT_TRUE(server.wait([&](auto& s) { return s.window(n) && s.window(n)->commits > 0; }));
        server.run([&](auto& s) {
            xdg_toplevel_send_configure_bounds(s.window(n)->toplevel, c.bound_w, c.bound_h);
            s.configure(*s.window(n), 0, 0);
        });
        ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
        EXPECT_EQ(log.all<Ev_Configure>()[0].size, c.first);
        b->surface_ack_configure(*b, id);
        log.clear();
        server.run([&](auto& s) {
            xdg_toplevel_send_configure_bounds(s.window(n)->toplevel, 300, 200);
            s.configure(*s.window(n), 0, 0);
        });
        settle();
        EXPECT_EQ(log.count<Ev_Configure>(), 0u);
    }
}

TEST_F(WaylandSurfaces, SameSizeIsAcknowledgedAtOnceANewSizeAfterDrawing) {
    connect();
    Surface id = window({.size = {300, 200}}, 640, 480);
    b->surface_ack_configure(*b, id);
    settle();
    ASSERT_EQ(acks(server).size(), 1u);

    log.clear();
    std::uint32_t same = 0;
    server.run([&](auto& s) { same = s.configure(*s.window(), 640, 480); });
    settle();
    EXPECT_EQ(acks(server).back(), same);      // before the toolkit did anything
    EXPECT_EQ(log.count<Ev_Configure>(), 0u);  // nothing new: no event

    std::uint32_t bigger = 0;
    server.run([&](auto& s) { bigger = s.configure(*s.window(), 1000, 700, {XDG_TOPLEVEL_STATE_ACTIVATED}); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    auto c = log.all<Ev_Configure>()[0];
    EXPECT_EQ(c.size, (Vec2{1000, 700}));
    EXPECT_TRUE(c.activated);
    settle();
    EXPECT_EQ(acks(server).back(), same);
    b->surface_ack_configure(*b, id);
    settle();
    EXPECT_EQ(acks(server).back(), bigger);
}

// The compositor drops a window whose title or id is not UTF-8: what goes out is, bad bytes
// as U+FFFD.
TEST_F(WaylandSurfaces, TitleAndIdReachTheToplevelAsUtf8) {
    connect();
    Surface id = b->surface_create(*b, {.title = "bad-\xff.txt \xe2\x80\x94 Text",
                                        .app_id = "org.tanvo.\xc0"
                                                  "Bad"});
    ASSERT_TRUE(server.wait([](auto& s) { return s.window() && s.window()->commits > 0; }));
    b->surface_set_title(*b, id, "two\nlines \xfe");
    settle();
    server.run([](auto& s) {
        auto* w = s.window();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->app_id,
                  "org.tanvo.\xEF\xBF\xBD"
                  "Bad");
        EXPECT_EQ(w->title, "two\nlines \xEF\xBF\xBD");
    });
}

TEST_F(WaylandSurfaces, DescriptionReachesTheToplevel) {
    connect();
    Surface parent = window({.title = "Main"}, 500, 400);
    b->surface_create(*b, {.title = "Tool",
                           .app_id = "org.tanvo.Test",
                           .size = {320, 240},
                           .fixed = true,
                           .maximized = true,
                           .parent = parent});
    ASSERT_TRUE(server.wait([](auto& s) { return s.window(1) && s.window(1)->commits > 0; }));
    server.run([](auto& s) {
        auto* w = s.window(1);
        EXPECT_EQ(w->title, "Tool");
        EXPECT_EQ(w->app_id, "org.tanvo.Test");
        EXPECT_EQ(w->min_size, (std::array<std::int32_t, 2>{320, 240}));
        EXPECT_EQ(w->max_size, (std::array<std::int32_t, 2>{320, 240}));
        std::vector<std::string> want = {"set_title",    "set_app_id",   "set_parent",
                                         "set_min_size", "set_max_size", "set_maximized"};
        EXPECT_EQ(w->requests, want);
    });
    EXPECT_EQ(state().app_id, "veska");  // the first window's id stays the program's
}

TEST_F(WaylandSurfaces, OwnSizeYieldsToMaximizedAndComesBack) {
    connect();
    Surface id = window({}, 640, 480);
    b->surface_ack_configure(*b, id);
    b->surface_set_size(*b, id, {400, 300});
    EXPECT_EQ(b->surface_geometry(*b, id).size, (Vec2{400, 300}));
    pump(0);

    server.run([](auto& s) { s.configure(*s.window(), 1280, 800, {XDG_TOPLEVEL_STATE_MAXIMIZED}); });
    log.clear();
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    EXPECT_EQ(log.all<Ev_Configure>()[0].size, (Vec2{1280, 800}));
    EXPECT_TRUE(log.all<Ev_Configure>()[0].maximized);
    b->surface_set_size(*b, id, {200, 200});  // ignored while maximized
    EXPECT_EQ(b->surface_geometry(*b, id).size, (Vec2{1280, 800}));

    // unmaximized to the saved own size: the size it had before its own size instead
    server.run([](auto& s) { s.configure(*s.window(), 400, 300); });
    log.clear();
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    EXPECT_EQ(log.all<Ev_Configure>()[0].size, (Vec2{640, 480}));
}

TEST_F(WaylandSurfaces, HandedBackSizeIsKeptUntilTheDesktopAnswers) {
    connect();
    Surface id = window({}, 640, 480);
    b->surface_ack_configure(*b, id);
    b->surface_set_size(*b, id, {400, 300});
    b->surface_set_size(*b, id, {0, 0});
    EXPECT_EQ(b->surface_geometry(*b, id).size, (Vec2{400, 300}));
    server.run([](auto& s) { s.configure(*s.window(), 640, 480); });  // the size before its own
    settle();
    EXPECT_EQ(b->surface_geometry(*b, id).size, (Vec2{400, 300}));
    server.run([](auto& s) { s.configure(*s.window(), 900, 600); });
    settle();
    EXPECT_EQ(b->surface_geometry(*b, id).size, (Vec2{900, 600}));
}

TEST_F(WaylandSurfaces, InputRegionRoundsOutwards) {
    connect();
    Surface id = window({}, 100, 100);
    Rect rects[] = {{0.5f, 0.5f, 10, 10}, {3.3f, 0, 0.2f, 5}, {5, 5, 10, 0}};
    b->surface_set_input_region(*b, id, std::span<const Rect>(rects), false);
    settle();
    server.run([](auto& s) {
        auto* w = s.window();
        ASSERT_TRUE(w->input_region_set);
        ASSERT_EQ(w->input_region.size(), 2u);
        EXPECT_EQ((std::array{w->input_region[0].x, w->input_region[0].y, w->input_region[0].w, w->input_region[0].h}),
                  (std::array{0, 0, 11, 11}));
        EXPECT_EQ((std::array{w->input_region[1].x, w->input_region[1].w}), (std::array{3, 1}));
    });
    b->surface_set_input_region(*b, id, {}, true);
    settle();
    server.run([](auto& s) { EXPECT_TRUE(s.window()->input_region.empty()); });
}

TEST_F(WaylandSurfaces, CloseIsReportedNeverDone) {
    connect();
    Surface id = window({}, 100, 100);
    server.run([](auto& s) { xdg_toplevel_send_close(s.window()->toplevel); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Close>() > 0; }));
    auto c = log.all<Ev_Close>()[0];
    EXPECT_EQ(c.surface, id);
    EXPECT_EQ(c.reason, Close_Reason::User);
    EXPECT_NE(wayland::surface_at(state(), id), nullptr);
    log.clear();
    b->surface_post_close(*b, id);
    auto batch = pump(0);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(std::get<Ev_Close>(batch[0]).surface, id);
}

TEST_F(WaylandSurfaces, UnknownHandlesAreIgnoredAndFreedOnesReused) {
    connect();
    Surface a = window({}, 100, 100);
    Surface c = window({}, 100, 100);
    EXPECT_EQ(static_cast<int>(a), 1);
    EXPECT_EQ(static_cast<int>(c), 2);
    for (Surface bad : {Surface::None, static_cast<Surface>(3), static_cast<Surface>(99)}) {
        b->surface_destroy(*b, bad);
        b->surface_set_title(*b, bad, "x");
        b->surface_ack_configure(*b, bad);
        b->surface_request_frame(*b, bad);
        b->frames_wanted(*b, bad, true);
        b->surface_set_size(*b, bad, {10, 10});
        EXPECT_FALSE(b->surface_set_fullscreen(*b, bad, true));
        auto g = b->surface_geometry(*b, bad);
        EXPECT_EQ(g.size, (Vec2{0, 0}));
        EXPECT_EQ(g.size_px, (Vec2i{0, 0}));
        EXPECT_EQ(g.scale, 1.0f);
    }
    b->surface_destroy(*b, a);
    b->surface_destroy(*b, a);  // twice: the second does nothing
    EXPECT_EQ(b->surface_geometry(*b, a).size, (Vec2{0, 0}));
    Surface again = b->surface_create(*b, {});
    EXPECT_EQ(again, a);
    settle();
    server.run([](auto& s) { EXPECT_EQ(Client::count_windows(s), 2u); });
}

TEST_F(WaylandSurfaces, LayerLockAndAppletNeedTheirProtocols) {
    connect();
    for (auto kind : {Surface_Kind::Layer, Surface_Kind::Lock, Surface_Kind::Applet})
        EXPECT_EQ(b->surface_create(*b, {.kind = kind}), Surface::None);
    EXPECT_TRUE(state().surfaces.empty());
}

// Geometry arithmetic on a record, without a compositor.
TEST(WaylandGeometry, PixelsRoundHalfAwayFromZeroAndAtLeastOne) {
    struct Case {
        Vec2 size;
        float scale;
        Vec2u px;
    };
    Case cases[] = {
        {{101, 33}, 1.5f, {152, 50}},
        {{1, 1}, 1.25f, {1, 1}},
        {{0, 0}, 2.0f, {1, 1}},
        {{3, 5}, 1.5f, {5, 8}},  // 4.5 and 7.5 round away from zero
    };
    std::pmr::unsynchronized_pool_resource pool;
    wayland::State s(&pool);
    for (auto& c : cases) {
        wayland::Surface_State r(&pool);
        r.backend = &s;
        r.id = 1;
        r.preferred_scale = c.scale;
        wayland::apply_geometry(r, c.size);
        ASSERT_FALSE(s.pending.empty());
        auto e = std::get<Ev_Configure>(s.pending.back());
        EXPECT_EQ(e.size_px, c.px) << c.size[0] << "x" << c.size[1] << " at " << c.scale;
        EXPECT_EQ(e.scale, c.scale);
        std::size_t n = s.pending.size();
        wayland::apply_geometry(r, c.size);  // the same again: suppressed
        EXPECT_EQ(s.pending.size(), n);
    }
}

TEST_F(WaylandFrames, FirstFrameIsDrawnAtOnceThenPacedByTheCompositor) {
    connect();
    Surface id = b->surface_create(*b, {});
    b->surface_request_frame(*b, id);  // not configured: nothing
    EXPECT_TRUE(pump(0).empty());
    ASSERT_TRUE(server.wait([](auto& s) { return s.window() && s.window()->commits > 0; }));
    server.run([](auto& s) { s.configure(*s.window(), 200, 100); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));

    log.clear();
    b->surface_request_frame(*b, id);
    b->surface_request_frame(*b, id);
    pump(0);
    EXPECT_EQ(log.count<Ev_Redraw>(), 2u);  // before the first show: at once, every time
    // the renderer's first present carries the callback
    settle();
    std::size_t callbacks = 0;
    server.run([&](auto& s) { callbacks = s.window()->frame_callbacks.size(); });
    EXPECT_EQ(callbacks, 1u);

    log.clear();
    server.run([](auto& s) { s.frame_done(*s.window()); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Redraw>() > 0; }));
    EXPECT_EQ(log.count<Ev_Frame>(), 0u);
    EXPECT_TRUE(wayland::surface_at(state(), id)->shown);

    // shown, the compositor ready: a request is answered at once, without a commit
    log.clear();
    auto [commits_before, waiting] = commits_of(id);
    EXPECT_EQ(waiting, 0u);
    b->surface_request_frame(*b, id);
    settle();
    EXPECT_EQ(log.count<Ev_Redraw>(), 1u);
    EXPECT_EQ(commits_of(id), std::pair(commits_before, std::size_t{0}));
    // the present asks for the callback its own commit carries
    commit_picture(id);
    settle();
    EXPECT_EQ(commits_of(id), std::pair(commits_before + 1, std::size_t{1}));
    // while it is outstanding a wish waits for its done
    log.clear();
    b->surface_request_frame(*b, id);
    settle();
    EXPECT_EQ(log.count<Ev_Redraw>(), 0u);
    frame_done(id);
    EXPECT_EQ(log.count<Ev_Redraw>(), 1u);
    EXPECT_EQ(commits_of(id), std::pair(commits_before + 1, std::size_t{0}));
}

// One redraw, one commit: whatever the order of wishes, presents and dones, each commit
// carries a picture, and a surface that asks but presents nothing falls back to waiting
// for the compositor.
TEST_F(WaylandFrames, EachRedrawCommitsOnceAndAnUnusedAnswerWaitsForTheCompositor) {
    connect();
    Surface id = window({}, 200, 100);
    present(id);
    frame_done(id);
    ASSERT_TRUE(wayland::surface_at(state(), id)->shown);

    // Ten redraws, each asked for after the last one's done: ten commits.
    auto [c0, w0] = commits_of(id);
    for (int i = 0; i < 10; ++i) {
        log.clear();
        b->surface_request_frame(*b, id);
        pump(0);
        ASSERT_EQ(log.count<Ev_Redraw>(), 1u) << i;
        commit_picture(id);
        frame_done(id);
        EXPECT_EQ(log.count<Ev_Redraw>(), 1u) << i << ": a done nobody waited for answers nothing";
    }
    EXPECT_EQ(commits_of(id).first, c0 + 10);

    // Answered at once, then nothing presented (the frame was skipped): the next wish asks
    // the compositor with a bare commit and waits for its done; after that, at once again.
    log.clear();
    b->surface_request_frame(*b, id);
    pump(0);
    ASSERT_EQ(log.count<Ev_Redraw>(), 1u);
    auto [c1, w1] = commits_of(id);
    b->surface_request_frame(*b, id);
    settle();
    EXPECT_EQ(log.count<Ev_Redraw>(), 1u);
    EXPECT_EQ(commits_of(id), std::pair(c1 + 1, std::size_t{1}));
    frame_done(id);
    EXPECT_EQ(log.count<Ev_Redraw>(), 2u);
    b->surface_request_frame(*b, id);
    pump(0);
    EXPECT_EQ(log.count<Ev_Redraw>(), 3u);
    EXPECT_EQ(commits_of(id), std::pair(c1 + 1, std::size_t{0}));

    // A present that did not go out: the callback asked for on it is committed on its own,
    // so its done comes and a wish made meanwhile is answered.
    b->surface_presenting(*b, id, Present_Step::Ahead);
    b->surface_presenting(*b, id, Present_Step::Failed);
    b->surface_request_frame(*b, id);
    settle();
    EXPECT_EQ(commits_of(id), std::pair(c1 + 2, std::size_t{1}));
    log.clear();
    frame_done(id);
    EXPECT_EQ(log.count<Ev_Redraw>(), 1u);

    // A failure told after a present that carried an earlier callback commits nothing.
    b->surface_request_frame(*b, id);
    commit_picture(id);
    b->surface_presenting(*b, id, Present_Step::Ahead);
    b->surface_presenting(*b, id, Present_Step::Failed);
    settle();
    EXPECT_EQ(commits_of(id), std::pair(c1 + 3, std::size_t{1}));
}

// A new size is acknowledged when the configure comes, and the view's regions are set
// before its picture is drawn; none of that is committed before the picture's own commit,
// else the compositor shows the old picture stretched to the new size meanwhile. A present
// that does not go out commits the held state, so the compositor still hears of the size.
TEST_F(WaylandFrames, ANewSizeGoesOutWithItsPictureNotBeforeIt) {
    struct Case {
        const char* name;
        bool goes_out;
    };
    for (const Case& c : {Case{"the present goes out", true}, Case{"the present fails", false}}) {
        SCOPED_TRACE(c.name);
        connect({.globals = {{&wp_viewporter_interface, 1}}});
        Surface id = window({}, 200, 100);
        b->surface_ack_configure(*b, id);
        present(id);
        frame_done(id);
        ASSERT_TRUE(wayland::surface_at(state(), id)->shown);

        std::uint32_t serial = 0;
        log.clear();
        server.run([&](auto& s) { serial = s.configure(*s.window(), 420, 100); });
        ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
        const int before = commits_of(id).first;
        b->surface_ack_configure(*b, id);
        const Rect all{0, 0, 420, 100};
        b->surface_set_input_region(*b, id, std::span(&all, 1), false);
        settle();
        EXPECT_EQ(acks(server).back(), serial);
        server.run(
            [](auto& s) { EXPECT_EQ(s.objects_of("wp_viewport").back()->requests.back(), "set_destination 420 100"); });
        EXPECT_EQ(commits_of(id).first, before) << "committed ahead of the picture";

        if (c.goes_out) {
            commit_picture(id);
        } else {
            b->surface_presenting(*b, id, Present_Step::Ahead);
            b->surface_presenting(*b, id, Present_Step::Failed);
        }
        settle();
        EXPECT_EQ(commits_of(id).first, before + 1);
        // Held only until then: the next change of a region is committed at once.
        b->surface_set_input_region(*b, id, {}, true);
        settle();
        EXPECT_EQ(commits_of(id).first, before + 2);
        b->shutdown(*b);
        b = nullptr;
        log.clear();
    }
}

TEST_F(WaylandFrames, ContinuousFramesCarryTheRefreshOfTheScreen) {
    struct Case {
        std::int32_t refresh;
        bool on_output;
        double period;
    };
    Case cases[] = {{60000, true, 1000.0 / 60.0}, {144000, true, 1000.0 / 144.0}, {60000, false, 16.667}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.refresh);
        std::pmr::unsynchronized_pool_resource p;
        auto srv = testkit::start_wl_server();
        ASSERT_TRUE(srv);
        testkit::Wl_Server_Output* o = nullptr;
        srv->run([&](auto& s) { o = &s.add_output({.refresh = c.refresh}); });
        srv->export_env();
        Backend* be = wayland::backend(&p);
        ASSERT_TRUE(be->init(*be));
        Surface id = be->surface_create(*be, {});
        ASSERT_TRUE(srv->wait([](auto& s) { return s.window() && s.window()->commits > 0; }));
        srv->run([&](auto& s) {
            s.configure(*s.window(), 200, 100);
            if (c.on_output)
                for (auto* r : o->resources) wl_surface_send_enter(s.window()->surface, r);
        });
        Log l;
        auto pump_for = [&](auto pred) {
            for (int i = 0; i < 200 && !pred(); ++i)
                for (auto& e : be->pump(*be, 10)) l.add(e);
        };
        pump_for([&] { return l.count<Ev_Configure>() > 0; });
        be->frames_wanted(*be, id, true);
        srv->run([](auto& s) { (void)s; });
        be->pump(*be, 5);
        srv->run([](auto& s) { s.frame_done(*s.window()); });
        pump_for([&] { return l.count<Ev_Frame>() > 0; });
        auto f = l.all<Ev_Frame>();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_NEAR(f[0].refresh_ms, c.period, 1e-9);
        EXPECT_EQ(f[0].ahead_ms, f[0].refresh_ms);
        EXPECT_TRUE(f[0].estimated);
        // nothing presented in the turn after it: re-armed by itself at the next pump;
        // turned off, the pending callback yields a redraw and nothing more
        be->pump(*be, 0);
        EXPECT_TRUE(srv->wait([](auto& s) { return s.window()->frame_callbacks.size() == 1; }));
        be->frames_wanted(*be, id, false);
        l.clear();
        srv->run([](auto& s) { s.frame_done(*s.window()); });
        pump_for([&] { return l.count<Ev_Redraw>() > 0; });
        EXPECT_EQ(l.count<Ev_Frame>(), 0u);
        be->pump(*be, 5);
        srv->run([](auto& s) { EXPECT_TRUE(s.window()->frame_callbacks.empty()); });
        be->shutdown(*be);
    }
}

}  // namespace

namespace {

using namespace wltest;
using WaylandActivation = Client;

// The start-up token activates the first window when it is first shown, and only it.
TEST_F(WaylandActivation, StartupTokenGoesToTheFirstWindowShown) {
    setenv("XDG_ACTIVATION_TOKEN", "start-token", 1);
    connect({.activation = true});
    Surface first = window({}, 200, 100);
    Surface second = window({}, 200, 100);
    for (Surface id : {first, second}) b->surface_request_frame(*b, id);
    settle();
    server.run([](auto& s) {
        EXPECT_TRUE(s.activations.empty());  // nothing before a frame was shown
        s.frame_done(*s.window(0));
        s.frame_done(*s.window(1));
    });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Redraw>() >= 4; }));
    settle();
    server.run([](auto& s) {
        ASSERT_EQ(s.activations.size(), 1u);
        EXPECT_EQ(s.activations[0].first, "start-token");
        EXPECT_EQ(s.activations[0].second, s.window(0)->surface);
    });
    EXPECT_TRUE(state().activation_token.empty());
}

}  // namespace

namespace {

using namespace wltest;
using WaylandWindowOps = Client;

TEST_F(WaylandWindowOps, FullscreenAndTitleReachTheToplevel) {
    connect();
    Surface id = window({}, 300, 200);
    EXPECT_TRUE(b->surface_set_fullscreen(*b, id, true));
    EXPECT_TRUE(b->surface_set_fullscreen(*b, id, false));
    b->surface_set_title(*b, id, "Renamed");
    settle();
    server.run([](auto& s) {
        auto& r = s.window()->requests;
        EXPECT_NE(std::find(r.begin(), r.end(), "set_fullscreen"), r.end());
        EXPECT_NE(std::find(r.begin(), r.end(), "unset_fullscreen"), r.end());
        EXPECT_EQ(s.window()->title, "Renamed");
    });
}

}  // namespace
