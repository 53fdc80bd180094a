// The preset diagrams: a box in the theme's surface colour, the bars as strips and pills in
// its primary colour, the Pellet bar dark with its dots.
#include "apps/panelviews/panelviews.hpp"

#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace panelviews {

namespace {

using veska::Align;
using veska::Axis;
using veska::Color;
using veska::Justify;

// The parts of one diagram. Containers nest by the order of the calls, so each open needs its
// close. Sizes are given for a box of 148 × 84 and multiplied by `s`.
struct Drawing {
    veska::Ui& ui;
    float s;
    Color box, bar;
    std::uint64_t next = 1;  // the key of the next part: every part has a key of its own

    void open(const veska::Container_Opts& o) { veska::container(ui, o, next++); }
    void close() { veska::end(ui); }
    void strip(float h) {
        open({.axis = Axis::Row, .height = h * s, .bg = bar});
        close();
    }
    // The outer row centres the bar, and the empty row after it keeps the bar off the box's lower
    // edge. That gap of 4 and the radius of 3 stay the same at every scale.
    void dock(float w, float h) {
        open({.axis = Axis::Row, .justify = Justify::Center});
        open({.axis = Axis::Row, .width = w * s, .height = h * s, .bg = bar, .radius = 3});
        close();
        close();
        open({.axis = Axis::Row, .height = 4});
        close();
    }
    // The free space between the bars; its place in the order of the calls decides whether a bar
    // lies above it or below it.
    void rest() { veska::spacer(ui, 0, next++); }
    void square(float side, float radius, Color c) {
        open({.width = side * s, .height = side * s, .bg = c, .radius = radius * s});
        close();
    }
    void dot(float w, float h, Color c) {
        open({.width = w * s, .height = h * s, .bg = c});
        close();
    }
};

// Text that is no colour gives a fully transparent one, so the part is not seen and the drawing
// goes on.
Color hex(std::string_view text) {
    return veska::color_parse_hex(text).value_or(Color{0, 0, 0, 0});
}

}  // namespace

void layout_diagram(veska::Ui& ui, panelconf::Preset preset, std::uint64_t key, float scale) {
    const veska::Color_Roles& roles = ui.tree.theme.color;
    Color bar = roles.primary;
    // The fourth component is the opacity: 15% of the box's colour shows through the bars.
    bar[3] = 0.85f;
    Drawing d{ui, scale, roles.surface_variant, bar};
    veska::container(ui,
                     {.axis = Axis::Column,
                      .align = Align::Stretch,
                      .width = 148 * scale,
                      .height = 84 * scale,
                      .bg = d.box,
                      .radius = 6 * scale},
                     key);
    using P = panelconf::Preset;
    // The box is still open here, so a case has to close just what it opened; the last call of the
    // function closes the box itself.
    switch (preset) {
        case P::Traditional:
            d.rest();
            d.strip(9);
            break;
        case P::Centred: {
            d.rest();
            // Opened by hand because strip closes its row at once and could hold no squares.
            d.open({.axis = Axis::Row,
                    .gap = veska::Space(2 * scale),
                    .align = Align::Center,
                    .justify = Justify::Center,
                    .height = 9 * scale,
                    .bg = bar});
            // At scale 1 five squares of 5 and four gaps of 2 take 33 of the 148 across, centred.
            for (int i = 0; i < 5; ++i) d.square(5, 1.5f, d.box);
            d.close();
            break;
        }
        case P::Tanvo:
            // At scale 1 the strip's 7, the dock's 9 and the gap of 4 under it leave 64 of the 84
            // free.
            d.strip(7);
            d.rest();
            d.dock(56, 9);
            break;
        case P::Side_Dock:
            d.strip(5);
            // The row takes the height left under the strip, and stretching lets the dock, which
            // sets no height, fill it.
            d.open({.axis = Axis::Row, .align = Align::Stretch, .flex = 1});
            d.open({.axis = Axis::Column, .width = 12 * scale, .bg = bar});
            d.close();
            d.close();
            break;
        case P::Magnifying_Dock:
            d.strip(5);
            d.rest();
            d.dock(70, 12);
            break;
        case P::Minimal:
            d.strip(6);
            d.rest();
            break;
        case P::Side_Bar:
            d.open({.axis = Axis::Row, .align = Align::Stretch, .flex = 1});
            // Squares of 12 with a padding of 2 on both sides make up the width of 16; the free
            // height goes between the two.
            d.open({.axis = Axis::Column,
                    .padding = veska::Space(2 * scale),
                    .align = Align::Center,
                    .justify = Justify::Space_Between,
                    .width = 16 * scale,
                    .bg = bar});
            d.square(12, 3, d.box);
            d.square(12, 3, d.box);
            d.close();
            d.close();
            break;
        case P::Pellet: {
            // Fixed greys, so this bar looks the same under every theme; only the box around it
            // follows the theme.
            Color light = hex("b5b5b5"), dim = hex("828282");
            d.open({.axis = Axis::Row,
                    .padding = veska::Space(2 * scale),
                    .align = Align::Center,
                    .justify = Justify::Space_Between,
                    .height = 6 * scale,
                    .bg = Color{0, 0, 0, 0.72f}});
            // The three small dots share a row so that they count as one child: the outer row then
            // puts them at one end and the wide dot at the other.
            d.open({.axis = Axis::Row, .gap = veska::Space(1.5f * scale), .align = Align::Center});
            d.dot(3, 2, light);
            d.dot(3, 2, dim);
            d.dot(3, 2, dim);
            d.close();
            d.dot(9, 2, light);
            d.close();
            d.rest();
            break;
        }
    }
    veska::end(ui);
}

}  // namespace panelviews
