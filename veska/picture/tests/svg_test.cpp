/*
 * Follows an SVG text through each stage of the renderer: the XML reader, the opened document with
 * its entities and style rules, the cascade, shape outlines and boxes, the float canvas, and the
 * finished pixels. The early stages are checked on their own data, with `open_doc`, `by_id` and
 * `style_of` leading from a text to one element's style. Render tests put `head` in front of a
 * body and read single pixels or compare the whole picture with an outside renderer. The tests
 * share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <sodium.h>
#include <cmath>
#include <cstring>
#include <fstream>

#include "testkit/testkit.hpp"
#include "veska/picture/tests/oracles.hpp"
#include "veska/picture/svg/svg.hpp"

namespace svg_test {

using namespace veska;

namespace {

// Opening without `colors` leaves the document without theme colours. A failure is recorded but
// the document is still returned, because a function with a result cannot use the fatal ASSERT.
Svg_Doc open_doc(std::string_view text, const Svg_Colors* colors = nullptr) {
    Svg_Doc doc;
    EXPECT_TRUE(svg_open(&doc, text, colors)) << text;
    return doc;
}

// Takes the bare id and adds the `#` that `svg_ref` insists on. If the id is missing, the failure
// is recorded and 0 is returned, which is the root element, so the test can go on without an
// invalid index.
std::uint32_t by_id(const Svg_Doc& doc, std::string_view id) {
    auto r = svg_ref(doc, "#" + std::string(id));
    EXPECT_TRUE(r) << id;
    return r.value_or(0);
}

// The style includes what the element inherits from its ancestors, and not only what is set on it.
Svg_Style style_of(Svg_Doc* doc, std::string_view id) {
    return svg_style_chain(doc, by_id(*doc, id));
}

using picture_test::rsvg;

// Premultiplied difference, so that fully transparent pixels compare equal whatever their colour.
struct Diff {
    // Average over all four channels of all pixels, on the 0 to 255 scale.
    double mean = 0;
    double far = 0;  // share of pixels off by more than 64 in some channel
};
// Sizes come from `a` alone and the same index is used for `b`, so both must be equally large and
// not empty.
Diff compare(const Image& a, const Image& b) {
    Diff d;
    std::size_t n = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height), far = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int worst = 0;
        for (int k = 0; k < 4; ++k) {
            auto pa = a.pixels[i * 4 + static_cast<std::size_t>(k)], pb = b.pixels[i * 4 + static_cast<std::size_t>(k)];
            // Alpha is compared as it stands, colours after scaling by their own pixel's alpha.
            // The integer division truncates, which can shift a value by less than one step.
            int va = k == 3 ? pa : pa * a.pixels[i * 4 + 3] / 255, vb = k == 3 ? pb : pb * b.pixels[i * 4 + 3] / 255;
            int e = std::abs(va - vb);
            d.mean += e;
            // A pixel is judged by its worst channel, so a large error in one channel is not
            // thinned out by the three that agree.
            worst = std::max(worst, e);
        }
        // Adds 1 or 0 per pixel. In a 64 × 64 picture of 4096 pixels, 40 far pixels give a share
        // of 0.0098, which passes a limit of 0.01, and 41 give just over it.
        far += worst > 64;
    }
    d.mean /= static_cast<double>(n * 4);
    d.far = static_cast<double>(far) / static_cast<double>(n);
    return d;
}

// Rows are stored one after another, four bytes a pixel: in a picture 10 wide, (5, 5) starts at
// byte (5 * 10 + 5) * 4 = 220. The position is not checked, so callers must stay inside the
// picture.
std::array<int, 4> px(const Image& img, int x, int y) {
    const std::uint8_t* p =
        &img.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) *
                    4];
    return {p[0], p[1], p[2], p[3]};
}

// Ends inside the opening `<svg` tag. What follows must begin with attributes, or nothing, and
// close the tag itself with `>` or `/>`.
const char* head = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ";

}  // namespace

// One accepted document covers attribute values, text and the element table; the short ones after
// it mark the border between what is refused and what is tolerated.
TEST(Xml, ReaderBehaviours) {
    auto doc = xml_read(
        "<?xml version='1.0'?><!-- c --><a x=' 1\n\t2 ' y=\"&amp;&lt;&#65;&#x42;&nbsp;&bogus;\">"
        "  text <!-- gone --> more<![CDATA[ <raw> ]]><b/>tail </a>");
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->element_count(), 2u);
    const Xml_Element& a = doc->elements[0];
    // The newline and tab between 1 and 2 come out as a single space, while the spaces at both
    // ends are kept.
    EXPECT_EQ(a.attrs[0].value, " 1 2 ");
    // Numeric references work in decimal and hexadecimal, and `&nbsp;` becomes the two UTF-8 bytes
    // C2 A0. An unknown entity stays in the value as written.
    EXPECT_EQ(a.attrs[1].value, "&<AB\xC2\xA0&bogus;");
    // The three children are text, `b` and text. The comment and the CDATA section do not split
    // the first text.
    ASSERT_EQ(a.children.size(), 3u);
    // Space before the first word is dropped, but the space on either side of the removed comment
    // stays, which gives the double space. CDATA is taken literally, so `<raw>` is not a tag.
    EXPECT_EQ(std::get<Xml_Text>(a.children[0]).text, "text  more <raw> ");
    // Children refer to elements by index into the document's table, which is in document order:
    // `a` is 0 and `b` is 1.
    EXPECT_EQ(std::get<Xml_Element_Ref>(a.children[1]).index, 1u);
    EXPECT_EQ(std::get<Xml_Text>(a.children[2]).text, "tail ");
    EXPECT_EQ(doc->elements[1].parent, 0u);

    // An end tag that does not match is an error. Elements still open when the input ends are not,
    // as the `unclosed` check further down shows.
    EXPECT_FALSE(xml_read("<a><b></a>"));
    EXPECT_FALSE(xml_read("<a x='1' x='2'/>"));
    EXPECT_FALSE(xml_read("<a x=1/>"));
    // The name in the DOCTYPE has to be that of the root element.
    EXPECT_FALSE(xml_read("<!DOCTYPE svg><html/>"));
    EXPECT_FALSE(xml_read("<!DOCTYPE a><!DOCTYPE a><a/>"));
    EXPECT_TRUE(xml_read("<a><b>unclosed"));
    // A UTF-8 byte order mark is skipped, and a DOCTYPE may carry declarations in brackets.
    EXPECT_TRUE(xml_read("\xEF\xBB\xBF<!DOCTYPE a [ <!ELEMENT a ANY> ]><a/>"));
}

TEST(SvgDoc, OpenRootsAndReferences) {
    Svg_Doc bad;
    EXPECT_FALSE(svg_open(&bad, "", nullptr));
    EXPECT_FALSE(svg_open(&bad, "<html/>", nullptr));
    // Only the literal prefix `svg:` is accepted, and the next check shows that it needs no
    // namespace declaration.
    EXPECT_FALSE(svg_open(&bad, "<x:svg/>", nullptr));
    Svg_Doc prefixed;
    EXPECT_TRUE(svg_open(&prefixed, "<svg:svg><svg:rect/></svg:svg>", nullptr));

    // Element indices are 0 for the root, 1 for the group, and 2 and 3 for the rectangles.
    Svg_Doc doc =
        open_doc("<svg><g id='a'/><rect id='a' href=' #x ' xlink:href='#y'/><rect xlink:href='#z' href='#w'/></svg>");
    EXPECT_EQ(by_id(doc, "a"), 1u) << "the first element keeps a duplicated id";
    // A reference needs both the `#` and a name after it, so each of these three yields no
    // element.
    EXPECT_FALSE(svg_ref(doc, "#"));
    EXPECT_FALSE(svg_ref(doc, "a"));
    EXPECT_FALSE(svg_ref(doc, ""));
    // Whichever spelling comes first in the element wins: `href` here, `xlink:href` on the next
    // element. Space around the value is trimmed.
    EXPECT_EQ(svg_href(doc.xml.elements[2]), "#x");
    EXPECT_EQ(svg_href(doc.xml.elements[3]), "#z");
    // The prefix alone is well formed but leaves an empty name, whereas a foreign prefix is marked
    // as not ok.
    EXPECT_EQ(svg_local("svg:").name, "");
    EXPECT_TRUE(svg_local("svg:").ok);
    EXPECT_FALSE(svg_local("foo:rect").ok);
    // Names are case sensitive, so `G` is no group. A link, `a`, is handled as one.
    EXPECT_EQ(svg_kind_of("G"), Svg_Kind::Other);
    EXPECT_EQ(svg_kind_of("a"), Svg_Kind::Group);
}

TEST(SvgDoc, EntityExpansion) {
    // Of the three declarations only the last is a plain internal entity. The parameter entity and
    // the external one are there to be stepped over without upsetting the reading of `ns`.
    std::string text =
        "<?xml version='1.0'?>\n<!DOCTYPE svg [\n <!ENTITY % p 'x'>\n <!ENTITY ext SYSTEM 'file.dtd'>\n"
        " <!ENTITY ns 'http://www.w3.org/2000/svg'>\n]>\n<svg xmlns='&ns;' a='&undeclared;&amp;'/>";
    Svg_Doc doc = open_doc(text);
    EXPECT_EQ(svg_attr(doc.xml.elements[0], "xmlns"), "http://www.w3.org/2000/svg");
    // An undeclared entity stays as written, while the built-in `&amp;` is still decoded right
    // after it.
    EXPECT_EQ(svg_attr(doc.xml.elements[0], "a"), "&undeclared;&");
    // The reference has a 71-character name that merely starts with the declared `e`. It must not
    // be taken for `e`, which would put the value `v` in its place.
    std::string far = "<!DOCTYPE svg [<!ENTITY e 'v'>]><svg a='&e" + std::string(70, 'x') + ";'/>";
    Svg_Doc f = open_doc(far);
    EXPECT_EQ(svg_attr(f.xml.elements[0], "a").substr(0, 2), "&e");
}

TEST(SvgDoc, StyleTypes) {
    Svg_Doc doc = open_doc(
        "<svg><style type='text/less'>rect{fill:red}</style><style><![CDATA[#a{fill:blue}]]></style><rect "
        "id='a'/></svg>");
    // The `text/less` sheet is left out, so a single rule remains, read from inside the CDATA
    // section.
    ASSERT_EQ(doc.rules.size(), 1u);
    EXPECT_EQ(doc.rules[0].steps[0].id, "a");
}

// Each line sets two sources of `fill` against each other or tests one selector, and the letter
// tells which one won.
TEST(SvgCascade, Precedence) {
    auto fill_of = [](std::string_view body, std::string_view id = "t") {
        Svg_Doc doc = open_doc("<svg>" + std::string(body) + "</svg>");
        Rgba c = style_of(&doc, id).fill.color;
        // Reduces the colour to a letter. An element that no rule reaches keeps the default black
        // fill and gives '?', which is how the tests below show that a selector did not match.
        return c[0] > 0.5f ? 'r' : c[2] > 0.5f ? 'b' : c[1] > 0.2f ? 'g' : '?';
    };
    // With equal specificity the later rule wins.
    EXPECT_EQ(fill_of("<style>rect{fill:red} rect{fill:blue}</style><rect id='t'/>"), 'b');
    // An id outweighs a type selector, although that rule comes later.
    EXPECT_EQ(fill_of("<style>#t{fill:red} rect{fill:blue}</style><rect id='t'/>"), 'r');
    // Type plus class is more specific than the class alone, so order does not decide here.
    EXPECT_EQ(fill_of("<style>rect.c{fill:red} .c{fill:blue}</style><rect id='t' class='c'/>"), 'r');
    // A presentation attribute ranks below even the weakest rule.
    EXPECT_EQ(fill_of("<style>rect{fill:blue}</style><rect id='t' fill='red'/>"), 'b');
    // `!important` lifts a rule above the `style` attribute. If both carry it, as on the next
    // line, the attribute wins again.
    EXPECT_EQ(fill_of("<style>rect{fill:red !important}</style><rect id='t' style='fill:blue'/>"), 'r');
    EXPECT_EQ(fill_of("<style>rect{fill:red !important}</style><rect id='t' style='fill:blue!important'/>"), 'b');
    // The parent of the rectangle is the link, not the group, so the child combinator fails. The
    // descendant form two lines down does match the same tree.
    EXPECT_EQ(fill_of("<style>g>rect{fill:red}</style><g><a><rect id='t'/></a></g>"), '?');
    EXPECT_EQ(fill_of("<style>g>rect{fill:red}</style><g><rect id='t'/></g>"), 'r');
    EXPECT_EQ(fill_of("<style>g rect{fill:red}</style><g><a><rect id='t'/></a></g>"), 'r');
    // Selectors in a list stand on their own, so the plain `rect` applies even though `:hover`
    // does not.
    EXPECT_EQ(fill_of("<style>rect:hover, rect{fill:red}</style><rect id='t'/>"), 'r');
    EXPECT_EQ(fill_of("<style>svg|rect{fill:red}</style><rect id='t'/>"), '?');
    // The block has nested braces. Reading must resume after the outer one, or the red rule would
    // be lost.
    EXPECT_EQ(fill_of("<style>@media screen{rect{fill:blue}} rect{fill:red}</style><rect id='t'/>"), 'r');
    EXPECT_EQ(fill_of("<style>@import url(x.css); rect{fill:red}</style><rect id='t'/>"), 'r');
    // An unclosed comment runs to the end of the sheet and takes the blue rule with it, while the
    // rule before it stays.
    EXPECT_EQ(fill_of("<style>rect{fill:red} /* open rect{fill:blue}</style><rect id='t'/>"), 'r');
}

TEST(SvgCascade, Properties) {
    Svg_Doc doc = open_doc(
        "<svg><g id='g' font-size='16' font-weight='700' visibility='hidden' display='none' color='red'>"
        "<rect id='r' fill-opacity='50%' opacity='2' stroke-width='-1' stroke-miterlimit='0.5'"
        " stroke-dasharray='5, 3 2' font-size='50%' font-weight='bolder' color='currentColor'/>"
        "<rect id='r2' stroke-dasharray='5 x' font-size='2em' font-weight='0' stop-color='none'/>"
        "<rect id='r3' font-size='12pt' font-weight='400x'/></g></svg>");
    // `r` sits in a group whose font size, weight, visibility and colour it can inherit, so
    // expected values are either computed from the group's or are defaults.
    Svg_Style r = style_of(&doc, "r");
    EXPECT_FLOAT_EQ(r.fill_opacity, 0.5f);
    // An opacity of 2 is clamped to 1.
    EXPECT_FLOAT_EQ(r.opacity, 1);
    // A negative width and a miter limit below 1 are invalid, so the defaults 1 and 4 remain.
    EXPECT_FLOAT_EQ(r.stroke_width.value, 1);
    EXPECT_FLOAT_EQ(r.miter_limit, 4);
    // Commas and spaces both separate dashes. The odd count is kept as it is at this stage and not
    // doubled.
    ASSERT_EQ(r.dash_array.size(), 3u);
    EXPECT_FLOAT_EQ(r.dash_array[2].value, 2);
    // The percentage refers to the parent's size: half of 16.
    EXPECT_FLOAT_EQ(r.font_size, 8);
    // `bolder` starts from the inherited 700 and goes up to 900.
    EXPECT_FLOAT_EQ(r.font_weight, 900);
    EXPECT_FALSE(r.visible) << "visibility is inherited";
    EXPECT_TRUE(r.display) << "display is not";
    // `currentColor` as the value of `color` itself means the parent's colour, here red.
    EXPECT_FLOAT_EQ(r.color[0], 1);
    Svg_Style r2 = style_of(&doc, "r2");
    // One bad entry discards the whole list, not just the entry.
    EXPECT_TRUE(r2.dash_array.empty());
    EXPECT_FLOAT_EQ(r2.font_size, 32);
    // A weight of 0 is out of range and is ignored, so the group's 700 is inherited. The `400x` on
    // `r3` ends the same way.
    EXPECT_FLOAT_EQ(r2.font_weight, 700);
    EXPECT_EQ(r2.stop_color.kind, Svg_Paint_Kind::Color);
    Svg_Style r3 = style_of(&doc, "r3");
    EXPECT_FLOAT_EQ(r3.font_size, 16);
    EXPECT_FLOAT_EQ(r3.font_weight, 700);
}

TEST(SvgCascade, ClassRolesAndColours) {
    // `neutral` is left at its default, since for that role only the assignment is tested and not
    // the colour.
    Svg_Colors colours{.text = {0.5f, 0.5f, 0.5f, 1}, .highlight = {0, 0, 1, 1}, .negative = {1, 0, 0, 1}};
    std::string text =
        "<svg><style>.ColorScheme-Highlight{color:red}</style><rect id='h' class='ColorScheme-Highlight'/>"
        "<rect id='w' class='warning'/><rect id='i' color='blue'/></svg>";
    Svg_Doc doc = open_doc(text, &colours);
    // Theme colours come in as linear light and are kept sRGB encoded: 0.5 becomes 1.055 *
    // 0.5^(1/2.4) - 0.055 = 0.7354. The root style starts out with this Text colour.
    EXPECT_NEAR(doc.role_colors[1][0], 0.7354f, 0.001f);
    EXPECT_NEAR(doc.root_style.color[0], 0.7354f, 0.001f);
    Svg_Style h = style_of(&doc, "h");
    EXPECT_EQ(h.role, Svg_Role::Highlight);
    EXPECT_FLOAT_EQ(h.color[2], 1) << "the class beats the red colour rule";
    Svg_Style w = style_of(&doc, "w");
    EXPECT_EQ(w.role, Svg_Role::Neutral);
    // `warning` sets the role but not the colour, which is still the Text colour inherited from
    // the root.
    EXPECT_EQ(w.color_role, Svg_Role::Text);
    // A colour of its own cuts the element's link to the theme.
    EXPECT_EQ(style_of(&doc, "i").color_role, Svg_Role::None);
    Svg_Doc plain = open_doc(text);
    EXPECT_FLOAT_EQ(style_of(&plain, "h").color[0], 1) << "without colours the rule's red stays";
    // Without theme colours the role table stays zeroed.
    EXPECT_EQ(plain.role_colors[1], (Rgba{}));
}

TEST(SvgRender, AgreesWithAnOutsideRenderer) {
    struct Case {
        // Output size in pixels. The viewBoxes are smaller, so every case is also scaled: by 1.6
        // in the first and by whole factors in the others.
        int w, h;
        std::string body;
    };
    std::vector<Case> cases = {
        {64, 64,
         "viewBox='0 0 40 40'><rect x='5' y='5' width='30' height='20' rx='6' fill='#36c'/>"
         "<circle cx='20' cy='30' r='8' fill='orange' stroke='black' stroke-width='2'/>"},
        {64, 64,
         "viewBox='0 0 40 40'><path d='M4 36 L20 4 L36 36 Z M12 28 h16' fill='none' stroke='green' stroke-width='3'"
         " stroke-linejoin='round' stroke-linecap='round'/>"},
        {72, 72,
         "viewBox='0 0 24 24'><path d='M12 2a10 10 0 1 0 0.001 0zm0 4a6 6 0 1 1 -0.001 0z' fill-rule='evenodd'/>"},
        {80, 40,
         "viewBox='0 0 40 20'><g opacity='0.5' transform='rotate(10 20 10)'><rect width='30' height='10' fill='red'"
         " stroke='blue' stroke-width='4'/></g><line x1='2' y1='18' x2='38' y2='18' stroke='purple' "
         "stroke-dasharray='4 2'/>"},
        {60, 60,
         "viewBox='0 0 30 30'><defs><symbol id='s' viewBox='0 0 10 10'><circle cx='5' cy='5' r='5' "
         "fill='teal'/></symbol>"
         "<rect id='r' width='8' height='8' fill='gold'/></defs><use xlink:href='#s' x='2' y='2' width='12' "
         "height='12'/>"
         "<use href='#r' x='18' y='18'/><svg x='15' y='0' width='15' height='15' viewBox='0 0 1 1'>"
         "<ellipse cx='0.5' cy='0.5' rx='0.7' ry='0.3' fill='crimson'/></svg>"},
        {40, 80,
         "viewBox='0 0 20 40' preserveAspectRatio='xMinYMax meet'><polygon points='0,0 20,0 10,40' fill='navy'/>"
         "<polyline points='0,40 10,20 20,40' fill='none' stroke='white' stroke-width='2' stroke-miterlimit='2'/>"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The bodies begin with the root's own attributes, because `head` leaves the tag open.
        std::string svg = head + cases[i].body + "</svg>";
        auto ours = svg_render(svg, cases[i].w, cases[i].h);
        auto theirs = rsvg(svg, cases[i].w, cases[i].h);
        ASSERT_TRUE(ours) << i;
        ASSERT_TRUE(theirs) << i;
        Diff d = compare(*ours, *theirs);
        // The mean catches a general shift in colour or coverage, and the share of far pixels
        // catches a small part that is missing or misplaced.
        EXPECT_LT(d.mean, 2.5) << "case " << i;
        EXPECT_LT(d.far, 0.01) << "case " << i;
    }
}

TEST(SvgRender, EmbeddedPictures) {
    // The four pixels are red and green in the top row, blue and white below.
    Image img = std::move(*image_from_rgba(
        2, 2, std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
    auto png = *image_encode_png(img);
    // libsodium's length includes the terminating NUL, so the string is one character longer than
    // the text at first.
    std::string b64(sodium_base64_encoded_len(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), png.data(), png.size(), sodium_base64_VARIANT_ORIGINAL);
    // Drops that NUL, which would otherwise end up in the middle of the SVG text.
    b64.resize(std::strlen(b64.c_str()));
    b64.insert(10, "\n  ");  // payloads may be broken into lines
    std::string svg = std::string(head) +
                      "width='4' height='4'><image width='4' height='4' preserveAspectRatio='none' "
                      "href='data:image/png;base64," +
                      b64 + "'/></svg>";
    Svg_Usage usage;
    Svg_Colors colours{};
    auto out = svg_render(svg, 4, 4, &colours, &usage);
    ASSERT_TRUE(out);
    // Top left shows the red pixel and bottom right the white one, so the picture was decoded and
    // stretched over all of the canvas. The threshold leaves room for interpolation.
    EXPECT_GT(px(*out, 0, 0)[0], 200);
    EXPECT_GT(px(*out, 3, 3)[1], 200);
    EXPECT_FALSE(usage.text_only) << "a picture is a fixed colour";
    std::string gif = std::string(head) +
                      "width='4' height='4'><image width='4' height='4' href='data:image/gif;base64,R0lG'/></svg>";
    // A picture that cannot be shown draws nothing, but the render as a whole still succeeds.
    EXPECT_EQ(px(*svg_render(gif, 4, 4), 1, 1)[3], 0);
}

TEST(SvgRender, WalkLimitsAndStructure) {
    std::string deep = std::string(head) + "width='10' height='10'>";
    // Sixty nested groups put the rectangle beyond the depth the walk will follow.
    for (int i = 0; i < 60; ++i) deep += "<g>";
    deep += "<rect width='10' height='10'/>";
    for (int i = 0; i < 60; ++i) deep += "</g>";
    deep += "</svg>";
    EXPECT_EQ(px(*svg_render(deep, 10, 10), 5, 5)[3], 0) << "deeper than the limit draws nothing";

    // The group contains a reference to itself. The first pass draws at 0 to 4, the `use` draws
    // the group again at 5 to 9, and the `use` inside that copy is not followed.
    std::string cycle = std::string(head) +
                        "width='10' height='10'><g id='g'><rect width='4' height='4'/>"
                        "<use href='#g' x='5' y='5'/></g></svg>";
    auto c = svg_render(cycle, 10, 10);
    EXPECT_EQ(px(*c, 1, 1)[3], 255);
    EXPECT_EQ(px(*c, 6, 6)[3], 255) << "the reference draws once";

    // The switch draws only its first child of a known kind: `foo` is passed over, red is taken,
    // and blue would cover it if it were drawn as well.
    std::string sw = std::string(head) +
                     "width='10' height='10'><switch><foo/><rect width='10' height='10' fill='red'/>"
                     "<rect width='10' height='10' fill='blue'/></switch></svg>";
    EXPECT_EQ(px(*svg_render(sw, 10, 10), 5, 5)[0], 255);
    std::string foreign = std::string(head) +
                          "width='10' height='10'><x:g><rect width='10' height='10'/></x:g>"
                          "<svg:rect width='4' height='4'/></svg>";
    auto f = svg_render(foreign, 10, 10);
    // This pixel comes from the small `svg:rect`. The foreign group would have covered (7, 7) too,
    // but it is skipped with all it contains.
    EXPECT_EQ(px(*f, 1, 1)[3], 255);
    EXPECT_EQ(px(*f, 7, 7)[3], 0);
    // Sides must lie between 1 and 4096. The last check shows that the drawing itself is
    // acceptable, so only the size is refused here.
    EXPECT_FALSE(svg_render(deep, 0, 10));
    EXPECT_FALSE(svg_render(deep, 4097, 10));
    EXPECT_TRUE(svg_render(deep, 1, 1));
}

TEST(SvgRender, GroupOpacityIsOneUnit) {
    std::string both = std::string(head) +
                       "width='20' height='20'><rect x='5' y='5' width='10' height='10' fill='red'"
                       " stroke='blue' stroke-width='4' opacity='0.5'/></svg>";
    auto img = svg_render(both, 20, 20);
    auto edge = px(*img, 5, 10);  // under the stroke, over the fill
    // The stroke spans 3 to 7 and the fill starts at 5, so both cover this pixel. Blended as one
    // unit they give 0.5 * 255, about 128.
    EXPECT_NEAR(edge[3], 128, 2);
    // If fill and stroke were each faded by themselves, alpha would be 0.75 and a quarter of red
    // would remain, a value of about 85.
    EXPECT_LT(edge[0], 10) << "the fill under the stroke does not show through";
}

TEST(SvgRender, RecolouringAndUsage) {
    Svg_Colors colours{
        .text = {0, 0, 0, 1}, .highlight = {0, 0, 1, 1}, .positive = {0, 1, 0, 1}, .negative = {1, 0, 0, 1}};
    // Renders with its own copy of the colours, so that `symbolic` does not carry over between
    // calls, and returns pixel (1, 1) with the usage flags.
    auto render = [&](std::string body, bool symbolic) {
        Svg_Colors c = colours;
        c.symbolic = symbolic;
        Svg_Usage u;
        auto img = svg_render(std::string(head) + "width='4' height='4'>" + body + "</svg>", 4, 4, &c, &u);
        return std::pair{px(*img, 1, 1), u};
    };
    auto [text, u1] = render("<rect width='4' height='4' fill='currentColor'/>", false);
    EXPECT_TRUE(u1.themed);
    EXPECT_TRUE(u1.text_only);
    auto [fixed, u2] =
        render("<rect width='4' height='4' fill='currentColor'/><rect width='1' height='1' fill='red'/>", false);
    // The red rectangle covers only pixel (0, 0). One fixed colour anywhere is enough to clear
    // `text_only`.
    EXPECT_FALSE(u2.text_only);
    auto [pos, u3] = render("<rect class='ColorScheme-PositiveText' width='4' height='4' fill='currentColor'/>", false);
    EXPECT_TRUE(u3.themed);
    // The drawing follows the theme, but through the Positive colour, so repainting it in the Text
    // colour alone would be wrong.
    EXPECT_FALSE(u3.text_only);
    EXPECT_EQ(pos[1], 255);
    auto [err, u4] = render("<rect class='error' width='4' height='4' fill='#123456'/>", true);
    // In symbolic mode the class decides even over an explicit fill. `error` stands for the
    // negative role, which is red here.
    EXPECT_EQ(err[0], 255) << "symbolic: the role colour";
    auto [plain, u5] = render("<rect width='4' height='4' fill='#123456'/>", true);
    // #123456 has a red of 18, so 0 shows that the fill was replaced by the black Text colour.
    EXPECT_EQ(plain[0], 0) << "role None paints in the Text colour";
    Svg_Usage none;
    svg_render(std::string(head) + "width='4' height='4'><rect width='4' height='4' fill='currentColor'/></svg>", 4, 4,
               nullptr, &none);
    // Without theme colours `currentColor` is an ordinary colour and does not count as themed.
    EXPECT_FALSE(none.themed);
}

TEST(SvgRender, SizesAndHub) {
    auto size = [](std::string attrs) { return svg_size(std::string(head) + attrs + "/>"); };
    // With the default font size of 16, 2em is 32, and 1ex is taken as half an em, 8.
    EXPECT_EQ(*size("width='2em' height='1ex'"), (std::array<float, 2>{32, 8}));
    // The missing width follows from the viewBox's proportions: 5 * 30 / 10 = 15.
    EXPECT_EQ(*size("viewBox='0 0 30 10' height='5'"), (std::array<float, 2>{15, 5}));
    // One side without a viewBox gives no way to find the other, so there is no size.
    EXPECT_FALSE(size("width='30'"));
    EXPECT_EQ(*size("viewBox='0 0 30 10'"), (std::array<float, 2>{30, 10}));

    // The hub decodes SVG at its intrinsic size, at least one pixel.
    std::string tiny = std::string(head) + "width='0.4' height='0.4'><rect width='1' height='1'/></svg>";
    auto img = image_load(std::span(reinterpret_cast<const std::uint8_t*>(tiny.data()), tiny.size()));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 1);

    // Fit of the root viewBox: centred meet, slice and none.
    auto fit = [](std::string aspect) {
        // A drawing of 10 × 20 in a 40 × 40 output, so the proportions differ and the fit shows.
        std::string s = std::string(head) + "viewBox='0 0 10 20' " + aspect + "><rect width='10' height='20'/></svg>";
        return svg_render(s, 40, 40);
    };
    auto meet = fit("");
    // The scale is min(40 / 10, 40 / 20) = 2. The drawing becomes 20 wide and is centred from 10
    // to 30, which puts pixels 5 and 31 outside.
    EXPECT_EQ(px(*meet, 5, 20)[3], 0);
    EXPECT_EQ(px(*meet, 15, 20)[3], 255);
    EXPECT_EQ(px(*meet, 29, 20)[3], 255);
    EXPECT_EQ(px(*meet, 31, 20)[3], 0);
    // With `none` both axes are stretched on their own, and even the last corner is covered.
    EXPECT_EQ(px(*fit("preserveAspectRatio='none'"), 39, 39)[3], 255);
}

TEST(SvgShapes, GeometryRules) {
    Svg_Doc doc = open_doc(
        "<svg><rect id='a' width='10' height='4' rx='3'/><rect id='b' width='10' height='4' rx='-1' ry='1'/>"
        "<rect id='z' width='0' height='4'/><ellipse id='e' ry='5'/><circle id='c'/><line id='l' x1='1' y1='1' x2='1' "
        "y2='1'/>"
        "<polyline id='p1' points='1,1 5'/><polyline id='p2' points='1,1 5,5 9'/>"
        "<path id='d1' d='M0 0 L10 0 10 10'/><path id='d2' d='M0 0 10 0'/><path id='d3' d='M0 0 Z 5 5'/>"
        "<path id='d4' d='m10 10 20 0'/><path id='d5' d='M0 0a5 5 0 1110 0'/><path id='d6' d='M0 0 L10'/>"
        "<path id='d7' d='M0 0 X 5 5'/></svg>");
    // Lengths are resolved against the root style, and no path is returned when the element has no
    // outline to draw.
    auto shape = [&](std::string_view id, Svg_Kind kind) {
        std::uint32_t e = by_id(doc, id);
        return svg_shape_path(&doc, e, kind, doc.root_style, {});
    };
    auto box = [](const Path& p) {
        Svg_Box b;
        svg_path_box(p, {}, &b);
        return b;
    };
    auto a = shape("a", Svg_Kind::Rect);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->subpaths[0].points[0], (Path_Point{3, 0})) << "rx 3 and ry clamped to 2";
    const auto& pts = a->subpaths[0].points;
    EXPECT_NE(std::find(pts.begin(), pts.end(), Path_Point{10, 2}), pts.end())
        << "the first corner ends at (10, ry = 2)";
    // The negative `rx` is ignored and takes over `ry`, so the outline starts at (1, 0).
    auto b = shape("b", Svg_Kind::Rect);
    EXPECT_EQ(b->subpaths[0].points[0], (Path_Point{1, 0}));
    EXPECT_FALSE(shape("z", Svg_Kind::Rect));
    auto e = shape("e", Svg_Kind::Ellipse);
    // The ellipse gives only `ry`; the missing `rx` takes the same 5.
    ASSERT_TRUE(e);
    EXPECT_NEAR(box(*e).max[0], 5, 1e-3f);
    EXPECT_FALSE(shape("c", Svg_Kind::Circle));
    // A line of length zero keeps both of its points.
    EXPECT_EQ(shape("l", Svg_Kind::Line)->subpaths[0].points.size(), 2u);
    // One full point and half of another are not enough for a polyline. In `p2` the odd number at
    // the end is dropped and the two full points remain.
    EXPECT_FALSE(shape("p1", Svg_Kind::Polyline));
    EXPECT_EQ(shape("p2", Svg_Kind::Polyline)->subpaths[0].points.size(), 2u);
    // A second pair after `L` is another line. After `M`, as in `d2`, further pairs are lines too,
    // and after `m` they are relative, which takes `d4` to 10 + 20 = 30.
    EXPECT_EQ(shape("d1", Svg_Kind::Path)->subpaths[0].points.size(), 3u);
    EXPECT_EQ(shape("d2", Svg_Kind::Path)->subpaths[0].points.size(), 2u);
    auto d3 = shape("d3", Svg_Kind::Path);
    // Numbers cannot follow `Z`. Reading stops there and keeps what came before it, including the
    // closed flag.
    EXPECT_EQ(d3->subpaths.size(), 1u);
    EXPECT_TRUE(d3->subpaths[0].closed);
    EXPECT_EQ(shape("d4", Svg_Kind::Path)->subpaths[0].points.back(), (Path_Point{30, 10}));
    // Arc flags are single digits and need no separators, so `1110 0` reads as flags 1 and 1 and
    // the end point 10, 0.
    EXPECT_EQ(shape("d5", Svg_Kind::Path)->subpaths[0].points.back(), (Path_Point{10, 0}));
    // Half a pair or an unknown letter ends the path at the last complete command, which leaves
    // only the starting point.
    EXPECT_EQ(shape("d6", Svg_Kind::Path)->subpaths[0].points.size(), 1u);
    EXPECT_EQ(shape("d7", Svg_Kind::Path)->subpaths[0].points.size(), 1u);
}

TEST(SvgCanvas, CompositingAndSampling) {
    Svg_Doc doc;
    // Canvases hold premultiplied floats. The document can be empty, as it is needed here only to
    // make the canvases and keep the spares.
    Svg_Canvas dst = svg_canvas_make(&doc, 1, 1), src = svg_canvas_make(&doc, 1, 1);
    std::copy_n(std::array<float, 4>{0, 0, 1, 1}.begin(), 4, dst.pixels.begin());
    std::copy_n(std::array<float, 4>{1, 0, 0, 1}.begin(), 4, src.pixels.begin());
    // Each channel becomes src * 0.5 + dst * (1 - 0.5 * 1): red 0.5, blue 0.5, and alpha 0.5 + 0.5
    // = 1.
    svg_canvas_over(dst, src, 0.5f);
    EXPECT_EQ((std::array<float, 4>{dst.pixels[0], dst.pixels[1], dst.pixels[2], dst.pixels[3]}),
              (std::array<float, 4>{0.5f, 0, 0.5f, 1}));
    // A copied canvas refers to the same pixels as `src`, so the check below can recognise the
    // buffer by its address.
    doc.spare.push_back(src);
    Svg_Canvas again = svg_layer(&doc, 1, 1);
    EXPECT_EQ(again.pixels.data(), src.pixels.data());
    // The reused buffer held red, so a layer has to be cleared when it is handed out again.
    EXPECT_EQ(again.pixels[0], 0);
    EXPECT_TRUE(doc.spare.empty());

    Image img = std::move(*image_from_rgba(2, 1, std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    // Pixel centres lie at half coordinates, so this reads the first pixel unmixed. Positions just
    // outside repeat the edge, but at 2e7 the result is transparent.
    EXPECT_EQ(svg_sample_image(img, 0.5f, 0.5f), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(svg_sample_image(img, -100, 0.5f), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(svg_sample_image(img, 2e7f, 0), (Rgba{}));

    std::array<Rgba, 256> lut;
    // The table is a red ramp, so the red that comes back equals the offset that was looked up.
    for (int i = 0; i < 256; ++i) lut[static_cast<std::size_t>(i)] = {static_cast<float>(i) / 255, 0, 0, 1};
    Svg_Shader sh{.kind = Svg_Shader_Kind::Linear, .spread = Svg_Spread::Reflect, .lut = &lut};
    // Reflecting folds 1.25 back to 2 - 1.25 = 0.75, and repeating moves -0.25 up to 0.75. The
    // tolerance is slightly more than one table step, 1 / 255 = 0.0039.
    EXPECT_NEAR(svg_lut(sh, 1.25f)[0], 0.75f, 0.005f);
    sh.spread = Svg_Spread::Repeat;
    EXPECT_NEAR(svg_lut(sh, -0.25f)[0], 0.75f, 0.005f);
    sh.spread = Svg_Spread::Pad;
    EXPECT_EQ(svg_lut(sh, 7)[0], 1);
}

TEST(SvgShapes, BoxesAndRegions) {
    Svg_Doc doc = open_doc(
        "<svg><defs><symbol id='s'><rect width='5' height='5'/></symbol><rect id='r' width='8' height='4'/></defs>"
        "<use id='us' href='#s'/><use id='ur' href='#r' x='10' y='20'/><mask id='m'/>"
        "<g id='g' transform='translate(100 0)'><circle cx='0' cy='0' r='2'/><image x='1' y='1' width='3' "
        "height='3'/></g></svg>");
    // Set by hand, since no render runs here and percentages in user space need a viewport to
    // refer to.
    doc.viewport = {200, 100};
    auto box_of = [&](std::string_view id) {
        Svg_Box b;
        svg_bbox_add(&doc, by_id(doc, id), {}, false, doc.root_style, &b);
        return b;
    };
    EXPECT_FALSE(box_of("us").valid) << "a use of a symbol adds nothing";
    Svg_Box ur = box_of("ur");
    ASSERT_TRUE(ur.valid);
    // The 8 × 4 rectangle is moved by the `use` element's own x and y, giving 10 to 18 and 20 to
    // 24.
    EXPECT_EQ(ur.min, (std::array<float, 2>{10, 20}));
    EXPECT_EQ(ur.max, (std::array<float, 2>{18, 24}));
    Svg_Box g = box_of("g");
    // The circle reaches from -2 to 2; with the group's transform it would start at 98. The
    // maximum of 4 comes from the image, 1 + 3.
    EXPECT_NEAR(g.min[0], -2, 1e-3f) << "the element's own transform is not applied";
    EXPECT_NEAR(g.max[0], 4, 1e-3f);
    // The result is x, y, width and height. The defaults of -10 % and 120 % refer to the 200 × 100
    // viewport here, so an empty box is enough.
    auto user = svg_region(doc, by_id(doc, "m"), false, {});
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(user[k], (std::array<float, 4>{-20, -10, 240, 120})[k], 1e-3f);
    Svg_Box box{{10, 10}, {20, 30}, true};
    // In box units the same defaults refer to the 10 × 20 box: x = 10 - 1, y = 10 - 2, width 12
    // and height 24.
    auto bbox = svg_region(doc, by_id(doc, "m"), true, box);
    EXPECT_NEAR(bbox[0], 9, 1e-4f);
    EXPECT_NEAR(bbox[1], 8, 1e-4f);
    EXPECT_NEAR(bbox[2], 12, 1e-4f);
    EXPECT_NEAR(bbox[3], 24, 1e-4f);
}

}  // namespace svg_test
