/*
 * Builds the bar beside the selection and draws the small pictures on some of its buttons. The
 * view calls it for a screen, and it acts only when that screen holds the selection's bottom-right
 * point; it then opens a holder, the bar and its rows, and closes them in reverse order. The
 * controls do not change the drawing settings themselves: a click sends a Msg. Their pictures come
 * from the cache in State, which is emptied when the scale or the theme's primary colour changes.
 * Once the bar has been laid out, its rectangle goes back into State in desktop units.
 */
#include "apps/veska_shot/overlay/toolbar.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "apps/veska_shot/overlay/view.hpp"
#include "veska/input/input.hpp"
#include "veska/picture/svg/path.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_shot {

namespace {

// The comparison is exact. A NaN channel does not even equal itself, so with such an ink icon()
// would empty its cache at every call.
bool same(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    for (int i = 0; i < 4; ++i)
        if (!(a[std::size_t(i)] == b[std::size_t(i)])) return false;  // NaN differs
    return true;
}

// The shapes are laid out on a grid of 24 × 24 and scaled by u = n / 24; at n = 20 the point 12,
// 12 lands on 10, 10. P has no offset, so it scales the ellipse's radii as well as points.
void draw_icon(veska::Image& pic, Icon_Kind kind, int n, std::array<float, 4> ink) {
    const float u = float(n) / 24;
    veska::Path p;
    p.tolerance = 0.05f;
    auto P = [&](float x, float y) { return veska::Path_Point{x * u, y * u}; };
    bool fill = false;
    // In grid units like the points, so it is multiplied by u at the stroke: 2 becomes 1.67 pixels
    // at n = 20.
    float width = 2;
    switch (kind) {
        case Icon_Kind::Fill:
            veska::path_rect(&p, P(4, 4), P(16, 16));
            fill = true;
            break;
        case Icon_Kind::Arrow:
            veska::path_move(&p, P(6, 18)), veska::path_line(&p, P(18, 6));
            veska::path_move(&p, P(9, 6)), veska::path_line(&p, P(18, 6)), veska::path_line(&p, P(18, 15));
            break;
        case Icon_Kind::Pen:
            veska::path_move(&p, P(3, 17));
            veska::path_cubic(&p, P(7, 5), P(11, 5), P(12, 12));
            veska::path_cubic(&p, P(13, 19), P(17, 19), P(21, 7));
            break;
        case Icon_Kind::Text:
            veska::path_move(&p, P(5, 6)), veska::path_line(&p, P(19, 6));
            veska::path_move(&p, P(12, 6)), veska::path_line(&p, P(12, 19));
            width = 2.4f;
            break;
        case Icon_Kind::Step:
            veska::path_ellipse(&p, P(12, 12), P(9, 9));
            veska::path_move(&p, P(10, 9.5f)), veska::path_line(&p, P(12.5f, 7.5f)),
                veska::path_line(&p, P(12.5f, 16.5f));
            break;
        case Icon_Kind::Width_0:
        case Icon_Kind::Width_1:
        case Icon_Kind::Width_2:
            veska::path_move(&p, P(5, 12)), veska::path_line(&p, P(19, 12));
            width = kind == Icon_Kind::Width_0 ? 2 : kind == Icon_Kind::Width_1 ? 4 : 7;
            break;
    }
    std::vector<std::uint8_t> cover(std::size_t(n) * std::size_t(n), 0);
    veska::Mask m{{0, 0}, {n, n}, cover};
    if (fill)
        veska::path_fill(p, &m);
    else
        veska::path_stroke(p, &m, width * u, veska::Line_Join::Round, veska::Line_Cap::Round, {}, 0);
    veska::image_paint(&pic, m, ink);
}

bool debug_on() {
    // Read once, at the first call, and kept for the life of the process. A variable set to
    // nothing counts as off.
    static const bool on = [] {
        const char* v = std::getenv("TQ_SHOT_DEBUG");
        return v && *v;
    }();
    return on;
}

// Gives a built control its tooltip and, under TQ_SHOT_DEBUG, prints where it lies on the
// desktop whenever that changes ("place TIP X Y W H"): test drivers find the controls so.
void tip(const State& s, veska::Ui& ui, veska::Node n, int screen, std::string_view text) {
    const veska::Node_Data* d = veska::node_get(ui.tree, n);
    if (!d) return;
    veska::tooltip(ui, n, text);
    if (!debug_on() || d->abs.w <= 0) return;
    // Shared by all screens and keyed by the text alone, so two controls need different texts to
    // be followed apart. std::less<> lets find take the string_view without building a string.
    static std::map<std::string, std::array<int, 4>, std::less<>> placed;
    const Rect& sr = s.screens[std::size_t(screen)].rect;
    // The node's place is relative to its screen, so the screen's origin is added. The numbers are
    // cut to whole ones before the comparison, so a shift within the same unit prints nothing.
    const std::array<int, 4> r{int(std::trunc(sr.x + d->abs.x)), int(std::trunc(sr.y + d->abs.y)),
                               int(std::trunc(d->abs.w)), int(std::trunc(d->abs.h))};
    auto it = placed.find(text);
    if (it != placed.end() && it->second == r) return;
    placed[std::string(text)] = r;
    std::fprintf(stderr, "place %.*s %d %d %d %d\n", int(text.size()), text.data(), r[0], r[1], r[2], r[3]);
}

void divider(veska::Ui& ui, std::uint64_t key) {
    veska::box(ui, {.width = 1, .height = 22, .bg = ui.tree.theme.color.outline_variant, .key = key});
}

// An empty pressed means a plain button, as for Undo; true or false makes it a toggle, as for the
// tools. The label is still passed, though only the icon shows.
veska::Node ghost(veska::Ui& ui, std::string_view label, Msg m, veska::Icon ic, veska::Image* pic, std::uint64_t key,
                  std::optional<bool> pressed = std::nullopt, bool disabled = false) {
    return veska::button(ui, label, veska::box_msg(std::move(m)),
                         {.variant = veska::Button_Variant::Ghost,
                          .disabled = disabled,
                          .icon = ic,
                          .image = pic,
                          .icon_only = true,
                          .pressed = pressed,
                          .key = key});
}

void tool_button(State& s, veska::Ui& ui, int screen, Tool t, veska::Icon ic, veska::Image* pic) {
    // The tool's value indexes the names and the keys and is part of the node's key, so the order
    // of Tool must match those arrays: value 1 gives Box (B) and key 101.
    const std::size_t k = std::size_t(t);
    veska::Node n = ghost(ui, tool_names[k], Msg{msg::Set_Tool{t}}, ic, pic, 100 + k, s.tool == t);
    char text[64];
    std::snprintf(text, sizeof text, "%s (%s)", tool_names[k], tool_keys[k]);
    tip(s, ui, n, screen, text);
}

void tools_row(State& s, veska::Ui& ui, int screen, float scale) {
    const veska::Color ink = ui.tree.theme.color.primary;
    auto pic = [&](Icon_Kind k) { return icon(s.icons, k, scale, ink); };
    veska::row(ui, {.gap = veska::Space_Token::xxs, .align = veska::Align::Center}, 1);
    tool_button(s, ui, screen, Tool::Box, veska::Icon::Square, nullptr);
    tool_button(s, ui, screen, Tool::Fill, veska::Icon::None, pic(Icon_Kind::Fill));
    tool_button(s, ui, screen, Tool::Arrow, veska::Icon::None, pic(Icon_Kind::Arrow));
    tool_button(s, ui, screen, Tool::Pen, veska::Icon::None, pic(Icon_Kind::Pen));
    tool_button(s, ui, screen, Tool::Mark, veska::Icon::Highlighter, nullptr);
    tool_button(s, ui, screen, Tool::Blur, veska::Icon::Droplets, nullptr);
    tool_button(s, ui, screen, Tool::Text, veska::Icon::None, pic(Icon_Kind::Text));
    tool_button(s, ui, screen, Tool::Step, veska::Icon::None, pic(Icon_Kind::Step));
    divider(ui, 10);
    for (int i = 0; i < palette_size; ++i) {
        // A square of 22 with radius 11 makes a circle. The keys run from 20 up, one per colour,
        // and must end before the divider's 30, which leaves room for ten.
        veska::Node sw = veska::row(ui,
                                    {.align = veska::Align::Center,
                                     .justify = veska::Justify::Center,
                                     .width = 22,
                                     .height = 22,
                                     .bg = veska::rgb(palette[std::size_t(i)], 1),
                                     .radius = 11},
                                    20 + std::uint64_t(i));
        // The dot marks the chosen colour. Index 6 is white, where a white dot would not show, so
        // it gets a dark one.
        if (i == s.colour)
            veska::box(ui, {.width = 8,
                            .height = 8,
                            .bg = i == 6 ? veska::Color{0.0056f, 0.0056f, 0.0056f, 1} : veska::Color{1, 1, 1, 1},
                            .radius = 4});
        veska::end(ui);
        veska::clickable(ui, sw,
                         {.on_click = veska::box_msg(Msg{msg::Set_Color{i}}), .label = colour_names[std::size_t(i)]});
        // A row is no button by itself, so the focus flag, the role and the name are set by hand
        // here.
        if (veska::Node_Data* d = veska::node_get(ui.tree, sw)) {
            d->flags |= veska::bit(veska::Node_Flag::Focusable);
            d->access.role = veska::Role::Button;
        }
        veska::set_name(ui.tree, sw, colour_names[std::size_t(i)]);
        tip(s, ui, sw, screen, colour_names[std::size_t(i)]);
    }
    // Filled box, highlighter and blur get neither widths nor sizes of their own. The first branch
    // wins, so an open text entry brings up the sizes only when the tool is none of these three.
    if (s.tool == Tool::Box || s.tool == Tool::Arrow || s.tool == Tool::Pen) {
        divider(ui, 30);
        static constexpr const char* names[] = {"Thin line", "Medium line", "Thick line"};
        for (int w = 0; w < width_count; ++w) {
            // Counts on Width_0, Width_1 and Width_2 following one another in Icon_Kind, in the
            // order of the names.
            veska::Node b = ghost(ui, names[w], Msg{msg::Set_Width{w}}, veska::Icon::None,
                                  pic(Icon_Kind(int(Icon_Kind::Width_0) + w)), 31 + std::uint64_t(w), s.width == w);
            tip(s, ui, b, screen, names[w]);
        }
    } else if (s.tool == Tool::Text || s.tool == Tool::Step || s.typing) {
        divider(ui, 30);
        tip(s, ui, ghost(ui, "Smaller", Msg{msg::Size_Step{-1}}, veska::Icon::Minus, nullptr, 35), screen,
            "Smaller ( [ )");
        veska::row(ui, {.align = veska::Align::Center, .justify = veska::Justify::Center, .width = 26}, 36);
        veska::text(ui, std::to_string(int(std::trunc(s.text_size))), {.role = veska::Text_Role::Label});
        veska::end(ui);
        tip(s, ui, ghost(ui, "Bigger", Msg{msg::Size_Step{1}}, veska::Icon::Plus, nullptr, 37), screen, "Bigger ( ] )");
    }
    divider(ui, 40);
    tip(s, ui, ghost(ui, "Undo", Msg{msg::Undo{}}, veska::Icon::Undo_2, nullptr, 41, std::nullopt, s.annots.empty()),
        screen, "Undo (Ctrl+Z)");
    veska::end(ui);
}

veska::Node labelled(veska::Ui& ui, std::string_view label, Msg m, veska::Button_Variant look, veska::Icon ic,
                     std::uint64_t key) {
    return veska::button(ui, label, veska::box_msg(std::move(m)), {.variant = look, .icon = ic, .key = key});
}

}  // namespace

veska::Image* icon(Icon_Cache& c, Icon_Kind kind, float scale, std::array<float, 4> ink) {
    // toolbar() asks only for the screen with the bar, so two screens of different scales do not
    // empty the cache in turn.
    if (!(scale == c.scale) || !same(ink, c.ink)) {
        c = Icon_Cache{};
        c.scale = scale;
        c.ink = ink;
    }
    veska::Image& pic = c.pics[std::size_t(kind)];
    if (pic.width > 0) return &pic;
    // Rounds to the nearest pixel: 20 × 1.33 + 0.5 = 27.1 gives 27. At least 1, because a width of
    // 0 marks a picture as not yet drawn.
    const int n = std::max(1, int(std::trunc(20 * scale + 0.5f)));
    pic.width = n;
    pic.height = n;
    pic.pixels.assign(std::size_t(n) * std::size_t(n) * 4, 0);
    pic.version = 1;
    draw_icon(pic, kind, n, ink);
    return &pic;
}

void toolbar(State& s, veska::Ui& ui, int screen) {
    // bar_screen gives -1 when the point is on no screen, which matches no index, so then no
    // screen builds a bar.
    if (bar_screen(s) != screen) return;
    const Screen& sc = s.screens[std::size_t(screen)];
    const Point at = bar_place(sc, s.sel);
    const veska::Theme& th = ui.tree.theme;
    // The holder reaches from the screen's left edge to at[0] and pushes its content to the end,
    // so the bar's right edge lands there whatever its width: at 620 a wider bar grows leftwards.
    veska::Node holder = veska::row(ui, {.justify = veska::Justify::End, .width = at[0], .offset = {0, at[1]}}, 59);
    still_moves(ui, holder);
    const veska::Material& glass = th.material[std::size_t(th.glass)].popover;
    const bool solid = glass.blur <= 0;
    const bool record = s.launch.action == Action::Record;
    veska::Line_Opts box{.radius = 14};
    if (solid)
        box.bg = th.color.surface_high;
    else
        box.material = glass;
    veska::Node bar;
    if (record) {
        box.gap = veska::Space_Token::xs;
        box.padding = veska::Space_Token::sm;
        bar = veska::row(ui, box, 61);
        tip(s, ui, labelled(ui, "Record", Msg{msg::Record{}}, veska::Button_Variant::Primary, veska::Icon::Video, 1),
            screen, "Record this area (Enter)");
        tip(s, ui, labelled(ui, "Cancel", Msg{msg::Cancel{}}, veska::Button_Variant::Ghost, veska::Icon::X, 2), screen,
            "Leave without recording (Esc)");
    } else {
        box.gap = veska::Space_Token::sm;
        box.padding = veska::Space_Token::sm;
        box.align = veska::Align::Stretch;
        bar = veska::column(ui, box, 60);
        tools_row(s, ui, screen, sc.scale > 0 ? sc.scale : 1);
        veska::row(
            ui,
            {.gap = veska::Space_Token::xs, .align = veska::Align::Center, .justify = veska::Justify::Space_Between},
            2);
        veska::text(ui, tool_help[std::size_t(s.tool)], {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
        veska::row(ui, {.gap = veska::Space_Token::xs, .align = veska::Align::Center}, 5);
        tip(s, ui, labelled(ui, "Copy", Msg{msg::Copy{}}, veska::Button_Variant::Primary, veska::Icon::Copy, 2), screen,
            "Copy to the clipboard (Enter)");
        tip(s, ui, labelled(ui, "Save\u2026", Msg{msg::Save{}}, veska::Button_Variant::Ghost, veska::Icon::Download, 3),
            screen, "Save as a file (S)");
        tip(s, ui, labelled(ui, "Cancel", Msg{msg::Cancel{}}, veska::Button_Variant::Ghost, veska::Icon::X, 4), screen,
            "Leave (Esc)");
        // These two close the button row and the row around it; the bar and the holder are closed
        // below, for both kinds of bar.
        veska::end(ui);
        veska::end(ui);
    }
    still_moves(ui, bar);
    veska::end(ui);
    // Until layout has given the bar a width, the old value of s.bar stays. Adding the screen's
    // origin turns the rectangle into desktop units.
    if (const veska::Node_Data* d = veska::node_get(ui.tree, bar); d && d->abs.w > 0)
        s.bar = {sc.rect.x + d->abs.x, sc.rect.y + d->abs.y, d->abs.w, d->abs.h};
    veska::end(ui);
}

}  // namespace veska_shot
