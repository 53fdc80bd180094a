// The display applet, its pop-up and pickers, and the workspace menu.
#include <algorithm>

#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/outputs/display.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

constexpr Widget_ID id_applet = 0x52C00023;
constexpr float card_w = 420;

View divider(const Theme& t) {
    View s = stack(Stack_Direction::Row, {rect(card_w - 2 * 12, 1, t.border)}, 0, 4);
    std::get<View_Stack>(s.v).main_align = Main_Align::Center;
    return s;
}

// A monitor: a screen on a stand, drawn in `c`.
View monitor_mark(Color c) {
    View screen = View{View_Stack{.width = 16, .height = 11, .bg = c, .radius = 2}};
    View col = stack(Stack_Direction::Column, {screen, rect(2, 2, c), rect(8, 2, c, 1)}, 0);
    std::get<View_Stack>(col.v).cross_align = Cross_Align::Center;
    return col;
}

View padded_text(std::string s, Color c, float size) {
    return stack(Stack_Direction::Row, {text(std::move(s), c, size)}, 0, 8);
}

// The pickers' look: a menu card in the middle of a dimmed surface.
View picker(Ctx& ctx, Panel& p, std::vector<View> rows, Box& rect_out, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    View_Stack card = menu_card(t, p);
    card.children = std::move(rows);
    View centred = stack(Stack_Direction::Row, {View{std::move(card)}}, 0);
    std::get<View_Stack>(centred.v).main_align = Main_Align::Center;
    View_Stack scrim;
    scrim.padding = 100;
    scrim.main_align = p.panel_bottom ? Main_Align::End : Main_Align::Start;
    scrim.cross_align = Cross_Align::Stretch;
    scrim.bg = tanvotheme::glass(Color{0, 0, 0, 1}, 0.45f);
    scrim.children = {std::move(centred)};
    float x0 = (float(width) - (240 + 2 * 8)) / 2;
    rect_out = p.panel_bottom ? Box{x0, 0, x0 + 256, float(height - p.panel_height)}
                              : Box{x0, float(p.panel_height + 100), x0 + 256, float(height)};
    return View{std::move(scrim)};
}

std::string window_label(const Window& w, std::size_t max_bytes) {
    std::string s = !w.title.empty() ? w.title : !w.app_id.empty() ? w.app_id : "window";
    if (max_bytes && s.size() > max_bytes) s = s.substr(0, max_bytes) + "…";
    return s;
}

}  // namespace

std::vector<View> applet_display(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    return {bar_button(ctx, p, id_applet, {monitor_mark(p.display_open ? t.accent : t.fg_muted)}, p.display_open,
                       Msg{.kind = p.display_open ? Kind::Display_Close : Kind::Display_Open},
                       "Displays & night light")};
}

View display_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    std::vector<View> kids;
    kids.push_back(text("Displays", t.fg, t.text_lg));
    kids.push_back(text("Switch between saved monitor layouts.", t.fg_muted, t.text_xs));
    kids.push_back(View{View_Spacer{4}});
    std::vector<Layout_Profile> layouts = disp_conf_profiles();
    if (layouts.empty()) {
        kids.push_back(text("No saved profiles yet — open Display settings to", t.fg_muted, t.text_sm));
        kids.push_back(text("arrange your monitors and save one.", t.fg_muted, t.text_sm));
    }
    for (std::size_t i = 0; i < layouts.size(); ++i)
        kids.push_back(menu_row(ctx, layouts[i].name, Msg{.kind = Kind::Display_Profile, .choice = int(i)}, false,
                                "prof:" + std::to_string(i)));
    kids.push_back(divider(t));

    std::vector<screens::Output> outs = fetch_screens(p);
    if (std::ranges::count_if(outs, &screens::Output::active) >= 2) {
        kids.push_back(text("Mirror to another screen", t.fg, t.text_sm));
        std::vector<Window> windows;
        for (const screens::Output& o : outs) {
            if (!o.active || o.focused) continue;
            if (o.mirror != screens::Mirror_Kind::None) {
                std::string what = "your whole screen";
                if (o.mirror == screens::Mirror_Kind::Window) {
                    if (windows.empty()) windows = fetch_windows(p, true);
                    auto w = std::ranges::find(windows, o.mirror_window, &Window::id);
                    what = w == windows.end() || (w->title.empty() && w->app_id.empty()) ? "a window" : window_label(*w, 0);
                }
                View r = stack(Stack_Direction::Row,
                               {flex(text(o.name + " → " + what, t.fg, t.text_xs)),
                                button(ctx, "Stop", Msg{.kind = Kind::Display_Mirror_Off, .name = o.name},
                                       key_id("mstop:" + o.name) & ~(1ull << 63),
                                       {.bg = t.surface, .fg = t.fg, .radius = t.radius_sm, .font_size = t.text_xs})},
                               8);
                std::get<View_Stack>(r.v).cross_align = Cross_Align::Center;
                kids.push_back(std::move(r));
            } else {
                kids.push_back(text(o.name, t.fg_muted, t.text_xs));
                kids.push_back(stack(
                    Stack_Direction::Row,
                    {flex(button(ctx, "Mirror my screen", Msg{.kind = Kind::Display_Mirror_Screen, .name = o.name},
                                 key_id("mscreen:" + o.name) & ~(1ull << 63),
                                 {.bg = t.accent, .fg = t.on_accent, .radius = t.radius_sm, .font_size = t.text_xs,
                                  .width = 260})),
                     button(ctx, "A window…", Msg{.kind = Kind::Display_Mirror_Picker, .name = o.name},
                            key_id("mwin:" + o.name) & ~(1ull << 63),
                            {.bg = t.surface_hi, .fg = t.fg, .radius = t.radius_sm, .font_size = t.text_xs})},
                    8));
            }
        }
        kids.push_back(divider(t));
    }

    std::vector<View> nl = {text("☀ Night light", t.fg, t.text_sm), flex(View{View_Spacer{0}})};
    const char* words[] = {"Off", "Auto", "On"};
    for (int i = 0; i < 3; ++i) {
        bool on = p.nightlight == i;
        nl.push_back(button(ctx, words[i], Msg{.kind = Kind::Night_Light_Set, .choice = i},
                            key_id(std::string("nl:") + words[i]) & ~(1ull << 63),
                            {.bg = on ? t.accent : t.surface, .fg = on ? t.on_accent : t.fg_muted,
                             .radius = t.radius_sm, .font_size = t.text_xs}));
    }
    View nl_row = stack(Stack_Direction::Row, std::move(nl), 8);
    std::get<View_Stack>(nl_row.v).cross_align = Cross_Align::Center;
    kids.push_back(std::move(nl_row));
    kids.push_back(divider(t));
    kids.push_back(button(ctx, "Display settings…", Msg{.kind = Kind::Display_Settings}, 0,
                          {.bg = t.surface_hi, .fg = t.fg, .radius = t.radius_sm, .padding = {12, 8},
                           .font_size = t.text_sm, .width = card_w - 24, .text_align = Cross_Align::Start}));
    View_Stack card = popup_card(t, p, card_w);
    card.children = std::move(kids);
    return anchor_card(ctx, p, id_applet, p.display_x, p.display_rect, card_w, View{std::move(card)}, width, height);
}

View mirrorpicker_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    std::vector<View> rows = {text("Mirror a window onto " + p.mirror_pick, t.fg_muted, t.text_xs)};
    std::vector<Window> windows = fetch_windows(p, false);
    if (windows.empty()) rows.push_back(padded_text("No open windows to mirror.", t.fg_muted, t.text_sm));
    for (const Window& w : windows)
        rows.push_back(menu_row(ctx, window_label(w, 40),
                                Msg{.kind = Kind::Display_Mirror_Window, .win_id = w.id, .name = p.mirror_pick}, false,
                                "mir:" + std::to_string(w.id)));
    return picker(ctx, p, std::move(rows), p.mirror_pick_rect, width, height);
}

View modepicker_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    std::vector<View> rows = {text(p.modepick + " — resolution", t.fg_muted, t.text_xs)};
    std::vector<screens::Output> outs = fetch_screens(p);
    auto o = std::ranges::find(outs, p.modepick, &screens::Output::name);
    if (o != outs.end() && o->modes.empty()) {
        rows.push_back(padded_text("● " + mode_label(o->mode), t.fg, t.text_sm));
        rows.push_back(padded_text("(no other modes on this output)", t.fg_muted, t.text_xs));
    } else if (o != outs.end()) {
        for (std::size_t i = 0; i < o->modes.size(); ++i) {
            std::string label = mode_label(o->modes[i]);
            if (o->modes[i] == o->mode) label = "● " + label;
            rows.push_back(menu_row(ctx, std::move(label),
                                    Msg{.kind = Kind::Display_Set_Mode, .name = p.modepick, .choice = int(i)}, false,
                                    "mode:" + std::to_string(i)));
        }
    }
    return picker(ctx, p, std::move(rows), p.modepick_rect, width, height);
}

View wsmenu_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    std::vector<View> rows = {padded_text("Workspace " + std::to_string(p.wsmenu_num) + " → display", t.fg_muted,
                                          t.text_xs)};
    std::vector<Output_Info> outs = fetch_outputs(p);
    if (outs.empty()) rows.push_back(padded_text("No displays found", t.fg_muted, t.text_xs));
    for (const Output_Info& o : outs)
        if (o.active)
            rows.push_back(menu_row(ctx, "Move to " + o.name,
                                    Msg{.kind = Kind::Ws_Move_To_Output, .num = p.wsmenu_num, .output = o.name}, false,
                                    "wsmove:" + std::to_string(p.wsmenu_num) + ":" + o.name));
    if (p.wsmenu_x < 0) p.wsmenu_x = ctx.input->mouse_pos[0];
    Menu_Place m = menu_place(p.wsmenu_x, float(width), float(height), p.panel_height, p.panel_bottom,
                              float(rows.size()) * 44 + 24);
    p.wsmenu_rect = {m.x0, m.y0, m.x1, m.y1};
    View_Stack card = menu_card(t, p);
    card.children = std::move(rows);
    return place_menu(p, m, View{std::move(card)});
}

}  // namespace morrin_panel
