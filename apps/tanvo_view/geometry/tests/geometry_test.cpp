// Fitting, zooming about a point, panning within bounds, the node's source rectangle, and
// which pictures are near the current one.
#include <gtest/gtest.h>

#include "apps/tanvo_view/geometry/geometry.hpp"

#include <cmath>

using namespace tanvo_view;

namespace {

State showing(int w, int h, std::array<float, 2> viewport, float scale = 1, bool vector = false) {
    State s;
    s.files = {"/p/a.png"};
    auto p = std::make_shared<Pic>();
    // The image is capped at 64 pixels a side while own keeps the full size, so a mix-up of
    // picture and image pixels shows in the results.
    p->img.width = std::min(w, 64);
    p->img.height = std::min(h, 64);
    p->img.pixels.assign(std::size_t(p->img.width) * std::size_t(p->img.height) * 4, 9);
    p->own = {w, h};
    p->vector = vector;
    s.pics[s.files[0]] = p;
    s.viewport = viewport;
    s.scale = scale;
    return s;
}

// The picture point under a viewport point.
std::array<float, 2> under(const State& s, std::array<float, 2> at) {
    // Reads the stored centre directly, so a fitted state needs its real centre filled in before
    // the call.
    const float k = current_zoom(s) * unit(s);
    return {s.centre[0] + (at[0] - s.viewport[0] / 2) / k, s.centre[1] + (at[1] - s.viewport[1] / 2) / k};
}

}  // namespace

TEST(Geometry, FittingNeverEnlarges) {
    State small = showing(400, 300, {1200, 800});
    EXPECT_FLOAT_EQ(fit_zoom(small), 1);
    // 0.8 is below the fit zoom of 1, so zoom_to raises it to the fit and the state stays fitted.
    zoom_by(small, 0.8f);
    EXPECT_TRUE(small.fit);
    zoom_to(small, 1, {600, 400});
    EXPECT_TRUE(small.fit) << "1:1 is the fit";
    State big = showing(4000, 3000, {1000, 750});
    EXPECT_FLOAT_EQ(fit_zoom(big), 0.25f);
    State dense = showing(4000, 3000, {1000, 750}, 2);
    EXPECT_FLOAT_EQ(unit(dense), 0.5f);
    // The room is 1000 / 4000 = 0.25 units a pixel, half of the 0.5 unit.
    EXPECT_FLOAT_EQ(fit_zoom(dense), 0.5f);
    EXPECT_FLOAT_EQ(unit(showing(100, 100, {10, 10}, 2, true)), 1) << "a vector picture: one unit a logical pixel";
}

TEST(Geometry, ZoomKeepsThePointAndStopsAt32) {
    State s = showing(4000, 3000, {1000, 750});
    const std::array<float, 2> at{700, 200};
    State fitted = s;
    // Fitting leaves the centre at zero, so the middle of the picture is put in for under to read.
    fitted.centre = {2000, 1500};
    const auto before = under(fitted, at);
    zoom_to(s, 1, at);
    EXPECT_FALSE(s.fit);
    const auto after = under(s, at);
    EXPECT_NEAR(after[0], before[0], 0.01);
    EXPECT_NEAR(after[1], before[1], 0.01);
    // From zoom 1, sixteen steps of 1.25 already pass 32, so the remaining ones test that the
    // limit holds.
    for (int i = 0; i < 40; ++i) zoom_by(s, 1.25f);
    EXPECT_FLOAT_EQ(s.zoom, 32);
    zoom_to(s, std::nanf(""), at);
    EXPECT_TRUE(s.fit) << "a zoom that is not a number fits";
}

TEST(Geometry, PansStopAtTheEdges) {
    State s = showing(4000, 3000, {1000, 750});
    zoom_to(s, 1, {500, 375});
    // Far more than the picture's size, so only the clamp decides: half the viewport from the left
    // and top edges, then from the right and bottom ones.
    pan_by(s, {1e6f, 1e6f});
    EXPECT_FLOAT_EQ(s.centre[0], 500);
    EXPECT_FLOAT_EQ(s.centre[1], 375);
    pan_by(s, {-1e6f, -1e6f});
    EXPECT_FLOAT_EQ(s.centre[0], 3500);
    EXPECT_FLOAT_EQ(s.centre[1], 2625);
    // Narrower than the viewport on one axis: kept in the middle of it.
    State wide = showing(4000, 300, {1000, 750});
    // At zoom 1 the height of 300 is less than the viewport's 750, so the vertical centre is
    // pinned at 300 / 2 = 150 whatever the pan.
    zoom_to(wide, 1, {500, 375});
    pan_by(wide, {0, 500});
    EXPECT_FLOAT_EQ(wide.centre[1], 150);
}

TEST(Geometry, TheNodeShowsTheVisiblePart) {
    State s = showing(4000, 3000, {1000, 750});
    Mapping fitted = display_mapping(s);
    EXPECT_FLOAT_EQ(fitted.size[0], 1000);
    EXPECT_FLOAT_EQ(fitted.source[2], 0) << "the whole image";
    zoom_to(s, 1.0005f, {500, 375});
    // Set past the clamp to get a fractional edge: the visible width is 1000 / 1.0005, about
    // 999.5, and 1000.3 less half of that is 500.55.
    s.centre = {1000.3f, 800.6f};
    Mapping snapped = display_mapping(s);
    const float to_image = 64.0f / 4000;
    // At 100 % (within 0.001) the left edge lands on a whole picture pixel: 500.55 → 501.
    EXPECT_NEAR(snapped.source[0] / to_image, 501, 1e-3);
    // Just outside the 0.001 tolerance, so the left edge keeps its fraction, at about 501.3.
    s.zoom = 1.002f;
    Mapping loose = display_mapping(s);
    const float left = loose.source[0] / to_image;
    EXPECT_GT(std::abs(left - std::round(left)), 0.01f);
    EXPECT_TRUE(overflows(s));
}

TEST(Geometry, NearPictures) {
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(std::to_string(i));
    for (int p : {8, 9, 0, 1, 2}) EXPECT_TRUE(near(ten, 0, ten[std::size_t(p)])) << p;
    EXPECT_FALSE(near(ten, 0, ten[5]));
    std::vector<std::string> three{"a", "b", "c"};
    // Five offsets wrap round a list of three and reach some files twice, so each file is near
    // each position.
    for (int i = 0; i < 3; ++i)
        for (const auto& f : three) EXPECT_TRUE(near(three, i, f));
    // An empty list has to return before the index is taken modulo its size.
    EXPECT_FALSE(near({}, 0, "a"));
}
