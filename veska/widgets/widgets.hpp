// The basic widget builders: labels, boxes, spacers, separators, tooltips, icons,
// pictures, switches, checkboxes and buttons, with the looks they resolve from the theme
// and the paint procedures of their custom-drawn parts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "veska/run/handler.hpp"
#include "veska/paint/paint.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

struct Image;
struct Scroll;


inline float space_of(const Theme& th, Space_Token k) { return th.space[static_cast<std::size_t>(k)]; }
inline std::array<float, 4> sides(float v) { return {v, v, v, v}; }
// A colour argument of all zeros means none is given.
inline bool color_given(Color c) { return c[0] != 0 || c[1] != 0 || c[2] != 0 || c[3] != 0; }
// The node's fg with its alpha times the paint opacity, and once times the disabled
// alpha when the node or an ancestor is disabled.
Color painted_fg(Tree& t, const Node_Data& nd);

// The value with that many decimals ("%.*f"), the locale's decimal separator in place of ".".
std::string number_format(const Tree& t, int decimals, double value);

// The theme's text style of a role.
const Text_Style& role_style(const Theme& th, Text_Role role);
// The engine's id of a family name, used only when the engine has that family with a
// face; 0 (the UI family) otherwise.
Family_Id look_family(Tree& t, std::string_view name);
// Adds 2 × density to the top and bottom of a padding, each clamped at 0.
std::array<float, 4> density_pad(const Theme& th, std::array<float, 4> pad);
// The whole layout rewritten only when it differs (a fresh record with the named fields).
void replace_layout(Ui& ui, Node n, const Layout_Props& l);
// The node's foreground colour, repainting when it changes.
void set_fg(Ui& ui, Node n, Color c);
// Accessibility states: whether a node has one, and setting one (repainting on a change).
inline constexpr std::uint16_t a11y_bit(A11y_State s) { return std::uint16_t(1u << static_cast<unsigned>(s)); }
inline bool has_state(const Node_Data& d, A11y_State s) { return (d.access.states & a11y_bit(s)) != 0; }
void set_state(Tree& t, Node n, A11y_State s, bool on);
// The theme's shadow of an elevation level (none for None).
const Shadow_Style& elevation_shadow(const Theme& th, Elevation_Level e);

// ---- labels, boxes, spacers, separators ----

struct Text_Options {
    Text_Role role = Text_Role::Body;
    float size = 0;   // 0 or less: the role's size
    Color color{};    // all zero: the theme's text colour
    bool muted = false;
    bool nowrap = false;
    Ellipsis ellipsis = Ellipsis::None;
    std::int64_t max_lines = 0;
    Text_Align align = Text_Align::Start;
    std::optional<Font_Weight> weight;
    bool mono = false;
    Family_Id family = 0;
    bool tabular = false, italic = false;
    bool sensitive = false;  // a secret: wiped when replaced, never named or shown in a tooltip
    float width = 0, min_width = 0, max_width = 0, flex = 0;
    std::uint64_t key = 0;
};
Node text(Ui& ui, std::string_view s, const Text_Options& o = {},
          std::source_location loc = std::source_location::current());

struct Box_Options {
    float width = 0, height = 0, flex = 0;
    Color bg{};
    float radius = 0;
    Color border{};
    float border_width = 0;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
    // On a surface that takes input only over input areas, the box is one; on one whose
    // backdrop is blurred only behind backdrop areas, the box is one.
    bool input_area = false, backdrop_area = false;
};
Node box(Ui& ui, const Box_Options& o = {}, std::source_location loc = std::source_location::current());
// Marks n as drawn over the surface's backdrop (a blurred area of the surface) and, when n
// is the innermost open scope, builds the rest of that scope with the glass theme.
void backdrop_area(Ui& ui, Node n, bool on = true);
// Marks n as an input area: on a surface that takes input only over input areas, the
// pointer reaches n and passes through the rest.
void input_area(Ui& ui, Node n, bool on = true);
Node spacer(Ui& ui, float size = 0, std::uint64_t key = 0, std::source_location loc = std::source_location::current());
Node separator(Ui& ui, std::uint64_t key = 0, std::source_location loc = std::source_location::current());

// ---- page stacks and expanders ----

// The measure procedure of a page stack (its `Pages_State` in the tree's `page_stacks`): the
// shown page's height, tweened over the theme's base motion time when the page changes.
Vec2 pages_measure(Ui& ui, Node n, Constraints c);
// The paint procedure of an expander's chevron, whose parent (the header) carries the
// Expanded state: Chevron_Right collapsed, Chevron_Down expanded, cross-faded between.
void paint_expander_chevron(Tree& t, Node n, Node_Data& nd, Layer& out);

// ---- tooltips ----

struct Tooltip_Look {
    Color fill{}, ink{}, border{};
    float border_width = 0, radius = 0;
    std::array<float, 4> padding{};
    float max_width = 0, anchor_gap = 0;
    Shadow_Style shadow;
    Text_Look text;
};
Tooltip_Look tooltip_look(const Theme& th);
// Attaches a tip to a control built just before: its accessible description, and the
// card while the anchor is the tree's due tooltip anchor.
void tooltip(Ui& ui, Node anchor, std::string_view tip, std::source_location loc = std::source_location::current());
struct Tip_Place {
    Vec2 at;             // a point in the surface
    bool fixed = false;  // the card's corner at `at` instead of above the anchor
    float at_avoid = 0;  // opening upward, the band above `at` it keeps clear of
};
Node tooltip_show(Ui& ui, Node anchor, std::string_view tip, std::source_location loc = std::source_location::current(),
                  Tip_Place place = {});

// The overlay node with this key under the overlay root, opened as the build scope
// (`end` closes it); an overlay not begun in a pass leaves with its exit transition.
// `created` is also true for an overlay reopened while it was fading out. Overlays keep
// the order they are built in, and never take the theme of a theme area they are built in.
Reconciled overlay_begin(Ui& ui, std::uint64_t key, std::source_location loc = std::source_location::current());

// ---- icons and pictures ----

struct Icon_Options {
    float size = 0;  // 0 or less: 16
    Color color{};   // all zero: on_surface
    std::string_view label;  // empty: decorative
    std::uint64_t key = 0;
};
Node icon(Ui& ui, Icon which, const Icon_Options& o = {}, std::source_location loc = std::source_location::current());
Node veska_icon(Ui& ui, Icon which, float size = 0, Color color = {},
                std::source_location loc = std::source_location::current(), std::uint64_t key = 0);
void paint_icon(Tree& t, Node n, Node_Data& nd, Layer& out);

struct Image_Options {
    float width = 0, height = 0;  // 0 or less: derived from the picture
    float radius = 0;
    std::string_view label;
    Image_Fit fit = Image_Fit::Cover;
    Rect source;  // all zero: the whole picture (or an animation's current frame)
    std::optional<bool> pixelated;
    bool pixel_grid = false;
    std::uint64_t key = 0;
};
Node image(Ui& ui, Image* img, const Image_Options& o = {}, std::source_location loc = std::source_location::current());

// ---- switches and checkboxes ----

struct Toggle_Look {
    float track_width = 0, track_height = 0, thumb_size = 0, gap = 0;
    std::array<float, 4> padding{};
    float radius = 0;
    Text_Look text;
    Color ink{}, track{}, selected_track{}, border{};
    float border_width = 0;
    Color thumb{}, selected_thumb{};
    Shadow_Style thumb_shadow;
};
struct Check_Look {
    float indicator_size = 0, gap = 0, radius = 0;
    Text_Look text;
    Color ink{}, border{}, selected_fill{};
    std::array<float, 4> padding{};
    float indicator_radius = 0, border_width = 0;
    Color fill{}, selected_ink{};
    std::array<float, 4> radio_padding{};
    float radio_border_width = 0, radio_gap = 0, radio_gap_horizontal = 0;
};
Toggle_Look toggle_look(const Theme& th);
Check_Look check_look(const Theme& th);

struct Toggle_Options {
    bool disabled = false;
    bool hide_label = false;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
Node toggle(Ui& ui, bool on, std::string_view label, const Handler<bool>& on_change, const Toggle_Options& o = {},
            std::source_location loc = std::source_location::current());
Node checkbox(Ui& ui, bool checked, std::string_view label, const Handler<bool>& on_change,
              const Toggle_Options& o = {}, std::source_location loc = std::source_location::current());
void paint_toggle(Tree& t, Node n, Node_Data& nd, Layer& out);
void paint_checkbox(Tree& t, Node n, Node_Data& nd, Layer& out);
// The Checked and Disabled states (Disabled also as the node flag), repainting on change.
void set_checked(Ui& ui, Node n, bool checked);
void set_disabled(Ui& ui, Node n, bool disabled);

// ---- buttons ----

enum class Button_Variant : std::uint8_t { Primary, Secondary, Outline, Ghost, Danger };
enum class Button_Size : std::uint8_t { Regular, Small };

struct Button_Size_Look {
    std::array<float, 4> padding{}, icon_only_padding{};
    Text_Look text;
};
struct Button_Look {
    float radius = 0, gap = 0, icon_size = 0, image_size = 0, image_radius = 0;
    Button_Size_Look regular, small;
    // primary, secondary, outline, ghost, danger (indexed by Button_Variant), pressed, unpressed
    std::array<Button_Look_Colors, 7> colors{};
    float mark_thickness = 0, progress_thickness = 0, ring_thickness = 0, ring_gap = 0;
    Color progress_fill{}, progress_track{}, badge_fill{}, badge_ink{};
    float badge_dot = 0, badge_height = 0, badge_padding = 0;
    Text_Look badge_text;
};
inline constexpr std::size_t button_colors_pressed = 5, button_colors_unpressed = 6;
Button_Look button_look(const Theme& th);

// Child keys inside a button.
inline constexpr std::uint64_t button_key_image = 2, button_key_icon = 3, button_key_theme_icon = 4,
                               button_key_label = 5, button_key_icons = 11;

struct Button_Options {
    Button_Variant variant = Button_Variant::Primary;
    bool disabled = false;
    Icon icon = Icon::None;
    std::span<const Icon> icons;
    Image* image = nullptr;
    std::string_view theme_icon;
    bool icon_only = false;
    Button_Size size = Button_Size::Regular;
    bool is_default = false;
    std::optional<bool> pressed;  // given: a toggle button in that state
    Msg_Box on_middle_click, on_context;
    Handler<Scroll> on_scroll;
    bool focus_on_click = false;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
    // What a screen reader calls the button when the label alone says too little (one
    // "Remove" button per row); empty: the label.
    std::string_view access_name;
};
// The colour set index and role of a button: the variant's own set, or the pressed or
// unpressed one for a toggle button.
struct Button_State {
    std::size_t colors = 0;
    Role role = Role::Button;
};
Button_State button_state(Button_Variant v, std::optional<bool> pressed);
Node button(Ui& ui, std::string_view label, const Msg_Box& on_click, const Button_Options& o = {},
            std::source_location loc = std::source_location::current());

// Extras attached to a button after `button` built it; an option not given keeps its
// value. They take effect at once on the children built in this pass and are read back
// by the button's next builds.
struct Button_Extras {
    std::optional<float> max_width;  // 0 or less: none (the label is no longer shortened)
    std::optional<float> icon_size;  // 0 or less: the look's
    std::optional<Color> icon_color;  // all zero: the ink
    std::optional<Button_Mark> mark;
    std::optional<bool> quiet, focus_on_click, italic;
    std::optional<Button_Badge> badge;
    std::optional<float> progress;  // below 0: the indicator goes off
    std::optional<Progress_Style> progress_style;
    std::optional<bool> indeterminate;
};
void button_options(Ui& ui, Node n, const Button_Extras& o);

}  // namespace veska
