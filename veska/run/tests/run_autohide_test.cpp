// Auto-hiding layer surfaces: the edge they hide towards, and when the run loop hides and
// shows them (the pointer, the keyboard, a window over them) with the input strip left.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "veska/input/input_dispatch.hpp"
#include "veska/run/autohide.hpp"
#include "veska/run/runtime.hpp"

namespace run_autohide_test {

using namespace veska;
namespace pf = platform;

namespace {

constexpr std::uint8_t no_edge = 4;

TEST(Run_Autohide, TheEdgeALayerHidesTowards) {
    using E = pf::Edge;
    struct Case {
        pf::Edges anchors, exclusive;
        std::uint8_t edge;
    } cases[] = {
        {{E::Top, E::Left, E::Right}, {}, std::uint8_t(E::Top)},
        {{E::Bottom}, {}, std::uint8_t(E::Bottom)},
        {{E::Left, E::Top, E::Bottom}, {}, std::uint8_t(E::Left)},
        {{E::Right}, {E::Top}, std::uint8_t(E::Right)},  // not at a corner: the exclusive edge doesn't count
        {{E::Bottom, E::Right}, {E::Right}, std::uint8_t(E::Right)},
        {{E::Bottom, E::Right}, {}, no_edge},
        {{E::Bottom, E::Right}, {E::Bottom, E::Right}, no_edge},
        {{E::Top, E::Bottom, E::Left, E::Right}, {E::Top}, no_edge},
        {{}, {}, no_edge},
    };
    for (const Case& c : cases) {
        pf::Layer_Placement p;
        p.anchors = c.anchors;
        p.exclusive_edge = c.exclusive;
        EXPECT_EQ(hide_edge_of(p), c.edge) << int(c.anchors.bits) << " " << int(c.exclusive.bits);
    }
}

struct Region_Sent {
    std::vector<pf::Rect> rects;
    bool everywhere = false;
};
std::vector<Region_Sent> regions;

// One top bar of 400 × 30 on a fake backend that records the input regions sent.
struct Bar {
    pf::Backend b;
    Runtime rt;
    Surface_Ctx* sc = nullptr;
    explicit Bar(Hide_Mode mode, pf::Surface_Kind kind = pf::Surface_Kind::Layer) {
        regions.clear();
        b.name = "fake";
        b.surface_set_input_region = [](pf::Backend&, pf::Surface, std::span<const pf::Rect> r, bool everywhere) {
            regions.push_back({{r.begin(), r.end()}, everywhere});
        };
        rt.backend = &b;
        auto s = std::make_unique<Surface_Ctx>();
        s->surface = pf::Surface(1);
        s->platform_kind = kind;
        s->desc.layer.anchors = {pf::Edge::Top, pf::Edge::Left, pf::Edge::Right};
        s->desc.hide.mode = mode;
        s->frame.size = {400, 30};
        s->ui = std::make_unique<Ui>();
        sc = s.get();
        rt.surfaces.push_back(std::move(s));
    }
    // The step at `now`: whether the bar is hidden after it.
    bool at(double now) {
        rt.now_ms = now;
        sc->frame_wanted = false;
        autohide_step(rt, *sc);
        return sc->frame.hidden;
    }
};

TEST(Run_Autohide, AlwaysHidesOnceThePointerHasBeenAwayForTheDelay) {
    Bar bar(Hide_Mode::Always);
    EXPECT_FALSE(bar.at(399));
    EXPECT_EQ(bar.sc->ui->tree.wake_at_ms, 400);  // the loop wakes when it is due
    EXPECT_TRUE(bar.at(400));
    EXPECT_TRUE(bar.sc->frame_wanted);  // the slide is drawn
    EXPECT_EQ(bar.sc->frame.hide_edge, std::uint8_t(pf::Edge::Top));
    ASSERT_EQ(regions.size(), 1u);
    ASSERT_EQ(regions[0].rects.size(), 1u);
    EXPECT_FALSE(regions[0].everywhere);
    EXPECT_EQ(regions[0].rects[0].w, 400);
    EXPECT_EQ(regions[0].rects[0].h, 2);  // the strip along the top that brings it back

    // The pointer comes onto the strip: shown at once, the whole surface takes input again.
    dispatch_event(bar.rt, pf::Ev_Pointer_Enter{pf::Surface(1), {10, 1}});
    EXPECT_FALSE(bar.at(500));
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_TRUE(regions[1].everywhere);
    bar.rt.now_ms = 1000;
    dispatch_event(bar.rt, pf::Ev_Pointer_Leave{pf::Surface(1)});
    EXPECT_FALSE(bar.at(1399));
    EXPECT_TRUE(bar.at(1400));

    // Holding the keyboard keeps it shown, as does a declared delay not yet over.
    bar.sc->keyboard_surface = pf::Surface(1);
    EXPECT_FALSE(bar.at(5000));
    bar.sc->keyboard_surface = pf::Surface::None;
    bar.sc->desc.hide.delay_ms = 5000;
    EXPECT_FALSE(bar.at(5001));
    EXPECT_TRUE(bar.at(6400));
    EXPECT_EQ(regions.size(), 5u);  // one region for every change, none for a step that changes nothing
}

TEST(Run_Autohide, OverlapHidesOnlyWhileAWindowOverlaps) {
    Bar bar(Hide_Mode::Overlap);
    EXPECT_FALSE(bar.at(10000));
    bar.sc->desc.hide.overlapped = true;
    EXPECT_TRUE(bar.at(10001));
    bar.sc->desc.hide.overlapped = false;
    EXPECT_FALSE(bar.at(10002));
    // A bar that stops hiding comes back; a window never hides.
    bar.sc->desc.hide.overlapped = true;
    EXPECT_TRUE(bar.at(10003));
    bar.sc->desc.hide.mode = Hide_Mode::Never;
    EXPECT_FALSE(bar.at(10004));
    EXPECT_FALSE(bar.sc->frame.hide_enabled);
    Bar window(Hide_Mode::Always, pf::Surface_Kind::Window);
    EXPECT_FALSE(window.at(10000));
    EXPECT_TRUE(regions.empty());
}

// A floating dock at the bottom, 6 from the edges: hidden and slid out it waits at the
// screen's edge, so its strip is where the pointer stops; the pointer brings it back there,
// and it takes its margin back once the pointer has left it.
TEST(Run_Autohide, AHiddenLayerWaitsAtTheScreensEdge) {
    Bar bar(Hide_Mode::Overlap);
    static std::vector<std::array<std::int32_t, 4>> margins;
    margins.clear();
    bar.b.surface_set_layer = [](pf::Backend&, pf::Surface, const pf::Layer_Placement& p, pf::Vec2) {
        margins.push_back(p.margins);
        return true;
    };
    bar.sc->desc.layer.anchors = {pf::Edge::Bottom};
    bar.sc->desc.layer.margins = {6, 6, 6, 6};
    bar.sc->desc.hide.overlapped = true;
    EXPECT_TRUE(bar.at(1000));
    EXPECT_TRUE(margins.empty()) << "still sliding";
    EXPECT_GT(bar.sc->ui->tree.wake_at_ms, 1000) << "a turn is woken to find the slide done";
    bar.sc->frame.hide_offset = {0, 30};  // the frame slid it out
    EXPECT_TRUE(bar.at(1200));
    ASSERT_EQ(margins.size(), 1u);
    EXPECT_EQ(margins[0], (std::array<std::int32_t, 4>{6, 6, 0, 6}));
    EXPECT_TRUE(bar.sc->frame.at_edge);
    // The pointer on the strip: shown, and it stays at the edge under the pointer.
    dispatch_event(bar.rt, pf::Ev_Pointer_Enter{pf::Surface(1), {200, 29}});
    EXPECT_FALSE(bar.at(1300));
    bar.sc->frame.hide_offset = {0, 0};
    EXPECT_FALSE(bar.at(4300));
    EXPECT_EQ(margins.size(), 1u);
    // The pointer leaves: its margin back, then it hides again while still covered.
    bar.rt.now_ms = 5000;
    dispatch_event(bar.rt, pf::Ev_Pointer_Leave{pf::Surface(1)});
    EXPECT_FALSE(bar.at(5001));
    ASSERT_EQ(margins.size(), 2u);
    EXPECT_EQ(margins[1], (std::array<std::int32_t, 4>{6, 6, 6, 6}));
    EXPECT_TRUE(bar.at(5400));
}

}  // namespace

}  // namespace run_autohide_test
