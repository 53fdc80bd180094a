// The look a tree builds and paints with: colour roles, tokens, glass materials and one
// optional style record per widget kind. A plain value, copied freely.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "veska/tree/geometry.hpp"
#include "veska/tree/node.hpp"

namespace veska {

using Opt_Color = std::optional<Color>;
using Opt_Size = std::optional<float>;
using Opt_Box = std::optional<std::array<float, 4>>;  // padding: top, right, bottom, left

// Theme::dark has to be true for Dim as well as Dark, so set both fields together when changing
// the mode.
enum class Theme_Mode : std::uint8_t { Light, Dim, Dark };
enum class Theme_Contrast : std::uint8_t { Normal, High };
// The values index Theme::material, which has three entries. A new level needs a larger array
// there, and a new order would change which Materials each level picks.
enum class Glass_Level : std::uint8_t { Clear, Frosted, Solid };
enum class Elevation_Level : std::uint8_t { None, Low, Mid, High };
// The order is the index into Theme::space: none is 0, md is 4 and xxxl is 8. A token inserted in
// the middle shifts those after it, so the table must change with the enum.
enum class Space_Token : std::uint8_t { none, xxs, xs, sm, md, lg, xl, xxl, xxxl };

// All of these start as Color{}, so a theme that shows code must fill them in. The underscore in
// operator_ is needed because operator is a C++ keyword.
struct Code_Colors {
    Color keyword{}, type{}, string{}, number{}, comment{}, operator_{}, punct{}, constant{}, attribute{},
        current_line{}, gutter{}, gutter_current{}, match{};
    friend bool operator==(const Code_Colors&, const Code_Colors&) = default;
};

// Only on_surface, primary, danger and focus_ring start with a visible colour. The other roles,
// and those in code, start all zero, so a theme made by hand has to set the ones it uses.
struct Color_Roles {
    Color bg{}, surface{}, surface_variant{}, surface_high{}, on_bg{};
    // Also the colour of theme icons that were given none: theme_icon reads it from the current
    // theme at build time.
    Color on_surface{0.87f, 0.87f, 0.89f, 1};
    Color on_surface_muted{};
    Color primary{0.33f, 0.52f, 0.98f, 1};
    Color on_primary{}, primary_container{}, on_primary_container{}, accent_text{}, secondary{}, on_secondary{};
    Color danger{0.80f, 0.12f, 0.10f, 1};
    Color on_danger{}, warning{}, success{}, fill{}, fill_strong{}, outline{}, outline_variant{};
    Color focus_ring{0.33f, 0.52f, 0.98f, 1};
    Color selection{}, scrim{}, shadow{};
    Code_Colors code;
    friend bool operator==(const Color_Roles&, const Color_Roles&) = default;
};

// disabled_alpha is a factor, not a final opacity. paint_theme_icon multiplies it into the icon's
// alpha, so an ink at 0.5 below a disabled node is painted at 0.19.
struct State_Layers {
    float hover = 0.08f, press = 0.12f, focus = 0.12f, drag = 0.16f, disabled_alpha = 0.38f;
    friend bool operator==(const State_Layers&, const State_Layers&) = default;
};

// full is a very large length and not a flag, so it gives a pill shape only where the radius is
// limited to half the shorter side.
struct Radii {
    float none = 0, xs = 4, sm = 8, md = 12, lg = 16, xl = 28, full = 9999;
    friend bool operator==(const Radii&, const Radii&) = default;
};

// Either a spacing token of the theme or a literal size: `Space_Token::md` or `12.0f`.
struct Space {
    // Selects which of the next two fields space_size reads. Comparison still covers all three, so
    // Space(12.0f) and Space(Space_Token::md) are unequal even where md is 12 pixels.
    bool literal = false;
    Space_Token token = Space_Token::none;
    float value = 0;
    // A default Space is the token none and not a literal 0, so it follows the first entry of the
    // table.
    constexpr Space() = default;
    // Not explicit, so a token can be passed wherever a Space is expected.
    constexpr Space(Space_Token t) : token(t) {}
    // An int such as 8 also ends up here, as 8 pixels, because a scoped enum takes no implicit
    // conversion from int.
    constexpr Space(float px) : literal(true), value(px) {}
    friend bool operator==(const Space&, const Space&) = default;
};
// The size in pixels; a token beyond the table counts as none.
inline float space_size(const std::array<float, 9>& steps, Space s) {
    // A literal bypasses the table and is not clamped, so a negative size comes back negative.
    if (s.literal) return s.value;
    auto i = static_cast<std::size_t>(s.token);
    // With the default steps md is index 4 and gives 12. A value of 9 cast into the enum lies past
    // the nine entries and gives 0 instead of reading outside the array.
    return i < steps.size() ? steps[i] : 0.0f;
}

// Type_Scale fills size and line_height by position, so these two must stay first and in this
// order.
struct Text_Style {
    float size = 14, line_height = 1.4f;
    Font_Weight weight = Font_Weight::Regular;
    std::string family;  // empty: the theme's font_family
    friend bool operator==(const Text_Style&, const Text_Style&) = default;
};

// The entries give only size and line height. Weight stays Regular and family stays empty, so
// text_style_family resolves each of them to the theme's font_family until a theme says otherwise.
struct Type_Scale {
    Text_Style display{36, 1.2f}, headline{24, 1.25f}, title{18, 1.3f}, body{14, 1.4f}, label{13, 1.3f},
        caption{12, 1.3f};
    friend bool operator==(const Type_Scale&, const Type_Scale&) = default;
};

struct Motion {
    float fast = 120, base = 220, slow = 360;  // milliseconds
    bool reduce = false;                         // reduced motion: animations jump to their end
    friend bool operator==(const Motion&, const Motion&) = default;
};

// Shadow_Style, Material and Glow are the node style records of node.hpp.
using Opt_Shadow = std::optional<Shadow_Style>;

// Elevation_Level::None has no shadow here, so code that picks one by level must handle None
// first.
struct Elevation {
    Shadow_Style low, mid, high;
    friend bool operator==(const Elevation&, const Elevation&) = default;
};

// One set belongs to one Glass_Level. The glow is shared by the set's five surfaces, so it cannot
// differ between, say, a popover and a sidebar of the same level.
struct Materials {
    Material popover, sidebar, sheet, panel, window;
    Glow glow;  // under text and icons drawn on glass
    friend bool operator==(const Materials&, const Materials&) = default;
};

// Has the same six roles as Type_Scale but in another order: Body is 0 here, while display is
// declared first there. Map the two by name, not by position.
enum class Text_Role : std::uint8_t { Body, Display, Headline, Title, Label, Caption };
// Nothing ties this number to the enum, so raise it by hand when a role is added.
inline constexpr std::size_t text_role_count = 6;

// A resolved text look: size 0 means the role's size; an empty family the UI family.
struct Text_Look {
    Text_Role role = Text_Role::Body;
    float size = 0;
    // Has no unset value, unlike size and family: Regular here means Regular.
    Font_Weight weight = Font_Weight::Regular;
    std::string family;
    friend bool operator==(const Text_Look&, const Text_Look&) = default;
};

// Optional text override of a widget style.
struct Text_Override {
    // Each field is decided on its own, so an override that sets only the weight says nothing
    // about size or family.
    Opt_Size size;
    std::optional<Font_Weight> weight;
    // Unset and present but empty are two different states, and they compare unequal.
    std::optional<std::string> family;
    friend bool operator==(const Text_Override&, const Text_Override&) = default;
};

// Widget style records: every field optional; a present value is used as is, also 0.

struct Button_Size_Style {
    // A box is optional as a whole: to change one side of the padding, a theme must give all four.
    Opt_Box padding;
    Opt_Size icon_only_size;
    Text_Override text;
    friend bool operator==(const Button_Size_Style&, const Button_Size_Style&) = default;
};

// The optional twin of Button_Look_Colors, merged with it field by field in button_colors_look. A
// new field has to be added to both records and to that function.
struct Button_Colors {
    Opt_Color fill, fill_bottom, ink, border;
    Opt_Size border_width;
    Opt_Shadow shadow;
    friend bool operator==(const Button_Colors&, const Button_Colors&) = default;
};

// button_colors_look fills this by position, so the member order matters. Swapping two of the
// colours here would still compile but would send each value to the wrong place.
struct Button_Look_Colors {
    Color fill{}, fill_bottom{}, ink{}, border{};
    float border_width = 0;
    Shadow_Style shadow;
    friend bool operator==(const Button_Look_Colors&, const Button_Look_Colors&) = default;
};

// Measures and colours are kept apart: regular and small vary padding and text, while the
// Button_Colors groups vary the paint. That lets a size go with any colour group without a record
// for each pair.
struct Button_Style {
    Opt_Size radius, gap, icon_size, image_size, image_radius;
    Button_Size_Style regular, small;
    Button_Colors primary, secondary, outline, ghost, danger, pressed, unpressed;
    Opt_Size mark_thickness, progress_thickness;
    Opt_Color progress_fill, progress_track;
    Opt_Size ring_thickness, ring_gap;
    Opt_Color badge_fill, badge_ink;
    Opt_Size badge_dot, badge_height, badge_padding;
    Text_Override badge_text;
    friend bool operator==(const Button_Style&, const Button_Style&) = default;
};

// The pressed colours are fields of their own, so setting fill and ink leaves pressed_fill and
// pressed_ink unset.
struct Icon_Toggle_Style {
    Opt_Size size, icon_size;
    Opt_Color fill, ink, pressed_fill, pressed_ink;
    friend bool operator==(const Icon_Toggle_Style&, const Icon_Toggle_Style&) = default;
};

// Padding and radius are the only things a theme can set for the compact form alone; there is no
// separate compact text or colour.
struct Field_Compact_Style {
    Opt_Box padding;
    Opt_Size radius;
    friend bool operator==(const Field_Compact_Style&, const Field_Compact_Style&) = default;
};
struct Field_Stepper_Style {
    Opt_Size size, gap, radius;
    Opt_Color fill, ink;
    friend bool operator==(const Field_Stepper_Style&, const Field_Stepper_Style&) = default;
};
struct Field_Search_Style {
    Opt_Size gap, icon_size, clear_size, clear_text_size;
    friend bool operator==(const Field_Search_Style&, const Field_Search_Style&) = default;
};
struct Field_Swatch_Style {
    Opt_Size size, radius;
    friend bool operator==(const Field_Swatch_Style&, const Field_Swatch_Style&) = default;
};
// Unlike Field_Style, this takes a bare text size and no Text_Override, so weight and family
// cannot be set for it here.
struct Field_Card_Style {
    Opt_Box padding;
    Opt_Size radius;
    Opt_Color fill, border;
    Opt_Shadow shadow;
    Opt_Size text_size;
    friend bool operator==(const Field_Card_Style&, const Field_Card_Style&) = default;
};

// The nested records do not inherit from the outer fields. Setting radius here leaves the radius
// of compact, stepper, swatch and inline_card unset.
struct Field_Style {
    Opt_Box padding, dropdown_padding;
    Opt_Size min_height, inset, gap, radius, border_width, focus_border_width;
    Opt_Color fill, border, focus_border, ink, placeholder, icon;
    Opt_Size icon_size;
    Opt_Color caret;
    Opt_Size caret_width;
    Text_Override text;
    Field_Compact_Style compact;
    Field_Stepper_Style stepper;
    Field_Search_Style search;
    Field_Swatch_Style swatch;
    Field_Card_Style inline_card;
    friend bool operator==(const Field_Style&, const Field_Style&) = default;
};

// padding, border_width and gap each have a radio_ counterpart, and setting one leaves the other
// unset. The same holds for radius and indicator_radius.
struct Check_Style {
    Opt_Size indicator_size, gap, radius;
    Text_Override text;
    Opt_Color ink, border, selected_fill;
    Opt_Box padding;
    Opt_Size indicator_radius, border_width;
    Opt_Color fill, selected_ink;
    Opt_Box radio_padding;
    Opt_Size radio_border_width, radio_gap, radio_gap_horizontal;
    friend bool operator==(const Check_Style&, const Check_Style&) = default;
};

// Nothing in the record ties thumb_size to track_height, so a thumb taller than its track can be
// expressed. A theme that changes one has to keep the other in step.
struct Toggle_Style {
    Opt_Size track_width, track_height, thumb_size, gap;
    Opt_Box padding;
    Opt_Size radius;
    Text_Override text;
    Opt_Color ink, track, selected_track, border;
    Opt_Size border_width;
    Opt_Color thumb, selected_thumb;
    Opt_Shadow thumb_shadow;
    friend bool operator==(const Toggle_Style&, const Toggle_Style&) = default;
};

struct Slider_Regular_Style {
    Opt_Size height, track_height, thumb_size, thumb_border_width;
    Opt_Color track, fill, thumb, thumb_border;
    Opt_Shadow thumb_shadow;
    friend bool operator==(const Slider_Regular_Style&, const Slider_Regular_Style&) = default;
};
// Each of the three surface colours has its own ink, so after changing fill, thumb or track check
// the contrast of the matching ink.
struct Slider_Large_Style {
    Opt_Size height, icon_size;
    Opt_Color track, fill, thumb;
    Opt_Shadow thumb_shadow;
    Opt_Color fill_ink, thumb_ink, track_ink;
    friend bool operator==(const Slider_Large_Style&, const Slider_Large_Style&) = default;
};
struct Slider_Readout_Style {
    Opt_Color fill, ink, border;
    Opt_Size radius;
    Text_Override text;
    friend bool operator==(const Slider_Readout_Style&, const Slider_Readout_Style&) = default;
};
// Width is held once for both sizes, whereas height belongs to regular and large separately.
struct Slider_Style {
    Opt_Size width;
    Slider_Regular_Style regular;
    Slider_Large_Style large;
    Slider_Readout_Style readout;
    friend bool operator==(const Slider_Style&, const Slider_Style&) = default;
};

// Segments take one horizontal and one vertical padding, so their left and right sides cannot
// differ; only the track takes a box with four sides.
struct Segmented_Style {
    Opt_Box track_padding;
    Opt_Size padding_x, min_padding_x, padding_y, gap, icon_size, radius, segment_radius;
    Text_Override text;
    Opt_Color track, ink, selected_fill, selected_ink;
    Opt_Shadow selected_shadow;
    friend bool operator==(const Segmented_Style&, const Segmented_Style&) = default;
};

struct List_Row_Variant_Style {
    Opt_Size gap;
    Opt_Box padding;
    Opt_Size radius;
    Text_Override title, detail;
    friend bool operator==(const List_Row_Variant_Style&, const List_Row_Variant_Style&) = default;
};
struct List_Row_Tile_Style {
    Opt_Size size, radius, icon_size, app_icon_size, glyph_size;
    Opt_Color fill, ink, border, accent_fill, accent_ink;
    friend bool operator==(const List_Row_Tile_Style&, const List_Row_Tile_Style&) = default;
};
struct List_Row_Badge_Style {
    Opt_Size size, radius, padding_x;
    Opt_Color fill, ink;
    Text_Override text;
    friend bool operator==(const List_Row_Badge_Style&, const List_Row_Badge_Style&) = default;
};
struct List_Row_Hint_Style {
    Opt_Size gap, keycap_height, keycap_radius, keycap_padding_x;
    Opt_Color keycap_fill, keycap_border;
    Text_Override keycap_text, text;
    friend bool operator==(const List_Row_Hint_Style&, const List_Row_Hint_Style&) = default;
};
// plain and tiled share one record type, so a field added to List_Row_Variant_Style exists for
// both. title_large lies outside them and therefore cannot differ between the two.
struct List_Row_Style {
    Opt_Size min_height;
    List_Row_Variant_Style plain, tiled;
    Text_Override title_large;
    Opt_Size icon_size, image_radius;
    Opt_Color ink, detail_ink, selected_fill, indicator;
    Opt_Size indicator_width, indicator_inset;
    List_Row_Tile_Style tile;
    List_Row_Badge_Style badge;
    List_Row_Hint_Style hint;
    friend bool operator==(const List_Row_Style&, const List_Row_Style&) = default;
};

// An unselected row has four inks, but there is a single selected_ink. Check it against
// selected_fill, since no separate selected colour exists for the chevron or the icons.
struct Tree_Row_Style {
    Opt_Size min_height;
    Opt_Box padding;
    Opt_Size gap, radius, indent, chevron_size, icon_size;
    Text_Override text;
    Opt_Color ink, muted_ink, branch_icon_ink, chevron_ink, guide, selected_fill, selected_ink;
    friend bool operator==(const Tree_Row_Style&, const Tree_Row_Style&) = default;
};

// radius and row_radius are independent, so rounding the table does not round its rows. Header and
// cells likewise have separate text overrides.
struct Table_Style {
    Opt_Size row_height, header_height;
    Opt_Color fill, border;
    Opt_Size border_width, radius;
    Opt_Color header_fill, header_ink, hover_fill;
    Text_Override header_text;
    Opt_Box cell_padding;
    Opt_Size cell_gap;
    Text_Override cell_text;
    Opt_Color ink, muted_ink;
    Opt_Size icon_size;
    Opt_Color divider;
    Opt_Size divider_width, divider_inset;
    Opt_Color selected_fill, selected_ink;
    Opt_Size row_radius;
    Opt_Color cursor_border;
    Opt_Size cursor_border_width;
    Opt_Color indicator, marquee;
    friend bool operator==(const Table_Style&, const Table_Style&) = default;
};

struct Icon_View_Style {
    // Optional as a pair: a theme cannot set one of the two numbers and leave the other to the
    // default.
    std::optional<std::array<float, 2>> tile, picture_tile;
    Opt_Size gap;
    Opt_Box padding, tile_padding;
    Opt_Size tile_gap;
    Opt_Box picture_padding;
    Opt_Size picture_gap, radius, thumbnail_radius, picture_radius;
    Opt_Color placeholder_fill, placeholder_ink, ink, subtitle_ink, selected_fill, selected_ink, cursor_border;
    Opt_Size cursor_border_width;
    Text_Override label_text, title_text, subtitle_text;
    Opt_Color marquee;
    friend bool operator==(const Icon_View_Style&, const Icon_View_Style&) = default;
};

struct Tab_Style {
    Opt_Size gap;
    Opt_Box padding;
    Opt_Size min_height, radius;
    Opt_Color ink, selected_ink, indicator;
    Opt_Size indicator_height, indicator_gap;
    Text_Override text;
    friend bool operator==(const Tab_Style&, const Tab_Style&) = default;
};

// Takes a complete Shadow_Style where cards, dialogs and popovers take an Elevation_Level, so a
// menu's shadow can be set without touching the theme's three shared ones.
struct Menu_Style {
    Opt_Color fill, border;
    Opt_Size border_width, radius;
    Opt_Shadow shadow;
    Opt_Box padding;
    Opt_Size gap;
    Opt_Box item_padding;
    Opt_Size item_min_height, item_gap, item_radius, icon_gap, icon_size;
    Opt_Color ink;
    Text_Override text;
    Opt_Color shortcut_ink;
    Text_Override shortcut_text;
    Opt_Color selected_fill, selected_ink, open_fill;
    friend bool operator==(const Menu_Style&, const Menu_Style&) = default;
};

// Has an open_ink beside open_fill. Menu_Style has only the fill, so the two records cannot be
// copied across field for field.
struct Menu_Bar_Style {
    Opt_Color fill;
    Opt_Box padding;
    Opt_Size gap;
    Opt_Box item_padding;
    Opt_Size item_radius;
    Opt_Color ink, open_fill, open_ink;
    Text_Override text;
    friend bool operator==(const Menu_Bar_Style&, const Menu_Bar_Style&) = default;
};

struct Chip_Style {
    Opt_Box padding;
    Opt_Size gap, radius;
    Opt_Color fill, ink, border;
    Opt_Size border_width;
    Opt_Color selected_fill, selected_ink;
    Opt_Size icon_size, close_size, close_icon_size;
    Text_Override text;
    friend bool operator==(const Chip_Style&, const Chip_Style&) = default;
};

// Separate from Chip_Style: values set for chips do not carry over to menu chips.
struct Menu_Chip_Style {
    Opt_Box padding;
    Opt_Size gap, radius;
    Opt_Color fill, ink;
    Opt_Size icon_size;
    Text_Override text;
    friend bool operator==(const Menu_Chip_Style&, const Menu_Chip_Style&) = default;
};

struct Separator_Style {
    Opt_Size thickness;
    Opt_Color fill;
    friend bool operator==(const Separator_Style&, const Separator_Style&) = default;
};

struct Card_Style {
    Opt_Color fill, border;
    Opt_Size border_width, radius;
    Opt_Box padding;
    Opt_Size gap;
    // Unset and None differ: unset leaves the level to the default, while None is a present value
    // that asks for no elevation.
    std::optional<Elevation_Level> elevation;
    friend bool operator==(const Card_Style&, const Card_Style&) = default;
};

struct Dialog_Style {
    Opt_Color scrim, fill, border;
    Opt_Size border_width, radius;
    Opt_Box padding;
    Opt_Size gap;
    std::optional<Elevation_Level> elevation;
    Opt_Size width;
    Text_Override title_text;
    friend bool operator==(const Dialog_Style&, const Dialog_Style&) = default;
};

struct Popover_Style {
    Opt_Color fill, border;
    Opt_Size border_width, radius;
    Opt_Box padding;
    Opt_Size gap;
    std::optional<Elevation_Level> elevation;
    Opt_Size anchor_gap;
    friend bool operator==(const Popover_Style&, const Popover_Style&) = default;
};

struct Tooltip_Style {
    Opt_Color fill, ink, border;
    Opt_Size border_width, radius;
    Opt_Box padding;
    Opt_Size max_width;
    std::optional<Elevation_Level> elevation;
    Opt_Size anchor_gap;
    Text_Override text;
    friend bool operator==(const Tooltip_Style&, const Tooltip_Style&) = default;
};

struct Toast_Style {
    Opt_Color fill, ink, border;
    Opt_Size border_width, radius;
    Opt_Box padding;
    Opt_Size gap, max_width;
    std::optional<Elevation_Level> elevation;
    Opt_Size margin, stack_gap, close_size, close_icon_size;
    Text_Override text;
    friend bool operator==(const Toast_Style&, const Toast_Style&) = default;
};

// Hovering has its own width and thumb colour, but track, margin and radius are shared with the
// resting state.
struct Scrollbar_Style {
    Opt_Size width, hover_width, margin, min_thumb, radius;
    Opt_Color track, thumb, hover_thumb;
    friend bool operator==(const Scrollbar_Style&, const Scrollbar_Style&) = default;
};

struct Split_Style {
    Opt_Size width;
    Opt_Color fill, indicator;
    Opt_Size indicator_width;
    friend bool operator==(const Split_Style&, const Split_Style&) = default;
};

struct Focus_Ring_Style {
    // Read by focus_ring_margin, which needs both to size the area around a node: width 3 with gap
    // 2 gives 6. A negative gap reduces the margin, down to 1 at the least.
    std::optional<float> width, gap;
    std::optional<Color> color;
    friend bool operator==(const Focus_Ring_Style&, const Focus_Ring_Style&) = default;
};

// theme_area copies the whole record into the per-node store and into the tree, and pushes the
// replaced one on the stack. Keep the members plain values: a raw pointer would be shared by the
// copies and compared by address, which would hide a change in what it points to.
struct Theme {
    std::string name = "Custom";
    bool dark = true;  // true exactly when mode is not Light
    Theme_Mode mode = Theme_Mode::Dark;
    Theme_Contrast contrast = Theme_Contrast::Normal;
    Color seed{};
    std::string font_family, mono_family;  // empty: the text engine's defaults
    Color_Roles color;
    State_Layers state;
    Radii radius;
    // Read it through space_size, which checks the index. The length must match the nine values of
    // Space_Token.
    std::array<float, 9> space{0, 2, 4, 8, 12, 16, 24, 32, 48};  // indexed by Space_Token
    Type_Scale type;
    Motion motion;
    Elevation elev;
    Glass_Level glass = Glass_Level::Solid;
    // The default level Solid is index 2. All three entries start without settings, so a theme
    // that switches level must have filled the entry it switches to.
    std::array<Materials, 3> material{};  // indexed by Glass_Level
    float density = 0;
    float min_target = 0;  // smallest size of interactive targets
    Button_Style button;
    Icon_Toggle_Style icon_toggle;
    Field_Style field;
    Check_Style check;
    Toggle_Style toggle;
    Slider_Style slider;
    Segmented_Style segmented;
    List_Row_Style list_row;
    Tree_Row_Style tree_row;
    Table_Style table;
    Icon_View_Style icon_view;
    Tab_Style tab;
    Menu_Style menu;
    Menu_Bar_Style menu_bar;
    Chip_Style chip;
    Menu_Chip_Style menu_chip;
    Separator_Style separator;
    Card_Style card;
    Dialog_Style dialog;
    Popover_Style popover;
    Tooltip_Style tooltip;
    Toast_Style toast;
    Scrollbar_Style scrollbar;
    Split_Style split;
    Focus_Ring_Style focus_ring;
    // A plain number outside Field_Style, so it always has a value, unlike the optional size in
    // field.text.
    float field_text_size = 14;  // text size of single-line fields
    // Made, copied and freed in theme.cpp: inline, the record's thousands of fields made
    // every file that holds a theme a few seconds slower to compile.
    Theme();
    // Because constructors are declared, Theme is no aggregate: make a default one and assign its
    // fields instead of using a braced list of members.
    Theme(const Theme&);
    // Declared explicitly because the user-declared copy operations and destructor suppress the
    // implicit moves, and a move would then copy every string. noexcept lets a std::vector move
    // its themes instead of copying them when it grows.
    Theme(Theme&&) noexcept;
    Theme& operator=(const Theme&);
    Theme& operator=(Theme&&) noexcept;
    ~Theme();
    // Compares every member, the name included, and theme_area relies on it to decide whether to
    // repaint. A new field takes part by itself, provided its type has an operator==. A NaN in any
    // float makes a theme unequal to itself, so its area would be repainted on every build.
    friend bool operator==(const Theme&, const Theme&) = default;
};

// Margin around a node that covers its focus ring: ring width + gap (2 and 1 when unset), plus 1.
float focus_ring_margin(const Theme& t);

// One button variant's present colours over the resolved defaults.
Button_Look_Colors button_colors_look(const Button_Colors& style, const Button_Look_Colors& base);

// The family a text style is set in: its own, else the theme's UI family; empty means
// the text engine's default UI family.
const std::string& text_style_family(const Theme& t, const Text_Style& s);

}  // namespace veska
