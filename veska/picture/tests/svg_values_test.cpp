/*
 * Feeds literal attribute text to the SVG value parsers and compares the results with worked
 * values, covering the refusals and the text a parser is expected to ignore. The number and length
 * tests loop over tables of cases, and the others call the parsers directly. The colour names are
 * also drawn by rsvg-convert, so that test needs the program installed. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/svg/svg_values.hpp"

using namespace veska;

namespace {

// Applies the matrix to a column vector, with a to f in the order of SVG's matrix(): {5, 0, 0, 5,
// 25, 0} takes (1, 1) to (30, 5).
std::array<float, 2> map(const Svg_Xform& m, float x, float y) { return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; }

// The ASSERT leaves only this helper, so the calling test goes on to its next colour. The
// tolerance is just over half an 8-bit step: for 0.5 both 127/255 and 128/255 pass, but a whole
// step (0.0039) off fails.
void expect_rgba(std::optional<Rgba> got, Rgba want, std::string_view what) {
    ASSERT_TRUE(got) << what;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR((*got)[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)], 0.002f) << what;
}

}  // namespace

TEST(SvgValues, Numbers) {
    struct Case {
        std::string_view text;
        std::optional<float> value;
        // Where the scan must stop, on failure too: "+" leaves the position at 0, while "  " fails
        // with the blanks consumed. In "2em" the e has no digits after it, so it belongs to the
        // unit and the scan ends at 1.
        std::size_t end;
    } cases[] = {
        {"1e3", 1000, 3},  {"2em", 2, 1},     {".5", 0.5f, 2},   {"5.", 5, 2},     {"-.5E-1", -0.05f, 6},
        {"1.2.3", 1.2f, 3}, {",,  7", 7, 5},  {"+", {}, 0},       {"0x10", 0, 1},   {"  ", {}, 2},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        auto v = svg_scan_number(c.text, &pos);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) {
            EXPECT_FLOAT_EQ(*v, *c.value) << c.text;
        }
        EXPECT_EQ(pos, c.end) << c.text;
    }
    // Resumes where the first scan of this text stopped: the second point starts a new number, .3.
    std::size_t pos = 3;
    EXPECT_FLOAT_EQ(*svg_scan_number("1.2.3", &pos), 0.3f);
    pos = 0;
    // An exponent too large for a float gives infinity, not a failed scan.
    EXPECT_TRUE(std::isinf(*svg_scan_number("1e99999", &pos)));
}

TEST(SvgValues, LengthsAndOpacity) {
    struct Case {
        std::string_view text;
        bool ok;
        float value;
        // Absolute units come back as pixels at 96 to the inch (12pt is 12 × 96 / 72 = 16);
        // percent and em keep their unit, since they need a context to resolve.
        Svg_Unit unit;
    } cases[] = {
        {"12pt", true, 16, Svg_Unit::Px},  {"1in", true, 96, Svg_Unit::Px},   {"1pc", true, 16, Svg_Unit::Px},
        {"2.54cm", true, 96, Svg_Unit::Px}, {" 5 px ", true, 5, Svg_Unit::Px}, {"50%", true, 50, Svg_Unit::Percent},
        {"2em", true, 2, Svg_Unit::Em},     {"5PX", false, 0, Svg_Unit::Px},  {"5px5", false, 0, Svg_Unit::Px},
    };
    for (const auto& c : cases) {
        auto l = svg_parse_length(c.text);
        ASSERT_EQ(l.has_value(), c.ok) << c.text;
        // For a refused text the value and unit in the table are only fillers.
        if (!l) continue;
        EXPECT_NEAR(l->value, c.value, 1e-4f) << c.text;
        EXPECT_EQ(l->unit, c.unit) << c.text;
    }
    // The diagonal is sqrt((300² + 400²) / 2) = 353.55, and half of it is 176.78.
    EXPECT_NEAR(svg_resolve_length({50, Svg_Unit::Percent}, Svg_Axis::Diagonal, {300, 400}, 16), 176.78f, 0.01f);
    // An ex counts as half the font size, so 2 × 6 = 12; the empty viewport plays no part.
    EXPECT_FLOAT_EQ(svg_resolve_length({2, Svg_Unit::Ex}, Svg_Axis::Width, {0, 0}, 12), 12);
    EXPECT_FLOAT_EQ(*svg_parse_opacity("150%"), 1);
    EXPECT_FLOAT_EQ(*svg_parse_opacity("-3"), 0);
    // Trailing text is ignored here, whereas a length such as "5px5" is refused.
    EXPECT_FLOAT_EQ(*svg_parse_opacity("0.5abc"), 0.5f);
    EXPECT_FALSE(svg_parse_opacity("abc"));
}

TEST(SvgValues, Colours) {
    // Each short digit is doubled: a becomes AA, not A0.
    expect_rgba(svg_parse_color("#abc"), {0xAA / 255.0f, 0xBB / 255.0f, 0xCC / 255.0f, 1}, "#abc");
    expect_rgba(svg_parse_color("#abcd"), {0xAA / 255.0f, 0xBB / 255.0f, 0xCC / 255.0f, 0xDD / 255.0f}, "#abcd");
    EXPECT_FALSE(svg_parse_color("#abcde"));
    // Channels are clamped one by one, and a percentage may stand beside plain numbers.
    expect_rgba(svg_parse_color("rgb(300, -5, 50%)"), {1, 0, 0.5f, 1}, "rgb clamp");
    expect_rgba(svg_parse_color("rgb(255 0 0 / 50%)"), {1, 0, 0, 0.5f}, "rgb slash");
    expect_rgba(svg_parse_color("RGB(255,0,0)"), {1, 0, 0, 1}, "upper");
    EXPECT_FALSE(svg_parse_color("rgb(1,2)"));
    // The hue wraps round the circle: -120 is 240, which is blue.
    expect_rgba(svg_parse_color("hsl(-120, 100%, 50%)"), {0, 0, 1, 1}, "hsl");
    expect_rgba(svg_parse_color("hsl(120deg 100% 25%)"), {0, 0.5f, 0, 1}, "hsl deg");
    expect_rgba(svg_parse_color("ReD"), {1, 0, 0, 1}, "ReD");
    expect_rgba(svg_parse_color("TRANSPARENT"), {0, 0, 0, 0}, "transparent");
    // Not a fixed colour, so the colour parser refuses it; svg_parse_paint reports the keyword as
    // a kind of its own.
    EXPECT_FALSE(svg_parse_color("currentColor"));
    EXPECT_FALSE(svg_parse_color("foo(1,2,3)"));
    EXPECT_EQ(*svg_color_name("rebeccapurple"), 0x663399u);
    EXPECT_EQ(*svg_color_name("grey"), 0x808080u);
    EXPECT_EQ(*svg_color_name("gray"), 0x808080u);
    // The table lookup is exact and lower case; svg_parse_color accepts "ReD" and also handles
    // "transparent", which is not in the table.
    EXPECT_FALSE(svg_color_name("Red"));
    EXPECT_FALSE(svg_color_name("transparent"));
}

// Every colour name against an outside SVG renderer: one 1-pixel rectangle each.
TEST(SvgValues, ColourNamesMatchAnOutsideRenderer) {
    const char* names[] = {
        "aliceblue", "antiquewhite", "aqua", "aquamarine", "azure", "beige", "bisque", "black", "blanchedalmond",
        "blue", "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse", "chocolate", "coral", "cornflowerblue",
        "cornsilk", "crimson", "cyan", "darkblue", "darkcyan", "darkgoldenrod", "darkgray", "darkgreen", "darkgrey",
        "darkkhaki", "darkmagenta", "darkolivegreen", "darkorange", "darkorchid", "darkred", "darksalmon",
        "darkseagreen", "darkslateblue", "darkslategray", "darkslategrey", "darkturquoise", "darkviolet", "deeppink",
        "deepskyblue", "dimgray", "dimgrey", "dodgerblue", "firebrick", "floralwhite", "forestgreen", "fuchsia",
        "gainsboro", "ghostwhite", "gold", "goldenrod", "gray", "grey", "green", "greenyellow", "honeydew", "hotpink",
        "indianred", "indigo", "ivory", "khaki", "lavender", "lavenderblush", "lawngreen", "lemonchiffon", "lightblue",
        "lightcoral", "lightcyan", "lightgoldenrodyellow", "lightgray", "lightgreen", "lightgrey", "lightpink",
        "lightsalmon", "lightseagreen", "lightskyblue", "lightslategray", "lightslategrey", "lightsteelblue",
        "lightyellow", "lime", "limegreen", "linen", "magenta", "maroon", "mediumaquamarine", "mediumblue",
        "mediumorchid", "mediumpurple", "mediumseagreen", "mediumslateblue", "mediumspringgreen", "mediumturquoise",
        "mediumvioletred", "midnightblue", "mintcream", "mistyrose", "moccasin", "navajowhite", "navy", "oldlace",
        "olive", "olivedrab", "orange", "orangered", "orchid", "palegoldenrod", "palegreen", "paleturquoise",
        "palevioletred", "papayawhip", "peachpuff", "peru", "pink", "plum", "powderblue", "purple", "rebeccapurple",
        "red", "rosybrown", "royalblue", "saddlebrown", "salmon", "sandybrown", "seagreen", "seashell", "sienna",
        "silver", "skyblue", "slateblue", "slategray", "slategrey", "snow", "springgreen", "steelblue", "tan", "teal",
        "thistle", "tomato", "turquoise", "violet", "wheat", "white", "whitesmoke", "yellow", "yellowgreen"};
    const int n = static_cast<int>(std::size(names));
    ASSERT_EQ(n, 148);
    // The picture is as many pixels wide as there are names, so column i holds exactly names[i]
    // with no blending at the edges.
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(n) + "' height='1'>";
    for (int i = 0; i < n; ++i)
        svg += "<rect x='" + std::to_string(i) + "' y='0' width='1' height='1' fill='" + names[i] + "'/>";
    svg += "</svg>";
    testkit::Temp_Dir dir;
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the converter reads it.
        std::ofstream(dir.path / "c.svg") << svg;
    }
    auto r = testkit::run({"rsvg-convert", "-o", (dir.path / "c.png").string(), (dir.path / "c.svg").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(dir.path / "c.png", std::ios::binary);
    std::vector<std::uint8_t> png(std::istreambuf_iterator<char>(in), {});
    auto img = image_load(png);
    ASSERT_TRUE(img);
    // The loop below indexes the pixels by column, so the width must be right first.
    ASSERT_EQ(img->width, n);
    for (int i = 0; i < n; ++i) {
        auto rgb = svg_color_name(names[i]);
        ASSERT_TRUE(rgb) << names[i];
        const std::uint8_t* px = &img->pixels[static_cast<std::size_t>(i) * 4];
        // Packs red, green and blue as 0xRRGGBB, the layout svg_color_name returns; alpha is left
        // out.
        EXPECT_EQ(*rgb, static_cast<std::uint32_t>(px[0] << 16 | px[1] << 8 | px[2])) << names[i];
    }
}

TEST(SvgValues, Paints) {
    auto p = svg_parse_paint("url(#g) #f00");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, Svg_Paint_Kind::Url);
    EXPECT_EQ(p->ref, "g");
    EXPECT_EQ(p->fallback, Svg_Paint_Kind::Color);
    EXPECT_FLOAT_EQ(p->fallback_color[0], 1);
    p = svg_parse_paint("url('#g')");
    EXPECT_EQ(p->ref, "g");
    EXPECT_EQ(p->fallback, Svg_Paint_Kind::None);
    // A reference into another document still parses as a paint, but with an empty id.
    EXPECT_EQ(svg_parse_paint("url(pic.svg#g)")->ref, "");
    EXPECT_FALSE(svg_parse_paint("url(#g"));
    // An unreadable fallback counts as none and does not spoil the reference before it.
    EXPECT_EQ(svg_parse_paint("url(#g) bogus")->fallback, Svg_Paint_Kind::None);
    EXPECT_EQ(svg_parse_paint("currentcolor")->kind, Svg_Paint_Kind::Current);
    EXPECT_FALSE(svg_parse_paint("CurrentColor"));
    EXPECT_EQ(svg_parse_paint("none")->kind, Svg_Paint_Kind::None);
    EXPECT_EQ(svg_url_id("url( \"#a\" )"), "a");
    EXPECT_EQ(svg_url_id("url(#)"), "");
}

TEST(SvgValues, Transforms) {
    EXPECT_EQ(svg_transform(""), Svg_Xform{});
    // The rightmost transform acts first: (1, 1) scales to (2, 2), then moves to (12, 2). The
    // other order would give (22, 2). A missing y is 0 for translate and repeats x for scale.
    EXPECT_EQ(map(svg_transform("translate(10) scale(2)"), 1, 1), (std::array<float, 2>{12, 2}));
    // Relative to the centre (5, 5) the point is (5, 0), which turns to (0, 5) and lands on (5,
    // 10).
    auto r = map(svg_transform("rotate(90 5 5)"), 10, 5);
    EXPECT_NEAR(r[0], 5, 1e-4f);
    EXPECT_NEAR(r[1], 10, 1e-4f);
    // A unit, a wrong argument count or an unclosed parenthesis each yields the identity, the same
    // result as an empty list, so a caller cannot tell them apart.
    EXPECT_EQ(svg_transform("rotate(45deg)"), Svg_Xform{});
    EXPECT_EQ(svg_transform("matrix(1 2 3 4 5)"), Svg_Xform{});
    EXPECT_EQ(svg_transform("scale(2"), Svg_Xform{});
    EXPECT_EQ(svg_transform("translate(1) bogus(2)"), Svg_Xform{}) << "any error: identity, not the part read";
    EXPECT_NEAR(svg_transform("skewX(45)").c, 1, 1e-6f);
    EXPECT_EQ(svg_transform("translate (3,4)"), (Svg_Xform{1, 0, 0, 1, 3, 4}));
}

TEST(SvgValues, ViewboxAspectAndFit) {
    EXPECT_FALSE(svg_parse_viewbox("0 0 0 10"));
    EXPECT_FALSE(svg_parse_viewbox("0 0 10"));
    auto vb = svg_parse_viewbox("0,0,10,10");
    ASSERT_TRUE(vb);
    EXPECT_EQ(vb->width, 10);
    // Numbers after the fourth are ignored.
    EXPECT_TRUE(svg_parse_viewbox("0 0 10 10 99"));
    auto a = svg_aspect("xMaxYMin slice");
    // Min, Mid and Max become 0, 0.5 and 1, the share of the spare room put before the content on
    // each axis.
    EXPECT_EQ(a.align, (std::array<float, 2>{1, 0}));
    EXPECT_TRUE(a.slice);
    EXPECT_EQ(svg_aspect("xmidymid").align, (std::array<float, 2>{0.5f, 0.5f}));
    EXPECT_EQ(svg_aspect("xMinYMax meet").align, (std::array<float, 2>{0, 1}));
    // The default is centred and fits the whole box: the scale is min(100/10, 100/20) = 5, the
    // content is 50 wide, and half of the spare 50 gives the offset 25.
    auto m = svg_fit(Svg_Aspect{}, {0, 0}, {10, 20}, {0, 0}, {100, 100});
    EXPECT_EQ(m, (Svg_Xform{5, 0, 0, 5, 25, 0}));
    // Slice takes the larger scale, 10, so the content is 200 high and half of the 100 excess lies
    // above the viewport: -50.
    auto s = svg_fit(Svg_Aspect{.slice = true}, {0, 0}, {10, 20}, {0, 0}, {100, 100});
    EXPECT_EQ(s, (Svg_Xform{10, 0, 0, 10, 0, -50}));
}
