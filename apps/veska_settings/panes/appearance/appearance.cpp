// The Appearance pane's view: desktop style, style, wallpaper, the Pellet corner, windows,
// animations, and fonts, icons and pointer, with the font chooser; the Accessibility
// pane's rows; and the effects demo's window. Each reads the state only: what comes from
// files (the desktop style, which wallpapers are folders) was read by the loads.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "apps/veska_settings/settings.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/input/input.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Align;
using veska::Color;
using veska::Node;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;
using Labels = std::span<const std::string_view>;

// Tables like this one are tied to their settings by position: the index a control reports goes
// into the message as a plain int, and the stored value comes back as an index to show what's
// chosen. "Larger" here is 2. Reordering a table or adding in the middle changes what the numbers
// mean, so the matching list of values or keys has to change with it.
constexpr std::string_view text_labels[] = {"Smaller", "Default", "Larger", "Largest"};
constexpr std::string_view glass_labels[] = {"Clear", "Frosted", "Solid"};
constexpr std::string_view corner_labels[] = {"Square", "Slight", "Rounded", "Round"};
constexpr std::string_view fit_labels[] = {"Fill the screen", "Fit inside", "Stretch", "Centre"};
constexpr std::string_view interval_labels[] = {"5 minutes", "10 minutes", "30 minutes", "An hour"};
constexpr std::string_view info_size_labels[] = {"Small", "Default", "Large", "Larger"};
constexpr std::string_view side_labels[] = {"Left", "Right"};
constexpr std::string_view double_labels[] = {"Maximise", "Minimise", "Roll up", "Nothing"};
constexpr std::string_view border_labels[] = {"None", "Accent", "Effect colour", "Rainbow"};
constexpr std::string_view dim_labels[] = {"Off", "A little", "More"};
// Twelve entries, so animations_section clamps the stored number to 0..11 both for this list and
// for ANIM_OPEN_KEYS. A new effect needs its label here, its key there, and both clamps raised.
constexpr std::string_view open_labels[] = {"Fade in",     "Zoom",      "Pop",    "Slide up",  "Unfold",    "Ignite",
                                            "Materialise", "Lightning", "Portal", "Switch on", "Glitch in", "None"};
// Fifteen entries, matched by the 0..14 clamps in animations_section, one for the select and one
// for the lookup in ANIM_CLOSE_KEYS.
constexpr std::string_view close_labels[] = {"Shrink and fade", "Fade out",     "Burn",    "Fall away",  "Pop out",
                                             "Dissolve",        "Turn to dust", "Melt",    "Switch off", "Black hole",
                                             "Glitch out",      "Pixelate",     "Shatter", "Explode",    "None"};
constexpr std::string_view minimise_labels[] = {
    "Shrink into the bar", "Genie", "Fade out", "Fall into the bar", "Squeeze", "Suck in", "None"};
// "Same as minimising" takes index 0 here, so the entries don't line up with minimise_labels:
// Genie is 1 there and 2 here. A number from one list can't be used in the other.
constexpr std::string_view restore_labels[] = {"Same as minimising",
                                               "Grow out of the bar",
                                               "Genie",
                                               "Spring out of the bar",
                                               "Rise out of the bar",
                                               "Unsqueeze",
                                               "Swirl out of the bar",
                                               "Fade in",
                                               "None"};
constexpr std::string_view maximise_labels[] = {"Glide into place", "Glide with a bounce", "Jelly", "None"};
constexpr std::string_view workspace_labels[] = {"Slide", "Fade", "Zoom", "None"};
constexpr std::string_view wobble_labels[] = {"Gentle", "Medium", "Jelly"};
constexpr std::string_view feel_labels[] = {"Smooth", "Snappy", "Bouncy"};
constexpr std::string_view speed_labels[] = {"Slower", "Slow", "Normal", "Quick", "Quicker"};
constexpr std::string_view pointer_labels[] = {"Default", "Large", "Larger"};
constexpr std::string_view smoothing_labels[] = {"Subpixel", "Greyscale", "None"};
constexpr std::string_view hinting_labels[] = {"None", "Slight", "Medium", "Full"};
// Keys, not labels, of the effects drawn in the effect colour. One list serves opening and closing
// alike, since coloured() is asked about both. An effect left out of it doesn't bring up the
// Effect colour row when it's picked.
constexpr std::string_view coloured_effects[] = {"burn",   "ignite", "materialise", "dissolve", "lightning",
                                                 "portal", "dust",   "blackhole",   "switch"};

// One handler for the segmented and select controls of Look: the control's tag holds the
// Look_Field as a number and is cast back here, the value being the index picked. Picking "Solid"
// for Glass gives Look_Set{Glass, 2}.
Msg on_set(const veska::Ev<std::int64_t>& ev) {
    return Look_Set{Look_Field(ev.tag), int(ev.value)};
}
// The switches' twin of on_set. The value is the switch's own position as 1 or 0, which for Reduce
// motion is the opposite of the animations flag it's drawn from.
Msg on_bool(const veska::Ev<bool>& ev) {
    return Look_Set{Look_Field(ev.tag), ev.value ? 1 : 0};
}
// Tags here are Fonts_Field, not Look_Field. The two are plain numbers once in a tag, so a fonts
// control given on_set would change some unrelated setting without a word from the compiler.
Msg fonts_on_set(const veska::Ev<std::int64_t>& ev) {
    return Fonts_Set{Fonts_Field(ev.tag), int(ev.value)};
}
// Carries the colour in the picker while it's being tried. Taking it or dropping it are separate
// messages, Use and Close, sent by the popover in accent_row.
Msg on_accent_colour(const veska::Ev<Color>& ev) {
    return Look_Custom{Look_Custom_Kind::Change, ev.value};
}
Msg on_fx_colour(const veska::Ev<Color>& ev) {
    return Look_Fx_Custom{Look_Custom_Kind::Change, ev.value};
}
// The 0 in the middle is the screen, as in wall_buttons, where 0 stands for every screen. The fit
// is set for them together, so there's no such control on the rows of single screens.
Msg on_fit(const veska::Ev<std::int64_t>& ev) {
    return Look_Wall{Look_Wall_Kind::Fit, 0, int(ev.value)};
}
Msg on_every(const veska::Ev<std::int64_t>& ev) {
    return Look_Wall{Look_Wall_Kind::Every, 0, int(ev.value)};
}
// The typed text isn't passed on: the field was given chooser_search by pointer, and font_chooser
// reads it from there each time it draws the list. The message only tells that the search changed.
Msg on_search(const veska::Ev<std::string_view>&) {
    return Fonts_Choose{Fonts_Choose_Kind::Search};
}
// Names the fields it sets because Fonts_Choose has others, such as the index of a picked row,
// which keep their defaults here.
Msg on_size(const veska::Ev<float>& ev) {
    return Fonts_Choose{.kind = Fonts_Choose_Kind::Size, .size = ev.value};
}

// Text that doesn't parse gives a default Color instead of an error, so a bad value in the
// settings can't stop the pane being drawn. The strings here are six hex digits with no # in
// front, as in "3399ff".
Color hex_colour(std::string_view hex) {
    return veska::color_parse_hex(hex).value_or(Color{});
}
Color rgba(const Rgba& c) {
    return c;
}

// The label is hidden because row_open has already put the same words beside the switch; it's
// still passed so the control has a name. The field goes in the tag, where on_bool finds it.
void toggle(Ui& ui, bool on, std::string_view label, Look_Field f, bool disabled = false) {
    veska::toggle(ui, on, label, veska::handler_fn(on_bool),
                  {.disabled = disabled, .hide_label = true, .tag = std::uint64_t(f)});
}
// Shows index `selected` of the labels and reports a pick through on_set. The index isn't checked
// here, so callers clamp the stored number or get it from nearest first.
void segmented(Ui& ui, int selected, Labels labels, std::string_view label, Look_Field f, bool disabled = false) {
    veska::segmented(ui, selected, labels, veska::handler_fn(on_set),
                     {.label = label, .disabled = disabled, .tag = std::uint64_t(f)});
}
void select(Ui& ui, int selected, Labels labels, std::string_view label, Look_Field f, float width,
            bool disabled = false) {
    // Same route as segmented, for lists too long to lay side by side; the width is fixed by the
    // caller so it doesn't change with the entry shown.
    veska::select(ui, selected, labels, veska::handler_fn(on_set),
                  {.width = width, .disabled = disabled, .label = label, .tag = std::uint64_t(f)});
}

// A plain coloured block for the preview pictures, opened and closed at once, so callers don't end
// it. Callers pass 0 for the side the stretching parent is to fill: a title bar gives width 0 in a
// stretched column, a sidebar height 0 in a stretched row.
void box(Ui& ui, float w, float h, float radius, Color c, std::uint64_t key = 0) {
    veska::container(ui, {.width = w, .height = h, .bg = c, .radius = radius}, key);
    veska::end(ui);
}

// One of a choice of one (a card, a swatch, a wallpaper): a radio button, checked while it
// is the one chosen.
void choice(Ui& ui, Node n, bool chosen) {
    // The lookup can give null, so the role is set only on a node that was found.
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) d->access.role = veska::Role::Radio;
    veska::set_state(ui.tree, n, veska::A11y_State::Checked, chosen);
}

// A row of choices of one (cards, swatches) as readers and the keys take it: a radio group of
// that name, one Tab stop, the arrow keys choosing among its radio buttons.
Node radio_row(Ui& ui, const veska::Line_Opts& o, std::string_view name, std::uint64_t key) {
    // The row is returned still open: the caller adds its choices and ends it. Its children should
    // go through choice(), or the group would hold things that aren't radio buttons.
    Node n = veska::row(ui, o, key);
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) {
        d->access.role = veska::Role::Radio_Group;
        d->set(veska::Node_Flag::Arrow_Rows);
    }
    veska::set_name(ui.tree, n, name);
    return n;
}

// A clickable ring around a picture: the style and desktop-style cards.
Node card_ring(Ui& ui, bool current, const veska::Msg_Box& click, std::string_view label, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    // The ring is the column's own background showing through 3 pixels of padding round the
    // picture. Its radius of 13 is the 10 of the window in themed_window_open plus those 3, which
    // keeps the two curves parallel. It's returned open, for the caller to fill and end.
    Node ring = veska::column(ui,
                              {.padding = veska::Space(3.0f),
                               .align = Align::Stretch,
                               .bg = current ? th.color.primary : th.color.outline_variant,
                               .radius = 13},
                              key);
    veska::clickable(ui, ring, {.on_click = click, .label = label});
    choice(ui, ring, current);
    return ring;
}

// Three nested shapes: the ring, a band in the surface colour, and the 24 pixel dot. With 2 of
// padding at each step they measure 24, 28 and 32 across. The band keeps the ring apart from a dot
// of nearly the same colour. All three are ended here; the node returned is for hanging a popover
// on.
Node swatch(Ui& ui, bool selected, const Msg& msg, std::string_view label, std::uint64_t key, Color colour, bool plus) {
    const veska::Theme& th = ui.tree.theme;
    Node outer = veska::row(ui,
                            {.padding = veska::Space(2.0f),
                             .align = Align::Center,
                             .bg = selected ? th.color.on_surface : Color{},
                             .radius = 17},
                            key);
    veska::clickable(ui, outer, {.on_click = boxed(msg), .label = label});
    choice(ui, outer, selected);
    veska::container(ui, {.padding = veska::Space(2.0f), .bg = th.color.surface, .radius = 15}, 1);
    // With `plus` the given colour isn't used: the dot turns a neutral fill with a plus on it,
    // meaning there's something to choose rather than a colour to go back to.
    veska::container(ui,
                     {.align = Align::Center,
                      .justify = veska::Justify::Center,
                      .width = 24,
                      .height = 24,
                      .bg = plus ? th.color.fill_strong : colour,
                      .radius = 12},
                     1);
    if (plus) veska::icon(ui, veska::Icon::Plus, {.size = 14, .color = th.color.on_surface, .key = 1});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
    return outer;
}

// ---- desktop style and style ----

// A small window in a theme's colours for a preview card: its frame and title bar, and
// the row its contents go in; the caller fills the row and ends both.
void themed_window_open(Ui& ui, const veska::Theme& t) {
    // Two nodes stay open when this returns, this frame and the row below, so a caller ends its
    // own contents and then calls end twice more. The 112 by 70 size is repeated in the Pellet
    // pictures so the cards in a row match.
    veska::column(ui,
                  {.gap = veska::Space(6.0f),
                   .padding = veska::Space(8.0f),
                   .align = Align::Stretch,
                   .width = 112,
                   .height = 70,
                   .bg = t.color.bg,
                   .radius = 10},
                  1);
    box(ui, 0, 7, 3.5f, t.color.surface_high, 1);
    veska::row(ui, {.gap = veska::Space(6.0f), .align = Align::Stretch, .flex = 1}, 2);
}

// A style's card; the Tanvo style's window in its own accent.
void desktop_style_card(Ui& ui, deskstyle::Style style, bool current, std::string_view accent, std::uint64_t key) {
    const std::string_view name = deskstyle::NAMES[int(style)];
    veska::column(ui, {.gap = veska::Space(6.0f), .align = Align::Center}, key);
    char label[64];
    // A string_view needn't end in a zero byte, so its length is given through %.*s. A name too
    // long for the buffer is cut short, not overrun.
    std::snprintf(label, sizeof label, "%.*s desktop style", int(name.size()), name.data());
    card_ring(ui, current, boxed(Look_Desktop_Style{style}), label, 1);
    if (style == deskstyle::Style::Tanvo) {
        // The preview's theme is made from the accent in Dim, whatever style is in use, so this
        // card changes with the accent but not with the choice of Light or Dark.
        veska::Theme t = veska::theme_from_seed(hex_colour(accent), veska::Theme_Mode::Dim,
                                                veska::Theme_Contrast::Normal, "preview");
        themed_window_open(ui, t);
        veska::column(
            ui,
            {.gap = veska::Space(6.0f), .padding = veska::Space(6.0f), .flex = 1, .bg = t.color.surface, .radius = 6},
            1);
        box(ui, 40, 5, 2.5f, t.color.on_surface, 1);
        box(ui, 28, 11, 5.5f, t.color.primary, 2);
        // Three ends for this picture: the column just filled, then the row and the frame that
        // themed_window_open left open. The ring and the card's own column are ended after the
        // branch, as both pictures share them.
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    } else {
        // Makes a grey by writing the same byte three times as hex: 43 is 2b, giving "2b2b2b".
        // Values must stay within 0 to 255, two digits each, for the six digits and the closing
        // zero to fit in the 8 bytes.
        auto grey = [](int v) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", v, v, v);
            return hex_colour(hex);
        };
        // Drawn from fixed greys, so the Pellet card looks the same whatever the accent; that's
        // why style_section can pass it an empty one.
        veska::column(ui,
                      {.gap = veska::Space(4.0f),
                       .padding = veska::Space(6.0f),
                       .align = Align::Stretch,
                       .width = 112,
                       .height = 70,
                       .bg = grey(43),
                       .radius = 2},
                      1);
        box(ui, 0, 6, 0, grey(28), 1);
        veska::row(ui, {.gap = veska::Space(6.0f), .flex = 1}, 2);
        veska::column(ui,
                      {.gap = veska::Space(4.0f),
                       .padding = veska::Space(4.0f),
                       .align = Align::Stretch,
                       .width = 40,
                       .bg = grey(58)},
                      1);
        box(ui, 28, 3, 0, grey(208), 1);
        box(ui, 22, 3, 0, grey(160), 2);
        box(ui, 30, 5, 0, grey(138), 3);
        box(ui, 18, 3, 0, grey(160), 4);
        veska::end(ui);
        // Aligned to the end and taking the spare width, so these three short lines sit at the
        // picture's top right, away from the box on the left.
        veska::column(ui, {.gap = veska::Space(3.0f), .align = Align::End, .flex = 1}, 2);
        box(ui, 30, 2, 0, grey(112), 1);
        box(ui, 24, 2, 0, grey(112), 2);
        box(ui, 28, 2, 0, grey(112), 3);
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    }
    veska::end(ui);
    veska::text(ui, name, {.role = Text_Role::Caption, .muted = !current, .key = 2});
    veska::end(ui);
}

void style_card(Ui& ui, const Look& l, int style, Color accent) {
    // `style` is one number with several uses: it's compared with Look_Style, cast to Theme_Mode,
    // and picks the name and the palette column. 0 is Light, 1 Dim and 2 Dark in the Pellet names,
    // so the orders of those enums and tables have to agree.
    const bool current = int(l.style) == style;
    std::string_view caption = l.pellet_palette ? std::string_view(style == 0   ? "Pellet Light"
                                                                   : style == 1 ? "Pellet Dim"
                                                                                : "Pellet Dark")
                                                : LOOK_STYLE_NAMES[style];
    veska::column(ui, {.gap = veska::Space(6.0f), .align = Align::Center}, 10 + std::uint64_t(style));
    char label[64];
    std::snprintf(label, sizeof label, "%.*s style", int(caption.size()), caption.data());
    // The message is complete when the card is drawn, since the card knows its own number; no
    // handler or tag is needed as with the segmented controls.
    card_ring(ui, current, boxed(Look_Set{Look_Field::Style, style}), label, 1);
    if (!l.pellet_palette) {
        // Each card is drawn in the style it stands for, not the one in use, with the current
        // accent, so the three can be compared before picking.
        veska::Theme t =
            veska::theme_from_seed(accent, veska::Theme_Mode(style), veska::Theme_Contrast::Normal, "preview");
        themed_window_open(ui, t);
        box(ui, 22, 0, 3, t.color.surface, 1);
        veska::column(ui, {.gap = veska::Space(5.0f), .flex = 1}, 2);
        box(ui, 48, 5, 2.5f, t.color.on_surface, 1);
        box(ui, 34, 5, 2.5f, t.color.on_surface_muted, 2);
        box(ui, 30, 11, 5.5f, t.color.primary, 3);
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    } else {
        // Takes entry and style from Pellet's own table, row first and then column. The accent
        // passed in isn't used in this branch: the colours come from the table alone.
        auto c = [&](int entry) { return veska::rgb(veskatheme::pellet_colors[entry][style]); };
        veska::column(ui, {.align = Align::Stretch, .width = 112, .height = 70, .bg = c(0), .radius = 2}, 1);
        box(ui, 0, 9, 0, c(10), 1);
        veska::row(ui, {.gap = veska::Space(5.0f), .padding = veska::Space(5.0f), .align = Align::Stretch, .flex = 1},
                   2);
        box(ui, 20, 0, 0, c(2), 1);
        veska::column(ui, {.gap = veska::Space(4.0f), .padding = veska::Space(4.0f), .flex = 1, .bg = c(1)}, 2);
        box(ui, 34, 4, 0, c(5), 1);
        box(ui, 44, 7, 0, c(8), 2);
        veska::end(ui);
        veska::column(ui, {.gap = veska::Space(3.0f), .padding = veska::Space(3.0f), .width = 22, .bg = c(13)}, 3);
        box(ui, 14, 2, 0, c(14), 1);
        box(ui, 16, 4, 0, c(15), 2);
        box(ui, 12, 2, 0, c(14), 3);
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    }
    // Ends the ring; the caption below goes in the card's outer column, outside the clickable
    // part, which is why the ring needs a label of its own.
    veska::end(ui);
    veska::text(ui, caption, {.role = Text_Role::Caption, .muted = !current, .key = 2});
    veska::end(ui);
}

// Turns six hex digits into the number the message carries: "3399ff" becomes 0x3399ff. The parse
// result isn't looked at, and a # or 0x in front would leave the field at its default, so give it
// bare digits as the callers here do.
Look_Accent accent_msg(std::string_view hex) {
    Look_Accent m;
    std::from_chars(hex.data(), hex.data() + hex.size(), m.rgb, 16);
    return m;
}

void accent_row(State& s, Ui& ui, Color accent) {
    const Look& l = s.appearance.look;
    const veska::Theme& th = ui.tree.theme;
    // Children's keys are shared out by hand: 19 for the grey, 20 to 28 for the nine accents, 40
    // for your own colour and 41 for its popover. A new swatch needs a number not among them.
    radio_row(ui, {.gap = veska::Space(4.0f), .align = Align::Center}, "Accent colour", 3);
    // Set as soon as one of the fixed swatches matches. Matches are made on the exact text, so the
    // stored accent has to be lower case: "3399FF" would count as a colour of your own, not as
    // Blue.
    bool any = false;
    // The grey is offered only with Pellet's palette. With the palette off, an accent of "8a8a8a"
    // matches nothing and shows up as a colour of your own.
    if (l.pellet_palette) {
        bool on = l.accent == "8a8a8a";
        any |= on;
        swatch(ui, on, accent_msg("8a8a8a"), "Pellet's grey", 19, hex_colour("8a8a8a"), false);
    }
    struct Accent {
        std::string_view hex, name;
    };
    constexpr Accent accents[] = {{"3399ff", "Blue"},   {"33b7b3", "Teal"},   {"4cbf73", "Green"},
                                  {"f2b340", "Yellow"}, {"e8853d", "Orange"}, {"d96659", "Red"},
                                  {"e0668c", "Pink"},   {"b373e6", "Purple"}, {"64748b", "Slate"}};
    for (std::size_t i = 0; i < std::size(accents); ++i) {
        bool on = l.accent == accents[i].hex;
        any |= on;
        swatch(ui, on, accent_msg(accents[i].hex), accents[i].name, 20 + i, hex_colour(accents[i].hex), false);
    }
    // The last swatch plays two parts. If no fixed colour matched, it's the chosen one and shows
    // the accent itself; otherwise it's unchosen and shows a plus. Either way a click opens the
    // picker, so it has to come after the others have settled `any`.
    Node own = swatch(ui, !any, Look_Custom{Look_Custom_Kind::Open}, "A colour of your own", 40, accent, any);
    // The contents are built, and the popover ended, only when this returns true. Closing it any
    // other way sends the same Close as the Cancel button.
    if (veska::popover(ui, own, l.accent_custom_open, boxed(Look_Custom{Look_Custom_Kind::Close}), {.key = 41})) {
        veska::column(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Stretch}, 1);
        // The picker shows accent_custom_colour, a colour apart from the accent, so the swatches
        // and previews on the page go on reading l.accent while one is being tried.
        veska::color_picker(ui, rgba(l.accent_custom_colour), veska::handler_fn(on_accent_colour), "Accent colour", 0,
                            1);
        veska::row(ui, {.gap = Space_Token::sm, .justify = veska::Justify::End}, 2);
        veska::button(ui, "Cancel", boxed(Look_Custom{Look_Custom_Kind::Close}),
                      {.variant = veska::Button_Variant::Ghost, .key = 1});
        veska::button(ui, "Use this colour", boxed(Look_Custom{Look_Custom_Kind::Use}),
                      {.variant = veska::Button_Variant::Primary, .key = 2});
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    }
    (void)th;
    veska::end(ui);
}

void style_section(State& s, Ui& ui) {
    const Look& l = s.appearance.look;
    Color accent = hex_colour(l.accent);
    // section_open leaves two nodes open and row_open one, which is why a section closes with two
    // ends after its last row's. The number isn't a position: this section is 6 and is drawn
    // first. One end too few or too many puts the rows that follow in the wrong parent.
    section_open(ui, "Desktop style", 6);
    // Not the same flag as pellet_palette: this one says which desktop style is in use, the other
    // whether Light, Dim and Dark come from Pellet's colour sets. The two cards and this text
    // follow this flag, the Style row below follows the other.
    const bool pellet = l.pellet_desktop;
    // The text says what the selected style is, then what the other one would do.
    row_open(s, ui, 300, "Desktop style",
             pellet ? "Pellet, dark grey, square and quick. Change anything you like, the panels too (Panels › "
                      "Layout): it's kept for the next time you're in Pellet. Tanvo puts your own settings and "
                      "panels back."
                    : "Tanvo, with your own settings and panels. Pellet is dark grey, square and quick: a thin dark "
                      "bar along the top, the menu at a right-click or a tap of Super, a bare desktop with the Pellet "
                      "corner on it. Switch back and your own settings and panels come back.");
    radio_row(ui, {.gap = Space_Token::md}, "Desktop style", 3);
    // While Pellet is on, l.accent is the one in use there, so the Tanvo card takes tanvo_accent
    // and shows the colour you'd come back to.
    desktop_style_card(ui, deskstyle::Style::Tanvo, !pellet, pellet ? l.tanvo_accent : l.accent, 10);
    desktop_style_card(ui, deskstyle::Style::Pellet, pellet, {}, 11);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);

    section_open(ui, "Style", 1);
    row_open(s, ui, 301, "Style",
             l.style == Look_Style::High_Contrast
                 ? "High contrast is on, from Accessibility. Picking one of these turns it off."
             : l.pellet_palette
                 ? "Light, Dark and Dim are the Pellet style's own colour sets, Dim lying between the other two."
                 : "Dim is gentle all day; Light and Dark are what they say. Apps follow as you pick.");
    radio_row(ui, {.gap = Space_Token::md}, "Style", 3);
    for (int style = 0; style < 3; ++style) style_card(ui, l, style, accent);
    veska::end(ui);
    veska::end(ui);
    row_open(s, ui, 302, "Accent colour", "Buttons, switches, the window you're using, and your folders.");
    accent_row(s, ui, accent);
    veska::end(ui);
    row_open(s, ui, 303, "Text size", "In every Tanvo app, the bars and the Control Centre.");
    // The setting is a scale, not a position, so nearest gives the index to highlight. TEXT_SCALES
    // must keep the order of text_labels, since the index picked is also what's sent.
    segmented(ui, nearest(TEXT_SCALES, l.font_scale), text_labels, "Text size", Look_Field::Text);
    veska::end(ui);
    row_open(s, ui, 304, "Glass",
             l.reduce_transparency ? "Reduce transparency is on, in Accessibility: everything is solid."
                                   : "How much of the desktop shows through bars, menus, sidebars and titlebars.");
    // While transparency is reduced the control shows Solid and can't be changed, but l.glass
    // isn't touched. If it holds 0, Clear is shown again once Reduce transparency is turned off.
    segmented(ui, l.reduce_transparency ? 2 : std::clamp(l.glass, 0, 2), glass_labels, "Glass", Look_Field::Glass,
              l.reduce_transparency);
    veska::end(ui);
    row_open(s, ui, 332, "Corners", "Windows, buttons, menus and cards, in every Tanvo app and the bars.");
    segmented(ui, nearest(CORNER_RADII, l.corner_radius), corner_labels, "Corners", Look_Field::Corners);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// ---- wallpaper ----

std::string wall_hint(const Look& l, const Wall& w, std::string_view fallback) {
    // An empty path means no picture. The path is tested for this first, because the folder lookup
    // and the file name below would have nothing to work on.
    if (w.path.empty()) return std::string(fallback.empty() ? "None: a plain colour." : fallback);
    std::string last = std::filesystem::path(w.path).filename().string();
    // A folder and a picture are told apart by whether the path is in l.folders, not by its
    // spelling. For a path ending in "Pictures" the row says "The pictures in Pictures, at
    // random."; for one ending in "lake.jpg" just "lake.jpg".
    if (l.folders.contains(w.path)) return "The pictures in " + last + ", at random.";
    return last;
}

void wall_preview(State& s, Ui& ui, const std::string& path) {
    const veska::Theme& th = ui.tree.theme;
    auto it = s.appearance.look.thumbs.find(path);
    // Looked up with find so that drawing doesn't add entries. A path not in the map and one with
    // an empty picture are treated alike: both get the placeholder.
    if (it != s.appearance.look.thumbs.end() && it->second) {
        veska::image(ui, it->second.get(),
                     {.width = 136, .height = 80, .radius = th.radius.sm, .label = "Wallpaper", .key = 5});
        return;
    }
    // The same 136 by 80 and the same key as the picture, so the row keeps its shape when a
    // thumbnail takes the placeholder's place.
    veska::container(ui,
                     {.align = Align::Center,
                      .justify = veska::Justify::Center,
                      .width = 136,
                      .height = 80,
                      .bg = th.color.fill,
                      .radius = th.radius.sm},
                     5);
    veska::icon(ui, veska::Icon::Image, {.color = th.color.on_surface_muted, .key = 1});
    veska::end(ui);
}

// Screen 0 stands for every screen. Only that row offers a folder, and only a single screen with a
// picture of its own offers to go back to the rest, so a screen that follows the others has just
// the Picture button.
void wall_buttons(Ui& ui, int screen, bool own) {
    veska::column(ui, {.gap = veska::Space(4.0f), .align = Align::Stretch}, 6);
    veska::button(ui, "Picture…", boxed(Look_Wall{Look_Wall_Kind::Pick_Picture, screen, 0}),
                  {.variant = veska::Button_Variant::Secondary, .key = 1});
    if (screen == 0)
        veska::button(ui, "Folder…", boxed(Look_Wall{Look_Wall_Kind::Pick_Folder, 0, 0}),
                      {.variant = veska::Button_Variant::Ghost, .key = 2});
    else if (own)
        veska::button(ui, "Same as the rest", boxed(Look_Wall{Look_Wall_Kind::Same, screen, 0}),
                      {.variant = veska::Button_Variant::Ghost, .key = 3});
    veska::end(ui);
}

void wallpaper_section(State& s, Ui& ui, std::span<const veska::Screen> screens) {
    Look& l = s.appearance.look;
    const veska::Theme& th = ui.tree.theme;
    section_open(ui, "Wallpaper", 2);
    std::string hint = wall_hint(l, l.wall, "");
    // With one screen, or none known, there's nothing to tell apart and the row is plainly
    // "Wallpaper"; with two or more it becomes the one the single screens' rows fall back on.
    row_open(s, ui, 311, screens.size() < 2 ? "Wallpaper" : "Every screen", hint);
    wall_preview(s, ui, l.wall.path);
    wall_buttons(ui, 0, false);
    veska::end(ui);
    const auto& ours = look_ours(l);
    // No wallpapers found means no row at all, rather than an empty one.
    if (!ours.empty()) {
        row_open(s, ui, 315, "Tanvo's wallpapers", "The ones that come with it — Pellet's dark grey among them.");
        veska::row(ui, {.gap = veska::Space(6.0f)}, 3);
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const std::string& p = ours[i];
            std::string stem = std::filesystem::path(p).stem().string();
            // Compared by full path, so a picture chosen from elsewhere leaves all of these
            // unmarked, even if it has the same file name.
            bool current = p == l.wall.path;
            Node tile = veska::column(ui,
                                      {.padding = veska::Space(2.0f),
                                       .align = Align::Stretch,
                                       .bg = current ? th.color.primary : Color{},
                                       .radius = th.radius.sm + 2},
                                      10 + i);
            // The message holds the position in the list from look_ours, not the path, so whoever
            // handles it has to look in that list in the same order.
            veska::clickable(ui, tile, {.on_click = boxed(Look_Ours{int(i)}), .label = stem + " wallpaper"});
            choice(ui, tile, current);
            auto it = l.thumbs.find(p);
            if (it != l.thumbs.end() && it->second)
                veska::image(ui, it->second.get(),
                             {.width = 72, .height = 42, .radius = th.radius.sm, .label = stem, .key = 1});
            else
                box(ui, 72, 42, th.radius.sm, th.color.fill, 1);
            veska::end(ui);
        }
        veska::end(ui);
        veska::end(ui);
    }
    row_open(s, ui, 312, "How it fits");
    // The stored mode is clamped because it's used as an index: a 7 would show "Centre", the last
    // of the four, instead of reading past the labels.
    veska::select(ui, std::clamp(l.wall.mode, 0, 3), fit_labels, veska::handler_fn(on_fit),
                  {.width = 180, .label = "How the wallpaper fits"});
    veska::end(ui);
    // The interval means something only when the wallpaper is a folder, so the row goes away for a
    // single picture; the stored interval isn't changed by that.
    if (l.folders.contains(l.wall.path)) {
        row_open(s, ui, 313, "Change picture every", "A picture from the folder at random, never one shown lately.");
        veska::select(ui, nearest(WALL_INTERVALS, l.wall.interval), interval_labels, veska::handler_fn(on_every),
                      {.width = 180, .label = "Change picture every"});
        veska::end(ui);
    }
    row_open(s, ui, 314, "Files on the desktop",
             l.desktop_icons_missing
                 ? "What's in your Desktop folder, as icons on the wallpaper. They need the file manager "
                   "(tanvo-files), which isn't installed, so none show yet."
                 : "What's in your Desktop folder, as icons on the wallpaper.");
    toggle(ui, l.desktop_icons, "Files on the desktop", Look_Field::Desk_Icons);
    veska::end(ui);
    if (screens.size() >= 2)
        for (std::size_t i = 0; i < screens.size(); ++i) {
            const veska::Screen& sc = screens[i];
            auto it = l.walls.find(sc.name);
            // A screen has its own wallpaper only if there's an entry under its name and the path
            // in it isn't empty. An entry with an empty path counts as following the rest, so it
            // shows the shared picture and no "Same as the rest" button.
            bool own = it != l.walls.end() && !it->second.path.empty();
            std::string help = own ? wall_hint(l, it->second, "Same as every screen") : "Same as every screen";
            row_open(s, ui, 320 + int(i), sc.description.empty() ? sc.name : sc.description, help);
            wall_preview(s, ui, own ? it->second.path : l.wall.path);
            // The code from screen_code is what the buttons put in their messages. It has to be
            // something other than 0 here, or wall_buttons would take the row for every screen and
            // offer a folder.
            wall_buttons(ui, screen_code(screens, i), own);
            veska::end(ui);
        }
    veska::end(ui);
    veska::end(ui);
}

// ---- the Pellet corner, windows and animations ----

void corner_section(State& s, Ui& ui, std::span<const veska::Screen> screens) {
    const Look& l = s.appearance.look;
    section_open(ui, "Pellet corner", 7);
    row_open(s, ui, 316, "Pellet corner",
             "System info and your shortcut keys, top right on the desktop under your windows.");
    toggle(ui, l.desktop_info, "Pellet corner", Look_Field::Desk_Info);
    veska::end(ui);
    // Size and screens are left out while the corner is off, having nothing to act on. Their
    // settings stay as they were and show again when it's turned back on.
    if (l.desktop_info) {
        row_open(s, ui, 317, "Corner size", "On top of Text size.");
        segmented(ui, nearest(DESK_INFO_SIZES, l.desktop_info_size), info_size_labels, "Corner size",
                  Look_Field::Desk_Info_Size);
        veska::end(ui);
        // Works out from the saved choice and the connected screens which entries to offer and
        // which is selected. The labels below are only views, so `c` is kept in a variable that
        // outlives the select call.
        Screen_Choices c = corner_screen_choices(l.desktop_info_screens, screens);
        std::vector<std::string_view> labels;
        for (const Screen_Choice& ch : c.choices) labels.push_back(ch.label);
        row_open(s, ui, 318, "Show it on");
        select(ui, c.index, labels, "Show it on", Look_Field::Desk_Info_Screens, 220);
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

void windows_section(State& s, Ui& ui) {
    const Look& l = s.appearance.look;
    section_open(ui, "Windows", 3);
    row_open(s, ui, 331, "Shadows", "A soft shadow under each window, so it stands off what's behind it.");
    toggle(ui, l.shadows, "Shadows", Look_Field::Shadows);
    veska::end(ui);
    row_open(s, ui, 335, "Window buttons", "Close, minimise and maximise, on the title bar.");
    // The flag is the reverse of the index: true for buttons on the left is entry 0, "Left".
    segmented(ui, l.buttons_left ? 0 : 1, side_labels, "Window buttons", Look_Field::Buttons_Side);
    veska::end(ui);
    row_open(s, ui, 336, "Minimise button");
    toggle(ui, l.button_minimize, "Minimise button", Look_Field::Btn_Min);
    veska::end(ui);
    row_open(s, ui, 337, "Maximise button");
    toggle(ui, l.button_maximize, "Maximise button", Look_Field::Btn_Max);
    veska::end(ui);
    row_open(s, ui, 338, "Double-click a title bar",
             "Roll up leaves just the title bar; do it again to bring the window back.");
    select(ui, std::clamp(l.double_click, 0, 3), double_labels, "Double-click a title bar", Look_Field::Double, 180);
    veska::end(ui);
    row_open(s, ui, 339, "Scroll on a title bar to roll the window up",
             "Scroll up and it rolls up to its title bar; scroll down and it comes back.");
    toggle(ui, l.scroll_roll_up, "Scroll on a title bar to roll the window up", Look_Field::Wheel);
    veska::end(ui);
    row_open(s, ui, 333, "Glow around the window you're using",
             "In your accent colour. Games and full-screen apps never have it.");
    toggle(ui, l.glow, "Glow around the window you're using", Look_Field::Glow);
    veska::end(ui);
    row_open(s, ui, 340, "Border round the window you're using",
             "A glowing ring, its colours going round it. Never on a game or anything full screen.");
    select(ui, std::clamp(l.focus_border, 0, 3), border_labels, "Border round the window you're using",
           Look_Field::Border, 180);
    veska::end(ui);
    // A border of None has nothing to turn, so the row appears only once some border is picked.
    if (l.focus_border != 0) {
        row_open(s, ui, 0, "Turning", "Its colours go slowly round. Still while Reduce motion is on.");
        toggle(ui, l.focus_border_turn, "Border turning", Look_Field::Border_Turn);
        veska::end(ui);
    }
    row_open(s, ui, 334, "Dim the other windows", "So the one you're using stands out.");
    segmented(ui, nearest(DIM_LEVELS, l.dim_inactive), dim_labels, "Dim the other windows", Look_Field::Dim);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

bool coloured(std::string_view key) {
    return std::ranges::find(coloured_effects, key) != std::end(coloured_effects);
}

void effect_colour_row(State& s, Ui& ui, std::string_view help) {
    const Look& l = s.appearance.look;
    row_open(s, ui, 357, "Effect colour", help);
    radio_row(ui, {.gap = veska::Space(4.0f), .align = Align::Center}, "Effect colour", 3);
    // Starts true and is cleared by the first match, so what's left over is a colour of your own.
    // With effect_colour set to a key in FX_COLOURS one swatch there is marked and the last one
    // shows a plus; with text that's neither a key nor "accent" the last one is marked.
    bool own = true;
    for (std::size_t i = 0; i < std::size(FX_COLOURS); ++i) {
        const Fx_Colour& c = FX_COLOURS[i];
        bool on = l.effect_colour == c.key;
        own &= !on;
        // Keys run from 50, and 60 is the accent's swatch, so there's room for ten colours here
        // before the two would clash.
        swatch(ui, on, Look_Fx_Colour{int(i)}, c.label, 50 + i, hex_colour(c.hex), false);
    }
    bool accent = l.effect_colour == "accent";
    own &= !accent;
    // The accent isn't an entry of FX_COLOURS, so it's sent as -1, a number no real position can
    // have.
    swatch(ui, accent, Look_Fx_Colour{-1}, "The accent colour", 60, hex_colour(l.accent), false);
    Node mine = swatch(ui, own, Look_Fx_Custom{Look_Custom_Kind::Open}, "A colour of your own", 61,
                       hex_colour(fx_colour_hex(l)), !own);
    if (veska::popover(ui, mine, l.fx_custom_open, boxed(Look_Fx_Custom{Look_Custom_Kind::Close}), {.key = 62})) {
        veska::column(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Stretch}, 1);
        veska::color_picker(ui, rgba(l.fx_custom_colour), veska::handler_fn(on_fx_colour), "Effect colour", 0, 1);
        veska::row(ui, {.gap = Space_Token::sm, .justify = veska::Justify::End}, 2);
        veska::button(ui, "Cancel", boxed(Look_Fx_Custom{Look_Custom_Kind::Close}),
                      {.variant = veska::Button_Variant::Ghost, .key = 1});
        veska::button(ui, "Use this colour", boxed(Look_Fx_Custom{Look_Custom_Kind::Use}),
                      {.variant = veska::Button_Variant::Primary, .key = 2});
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

void animations_section(State& s, Ui& ui) {
    const Look& l = s.appearance.look;
    const bool still = !l.animations;
    const std::string_view off = "Off while Reduce motion is on, in Accessibility.";
    // While motion is reduced, the rows' own help gives way to the one sentence saying why they're
    // off. The controls still show the stored choices, greyed out, so turning motion back on
    // brings them back as they were.
    auto help = [&](std::string_view h) { return still ? off : h; };
    section_open(ui, "Animations", 5);
    row_open(s, ui, 351, "Opening a window", help(""));
    select(ui, std::clamp(l.anim_open, 0, 11), open_labels, "Opening a window", Look_Field::Anim_Open, 200, still);
    veska::end(ui);
    row_open(s, ui, 352, "Closing a window", help(""));
    select(ui, std::clamp(l.anim_close, 0, 14), close_labels, "Closing a window", Look_Field::Anim_Close, 200, still);
    veska::end(ui);
    // The row is shown if the opening effect, the closing effect or the window border uses the
    // colour. With "burn" as the closing key it appears whatever the opening one is. The border is
    // picked under Windows, yet its colour is chosen here. The clamps guard the array lookups, as
    // the stored numbers could be out of range.
    if (coloured(ANIM_OPEN_KEYS[std::clamp(l.anim_open, 0, 11)]) ||
        coloured(ANIM_CLOSE_KEYS[std::clamp(l.anim_close, 0, 14)]) ||
        FOCUS_BORDER_KEYS[std::clamp(l.focus_border, 0, 3)] == "effect")
        effect_colour_row(s, ui, help("Flames, sparks, glowing edges and dust, in your opening and closing effects."));
    row_open(s, ui, 353, "Minimising a window", help(""));
    select(ui, std::clamp(l.anim_minimize, 0, 6), minimise_labels, "Minimising a window", Look_Field::Anim_Min, 200,
           still);
    veska::end(ui);
    row_open(s, ui, 356, "Bringing it back", help("Same as minimising plays it backwards."));
    select(ui, std::clamp(l.anim_restore, 0, 8), restore_labels, "Bringing a window back", Look_Field::Anim_Restore,
           200, still);
    veska::end(ui);
    row_open(s, ui, 354, "Maximising and snapping", help("From where it was to where it goes, and back."));
    select(ui, std::clamp(l.anim_maximize, 0, 3), maximise_labels, "Maximising and snapping", Look_Field::Anim_Max, 200,
           still);
    veska::end(ui);
    row_open(s, ui, 355, "Switching workspaces",
             help("Slide is on one screen, and three fingers across a touchpad move it with you. Fade and Zoom are on "
                  "every screen."));
    select(ui, std::clamp(l.anim_workspace, 0, 3), workspace_labels, "Switching workspaces", Look_Field::Anim_Ws, 200,
           still);
    veska::end(ui);
    row_open(s, ui, 361, "Flash the window you switch to",
             help("A ring that flares round it and fades, so you see where you are."));
    toggle(ui, l.focus_pulse, "Flash the window you switch to", Look_Field::Pulse, still);
    veska::end(ui);
    row_open(s, ui, 362, "Wobbly windows",
             help("A window you drag about bends like jelly, and settles when you let go."));
    toggle(ui, l.wobbly, "Wobbly windows", Look_Field::Wobbly, still);
    veska::end(ui);
    if (l.wobbly) {
        row_open(s, ui, 363, "How much they wobble",
                 help("Gentle bends a little and soon settles; Jelly bends further and swings for longer."));
        segmented(ui, std::clamp(l.wobbly_amount, 0, 2), wobble_labels, "How much they wobble", Look_Field::Wobble,
                  still);
        veska::end(ui);
    }
    row_open(s, ui, 358, "How they move",
             help("Snappy is quicker and sharper; Bouncy overshoots and settles, like a spring."));
    segmented(ui, std::clamp(l.anim_feel, 0, 2), feel_labels, "How they move", Look_Field::Anim_Feel, still);
    veska::end(ui);
    row_open(s, ui, 359, "Speed", help(""));
    segmented(ui, std::clamp(l.anim_speed, 0, 4), speed_labels, "Speed", Look_Field::Anim_Speed, still);
    veska::end(ui);
    row_open(s, ui, 360, "Try them", help("A window opens, maximises, comes back, minimises, comes back and closes."));
    // Any demo_phase other than 0 means a run is under way: the button says so and is disabled, so
    // a second can't be started on top of it. With motion reduced there'd be nothing to see, so
    // it's disabled then too.
    veska::button(ui, l.demo_phase != 0 ? "Trying…" : "Try it", boxed(Look_Try{Look_Try_Kind::Start, 0}),
                  {.variant = veska::Button_Variant::Secondary,
                   .disabled = l.demo_phase != 0 || still,
                   .icon = veska::Icon::Sparkles,
                   .key = 3});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// ---- fonts, icons and pointer ----

void fonts_section(State& s, Ui& ui) {
    const Fonts& f = s.appearance.fonts;
    section_open(ui, "Fonts, icons and pointer", 4);
    // Icons and Pointer differ only in list, current name and field, so one lambda draws both. The
    // select works with positions in the list theme_choices makes, which must therefore be made
    // the same way when the picked index is read back.
    auto theme_select = [&](int number, std::string_view label, const std::vector<Theme_Entry>& list,
                            std::string_view current, Fonts_Field field, std::string_view help) {
        Theme_Choices c = theme_choices(list, current);
        std::vector<std::string_view> labels(c.labels.begin(), c.labels.end());
        row_open(s, ui, number, label, help);
        // Disabled until f.listed is set, since before that there are no installed themes to
        // choose from.
        veska::select(ui, c.index, labels, veska::handler_fn(fonts_on_set),
                      {.width = 200, .disabled = !f.listed, .label = label, .tag = std::uint64_t(field)});
        veska::end(ui);
    };
    // Papirus-Tanvo is shown under the name Papirus, so the name looked for among the choices is
    // that one and not the stored one.
    theme_select(341, "Icons", f.icon_themes, f.icon_theme == "Papirus-Tanvo" ? "Papirus" : f.icon_theme,
                 Fonts_Field::Icons,
                 "In your apps, Files, the bars and menus. Papirus's folders take your accent colour.");
    theme_select(342, "Pointer", f.cursor_themes, f.cursor_theme, Fonts_Field::Pointer, "");
    row_open(s, ui, 343, "Pointer size");
    veska::segmented(ui, nearest(CURSOR_SIZES, f.cursor_size), pointer_labels, veska::handler_fn(fonts_on_set),
                     {.label = "Pointer size", .tag = std::uint64_t(Fonts_Field::Pointer_Size)});
    veska::end(ui);
    row_open(s, ui, 349, "Text in Tanvo's apps",
             "Files, Settings, the panel and the rest of Tanvo's own. Its size is Text size, above.");
    // No family set is shown as Inter, so the button has a name on it. Only the family is chosen
    // here; the size is left to Text size, and font_chooser leaves its size field out for this
    // case.
    veska::button(ui, f.ui_family.empty() ? std::string_view("Inter") : std::string_view(f.ui_family),
                  boxed(Fonts_Choose{Fonts_Choose_Kind::Open_Ours}),
                  {.variant = veska::Button_Variant::Outline, .disabled = !f.listed, .key = 3});
    veska::end(ui);
    constexpr std::string_view slot_help[] = {"Apps not made for Tanvo, like Firefox and LibreOffice.",
                                              "Code and terminals in those apps. Tanvo Terminal keeps JetBrains Mono.",
                                              "Documents, in the apps that ask for a document font."};
    // The slot number picks the font, the title, the help and the row number (344 to 346), and
    // goes out as a Font_Slot, so a new slot has to be added in each of those and mustn't run into
    // 347, the next row.
    for (int slot = 0; slot < 3; ++slot) {
        const Font& font = f.slots[std::size_t(slot)];
        std::string label = font.family + " " + std::to_string(font.size);
        row_open(s, ui, 344 + slot, FONT_SLOT_TITLES[slot], slot_help[slot]);
        veska::button(ui, label, boxed(Fonts_Choose{Fonts_Choose_Kind::Open, Font_Slot(slot)}),
                      {.variant = veska::Button_Variant::Outline, .disabled = !f.listed, .key = 3});
        veska::end(ui);
    }
    row_open(s, ui, 347, "Text smoothing", "How the edges of letters are softened in those apps.");
    veska::select(ui, std::clamp(f.smoothing, 0, 2), smoothing_labels, veska::handler_fn(fonts_on_set),
                  {.width = 200, .label = "Text smoothing", .tag = std::uint64_t(Fonts_Field::Smoothing)});
    veska::end(ui);
    row_open(s, ui, 348, "Hinting", "Fitting letters to the screen's pixels: crisper, but less like the typeface.");
    veska::select(ui, std::clamp(f.hinting, 0, 3), hinting_labels, veska::handler_fn(fonts_on_set),
                  {.width = 200, .label = "Hinting", .tag = std::uint64_t(Fonts_Field::Hinting)});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void font_chooser(State& s, Ui& ui) {
    Fonts& f = s.appearance.fonts;
    // chooser_ours is tested first, because chooser_slot has no meaning when the dialog is for
    // Tanvo's own text.
    std::string_view title = f.chooser_ours ? "Text in Tanvo's apps" : FONT_SLOT_TITLES[std::size_t(f.chooser_slot)];
    // When closed, the dialog returns false and has nothing to end, so leaving early keeps the
    // ends matched. A click outside doesn't dismiss it, which would throw away a font and size
    // half chosen.
    if (!veska::dialog(ui, f.chooser_open, boxed(Fonts_Choose{Fonts_Choose_Kind::Close}), title,
                       {.width = 460, .dismiss_outside = false, .key = 8}))
        return;
    veska::text_input(ui, {.value = &f.chooser_search,
                           .placeholder = "Search fonts",
                           .on_change = veska::handler_fn(on_search),
                           .label = "Search fonts",
                           .key = 1});
    // Spaces round the search are dropped and the letters A to Z made small, as is done to each
    // name below. " Mono " becomes "mono" and finds "JetBrains Mono". Other letters aren't folded,
    // so an accented capital matches only itself.
    std::string query(ostel::ucd::trim_white_space(veska::text_view(f.chooser_search)));
    for (char& c : query)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::vector<std::string> choices = fonts_choices(s);
    veska::scroll(ui, {.align = Align::Stretch, .height = 300}, 2);
    bool any = false;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        std::string low = choices[i];
        for (char& c : low)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        // An empty query lets everything through; otherwise the text may be anywhere in the name,
        // not only at its start.
        if (!query.empty() && low.find(query) == std::string::npos) continue;
        any = true;
        // The index sent is the position in the full list, not among the rows shown: if a search
        // leaves only the sixth font, clicking it sends 5. Its key is counted the same way, so a
        // row stays the same row as the search narrows.
        veska::list_row(ui, choices[i],
                        {.on_click = boxed(Fonts_Choose{.kind = Fonts_Choose_Kind::Pick, .index = int(i)}),
                         .selected = choices[i] == f.chooser_family,
                         .key = 10 + i});
    }
    if (!any) veska::text(ui, "No fonts match your search.", {.role = Text_Role::Caption, .muted = true, .key = 3});
    veska::end(ui);
    veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, 4);
    if (!f.chooser_ours) {
        // The largest size depends on the slot. The smallest is 8 for each, so a stored 6 is shown
        // as 8, and one above the slot's limit as that limit.
        int max = FONT_SLOT_MAX[std::size_t(f.chooser_slot)];
        veska::text(ui, "Size", {.key = 1});
        veska::number_input(ui, float(std::clamp(f.chooser_size, 8, max)), veska::handler_fn(on_size), 8, float(max),
                            {.step = 1, .label = "Size", .key = 2});
    }
    veska::spacer(ui, 0, 3);
    veska::button(ui, "Cancel", boxed(Fonts_Choose{Fonts_Choose_Kind::Close}),
                  {.variant = veska::Button_Variant::Ghost, .key = 4});
    // Disabled until a family is picked, so Use can't be sent with an empty name.
    veska::button(ui, "Use this font", boxed(Fonts_Choose{Fonts_Choose_Kind::Use}),
                  {.variant = veska::Button_Variant::Primary, .disabled = f.chooser_family.empty(), .key = 5});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Takes the screens known at the moment of drawing. The other overload is given them, so the same
// page can be drawn for any set of screens.
void appearance_view(State& s, veska::Ui& ui) {
    appearance_view(s, ui, veska::known_outputs());
}

// The order of these calls is the order on the page. The font dialog comes last, outside the
// sections, as it belongs to no one row and draws nothing while it's closed.
void appearance_view(State& s, veska::Ui& ui, std::span<const veska::Screen> screens) {
    style_section(s, ui);
    wallpaper_section(s, ui, screens);
    corner_section(s, ui, screens);
    windows_section(s, ui);
    animations_section(s, ui);
    fonts_section(s, ui);
    font_chooser(s, ui);
}

void accessibility_view(State& s, veska::Ui& ui) {
    const Look& l = s.appearance.look;
    section_open(ui, "Seeing", 1);
    row_open(s, ui, 1101, "High contrast",
             "Near-black surfaces, white text and a clear edge on everything. It replaces the style you chose, and "
             "gives it back when you turn this off.");
    // Sends its own field, Contrast, rather than a Style: a switch has only on and off to say, not
    // which style to go back to. The Style row in Appearance reads the same l.style and says when
    // this is on.
    toggle(ui, l.style == Look_Style::High_Contrast, "High contrast", Look_Field::Contrast);
    veska::end(ui);
    row_open(s, ui, 1102, "Text size", "Bigger text everywhere in Tanvo. Also in Appearance.");
    // The same field and handler as Text size in Appearance, so both rows show one setting and a
    // change made in either is seen in the other. The two must keep using the same scales and
    // labels.
    segmented(ui, nearest(TEXT_SCALES, l.font_scale), text_labels, "Text size", Look_Field::Text);
    veska::end(ui);
    row_open(s, ui, 1103, "Pointer size", "A bigger mouse pointer, easier to follow across the screen.");
    // The pointer's size belongs to Fonts, not Look, so it goes through fonts_on_set with a
    // Fonts_Field tag; the local segmented helper takes only Look fields.
    veska::segmented(ui, nearest(CURSOR_SIZES, s.appearance.fonts.cursor_size), pointer_labels,
                     veska::handler_fn(fonts_on_set),
                     {.label = "Pointer size", .tag = std::uint64_t(Fonts_Field::Pointer_Size)});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
    section_open(ui, "Glass and movement", 2);
    row_open(s, ui, 1104, "Reduce transparency",
             "Panels, menus and windows become solid. Clearer to read over a busy wallpaper, and lighter on the "
             "graphics card.");
    toggle(ui, l.reduce_transparency, "Reduce transparency", Look_Field::Reduce_Trans);
    veska::end(ui);
    row_open(s, ui, 1105, "Reduce motion",
             "Windows and workspaces change at once instead of sliding and fading. For motion sensitivity, and on a "
             "slow machine.");
    // The switch is the reverse of the flag: it's on when animations are off, and turning it on
    // sends Motion with 1. Whoever handles that field has to turn it round again, or the switch
    // would spring back.
    toggle(ui, !l.animations, "Reduce motion", Look_Field::Motion);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}
// Nothing to do: the rows above keep nothing between draws, and each change leaves as a Look_Set
// or Fonts_Set message when it's made.
void accessibility_flush(State&) {}

// The demo window takes no part in its own show. Its view sends no messages, so there's nothing to
// update and no command to return.
veska::Cmd<Demo_Msg> demo_update(Demo_State&, Demo_Msg) {
    return {};
}
void demo_view(Demo_State&, veska::Ui_Of<Demo_Msg> typed) {
    // The view is handed a Ui typed for Demo_Msg, but the widgets are called with the plain one
    // inside it, as elsewhere here. That works without further care because nothing in this window
    // sends a message.
    veska::Ui& ui = *typed.core;
    const veska::Theme& th = ui.tree.theme;
    veska::column(ui, {.gap = Space_Token::md,
                       .padding = Space_Token::xl,
                       .align = Align::Center,
                       .justify = veska::Justify::Center,
                       .flex = 1});
    veska::icon(ui, veska::Icon::Sparkles, {.size = 40, .color = th.color.primary, .key = 1});
    veska::text(ui, "Trying your effects", {.role = Text_Role::Title, .key = 2});
    veska::text(ui,
                "This window opens, maximises, comes back, minimises, comes back and closes, with the effects you've "
                "chosen.",
                {.role = Text_Role::Body, .muted = true, .align = veska::Text_Align::Center, .key = 3});
    veska::end(ui);
}

}  // namespace veska_settings
