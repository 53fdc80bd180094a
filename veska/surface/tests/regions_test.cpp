// Input and blur regions over a fake backend that records what it is sent: the default
// left alone, input areas on and off, the rounded outline's strips, overlays inside and
// as popups, backdrop areas and the whole-surface blur following a slide.
#include <gtest/gtest.h>

#include <vector>

#include "veska/surface/regions.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

using namespace it;
namespace pf = platform;

namespace {

// One region call. Input regions fill rects and whole and leave radii empty; blur regions fill
// rects and radii and leave whole false.
struct Sent {
    std::vector<pf::Rect> rects;
    std::vector<float> radii;
    bool whole = false;
};
// The backend callbacks capture nothing, so they find the current Rig's logs through these two
// pointers, set in its constructor and cleared in its destructor.
std::vector<Sent>* inputs = nullptr;
std::vector<Sent>* blurs = nullptr;

struct Rig : vr::View_Rig {
    std::vector<Sent> in_log, blur_log;
    bool areas = false, overlay = false, popup = false;
    Node area{}, over{};
    Rig() : View_Rig({200, 100}) {
        inputs = &in_log;
        blurs = &blur_log;
        f.b.surface_set_input_region = [](pf::Backend&, pf::Surface, std::span<const pf::Rect> r, bool whole) {
            inputs->push_back({{r.begin(), r.end()}, {}, whole});
        };
        f.b.surface_set_blur_region = [](pf::Backend&, pf::Surface, std::span<const pf::Rect> r,
                                         std::span<const float> radii) {
            blurs->push_back({{r.begin(), r.end()}, {radii.begin(), radii.end()}, false});
        };
        view = [this](Ui& ui) {
            box(ui, {.width = 10, .height = 10, .key = 1});
            area = box(ui, {.width = 50, .height = 20, .key = 2});
            // One node carries both marks, so the same view serves the input and the blur tests.
            // Whether either mark counts is decided by the frame's input_areas and backdrop_areas.
            node_get(ui.tree, area)->set(Node_Flag::Input_Area);
            node_get(ui.tree, area)->set(Node_Flag::Backdrop_Area);
            if (overlay) {
                Reconciled r = overlay_begin(ui, 77);
                over = r.n;
                set_overlay_rule(ui.tree, r.n, {.anchor = area});
                replace_layout(ui, r.n, {.width = 30, .height = 15});
                end(ui);
            }
        };
        // Replaces the real choice by a plain switch: any overlay counts as a popup while
        // popups_on is set, and a test turns that on through popup.
        t().popup_candidate = [](const Tree& t, Node) { return t.popups_on; };
        build();
    }
    ~Rig() {
        inputs = nullptr;
        blurs = nullptr;
    }
    // The switches are copied in before the build, and the regions are synced after it because
    // they are taken from the laid-out nodes. Both syncs run every time, so the logs show what
    // they decided to send.
    void frame() {
        sc().frame.input_areas = areas;
        t().popups_on = popup;
        build();
        input_region_sync(sc(), f.b);
        blur_region_sync(sc(), f.b);
    }
    pf::Rect abs(Node n) {
        Rect r = node_get(t(), n)->abs;
        return {r.x, r.y, r.w, r.h};
    }
};

// Compares exactly and in order, so a test also fixes which rectangle comes first.
bool same(const std::vector<pf::Rect>& a, const std::vector<pf::Rect>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w || a[i].h != b[i].h) return false;
    return true;
}

}  // namespace

TEST(Regions, AWindowKeepsTheDefaultUntilInputAreasComeAndGetsItBackOnceAfter) {
    Rig r;
    r.frame();
    r.frame();
    EXPECT_TRUE(r.in_log.empty()) << "the whole surface by default: nothing sent";
    r.areas = true;
    r.frame();
    ASSERT_EQ(r.in_log.size(), 1u);
    EXPECT_FALSE(r.in_log[0].whole);
    EXPECT_TRUE(same(r.in_log[0].rects, {r.abs(r.area)}));
    r.frame();
    EXPECT_EQ(r.in_log.size(), 1u) << "unchanged: not sent again";
    r.areas = false;
    r.frame();
    r.frame();
    ASSERT_EQ(r.in_log.size(), 2u);
    // Going back to the default is a call of its own, with whole set and no rectangles. An empty
    // list without whole would be a region that takes no input.
    EXPECT_TRUE(r.in_log[1].whole) << "the default restored, once";
    EXPECT_TRUE(r.in_log[1].rects.empty());
}

TEST(Regions, AnOverlayInsideTakesInputAndOneShownAsAPopupDoesNot) {
    Rig r;
    r.areas = true;
    r.overlay = true;
    r.frame();
    ASSERT_EQ(r.in_log.size(), 1u);
    EXPECT_TRUE(same(r.in_log[0].rects, {r.abs(r.area), r.abs(r.over)}));
    // The overlay is still in the tree and only its way of being shown changes. As a popup it has
    // a surface of its own, so its rectangle leaves the panel's region.
    r.popup = true;
    r.frame();
    ASSERT_EQ(r.in_log.size(), 2u);
    EXPECT_TRUE(same(r.in_log[1].rects, {r.abs(r.area)}));
}

TEST(Regions, ARoundedOutlineIsStripsOfAtMostThreePixels) {
    struct Case {
        float radius, h;
        std::size_t strips;  // per rounded edge
        bool middle;
    };
    // Strips per rounded edge are the radius over 3, rounded up: 10 gives 4 strips of 2.5 and 3
    // gives 1. Radius 80 on a height of 40 is first cut to 20, giving 7 strips of about 2.86; top
    // and bottom then meet and no middle is left.
    for (Case c : {Case{10, 100, 4, true}, Case{3, 100, 1, true}, Case{80, 40, 7, false}}) {
        Rig r;
        r.sc().size = {200, c.h};
        r.sc().frame.size = {200, c.h};
        r.sc().frame.radius = c.radius;
        // One square corner makes the two ends differ: the top strips are inset on both sides, the
        // bottom ones on the right only.
        r.sc().frame.square = {gpu::Corner::Bottom_Left};
        r.frame();
        ASSERT_EQ(r.in_log.size(), 1u) << c.radius;
        const std::vector<pf::Rect>& got = r.in_log[0].rects;
        ASSERT_EQ(got.size(), 2 * c.strips + (c.middle ? 1 : 0)) << c.radius;
        float rr = std::min(c.radius, c.h / 2);
        EXPECT_GT(got[0].x, 0) << "the top strip is inset by the corner";
        EXPECT_EQ(got[0].y, 0);
        EXPECT_FLOAT_EQ(got[0].h, rr / float(c.strips));
        EXPECT_FLOAT_EQ(got[0].x + got[0].w, 200 - got[0].x) << "both top corners round alike";
        const pf::Rect& bottom = got.back();
        EXPECT_EQ(bottom.x, 0) << "a square corner has no inset";
        // The last strip loses the inset once and the first loses it twice, so the last must be
        // the wider.
        EXPECT_GT(bottom.w, 200 - got[0].x - got[0].x);
        EXPECT_FLOAT_EQ(bottom.y + bottom.h, c.h);
        if (c.middle) {
            const pf::Rect& m = got[c.strips];
            EXPECT_EQ(m.x, 0);
            EXPECT_EQ(m.y, rr);
            // With radius 10 and height 100 the middle runs from y 10 and is 80 high, at full
            // width.
            EXPECT_EQ(m.h, c.h - 2 * rr);
        }
        EXPECT_FALSE(r.in_log[0].whole);
    }
}

TEST(Regions, BackdropAreasAreBlurredWithTheirRadiiAndFollowTheSlide) {
    Rig r;
    r.sc().frame.backdrop_areas = true;
    r.frame();
    ASSERT_EQ(r.blur_log.size(), 1u);
    EXPECT_TRUE(same(r.blur_log[0].rects, {r.abs(r.area)}));
    r.frame();
    EXPECT_EQ(r.blur_log.size(), 1u) << "unchanged: not sent again";
    // The slide moves the drawn content without a new layout: the node's own rectangle stays, and
    // the region sent must be 30 further down.
    r.sc().frame.hide_offset = {0, 30};
    r.frame();
    ASSERT_EQ(r.blur_log.size(), 2u);
    pf::Rect a = r.abs(r.area);
    EXPECT_TRUE(same(r.blur_log[1].rects, {{a.x, a.y + 30, a.w, a.h}}));
}

TEST(Regions, AWholeBlurredSurfaceBlursOnlyWhatItsSlidContentCovers) {
    Rig r;
    // Static so that the callback, which captures nothing, can reach it; cleared because it would
    // outlive this run of the test.
    static std::vector<pf::Backdrop> modes;
    modes.clear();
    r.f.b.surface_set_backdrop = [](pf::Backend&, pf::Surface, pf::Backdrop m) { modes.push_back(m); };
    r.sc().blur = true;
    r.sc().desc.backdrop = pf::Backdrop::Blur;
    r.sc().frame.size = {200, 100};
    r.frame();
    EXPECT_TRUE(r.blur_log.empty()) << "the whole surface, as the backdrop mode says";
    r.sc().frame.hide_offset = {0, 60};  // sliding down off a bottom edge
    r.frame();
    ASSERT_EQ(r.blur_log.size(), 1u);
    // Content 100 high slid down by 60 shows only from y 60 to 100, so the blur is 40 high and
    // does not reach over the empty part.
    EXPECT_TRUE(same(r.blur_log[0].rects, {{0, 60, 200, 40}}));
    r.sc().frame.hide_offset = {0, 0};
    r.frame();
    // The full blur is restored by setting the backdrop mode again and not by a full-size
    // rectangle. Comparing the whole list also shows that no mode was sent earlier.
    EXPECT_EQ(modes, std::vector<pf::Backdrop>{pf::Backdrop::Blur}) << "back to the whole surface";
    r.frame();
    EXPECT_EQ(modes.size(), 1u);
}
