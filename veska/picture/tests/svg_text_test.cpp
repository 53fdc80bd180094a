// SVG text: drawings of the built-in faces compared with an outside renderer using the
// same font files, the layout rules (positions, chunks, anchors, white space, faces,
// spacing) measured on the laid-out outlines, glyph outlines as paths, and text made to
// cost far more than its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "testkit/cost.hpp"
#include "veska/picture/svg/svg_text.hpp"
#include "veska/picture/tests/oracles.hpp"

namespace svg_text_test {

using namespace veska;

namespace {

const char* head = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ";

using picture_test::compare;
using picture_test::rsvg;

std::int64_t ink(const Image& img) {
    std::int64_t sum = 0;
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) sum += img.pixels[i];
    return sum;
}

// A document of 200 × 100 user units around `body`, opened.
struct Opened {
    Svg_Doc doc;
    explicit Opened(const std::string& body) {
        EXPECT_TRUE(svg_open(&doc, std::string(head) + "width='200' height='100'>" + body + "</svg>", nullptr)) << body;
        doc.viewport = {200, 100};
        doc.paint_budget = svg_paint_least;
    }
    // The first text element of the document.
    std::uint32_t text() const {
        for (std::uint32_t i = 0; i < doc.xml.element_count(); ++i)
            if (svg_name(doc, i) == "text") return i;
        return 0;
    }
};

// The box of the text's outlines in user units, laid out as the drawing would.
Svg_Box text_box(const std::string& body) {
    Opened o(body);
    Svg_Box box;
    const std::uint32_t e = o.text();
    svg_text_box(&o.doc, e, svg_style_chain(&o.doc, e), Svg_Xform{}, &box);
    return box;
}

float width(const Svg_Box& b) {
    return b.valid ? b.max[0] - b.min[0] : 0;
}

}  // namespace

TEST(SvgText, AgreesWithAnOutsideRenderer) {
    // The outside renderer finds the same font files by family name. It sets the UI
    // face's optical size from the font size, which stays at the face's default (its
    // least) up to 14 points: the sizes here stay below 18.7 pixels.
    const std::string ui = "font-family='Inter Variable' ", mono = "font-family='JetBrains Mono' ";
    struct Case {
        const char* name;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"plain", "<text x='6' y='40' " + ui + "font-size='18'>Hamburgefonstiv</text>"},
        {"spans with their own fill, shifts and weight",
         "<text x='6' y='30' " + ui +
             "font-size='18' fill='navy'>Sum <tspan fill='crimson' dy='12'>of</tspan>"
             "<tspan dx='8' font-weight='700'> parts</tspan></text>"},
        {"anchors, a span starting its own chunk",
         "<text x='120' y='26' " + ui +
             "font-size='18' text-anchor='middle'>Centred <tspan fill='teal'>line</tspan>"
             "</text><text x='234' y='52' " +
             ui +
             "font-size='18' text-anchor='end'>At the end</text>"
             "<text " +
             ui + "font-size='18'><tspan x='234' y='76' text-anchor='end'>Right</tspan></text>"},
        {"italic and monospace", "<text x='6' y='28' " + ui +
                                     "font-size='18' font-style='italic'>Italic text</text>"
                                     "<text x='6' y='60' " +
                                     mono + "font-size='20'>mono{0}</text>"},
        {"a gradient over the whole text, and a stroke, magnified",
         "<linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
         "</linearGradient><text transform='scale(2.5)' x='4' y='24' " +
             ui +
             "font-size='18' font-weight='800'"
             " fill='url(#g)' stroke='black' stroke-width='0.6'>Wave</text>"},
        {"turned and scaled",
         "<text transform='translate(20 70) rotate(-12) scale(1.5 1)' " + ui + "font-size='16'>Skewed words</text>"},
        // (The outside renderer leaves word spacing out; it is measured below.)
        {"letter spacing", "<text x='6' y='40' " + ui + "font-size='18' letter-spacing='2'>a few spaced words</text>"},
        {"preserved space",
         "<text x='6' y='40' " + ui + "font-size='18' xml:space='preserve'>two  spaces\tand tab</text>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = std::string(head) + "width='240' height='96'>" + c.body + "</svg>";
        auto ours = svg_render(svg, 240, 96);
        auto theirs = rsvg(svg, 240, 96);
        ASSERT_TRUE(ours);
        ASSERT_TRUE(theirs);
        EXPECT_GT(ink(*ours), 255 * 200) << "some text is drawn";
        auto [mean, far] = compare(*ours, *theirs);
        // Glyph edges land within a pixel of the other renderer's along a line.
        EXPECT_LT(mean, 2);
        EXPECT_LT(far, 0.05);
    }
}

TEST(SvgText, PositionsAndChunks) {
    const std::string t = "<text font-size='20' ";
    // Only the first of a list of positions counts.
    EXPECT_FLOAT_EQ(text_box(t + "x='10 80 120' y='50'>AAA</text>").min[0],
                    text_box(t + "x='10' y='50'>AAA</text>").min[0]);
    // A span without a position continues the chunk: the whole line is centred.
    const Svg_Box centred = text_box(t + "x='100' y='50' text-anchor='middle'>Left <tspan>and right</tspan></text>");
    EXPECT_NEAR((centred.min[0] + centred.max[0]) / 2, 100, 2);
    // A span with its own x starts a chunk anchored by its own anchor.
    const Svg_Box own = text_box(t + "x='10' y='50'>A<tspan x='150' text-anchor='end'>BBBB</tspan></text>");
    EXPECT_NEAR(own.max[0], 150, 2);
    EXPECT_LT(own.min[0], 15);
    // dy in percent is a share of the viewport's height; em of the font size.
    EXPECT_NEAR(text_box(t + "y='0' dy='50%'>H</text>").max[1], 50, 0.5);
    EXPECT_NEAR(text_box(t + "y='0' dy='2em'>H</text>").max[1], 40, 0.5);
    // An unreadable position counts as absent.
    EXPECT_NEAR(text_box(t + "x='wide' y='50'>H</text>").min[0], text_box(t + "y='50'>H</text>").min[0], 0.01);
}

TEST(SvgText, WhiteSpace) {
    const std::string t = "<text x='10' y='50' font-size='20'";
    const float one = width(text_box(t + ">a b</text>"));
    EXPECT_GT(one, 0);
    // Leading, trailing, repeated white space and line breaks collapse to one space,
    // across spans too.
    EXPECT_FLOAT_EQ(width(text_box(t + ">  a \n\t  b  </text>")), one);
    EXPECT_FLOAT_EQ(width(text_box(t + ">a <tspan> b</tspan></text>")), one);
    EXPECT_FLOAT_EQ(text_box(t + ">   a b</text>").min[0], text_box(t + ">a b</text>").min[0]);
    // Preserved: every character stays, a line break is one space.
    EXPECT_GT(width(text_box(t + " xml:space='preserve'>a   b</text>")), one + 1);
    EXPECT_FLOAT_EQ(width(text_box(t + " xml:space='preserve'>a\nb</text>")), one);
}

TEST(SvgText, Faces) {
    struct Case {
        const char* family;
        bool italic;
        float weight;
        Font_Slot slot;
        int want_weight;
    };
    const Case cases[] = {
        {"monospace", false, 400, Font_Slot::Mono, 400},
        {" 'Courier New' , serif", false, 400, Font_Slot::Mono, 400},
        {"\"DejaVu Sans MONO\"", true, 400, Font_Slot::Mono, 400},
        {"Consolas", false, 400, Font_Slot::Mono, 400},
        {"serif, monospace", false, 400, Font_Slot::UI, 400},
        {"Inter", true, 400, Font_Slot::Italic, 400},
        {"", false, 950, Font_Slot::UI, 900},
        {"", false, 50, Font_Slot::UI, 100},
        {"", false, 650.5f, Font_Slot::UI, 651},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        Svg_Style s;
        s.font_family = c.family;
        s.italic = c.italic;
        s.font_weight = c.weight;
        const Svg_Face f = svg_text_face(s);
        EXPECT_EQ(f.slot, c.slot);
        EXPECT_EQ(f.weight, c.want_weight);
    }
    // Bold is drawn heavier; monospace is wider than the UI face for the same letters.
    const std::string t = "<text x='10' y='50' font-size='20'";
    auto ink_of = [&](const std::string& attrs) {
        auto img =
            svg_render(std::string(head) + "width='200' height='100'>" + t + attrs + ">iiiii</text></svg>", 200, 100);
        return img ? ink(*img) : 0;
    };
    EXPECT_GT(ink_of(" font-weight='bold'"), ink_of("") * 5 / 4);
    EXPECT_GT(width(text_box(t + " font-family='monospace'>iiiii</text>")), width(text_box(t + ">iiiii</text>")) * 2);
}

TEST(SvgText, Spacing) {
    const std::string t = "<text x='10' y='50' font-size='20' text-anchor='end'";
    // Letter spacing follows every glyph, the last one too, so an end-anchored chunk
    // moves left by all five.
    EXPECT_NEAR(text_box(t + ">abcde</text>").min[0] - text_box(t + " letter-spacing='3'>abcde</text>").min[0], 15,
                0.01);
    // Word spacing follows spaces only; in ems of the font size.
    EXPECT_NEAR(text_box(t + ">a b c</text>").min[0] - text_box(t + " word-spacing='0.5em'>a b c</text>").min[0], 20,
                0.01);
}

TEST(SvgText, WhatIsNotDrawn) {
    auto drawn = [](const std::string& body) {
        auto img = svg_render(std::string(head) + "width='100' height='50'>" + body + "</svg>", 100, 50);
        EXPECT_TRUE(img);
        return img ? ink(*img) : -1;
    };
    EXPECT_GT(drawn("<text x='5' y='30' font-size='20'>Shown</text>"), 0);
    EXPECT_EQ(drawn("<text x='5' y='30' font-size='0'>Size 0</text>"), 0);
    EXPECT_EQ(drawn("<text x='5' y='30'><a>linked</a></text>"), 0);
    EXPECT_EQ(drawn("<path id='p' d='M0 30 H100'/><text font-size='20'><textPath href='#p'>on a path</textPath>"
                    "</text>"),
              drawn("<path id='p' d='M0 30 H100'/>"));
    EXPECT_EQ(drawn("<text x='5' y='30' font-size='20' display='none'>Gone</text>"), 0);
    // A hidden span is laid out (it moves the pen) but not painted; a span with display
    // none is skipped.
    const std::string t = "<text x='10' y='30' font-size='20'>";
    EXPECT_FLOAT_EQ(text_box(t + "<tspan visibility='hidden'>WWW</tspan>i</text>").max[0],
                    text_box(t + "WWWi</text>").max[0]);
    EXPECT_LT(drawn(t + "<tspan visibility='hidden'>WWW</tspan>i</text>"), drawn(t + "WWWi</text>") / 4);
    EXPECT_FLOAT_EQ(text_box(t + "<tspan display='none'>WWW</tspan>i</text>").max[0], text_box(t + "i</text>").max[0]);
}

TEST(SvgText, ClipsMasksAndOpacity) {
    auto at = [](const std::string& body, int x, int y) {
        auto img = svg_render(std::string(head) + "width='100' height='50'>" + body + "</svg>", 100, 50);
        EXPECT_TRUE(img);
        return img ? img->pixels[(static_cast<std::size_t>(y) * 100 + static_cast<std::size_t>(x)) * 4 + 3] : -1;
    };
    // A clip path of text: the rectangle shows only inside the big letter's bar.
    const std::string clip =
        "<clipPath id='c'><text x='0' y='48' font-size='64' font-weight='900'>I</text>"
        "</clipPath><rect width='100' height='50' fill='green' clip-path='url(#c)'/>";
    const Svg_Box bar = text_box("<text x='0' y='48' font-size='64' font-weight='900'>I</text>");
    ASSERT_TRUE(bar.valid);
    EXPECT_EQ(at(clip, static_cast<int>((bar.min[0] + bar.max[0]) / 2), 30), 255);
    EXPECT_EQ(at(clip, 90, 30), 0);
    // A translucent text element is painted through its own layer.
    EXPECT_NEAR(at("<text x='0' y='48' font-size='64' font-weight='900' opacity='0.5'>I</text>",
                   static_cast<int>((bar.min[0] + bar.max[0]) / 2), 30),
                128, 1);
}

TEST(SvgText, GlyphOutlinesAsPaths) {
    using ostel::parse::Outline_Point;
    auto outline = [](std::vector<Outline_Point> pts, std::vector<std::uint16_t> ends) {
        ostel::parse::Outline o;
        o.points.assign(pts.begin(), pts.end());
        o.contour_ends.assign(ends.begin(), ends.end());
        return o;
    };
    auto has = [](const Subpath& s, Path_Point p) {
        return std::ranges::any_of(
            s.points, [&](Path_Point q) { return std::abs(q[0] - p[0]) < 1e-3f && std::abs(q[1] - p[1]) < 1e-3f; });
    };
    // Four controls and no point on the curve: a round contour through the four midpoints,
    // mapped with y down, scaled by 2 about the origin (10, 10).
    Path path{.tolerance = 0.01f};
    svg_glyph_path(&path, outline({{-1, -1, false}, {1, -1, false}, {1, 1, false}, {-1, 1, false}}, {3}), {10, 10}, 2);
    ASSERT_EQ(path.subpaths.size(), 1u);
    const Subpath& round = path.subpaths[0];
    EXPECT_TRUE(round.closed);
    for (Path_Point p : {Path_Point{10, 12}, Path_Point{12, 10}, Path_Point{10, 8}, Path_Point{8, 10}})
        EXPECT_TRUE(has(round, p)) << p[0] << "," << p[1];
    // Inside the square of the controls, outside the diamond of the midpoints.
    for (Path_Point p : round.points) {
        EXPECT_LE(std::max(std::abs(p[0] - 10), std::abs(p[1] - 10)), 2.0f + 1e-3f);
        EXPECT_GE(std::abs(p[0] - 10) + std::abs(p[1] - 10), 2.0f - 1e-3f);
    }
    // Lines between points on the curve; a contour of one point adds nothing; an end
    // index that goes backwards ends the outline.
    Path lines{.tolerance = 0.01f};
    svg_glyph_path(
        &lines,
        outline({{0, 0, true}, {4, 0, true}, {4, 4, true}, {9, 9, true}, {1, 1, true}, {2, 2, true}}, {2, 3, 1, 5}),
        {0, 0}, 1);
    ASSERT_EQ(lines.subpaths.size(), 1u);
    EXPECT_TRUE(has(lines.subpaths[0], {4, -4}));
    EXPECT_FALSE(has(lines.subpaths[0], {9, -9}));
}

TEST(SvgText, TextThatCostsFarMoreThanItsSize) {
    const std::string open = std::string(head) + "viewBox='0 0 100 100'>";
    std::string long_text = open + "<text y='50' font-size='10'>";
    for (int i = 0; i < 20'000; ++i) long_text += "word ";
    long_text += "</text></svg>";
    std::string huge = open + "<text y='50' font-size='1e30'>";
    for (int i = 0; i < 2'000; ++i) huge += "@&amp;";
    huge += "</text><text y='60' font-size='3e38' transform='scale(1e30)'>@@@@</text></svg>";
    std::string deep = open + "<text y='50' font-size='10'>";
    for (int i = 0; i < 5'000; ++i) deep += "<tspan dx='1'>a";
    for (int i = 0; i < 5'000; ++i) deep += "</tspan>";
    deep += "</text></svg>";
    std::string reused = open + "<defs><text id='t' y='50' font-size='4'>";
    for (int i = 0; i < 200; ++i) reused += "Many letters here ";
    reused += "</text><g id='a'>";
    for (int i = 0; i < 30; ++i) reused += "<use href='#t'/>";
    reused += "</g><g id='b'>";
    for (int i = 0; i < 30; ++i) reused += "<use href='#a'/>";
    reused += "</g></defs>";
    for (int i = 0; i < 30; ++i) reused += "<use href='#b'/>";
    reused += "</svg>";
    for (const auto& [name, svg] :
         {std::pair{"long", &long_text}, {"huge", &huge}, {"deep", &deep}, {"reused", &reused}}) {
        SCOPED_TRACE(name);
        std::optional<Image> img;
        auto cost = testkit::cost_of([&] { img = svg_render(*svg, 64, 64); });
        EXPECT_TRUE(img);
        EXPECT_LT(cost.cpu, std::chrono::seconds(4));
        EXPECT_LT(cost.peak_bytes, 96 << 20);
    }
}

}  // namespace svg_text_test
