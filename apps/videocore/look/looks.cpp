/*
 * Holds the preset values for colour looks and title styles in two constant tables, indexed by the
 * numeric value of their enum. colour_look() copies a row into a clip's look, and colour_look_of()
 * goes the other way by trying each row and comparing the result. title_look() builds a new title
 * from a row of the style table. Both lookups fall back to row 0 for a value past the table's end,
 * and the order of the rows has to follow the enums.
 */
#include "apps/videocore/look/looks.hpp"

namespace videocore {

namespace {

// Has no brightness, because colour_look() sets that to 0 for each named look.
struct Colour_Values {
    float contrast, saturation, warmth;
    bool bw;
    float fade, film, vignette, grain;
};

// One row per Colour_Look value, in the enum's order; a row inserted in the middle needs its enum
// value at the same place. No two rows may be alike, or colour_look_of() would report the first
// for both.
constexpr Colour_Values COLOUR_LOOKS[] = {
    {0, 0, 0, false, 0, 0, 0, 0},
    {0, 0.1f, 0.5f, false, 0, 0, 0, 0},
    {0.05f, 0, -0.45f, false, 0, 0, 0, 0},
    {0.2f, 0.35f, 0, false, 0, 0, 0, 0},
    {-0.15f, -0.25f, 0, false, 0.35f, 0, 0, 0},
    {0, -0.3f, 0.35f, false, 0.25f, 0, 0.4f, 0.3f},
    {0.15f, 0, 0, false, 0, 0.5f, 0.25f, 0.15f},
    {0.15f, 0, 0, true, 0, 0, 0, 0},
    {0, 0, 0.8f, true, 0.15f, 0, 0.45f, 0.35f},
};

// The rows of STYLES fill these fields by position, so moving or inserting a field means changing
// each row as well. An empty {} stands for zeros.
struct Style_Values {
    float size;
    std::int64_t weight;
    Rgba color;
    // A single grey level, which title_look() spreads over red, green and blue: 0 makes a black
    // outline and 1 a white one.
    float outline, outline_grey;
    bool box;
    Rgba box_color;
    Title_Align align;
    std::array<float, 2> pos;
    Title_Anim anim;
    Title_Shape shape;
    std::array<float, 2> tail;
    float tilt;
    bool shake;
    std::array<float, 2> area;
    float amount, stroke;
    Blend blend;
};

using A = Title_Align;
using N = Title_Anim;
using S = Title_Shape;
constexpr Rgba WHITE{1, 1, 1, 1}, SHADE{0, 0, 0, 0.6f}, RED{0.95f, 0.2f, 0.15f, 1}, INK{0.05f, 0.05f, 0.05f, 1};

// Indexed by Title_Style and in step with the 17 entries of TITLE_STYLE_NAMES. Rows with size 0
// are the shape styles, which draw no text and are measured by `area` instead. Rows with the box
// off still hold a box colour, which title_look() copies all the same.
constexpr Style_Values STYLES[] = {
    {0.075f,
     700,
     WHITE,
     0.06f,
     0,
     false,
     SHADE,
     A::Centre,
     {0.5f, 0.5f},
     N::Fade,
     S::None,
     {},
     0,
     false,
     {},
     0,
     0,
     Blend::None},
    {0.055f,
     600,
     WHITE,
     0,
     0,
     true,
     SHADE,
     A::Start,
     {0.3f, 0.82f},
     N::Fade,
     S::None,
     {},
     0,
     false,
     {},
     0,
     0,
     Blend::None},
    {0.15f,
     800,
     WHITE,
     0.05f,
     0,
     false,
     SHADE,
     A::Centre,
     {0.5f, 0.5f},
     N::Fade,
     S::None,
     {},
     0,
     false,
     {},
     0,
     0,
     Blend::None},
    {0.045f,
     500,
     WHITE,
     0,
     0,
     true,
     SHADE,
     A::Centre,
     {0.5f, 0.9f},
     N::Fade,
     S::None,
     {},
     0,
     false,
     {},
     0,
     0,
     Blend::None},
    {0.05f,
     700,
     INK,
     0,
     0.05f,
     false,
     WHITE,
     A::Centre,
     {0.4f, 0.28f},
     N::Pop,
     S::Speech,
     {-0.45f, 1.1f},
     0,
     false,
     {},
     0,
     0,
     Blend::None},
    {0.05f,
     700,
     INK,
     0,
     0.05f,
     false,
     WHITE,
     A::Centre,
     {0.4f, 0.28f},
     N::Pop,
     S::Thought,
     {-0.45f, 1.1f},
     0,
     false,
     {},
     0,
     0,
     Blend::None},
    {0.11f,
     900,
     {0.9f, 0.12f, 0.08f, 1},
     0.07f,
     0.05f,
     false,
     {1, 0.83f, 0.1f, 1},
     A::Centre,
     {0.65f, 0.35f},
     N::Pop,
     S::Burst,
     {},
     -8,
     true,
     {},
     0,
     0,
     Blend::None},
    {0.2f,
     400,
     WHITE,
     0,
     0,
     false,
     SHADE,
     A::Centre,
     {0.75f, 0.3f},
     N::Pop,
     S::None,
     {},
     0,
     false,
     {},
     0,
     0,
     Blend::None},
    {0,
     700,
     WHITE,
     0,
     0,
     false,
     SHADE,
     A::Start,
     {0.5f, 0.5f},
     N::None,
     S::None,
     {},
     0,
     false,
     {0.2f, 0.08f},
     0.6f,
     0,
     Blend::None},
    {0,
     700,
     WHITE,
     0,
     0,
     false,
     SHADE,
     A::Start,
     {0.5f, 0.5f},
     N::None,
     S::None,
     {},
     0,
     false,
     {0.2f, 0.08f},
     0.6f,
     0,
     Blend::None},
    {0,
     700,
     RED,
     0.3f,
     1,
     false,
     SHADE,
     A::Start,
     {0.44f, 0.58f},
     N::Draw,
     S::None,
     {},
     0,
     false,
     {0.16f, -0.2f},
     0,
     0.011f,
     Blend::None},
    {0,
     700,
     RED,
     0.3f,
     1,
     false,
     SHADE,
     A::Start,
     {0.44f, 0.58f},
     N::Draw,
     S::None,
     {},
     0,
     false,
     {0.16f, -0.2f},
     0,
     0.011f,
     Blend::None},
    {0,
     700,
     RED,
     0.3f,
     1,
     false,
     SHADE,
     A::Start,
     {0.5f, 0.5f},
     N::Draw,
     S::None,
     {},
     0,
     false,
     {0.22f, 0.3f},
     0,
     0.008f,
     Blend::None},
    {0,
     700,
     RED,
     0.3f,
     1,
     false,
     SHADE,
     A::Start,
     {0.5f, 0.5f},
     N::Draw,
     S::None,
     {},
     0,
     false,
     {0.22f, 0.3f},
     0,
     0.008f,
     Blend::None},
    {0,
     700,
     WHITE,
     0,
     0,
     false,
     SHADE,
     A::Start,
     {0.5f, 0.5f},
     N::Fade,
     S::None,
     {},
     0,
     false,
     {0.25f, 0.4f},
     0.65f,
     0,
     Blend::None},
    {0,
     700,
     {0.12f, 0.2f, 0.42f, 1},
     0,
     0,
     false,
     {0.03f, 0.04f, 0.08f, 1},
     A::Start,
     {0.5f, 0.5f},
     N::None,
     S::None,
     {},
     0,
     false,
     {1, 1},
     0,
     0,
     Blend::Down},
    {0.06f,
     700,
     WHITE,
     0,
     0,
     true,
     {0, 0, 0, 0.55f},
     A::Centre,
     {0.86f, 0.09f},
     N::None,
     S::None,
     {},
     0,
     false,
     {},
     0,
     0,
     Blend::None},
};

// Exact float comparison works here because colour_look() copies the table's values unchanged. A
// look with one value adjusted by hand, however slightly, no longer matches its name.
bool same_colours(const Look& a, const Look& b) {
    return a.bright == b.bright && a.contrast == b.contrast && a.saturation == b.saturation && a.warmth == b.warmth &&
           a.bw == b.bw && a.fade == b.fade && a.film == b.film && a.vignette == b.vignette && a.grain == b.grain;
}

}  // namespace

void colour_look(Look& look, Colour_Look named) {
    // A value past the table, as may come from a cast number, selects row 0, the neutral look.
    const auto i = std::size_t(named) < std::size(COLOUR_LOOKS) ? std::size_t(named) : 0;
    const Colour_Values& v = COLOUR_LOOKS[i];
    // Cleared because the rows carry no brightness: without this, a brightness set earlier would
    // survive the change of look. It also means that a look with any other brightness matches no
    // name.
    look.bright = 0;
    look.contrast = v.contrast;
    look.saturation = v.saturation;
    look.warmth = v.warmth;
    look.bw = v.bw;
    look.fade = v.fade;
    look.film = v.film;
    look.vignette = v.vignette;
    look.grain = v.grain;
}

std::pair<Colour_Look, bool> colour_look_of(const Look& look) {
    // Only the colour fields differ between the copy and the look, so they alone are compared.
    for (std::size_t i = 0; i < std::size(COLOUR_LOOKS); ++i) {
        // colour_look() writes into what it is given, so each row is tried on a fresh copy and the
        // caller's look stays as it is.
        Look copy = look;
        colour_look(copy, Colour_Look(i));
        if (same_colours(copy, look)) return {Colour_Look(i), true};
    }
    // The flag tells this apart from a real match of row 0, which returns None with true: false
    // means the colours were set to something without a name.
    return {Colour_Look::None, false};
}

Title title_look(Title_Style style) {
    const auto i = std::size_t(style) < std::size(STYLES) ? std::size_t(style) : 0;
    const Style_Values& v = STYLES[i];
    // Fields not assigned below, such as id, text and font, keep the defaults of Title, so the
    // caller has to fill them in.
    Title t;
    // Taken from the row used, not from the argument, so a value out of range gives a title whose
    // style agrees with its other fields.
    t.style = Title_Style(i);
    t.size = v.size;
    t.weight = v.weight;
    t.color = v.color;
    t.outline = v.outline;
    t.outline_color = {v.outline_grey, v.outline_grey, v.outline_grey, 1};
    t.box = v.box;
    t.box_color = v.box_color;
    t.align = v.align;
    t.pos = v.pos;
    t.anim = v.anim;
    t.shape = v.shape;
    t.tail = v.tail;
    t.tilt = v.tilt;
    t.shake = v.shake;
    t.area = v.area;
    t.amount = v.amount;
    t.stroke = v.stroke;
    t.blend = v.blend;
    return t;
}

bool shape_style(Title_Style style) {
    // A range test, which relies on the shape styles being numbered without a gap from Blur to
    // Colour. A text style placed between them would be taken for a shape, and layer_of() would
    // then drop its flips.
    return style >= Title_Style::Blur && style <= Title_Style::Colour;
}

}  // namespace videocore
