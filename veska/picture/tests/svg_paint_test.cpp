// SVG paint servers, clip paths and masks: drawings compared with an outside renderer,
// and the rules for degenerate servers, references and units pixel by pixel.
#include <gtest/gtest.h>

#include <fstream>

#include "testkit/testkit.hpp"
#include "veska/picture/svg/svg.hpp"
#include "veska/picture/tests/oracles.hpp"

using namespace veska;

namespace {

using picture_test::compare;
using picture_test::px;
using picture_test::rsvg;
using picture_test::svg_head;

// A 20 × 20 drawing of `body`, and its pixel at (x, y).
std::array<int, 4> at(const std::string& body, int x, int y) {
    // Every call renders the drawing afresh at one unit per pixel, so a test that reads several
    // pixels of one drawing pays for several renders.
    auto img = svg_render(std::string(svg_head) + "width='20' height='20'>" + body + "</svg>", 20, 20);
    EXPECT_TRUE(img) << body;
    // A failed render returns -1 in each channel, a value no pixel can have, so comparisons with
    // real colours fail too instead of passing by chance.
    return img ? px(*img, x, y) : std::array<int, 4>{-1, -1, -1, -1};
}

}  // namespace

// The cases cover gradients, patterns, clip paths and masks in both unit systems, since box units
// and user space go wrong in different ways. Each drawing fills a 64 × 64 viewBox shown at the
// same size.
TEST(SvgPaint, AgreesWithAnOutsideRenderer) {
    struct Case {
        const char* name;
        std::string body;
    };
    // A few cases worked out: the repeating gradient ends at a quarter of 64, so its ramp of 16
    // pixels appears four times. The box-unit pattern has tiles of 0.25 * 48 = 12 pixels, so its
    // 10-unit viewBox is scaled by 1.2. The box-unit clip keeps half of the ellipse's box, which
    // spans 4 to 60 without the stroke, and so cuts at x = 32.
    const std::vector<Case> cases = {
        {"linear in box units",
         "<linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='0.5' stop-color='yellow'/>"
         "<stop offset='1' stop-color='blue'/></linearGradient>"
         "<rect x='4' y='4' width='56' height='40' fill='url(#g)'/>"},
        {"linear in user space, turned and reflected",
         "<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='10' y1='10' x2='20' y2='10' spreadMethod='reflect'"
         " gradientTransform='rotate(30 32 32)'><stop offset='0' stop-color='#080'/><stop offset='1' "
         "stop-color='#ff0'/>"
         "</linearGradient><circle cx='32' cy='32' r='28' fill='url(#g)'/>"},
        {"repeat",
         "<linearGradient id='g' x2='0.25' spreadMethod='repeat'><stop offset='0' stop-color='white'/>"
         "<stop offset='1' stop-color='black'/></linearGradient><rect width='64' height='64' fill='url(#g)'/>"},
        {"radial with a focal point and inheritance",
         "<radialGradient id='base'><stop offset='0' stop-color='gold'/><stop offset='0.7' stop-color='purple'/>"
         "<stop offset='1' stop-color='black'/></radialGradient>"
         "<radialGradient id='g' href='#base' cx='0.4' cy='0.5' r='0.5' fx='0.25' fy='0.3'/>"
         "<rect x='2' y='2' width='60' height='60' fill='url(#g)'/>"},
        {"gradient stroke",
         "<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='0' y1='0' x2='64' y2='64'><stop offset='0'"
         " stop-color='teal'/><stop offset='1' stop-color='orange'/></linearGradient>"
         "<path d='M8 8 L56 20 L20 56' fill='none' stroke='url(#g)' stroke-width='6'/>"},
        {"pattern in user space",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='16' height='16'><rect width='8' height='8' fill='navy'/>"
         "<circle cx='12' cy='12' r='4' fill='crimson'/></pattern><rect width='64' height='64' fill='url(#p)'/>"},
        {"pattern in box units with a viewBox",
         "<pattern id='p' width='0.25' height='0.25' viewBox='0 0 10 10'><path d='M0 0 L10 10 L0 10 Z' fill='green'/>"
         "</pattern><rect x='8' y='8' width='48' height='48' fill='url(#p)' stroke='black'/>"},
        {"clip path of two children, one even-odd",
         "<clipPath id='c'><circle cx='16' cy='32' r='14'/><path clip-rule='evenodd' d='M32 8 h28 v48 h-28 Z M40 16 h12"
         " v32 h-12 Z'/></clipPath><rect width='64' height='64' fill='darkred' clip-path='url(#c)'/>"},
        {"clip path in box units",
         "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/></clipPath>"
         "<ellipse cx='32' cy='32' rx='28' ry='18' fill='blue' stroke='black' stroke-width='4' clip-path='url(#c)'/>"},
        {"luminance mask",
         "<linearGradient id='g'><stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/>"
         "</linearGradient><mask id='m'><rect width='64' height='64' fill='url(#g)'/></mask>"
         "<rect x='4' y='4' width='56' height='56' fill='orange' mask='url(#m)'/>"},
        {"mask in box units",
         "<mask id='m' maskContentUnits='objectBoundingBox'><circle cx='0.5' cy='0.5' r='0.4' fill='white'/></mask>"
         "<rect x='10' y='6' width='44' height='52' fill='purple' mask='url(#m)'/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = std::string(svg_head) + "viewBox='0 0 64 64'>" + c.body + "</svg>";
        auto ours = svg_render(svg, 64, 64);
        auto theirs = rsvg(svg, 64, 64);
        // Both pictures are needed for the comparison, so a failed render ends the test and not
        // just this case.
        ASSERT_TRUE(ours);
        ASSERT_TRUE(theirs);
        // One pair of limits serves all cases, unlike the filter tests, where a case carries its
        // own tolerance.
        auto [mean, far] = compare(*ours, *theirs);
        EXPECT_LT(mean, 2.5);
        EXPECT_LT(far, 0.01);
    }
}

// Separates a reference that finds no paint server, where the fallback colour counts, from one
// that finds a server with nothing to paint, where it does not.
TEST(SvgPaint, ReferencesAndFallbacks) {
    // Shared by the checks below: `g` has a single stop, `empty` has none, and `r` is an ordinary
    // shape. `r` is itself drawn as one black pixel in the corner, away from the (10, 10) that is
    // read.
    const std::string grad =
        "<linearGradient id='g'><stop offset='0' stop-color='lime'/></linearGradient>"
        "<linearGradient id='empty'/><rect id='r' width='1' height='1'/>";
    struct Case {
        const char* name;
        std::string fill;
        std::array<int, 4> want;
    };
    // `#nothing` and `#r` both take the fallback, as neither leads to a paint server. `#empty`
    // does lead to one, so its red fallback is ignored and the fill vanishes.
    const Case cases[] = {
        {"missing with a fallback", "url(#nothing) red", {255, 0, 0, 255}},
        {"missing without one", "url(#nothing)", {0, 0, 0, 0}},
        {"a shape is no paint server", "url(#r) blue", {0, 0, 255, 255}},
        {"no stops, even with a fallback", "url(#empty) red", {0, 0, 0, 0}},
        {"one stop", "url(#g)", {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rectangle spans 2 to 18, so it covers the pixel read, and alpha 0 there can only
        // mean that the fill painted nothing.
        EXPECT_EQ(at(grad + "<rect x='2' y='2' width='16' height='16' fill='" + c.fill + "'/>", 10, 10), c.want);
    }
    // One stop paints even a line, whose box has no height; two stops on it paint nothing.
    const std::string two =
        "<linearGradient id='h'><stop offset='0' stop-color='red'/><stop offset='1'"
        " stop-color='blue'/></linearGradient>";
    // The stroke covers y from 8 to 12. A single stop acts as a plain colour, so the box that
    // gradient units refer to is not needed.
    EXPECT_EQ(at(grad + "<line x1='0' y1='10' x2='20' y2='10' stroke='url(#g)' stroke-width='4'/>", 10, 10)[3], 255);
    // With two stops the gradient has to be placed in the box, and a horizontal line's box has
    // height 0, so there is no such placement.
    EXPECT_EQ(at(two + "<line x1='0' y1='10' x2='20' y2='10' stroke='url(#h)' stroke-width='4'/>", 10, 10)[3], 0);
}

// Expected values follow from where a pixel's centre falls on the gradient, so moving a probe by
// one pixel can change the result.
TEST(SvgPaint, StopsAndGradientRules) {
    // The default gradient runs left to right across the 20-wide square, so pixel x reads offset
    // (x + 0.5) / 20. Pixel 9 reads 0.475, which is where the 134 in the last check comes from: a
    // fade from alpha 1 to 0 leaves 0.525 * 255 = 133.9.
    auto gradient = [](const std::string& attrs, const std::string& stops) {
        return "<linearGradient id='g' " + attrs + ">" + stops +
               "</linearGradient><rect width='20' height='20' fill='url(#g)'/>";
    };
    // Offsets 0.8 then 0.3: the second is raised to 0.8, a hard edge there.
    const std::string edge =
        gradient("", "<stop offset='0.8' stop-color='red'/><stop offset='0.3' stop-color='blue'/>");
    // The edge lies at 0.8 * 20 = 16. Pixel 15 reads 0.775 and is still pure red, pixel 17 reads
    // 0.875 and is pure blue, and pixel 16, right at the edge, is not tested.
    EXPECT_EQ(at(edge, 15, 5)[0], 255);
    EXPECT_EQ(at(edge, 17, 5)[2], 255);
    // Alpha: colour alpha × stop-opacity; offsets above 100 % clamp to 1.
    const std::string faint = gradient("",
                                       "<stop offset='150%' stop-color='rgba(0,0,255,0.5)' stop-opacity='0.5'/>"
                                       "<stop offset='2' stop-color='red'/>");
    // Both offsets, 150 % and 2, clamp to 1. Pixel 10 at 0.525 lies before them and takes the
    // first stop, blue, with alpha 0.5 * 0.5 = 0.25, which is 63.75 and rounds to 64.
    EXPECT_EQ(at(faint, 10, 10), (std::array<int, 4>{0, 0, 255, 64}));
    // currentColor in a stop is the stop's own colour.
    EXPECT_EQ(at(gradient("color='red'",
                          "<stop stop-color='currentColor' color='lime'/><stop offset='1'"
                          " stop-color='currentColor' color='lime'/>"),
                 10, 10),
              (std::array<int, 4>{0, 255, 0, 255}));
    // Equal end points paint the last stop; "Reflect" is not a spread method.
    EXPECT_EQ(at(gradient("x2='0'", "<stop stop-color='red'/><stop offset='1' stop-color='blue'/>"), 10, 10),
              (std::array<int, 4>{0, 0, 255, 255}));
    // The ramp ends at half the width, x = 10, so that the right half of the square shows what the
    // spread method does.
    const std::string spread = gradient("x2='0.5' spreadMethod='Reflect'",
                                        "<stop stop-color='red'/><stop offset='1'"
                                        " stop-color='blue'/>");
    // Pixel 18 reads 18.5 / 10 = 1.85. Padding holds it at 1, full blue; reflecting would take it
    // back to 0.15 and a blue of only about 38.
    EXPECT_EQ(at(spread, 18, 10)[2], 255) << "padded, not reflected back to red";
    // Radial: r 0 paints the last stop; a focal point outside the circle is pulled inside.
    const std::string stops = "<stop stop-color='red'/><stop offset='1' stop-color='blue'/>";
    // Pixel (2, 2) is near a corner, so the last stop has to fill the whole shape and not just a
    // point at the centre.
    EXPECT_EQ(
        at("<radialGradient id='g' r='0'>" + stops + "</radialGradient><rect width='20' height='20' fill='url(#g)'/>",
           2, 2),
        (std::array<int, 4>{0, 0, 255, 255}));
    // Centre and radius default to half the box, so the circle ends at 1.0 and an `fx` of 1.5 lies
    // twice the radius from the centre.
    auto far = at("<radialGradient id='g' fx='1.5' fy='0.5'>" + stops +
                      "</radialGradient><rect width='20' height='20' fill='url(#g)'/>",
                  10, 10);
    EXPECT_EQ(far[3], 255) << "a focal point beyond the edge still paints the centre";
    // An fx that does not parse is 50 %, not cx.
    auto bad_fx = at("<radialGradient id='g' cx='0' fx='zz' r='0.5'>" + stops +
                         "</radialGradient><rect width='20' height='20' fill='url(#g)'/>",
                     9, 10);
    // Pixel 9 reads 0.475 of the width. Next to a focal point at 0.5 that is near offset 0 and so
    // nearly red. Had `fx` fallen back to `cx` = 0, the offset would be about 0.475 / 0.5 = 0.95
    // and the red only about 13.
    EXPECT_GT(bad_fx[0], 200) << "the focal point sits at the middle";
    // Colours interpolate premultiplied: halfway from opaque red to transparent blue is
    // half-covered red, with no blue in it.
    EXPECT_EQ(at(gradient("", "<stop stop-color='red'/><stop offset='1' stop-color='blue' stop-opacity='0'/>"), 9, 10),
              (std::array<int, 4>{255, 0, 0, 134}));
}

// Exercises the walk along `href` directly on an opened document, without rendering: loops, which
// kinds may inherit from which, and the length limit.
TEST(SvgPaint, HrefChains) {
    // `a` and `b` refer to each other, which makes the loop. `c` enters it from a radial gradient,
    // and `p`, added at the end, from a pattern.
    std::string text = std::string(svg_head) +
                       "><linearGradient id='a' href='#b'/><linearGradient id='b' href='#a'>"
                       "<stop/></linearGradient><radialGradient id='c' href='#a'/>";
    // Builds n0 to n19, each naming the next, with `x1` equal to its own number so that a
    // looked-up value shows which element it came from. The last one names n20, which does not
    // exist.
    for (int i = 0; i < 20; ++i)
        text += "<linearGradient id='n" + std::to_string(i) + "' href='#n" + std::to_string(i + 1) + "' x1='" +
                std::to_string(i) + "'/>";
    text += "<pattern id='p' href='#a'/></svg>";
    Svg_Doc doc;
    ASSERT_TRUE(svg_open(&doc, text, nullptr));
    // Dereferences the lookup without a check, so it may be used only for ids that the text above
    // defines.
    auto id = [&](const char* name) { return *svg_ref(doc, std::string("#") + name); };
    // The chain starts with the element itself and stops before it would visit one again: a, b,
    // and not a once more.
    EXPECT_EQ(svg_href_chain(doc, id("a"), false), (std::vector<std::uint32_t>{id("a"), id("b")}));
    // The three are `c`, `a` and `b`. Both gradient kinds count as one family.
    EXPECT_EQ(svg_href_chain(doc, id("c"), false).size(), 3u) << "a radial gradient inherits from a linear one";
    // The flag is true when the chain is for a pattern. The gradient that `p` refers to is then
    // left out, and only `p` remains.
    EXPECT_EQ(svg_href_chain(doc, id("p"), true).size(), 1u) << "a pattern inherits only from patterns";
    const auto long_chain = svg_href_chain(doc, id("n0"), false);
    // Twenty links are available, but the walk stops after 16 elements, n0 to n15.
    EXPECT_EQ(long_chain.size(), 16u);
    // The nearest element that has the attribute wins, so n0's own "0" is found before n1's "1".
    EXPECT_EQ(svg_chain_attr(doc, long_chain, "x1"), "0");
}

// Each drawing fills the canvas with the pattern, so what a probe reads is the pattern's own
// output and nothing beneath it.
TEST(SvgPaint, PatternRules) {
    // The tile's red covers 0 to 5, so the probe at (2, 2) would hit it if a pattern without a
    // size painted at all.
    const std::string tile = "<rect width='5' height='5' fill='red'/>";
    // A pattern without a size, or painting itself, paints nothing.
    EXPECT_EQ(at("<pattern id='p' patternUnits='userSpaceOnUse'>" + tile +
                     "</pattern><rect width='20' height='20' fill='url(#p)'/>",
                 2, 2)[3],
              0);
    // The pattern's content refers back to the pattern that is being painted. The blue fallback
    // must not step in: the expected alpha is 0, not blue.
    EXPECT_EQ(at("<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'><rect width='10' height='10'"
                 " fill='url(#p) blue'/></pattern><rect width='20' height='20' fill='url(#p)'/>",
                 2, 2)[3],
              0);
    // A tile wider than 1024 device pixels is rendered at 1024 and stretched: still drawn.
    EXPECT_EQ(
        at("<pattern id='p' patternUnits='userSpaceOnUse' width='20' height='20' patternTransform='scale(0.001 1)'>"
           "<rect width='20' height='20' fill='lime'/></pattern>"
           "<rect width='20000' height='20' transform='scale(0.001 1)' fill='url(#p)'/>",
           0, 10),
        (std::array<int, 4>{0, 255, 0, 255}));
    // Content inherits from the pattern's place in the document.
    EXPECT_EQ(at("<g fill='blue'><pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'>"
                 "<rect width='10' height='10'/></pattern></g><rect width='20' height='20' fill='url(#p)'/>",
                 2, 2),
              (std::array<int, 4>{0, 0, 255, 255}));
}

// A clip path uses only the outlines of its children. The checks therefore read alpha, and the
// children's own paint has no effect on it.
TEST(SvgClip, ClipRules) {
    // The clipped rectangle fills the whole canvas, so a transparent pixel is always the work of
    // the clip. It is appended after the clip path it refers to.
    const std::string shape = "<rect width='20' height='20' fill='red' clip-path='url(#c)'/>";
    // A stroke-only child still clips to its interior.
    const std::string stroked =
        "<clipPath id='c'><rect x='5' y='5' width='10' height='10' fill='none' stroke='blue'/>"
        "</clipPath>" +
        shape;
    // The child has `fill='none'`, yet the area inside its outline, 5 to 15, is kept.
    EXPECT_EQ(at(stroked, 10, 10)[3], 255);
    // Two pixels from the corner is outside both the outline and the thin stroke around it.
    EXPECT_EQ(at(stroked, 2, 2)[3], 0);
    // Overlapping children clip to their union.
    const std::string two =
        "<clipPath id='c'><rect width='12' height='20'/><rect x='8' width='12' height='10'/>"
        "</clipPath>" +
        shape;
    // The first child covers x below 12 at full height, the second x from 8 in the top half. This
    // pixel lies in both, so it would be lost if overlaps cancelled out as under the even-odd
    // rule.
    EXPECT_EQ(at(two, 10, 5)[3], 255);
    // Only the second child covers this pixel, which an intersection of the two would drop.
    EXPECT_EQ(at(two, 15, 5)[3], 255);
    // Right of the first child and below the second, so neither covers it.
    EXPECT_EQ(at(two, 15, 15)[3], 0);
    // A clip path that clips its own child clears the element; so does an empty one.
    EXPECT_EQ(at("<clipPath id='c'><rect width='20' height='20' clip-path='url(#c)'/></clipPath>" + shape, 10, 10)[3],
              0);
    // An empty clip path is still a valid one and keeps no area at all. That differs from a
    // reference to something that is no clip path, where the element is drawn whole.
    EXPECT_EQ(at("<clipPath id='c'/>" + shape, 10, 10)[3], 0);
    // A reference to anything else leaves the element whole.
    EXPECT_EQ(at("<mask id='c'/>" + shape, 10, 10)[3], 255);
    // Box units on an element without area clear it.
    EXPECT_EQ(at("<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='1' height='1'/></clipPath>"
                 "<line x1='0' y1='10' x2='20' y2='10' stroke='red' stroke-width='6' clip-path='url(#c)'/>",
                 10, 10)[3],
              0);
    // The clip path's own clip path narrows it further.
    const std::string nested =
        "<clipPath id='d'><rect width='10' height='20'/></clipPath>"
        "<clipPath id='c' clip-path='url(#d)'><rect width='20' height='10'/></clipPath>" +
        shape;
    // `d` keeps the left half and `c` the top half. Only the top left quarter is in both, and the
    // next two probes each leave just one of them.
    EXPECT_EQ(at(nested, 5, 5)[3], 255);
    EXPECT_EQ(at(nested, 15, 5)[3], 0);
    EXPECT_EQ(at(nested, 5, 15)[3], 0);
}

// A mask multiplies the element's alpha. The masked shape is opaque red throughout, so the alpha
// read is the mask's own value at that pixel.
TEST(SvgClip, MaskRules) {
    // Without `attrs` the mask region is the box grown by a tenth, -2 to 22, which covers the
    // canvas.
    auto masked = [](const std::string& content, const std::string& attrs = "") {
        return "<mask id='m' " + attrs + ">" + content +
               "</mask><rect width='20' height='20' fill='red' mask='url(#m)'/>";
    };
    // Left open inside the `fill` value on purpose: a case adds the colour and closes both the
    // quote and the tag. The rectangle reaches past the canvas on all sides, so no mask edge comes
    // near the probe.
    const std::string all = "<rect x='-5' y='-5' width='30' height='30' fill='";
    struct Case {
        const char* name;
        std::string body;
        int alpha;
    };
    // The grey case fixes how luminance is measured: #808080 is 128 of 255 and must leave alpha
    // 128. Had the grey been converted to linear light first, about 55 would be left. In the alpha
    // case the black paint counts by its opacity alone.
    const Case cases[] = {
        {"white keeps", masked(all + "white'/>", "maskUnits='userSpaceOnUse'"), 255},
        {"black removes", masked(all + "black'/>", "maskUnits='userSpaceOnUse'"), 0},
        {"nothing removes", masked(""), 0},
        {"grey keeps half", masked(all + "#808080'/>", "maskUnits='userSpaceOnUse'"), 128},
        {"alpha masks keep black", masked(all + "black'/>", "maskUnits='userSpaceOnUse' style='mask-type:alpha'"), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The margin of 1 allows for rounding when the mask's value is multiplied in.
        EXPECT_NEAR(at(c.body, 10, 10)[3], c.alpha, 1);
    }
    // The default region is the box grown by 10 % on each side.
    const std::string region =
        "<mask id='m'><rect x='-10' y='-10' width='40' height='40' fill='white'/></mask>"
        "<rect x='5' y='5' width='10' height='10' fill='red' stroke='red' stroke-width='6'"
        " mask='url(#m)'/>";
    // The box is 5 to 15 without the stroke, so the region is 4 to 16. The stroke reaches from 2
    // to 18 and the mask's white goes further still, so only the region can separate pixel 4 from
    // pixel 3.
    EXPECT_EQ(at(region, 4, 10)[3], 255) << "inside the grown box";
    EXPECT_EQ(at(region, 3, 10)[3], 0) << "outside it";
    // Colours painted inside a mask are not the drawing's own.
    Svg_Colors colours{.text = {0, 0, 0, 1}};
    // Filled in by the render as it paints. The visible rectangle is a fixed red, so the
    // `currentColor` inside the mask is the one thing that could set `themed`.
    Svg_Usage usage;
    auto img =
        svg_render(std::string(svg_head) +
                       "width='20' height='20'><mask id='m'><rect width='20' height='20'"
                       " fill='currentColor'/></mask><rect width='20' height='20' fill='red' mask='url(#m)'/></svg>",
                   20, 20, &colours, &usage);
    ASSERT_TRUE(img);
    EXPECT_FALSE(usage.themed);
}
