// The Look page: the desktop style, the colour style, the accent colour, the glass and
// the window glow, each sent the moment it is chosen.
#include <format>

#include "apps/deskstyle/deskstyle.hpp"
#include "apps/veska_welcome/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_welcome {

namespace {

using veska::Align;
using veska::Axis;
using veska::Node;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// Indexed by desk_style, 0 for Tanvo and 1 for Pellet, so the order has to match deskstyle::NAMES,
// which is shown beside it.
constexpr std::string_view desk_style_about[] = {
    "Soft glass, rounded corners and colour. Tanvo's own.",
    "Grey, square and quick, with a menu of its own a tap of Super away.",
};
// These tables and the Pellet ones below are indexed by the number of a Style: Light, Dim, Dark. A
// change of order in one must be made in all of them, or a card would show one style and send
// another.
constexpr std::string_view style_names[] = {"Light", "Dim", "Dark"};
constexpr std::string_view style_about[] = {"Crisp and bright, for daytime and sunny rooms.",
                                            "Soft charcoal, easy on the eyes all day. Tanvo's own.",
                                            "Deep slate for dark rooms and late nights."};
constexpr std::string_view pellet_names[] = {"Pellet Light", "Pellet Dim", "Pellet Dark"};
constexpr std::string_view pellet_about[] = {"Light greys with white pages, for bright rooms.",
                                             "Between the two: the dark one, lifted a step.",
                                             "A dark grey for late nights."};
constexpr std::string_view style_swatch[] = {"f4f4f2", "2b2d31", "121316"};
constexpr std::string_view pellet_swatch[] = {"cecece", "4a4d4f", "3b3e3f"};

// Turns the number of the chosen segment into a message; Set_Glass clamps it to 0 to 2 when it
// arrives.
Msg glass_msg(const veska::Ev<std::int64_t>& ev) {
    return Msg{msg::Set_Glass{int(ev.value)}};
}
Msg glow_msg(const veska::Ev<bool>& ev) {
    return Msg{msg::Set_Glow{ev.value}};
}

// Stacks a heading over a muted caption. The keys 1 and 2 inside come back in other containers
// too; the key passed in is the one that has to differ from its neighbours on the page.
void label_and_caption(Ui& ui, std::string_view label, std::string_view caption, std::uint64_t key) {
    veska::container(ui, {.gap = Space_Token::xxs, .align = Align::Stretch}, key);
    veska::text(ui, label, {.role = Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = 1});
    veska::text(ui, caption, {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
}

// A container with nothing in it, used as a plain coloured bar; it still needs its own end.
void line(Ui& ui, float w, float h, std::string_view colour, float radius, std::uint64_t key) {
    veska::container(ui, {.axis = Axis::Row, .width = w, .height = h, .bg = hex(colour), .radius = radius}, key);
    veska::end(ui);
}

// Draws a small desktop from coloured boxes alone, under key 1 of the card; page_look uses 2 and 3
// for the texts below it. Each of the two branches must close exactly the containers it opens, or
// what follows would land inside the picture.
void desk_style_picture(Ui& ui, bool pellet) {
    // Tanvo: a rounded window with a line of text and a green button, and a green-tinted panel
    // next to it.
    if (!pellet) {
        veska::container(ui, {.axis = Axis::Row, .gap = 8, .padding = 7, .align = Align::Stretch, .height = 44,
                              .bg = hex("2b2d31"), .radius = 8},
                         1);
        veska::container(ui, {.gap = 4, .padding = 5, .align = Align::Stretch, .flex = 1, .bg = hex("3a3d43"),
                              .radius = 6},
                         1);
        line(ui, 56, 5, "d9dadf", 2.5f, 1);
        line(ui, 34, 10, "4cbf73", 5, 2);
        veska::end(ui);
        veska::container(ui, {.align = Align::Stretch, .width = 70, .bg = hex("4cbf73", 0.35f), .radius = 6}, 2);
        veska::end(ui);
        veska::end(ui);
        return;
    }
    // Pellet: a dark strip along the top, a square menu at the left and short lines set to the
    // right, with no rounded corners.
    veska::container(ui, {.align = Align::Stretch, .height = 44, .bg = hex("2b2b2b")}, 1);
    line(ui, 0, 6, "1c1c1c", 0, 1);
    veska::container(ui, {.axis = Axis::Row, .gap = 8, .padding = 5, .flex = 1}, 2);
    veska::container(ui, {.gap = 4, .padding = 4, .align = Align::Stretch, .width = 52, .bg = hex("3a3a3a")}, 1);
    line(ui, 34, 3, "d0d0d0", 0, 1);
    line(ui, 40, 5, "8a8a8a", 0, 2);
    line(ui, 24, 3, "a0a0a0", 0, 3);
    veska::end(ui);
    veska::container(ui, {.gap = 3, .align = Align::End, .flex = 1}, 2);
    line(ui, 40, 2, "707070", 0, 1);
    line(ui, 30, 2, "707070", 0, 2);
    line(ui, 36, 2, "707070", 0, 3);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// Compares hex colours without regard to case: "4CBF73" equals "4cbf73". Just A to Z are folded,
// which is enough for hex digits. Texts of different length are never equal, so a leading "#" on
// one side would prevent a match.
bool same_colour(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A round button: the radius of 17 is half of the 34 side. It sends m when clicked, and label
// gives a name to something that shows no text.
void swatch(const State& s, Ui& ui, std::string_view colour, Msg m, std::string_view label, std::uint64_t key) {
    Node n = veska::container(ui, {.axis = Axis::Row, .align = Align::Center, .justify = veska::Justify::Center,
                                   .width = 34, .height = 34, .bg = hex(colour), .radius = 17},
                              key);
    // The white dot goes by the colour itself, since the state keeps the accent as hex text and
    // not as an index. An accent that is none of the swatches leaves them all without a dot.
    if (same_colour(colour, s.accent)) veska::box(ui, {.width = 12, .height = 12, .bg = {1, 1, 1, 1}, .radius = 6, .key = 1});
    veska::end(ui);
    veska::clickable(ui, n, {.on_click = veska::box_msg(std::move(m)), .label = label});
}

}  // namespace

// Draws the page from the state and changes nothing in it: each control carries a message, update
// acts on it, and the next drawing shows the result. The numbers passed as keys tell the parts of
// the page apart, so a new part needs one not yet taken here.
void page_look(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    const bool pellet = s.desk_style == 1;
    heading(ui, "Make it yours", "The whole desktop changes as you click.");

    label_and_caption(ui, "Desktop style",
                      "Pellet sets its own bar, wallpaper and windows; choose Tanvo again and yours come back.", 5);
    veska::container(ui, {.axis = Axis::Row, .gap = 12}, 6);
    // d is the index of the style, the key of its card and the value sent by Set_Desk_Style, which
    // accepts 0 and 1.
    for (std::uint8_t d = 0; d < 2; ++d) {
        const bool here = s.desk_style == d;
        Node card = veska::container(ui, {.gap = 6, .padding = 12, .align = Align::Stretch, .flex = 1,
                                          .bg = here ? th.color.primary_container : th.color.fill, .radius = 14},
                                     d);
        desk_style_picture(ui, d == 1);
        veska::text(ui, deskstyle::NAMES[d], {.role = Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = 2});
        veska::text(ui, desk_style_about[d], {.role = Text_Role::Caption, .muted = true, .key = 3});
        veska::end(ui);
        const std::string label = std::format("{} desktop style", deskstyle::NAMES[d]);
        // The whole card takes the click, so it is made clickable through its node after its
        // contents are closed.
        veska::clickable(ui, card, {.on_click = veska::box_msg(Msg{msg::Set_Desk_Style{d}}), .label = label});
        // Says in words what the card's background shows by colour alone; the empty text on the
        // other card leaves it undescribed.
        veska::set_describe(ui.tree, card, here ? "selected" : "");
    }
    veska::end(ui);

    veska::container(ui, {.axis = Axis::Row, .gap = 12}, 10);
    for (std::size_t i = 0; i < 3; ++i) {
        // Until style_known is set no card is marked, rather than showing whatever s.style happens
        // to hold as the user's choice.
        const bool here = s.style_known && std::size_t(s.style) == i;
        Node card = veska::container(ui, {.gap = 6, .padding = 12, .align = Align::Stretch, .flex = 1,
                                          .bg = here ? th.color.primary_container : th.color.fill, .radius = 14},
                                     i);
        // Pellet changes the names, captions and sample colours of the three cards, but the
        // message is the same Set_Style with the same number.
        veska::container(ui, {.axis = Axis::Row, .height = 56, .bg = hex(pellet ? pellet_swatch[i] : style_swatch[i]),
                              .radius = 8},
                         1);
        veska::end(ui);
        const std::string_view name = pellet ? pellet_names[i] : style_names[i];
        veska::text(ui, name, {.role = Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = 2});
        veska::text(ui, pellet ? pellet_about[i] : style_about[i], {.role = Text_Role::Caption, .muted = true, .key = 3});
        veska::end(ui);
        veska::clickable(ui, card, {.on_click = veska::box_msg(Msg{msg::Set_Style{Style(i)}}), .label = name});
    }
    veska::end(ui);

    veska::text(ui, "Accent colour", {.role = Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = 11});
    veska::container(ui, {.axis = Axis::Row, .gap = 10}, 12);
    // The grey is offered with Pellet alone. It has no place in ACCENTS, so it sends -1, which
    // Set_Accent turns into pellet_grey. Key 99 keeps it apart from the accents, whose keys count
    // up from 0.
    if (pellet) swatch(s, ui, pellet_grey, Msg{msg::Set_Accent{-1}}, "Pellet's grey", 99);
    for (std::size_t i = 0; i < ACCENTS.size(); ++i) {
        // The accents have no names here, so the label is made from the hex text, such as "Accent
        // #4cbf73" for an entry of 4cbf73.
        const std::string label = std::format("Accent #{}", ACCENTS[i]);
        swatch(s, ui, ACCENTS[i], Msg{msg::Set_Accent{int(i)}}, label, i);
    }
    veska::end(ui);

    label_and_caption(ui, "Glass", "How much of your wallpaper shows through bars, menus and windows.", 13);
    veska::container(ui, {.axis = Axis::Row}, 15);
    static constexpr std::string_view glass_names[] = {"Clear", "Frosted", "Solid"};
    // Clamped as in Set_Glass, so a number out of range in the state still falls on one of the
    // three names.
    veska::segmented(ui, std::clamp(s.glass, 0, 2), glass_names, veska::handler_fn(glass_msg),
                     {.label = "Glass", .key = 1});
    veska::end(ui);

    veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::md, .align = Align::Center}, 16);
    veska::container(ui, {.align = Align::Stretch, .flex = 1}, 1);
    veska::text(ui, "Window glow", {.key = 1});
    veska::text(ui, "A soft halo in your accent colour round the window you're using.",
                {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
    // The words are already drawn at the left, so the toggle hides its own label but is still
    // given one as its name.
    veska::toggle(ui, s.glow, "Window glow", veska::handler_fn(glow_msg), {.hide_label = true, .key = 2});
    veska::end(ui);
}

}  // namespace veska_welcome
