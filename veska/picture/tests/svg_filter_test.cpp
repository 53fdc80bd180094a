// SVG filters: chains compared with an outside renderer, and the driver's and the
// primitives' rules pixel by pixel.
#include <gtest/gtest.h>

#include <fstream>

#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/tests/oracles.hpp"
#include "veska/picture/svg/svg.hpp"

using namespace veska;

namespace {

using picture_test::px;
using picture_test::rsvg;
using picture_test::svg_head;

// Mean premultiplied difference per channel.
double mean_difference(const Image& a, const Image& b) {
    // The pixel count comes from `a` alone and also indexes `b`, so both pictures must have the
    // same size. They must not be empty either: with n = 0 the final division is 0 / 0.
    const std::size_t n = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height);
    double mean = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 4; ++k) {
            const int pa = a.pixels[i * 4 + k], pb = b.pixels[i * 4 + k];
            // Pixels hold straight alpha, so colour channels are scaled by their own alpha before
            // they are compared. A transparent red (255, 0, 0, 0) and a transparent black then
            // both count as 0, and a red of 200 at alpha 128 counts as 200 * 128 / 255 = 100.
            const int va = k == 3 ? pa : pa * a.pixels[i * 4 + 3] / 255,
                      vb = k == 3 ? pb : pb * b.pixels[i * 4 + 3] / 255;
            mean += std::abs(va - vb);
        }
    return mean / static_cast<double>(n * 4);
}

// A 20 × 20 drawing: the filter `f` (its primitives) on a red square at (5, 5), 10 wide.
Image filtered(const std::string& primitives, const std::string& filter_attrs = "",
               const std::string& shape = "<rect x='5' y='5' width='10' height='10' fill='red' filter='url(#f)'/>") {
    // Canvas and drawing are both 20 units wide, so one user unit is one pixel. With no
    // `filter_attrs` the region is the shape's box grown by a tenth: 5 to 15 becomes 4 to 16.
    // Pixel checks outside that range need an explicit region.
    auto img = svg_render(std::string(svg_head) + "width='20' height='20'><filter id='f' " + filter_attrs + ">" +
                              primitives + "</filter>" + shape + "</svg>",
                          20, 20);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
    // only in void functions.
    EXPECT_TRUE(img) << primitives;
    return img ? std::move(*img) : Image{};
}

}  // namespace

// Each case is one SVG text given both to our renderer and to `rsvg`. Only the mean over the whole
// picture is limited, so small differences along edges are tolerated while a wrong colour or a
// missing primitive over a large area is not.
TEST(SvgFilter, AgreesWithAnOutsideRenderer) {
    struct Case {
        const char* name;
        std::string defs, body;
        // Upper limit for `mean_difference`, in steps of an 8-bit channel. Lighting gets 6, the
        // other cases 2.5.
        double tolerance;
    };
    // The square covers 16 to 48, so the default filter region is 12.8 to 51.2. The drop shadow
    // case widens its region to 0 to 64, which leaves the offset and blurred shadow uncut.
    const std::string shape = "<rect x='16' y='16' width='32' height='32' fill='#c33' filter='url(#f)'/>";
    const std::vector<Case> cases = {
        {"blur", "<filter id='f'><feGaussianBlur stdDeviation='1.5'/></filter>", shape, 2.5},
        {"blur along x only", "<filter id='f'><feGaussianBlur stdDeviation='3 0'/></filter>", shape, 2.5},
        {"drop shadow",
         "<filter id='f' x='-50%' y='-50%' width='200%' height='200%'><feOffset in='SourceAlpha' dx='4' dy='4'/>"
         "<feGaussianBlur stdDeviation='1' result='s'/><feFlood flood-color='navy' flood-opacity='0.6'/>"
         "<feComposite in2='s' operator='in'/><feMerge><feMergeNode/><feMergeNode in='SourceGraphic'/></feMerge>"
         "</filter>",
         shape, 2.5},
        {"saturate and hue",
         "<filter id='f'><feColorMatrix type='saturate' values='0.3'/>"
         "<feColorMatrix type='hueRotate' values='90'/></filter>",
         "<circle cx='32' cy='32' r='20' fill='orange' filter='url(#f)'/>", 2.5},
        {"luminance to alpha in sRGB",
         "<filter id='f' color-interpolation-filters='sRGB'><feColorMatrix type='luminanceToAlpha'/></filter>",
         "<rect width='64' height='64' fill='#8c4' filter='url(#f)'/>", 2.5},
        {"blend and composite",
         "<filter id='f'><feFlood flood-color='#39f' result='b'/><feBlend in='SourceGraphic' in2='b' mode='multiply'/>"
         "<feComposite in2='SourceAlpha' operator='in'/></filter>",
         "<circle cx='32' cy='32' r='24' fill='#fc0' filter='url(#f)'/>", 2.5},
        {"arithmetic",
         "<filter id='f'><feFlood flood-color='white' result='w'/>"
         "<feComposite in='SourceGraphic' in2='w' operator='arithmetic' k2='0.5' k3='0.5'/></filter>",
         shape, 2.5},
        {"erode and dilate",
         "<filter id='f'><feMorphology operator='erode' radius='3'/>"
         "<feMorphology operator='dilate' radius='1 4'/></filter>",
         "<path d='M10 10 h40 v8 h-30 v30 h-10 z' fill='teal' filter='url(#f)'/>", 2.5},
        {"diffuse light",
         "<filter id='f'><feGaussianBlur in='SourceAlpha' stdDeviation='2'/>"
         "<feDiffuseLighting surfaceScale='4' lighting-color='#fed'><feDistantLight azimuth='45'"
         " elevation='40'/></feDiffuseLighting><feComposite in2='SourceAlpha' operator='in'/></filter>",
         shape, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The viewBox matches the 64 × 64 output, so lengths such as `stdDeviation` and `radius`
        // are in pixels.
        const std::string svg = std::string(svg_head) + "viewBox='0 0 64 64'>" + c.defs + c.body + "</svg>";
        auto ours = svg_render(svg, 64, 64);
        auto theirs = rsvg(svg, 64, 64);
        // Both results are dereferenced below, so a failed render has to end the test here. The
        // cases after it then do not run.
        ASSERT_TRUE(ours);
        ASSERT_TRUE(theirs);
        EXPECT_LT(mean_difference(*ours, *theirs), c.tolerance);
    }
}

// Regions are tested through alpha alone: a pixel that the shape or its stroke would cover must be
// 0 once the region leaves it out.
TEST(SvgFilter, RegionsAndReferences) {
    // No primitives: the drawing clipped to the region (the box grown by 10 % each side).
    const std::string stroked =
        "<rect x='5' y='5' width='10' height='10' fill='red' stroke='blue' stroke-width='6'"
        " filter='url(#f)'/>";
    // The box ignores the stroke. The fill spans 5 to 15 and the stroke reaches from 2 to 18, but
    // the region is 4 to 16, a tenth of the 10-wide fill on each side.
    Image empty = filtered("", "", stroked);
    EXPECT_EQ(px(empty, 4, 10)[3], 255);
    // Pixel 3 lies under the stroke, so only clipping to the region can make it transparent.
    EXPECT_EQ(px(empty, 3, 10)[3], 0);
    // A region outside the layer leaves nothing; one thinner than a pixel keeps the whole pixel.
    EXPECT_EQ(px(filtered("", "filterUnits='userSpaceOnUse' x='30' y='0' width='5' height='20'"), 10, 10)[3], 0);
    // The region runs from 10.2 to 10.5, all within pixel 10. That pixel keeps its full alpha and
    // is not scaled by the 0.3 covered, and its neighbour gets nothing.
    Image thin = filtered("", "filterUnits='userSpaceOnUse' x='10.2' y='0' width='0.3' height='20'");
    EXPECT_EQ(px(thin, 10, 10)[3], 255);
    EXPECT_EQ(px(thin, 11, 10)[3], 0);
    // Unknown units: the region in box units, the primitives in user space.
    EXPECT_EQ(px(filtered("", "filterUnits='bogus'", stroked), 3, 10)[3], 0);
    // Box units on a shape without area: the element disappears.
    EXPECT_EQ(
        px(filtered("", "", "<line x1='0' y1='10' x2='20' y2='10' stroke='red' stroke-width='4' filter='url(#f)'/>"),
           10, 10)[3],
        0);
    // A reference to anything else, or to nothing, leaves the drawing alone.
    auto plain =
        svg_render(std::string(svg_head) +
                       "width='20' height='20'><mask id='f'/><rect width='20' height='20'"
                       " fill='red' filter='url(#f)'/><rect y='10' width='20' height='10' filter='url(#none)'/></svg>",
                   20, 20);
    // The two rectangles cover the two kinds of bad reference: `#f` finds an element, but a mask,
    // while `#none` finds no element at all.
    ASSERT_TRUE(plain);
    EXPECT_EQ(px(*plain, 2, 2)[3], 255);
    EXPECT_EQ(px(*plain, 2, 12)[3], 255);
}

// All cases run on the red square of `filtered` and read (10, 10), which is well inside both the
// square and the region. The expected colour therefore tells which input a primitive took: red is
// the source, lime or blue a flood.
TEST(SvgFilter, InputsAndResults) {
    const std::string flood = "<feFlood flood-color='lime' result='green'/>";
    struct Case {
        const char* name;
        std::string primitives;
        std::array<int, 4> want;  // at (10, 10)
    };
    // Some results need a trace. With `in='later'` on the first primitive there is no earlier
    // result, so it reads the source, stores red as `r`, and the last offset returns it.
    // Arithmetic with only k4 = 1 gives 1 in every channel, alpha included, hence white. A matrix
    // needs 20 values; had the 19 zeros been used the pixel would be empty, but red survives.
    const Case cases[] = {
        {"the first primitive reads the source", "<feOffset dx='0'/>", {255, 0, 0, 255}},
        {"a later one the previous result", flood + "<feOffset/>", {0, 255, 0, 255}},
        {"a stored result by name", flood + "<feOffset in='SourceGraphic'/><feOffset in='green'/>", {0, 255, 0, 255}},
        {"a name defined only later reads the previous result",
         "<feOffset in='later' result='r'/><feFlood flood-color='blue' result='later'/><feOffset in='r'/>",
         {255, 0, 0, 255}},
        {"a keyword wins over a result of its name",
         "<feFlood flood-color='blue' result='SourceGraphic'/><feOffset in='SourceGraphic'/>",
         {255, 0, 0, 255}},
        {"source alpha is black", "<feOffset in='SourceAlpha'/>", {0, 0, 0, 255}},
        {"background is transparent", "<feOffset in='BackgroundImage'/>", {0, 0, 0, 0}},
        {"an unknown primitive passes its input", flood + "<feTurbulence in='SourceGraphic'/>", {255, 0, 0, 255}},
        {"a negative deviation is transparent", "<feGaussianBlur stdDeviation='2 -1'/>", {0, 0, 0, 0}},
        {"a merge without nodes is transparent", "<feMerge/>", {0, 0, 0, 0}},
        {"lighting without a light is transparent", "<feDiffuseLighting/>", {0, 0, 0, 0}},
        {"arithmetic k4 1 is opaque white",
         "<feComposite in2='SourceGraphic' operator='arithmetic' k4='1'/>",
         {255, 255, 255, 255}},
        {"an unknown blend mode is normal",
         flood + "<feBlend in='SourceGraphic' in2='green' mode='burn'/>",
         {255, 0, 0, 255}},
        {"luminance to alpha of white",
         "<feFlood flood-color='white'/><feColorMatrix type='luminanceToAlpha'/>",
         {0, 0, 0, 255}},
        {"19 matrix values are the identity",
         "<feColorMatrix values='0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0'/>",
         {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All four channels are compared exactly, so the transparent cases must yield zero colour
        // as well as zero alpha.
        EXPECT_EQ(px(filtered(c.primitives), 10, 10), c.want);
    }
}

TEST(SvgFilter, OffsetBlurAndMorphologyInPixels) {
    // dx 0.5 rounds away from zero to one pixel; what moves in from outside the region is
    // transparent.
    Image right = filtered("<feOffset dx='0.5'/>");
    // The square's pixels 5 to 14 move to 6 to 15. The region ends at 16, so the right edge is not
    // cut off and pixel 5 is left empty.
    EXPECT_EQ(px(right, 5, 10)[3], 0);
    EXPECT_EQ(px(right, 15, 10)[3], 255);
    // The negative half step checks the rounding direction: away from zero gives -1 and pixels 4
    // to 13, whereas rounding halves upwards would give 0 and leave the square in place.
    Image left = filtered("<feOffset dx='-0.5'/>");
    EXPECT_EQ(px(left, 4, 10)[3], 255);
    EXPECT_EQ(px(left, 14, 10)[3], 0);
    // A deviation of 0 copies; 3 along x only blurs only along x.
    EXPECT_EQ(px(filtered("<feGaussianBlur stdDeviation='0'/>"), 5, 5)[3], 255);
    // The region is opened to the whole canvas because the default one starts at 4 and would clear
    // both pixels read below. Each lies two pixels from the square, one to its left and one above
    // it.
    Image along = filtered("<feGaussianBlur stdDeviation='3 0'/>",
                           "filterUnits='userSpaceOnUse' x='0' y='0' width='20'"
                           " height='20'");
    EXPECT_GT(px(along, 3, 10)[3], 0);
    EXPECT_EQ(px(along, 10, 3)[3], 0);
    // Outside the region counts as transparent: a square filling the region fades at its edge.
    Image edge = filtered("<feGaussianBlur stdDeviation='1'/>",
                          "filterUnits='userSpaceOnUse' x='5' y='5' width='10'"
                          " height='10'");
    // Pixel 5 is the first inside the region, so its blur takes in the transparent pixels to its
    // left and drops below 200.
    EXPECT_LT(px(edge, 5, 10)[3], 200);
    // Pixel 10 has at least four opaque pixels on each side, enough for a deviation of 1 to leave
    // it at full alpha.
    EXPECT_EQ(px(edge, 10, 10)[3], 255);
    // Erosion by 2 pixels; a radius that rounds to 0 copies; a negative one passes the input.
    Image eroded = filtered("<feMorphology radius='2'/>");
    // Pixels 5 to 14 shrink by two at each end to 7 to 12, so 6 is the last cleared pixel and 7
    // the first kept.
    EXPECT_EQ(px(eroded, 6, 10)[3], 0);
    EXPECT_EQ(px(eroded, 7, 10)[3], 255);
    // Column 5 is the edge of the square, so erosion by even a single pixel would clear it.
    EXPECT_EQ(px(filtered("<feMorphology radius='0.2'/>"), 5, 10)[3], 255);
    EXPECT_EQ(px(filtered("<feMorphology radius='-1'/>"), 5, 10)[3], 255);
}

// Lighting takes its surface from the alpha of its input. The opaque flood makes that surface
// level around (10, 10), so its normal points straight at the viewer and the result depends on the
// light's direction alone.
TEST(SvgFilter, LightingRules) {
    // A flat surface: lit fully from straight above, not at all from the horizon.
    const std::string flat = "<feFlood flood-color='white'/>";
    // At elevation 90 the light runs along the normal, the cosine is 1, and the default white
    // light comes back undimmed.
    EXPECT_EQ(px(filtered(flat + "<feDiffuseLighting><feDistantLight elevation='90'/></feDiffuseLighting>"), 10, 10),
              (std::array<int, 4>{255, 255, 255, 255}));
    // At elevation 0 the cosine is 0. Diffuse light is opaque whatever its strength, so the result
    // is black with alpha 255.
    EXPECT_EQ(px(filtered(flat + "<feDiffuseLighting><feDistantLight elevation='0'/></feDiffuseLighting>"), 10, 10),
              (std::array<int, 4>{0, 0, 0, 255}));
    // A spot light whose cone misses the pixel: black when diffuse, transparent when specular.
    const std::string spot =
        "<feSpotLight x='0' y='0' z='10' pointsAtX='0' pointsAtY='0' pointsAtZ='0'"
        " limitingConeAngle='5'/>";
    // The light sits 10 above the corner and points straight down. Pixel (10, 10) is about 14
    // units to the side, more than 50 degrees off the axis and far outside the 5 degree cone.
    EXPECT_EQ(px(filtered(flat + "<feDiffuseLighting>" + spot + "</feDiffuseLighting>"), 10, 10),
              (std::array<int, 4>{0, 0, 0, 255}));
    // Specular alpha follows the brightest colour channel, so no light means alpha 0 and not
    // black.
    EXPECT_EQ(px(filtered(flat + "<feSpecularLighting>" + spot + "</feSpecularLighting>"), 10, 10)[3], 0);
}

// The picture itself is not examined, only what the call costs.
TEST(SvgFilter, BudgetBoundsTheWork) {
    // A chain of wide blurs over a large canvas stops within the render's painting budget.
    std::string chain;
    // 200 blurs of deviation 50, each over an area of at least 256 × 256 = 65,536 pixels.
    for (int i = 0; i < 200; ++i) chain += "<feGaussianBlur stdDeviation='50'/>";
    const std::string svg = std::string(svg_head) + "width='256' height='256'><filter id='f'>" + chain +
                            "</filter><rect width='256' height='256' fill='red' filter='url(#f)'/></svg>";
    const auto cost = testkit::cost_of([&] { (void)svg_render(svg, 256, 256); });
    // The ceiling is deliberately an absolute time and far from tight: it catches work that grows
    // with the chain, not small slowdowns.
    EXPECT_LT(cost.cpu, std::chrono::seconds(20));
}
