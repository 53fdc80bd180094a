// The power applet and menu, the battery applet and pop-up.
#include "morrin/view.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

// The battery id is shared by the applet's button, the hover test for scrolling and the pop-up's
// anchor_card call, so all three have to keep using the same constant.
constexpr Widget_ID id_power = 0x53C00002, id_battery = 0x52C00005, id_slider = 0x4D200001;

// The view passed in must hold a View_Stack; std::get throws std::bad_variant_access for any other
// kind.
View sized(View v, float w, float h) {
    View_Stack& s = std::get<View_Stack>(v.v);
    s.width = w;
    s.height = h;
    return v;
}

// The colours are picked before zone_core runs, from a hover test on the same id that zone_core is
// given. The id comes from the action's number, so each action must appear at most once in the
// menu.
View power_tile(Ctx& ctx, int action) {
    const Theme& t = *ctx.theme;
    Widget_ID id = key_id("pw:" + std::to_string(action));
    bool hover = widget_hovered(*ctx.widgets, id, ctx.input->mouse_pos);
    // Reboot and shut down warn twice: at rest their glyph has the danger colour, and under the
    // pointer the whole tile does. The other actions turn to the accent colour instead.
    bool danger = action == Power_Reboot || action == Power_Shut_Down;
    Color bg = hover ? (danger ? t.danger : t.accent) : t.surface;
    Color mark = hover ? t.on_accent : danger ? t.danger : t.fg;
    Color label = hover ? t.on_accent : t.fg_muted;
    View col =
        stack(Stack_Direction::Column,
              {glyph_view(power_glyph(action), mark, 30), text(std::string(power_label(action)), label, t.text_sm)},
              t.space_sm);
    View_Stack& s = std::get<View_Stack>(col.v);
    s.main_align = Main_Align::Center;
    s.cross_align = Cross_Align::Center;
    s.bg = bg;
    s.radius = t.radius_md;
    col = sized(std::move(col), 104, 96);
    Zone_Clicks clicks;
    View v = zone_core(ctx, std::move(col), id, clicks);
    // Only the left button picks a tile. The click goes out as a message, and power_update hands
    // its action to power_select, so nothing is run while drawing.
    if (clicks.fired[std::size_t(Mouse_Button::Left)]) send(ctx, Msg{.kind = Kind::Power_Select, .action = action});
    return v;
}

View pill_button(Ctx& ctx, std::string label, Msg m, Widget_ID id, Color bg, Color fg) {
    const Theme& t = *ctx.theme;
    return button(ctx, std::move(label), std::move(m), id,
                  Button_Style{.bg = bg, .fg = fg, .radius = t.radius_sm, .padding = {t.space_lg, t.space_sm}});
}

// The tile menu and the question share this look and differ only in the spacing between their
// children.
View power_card(Ctx& ctx, Panel& p, std::vector<View> children, float spacing) {
    return card(ctx, p, std::move(children),
                {.spacing = spacing,
                 .padding = ctx.theme->space_lg,
                 .radius = ctx.theme->radius_lg,
                 .align = Cross_Align::Center});
}

}  // namespace

// An action without a case here gets the default glyph, so a new action needs its own case to be
// told apart.
std::string_view power_glyph(int action) {
    switch (action) {
        case Power_Lock:
            return "\uf023";
        case Power_Log_Out:
            return "\uf08b";
        case Power_Reboot:
            return "\uf021";
        case Power_Shut_Down:
            return "\uf011";
        default:
            return "\uf186";
    }
}

// The message is chosen from the state at drawing time, which makes one button both open and close
// the menu.
std::vector<View> applet_power(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    Msg m{.kind = p.power_open ? Kind::Power_Close : Kind::Power_Open};
    return {bar_button(ctx, p, id_power, {glyph_view("\uf011", p.power_open ? t.accent : t.fg_muted, t.text_md)},
                       p.power_open, m, "Power")};
}

// Building this view also changes state: it may clear the keyboard focus, send Power_Confirm on
// Return, and it records the question drawn and the menu's rectangle.
View power_overlay(Ctx& ctx, Panel& p, std::int32_t width) {
    const Theme& t = *ctx.theme;
    // 0 means that no question is being asked and the tiles are shown, which is also what
    // Power_Cancel sets when the menu stays open. An action numbered 0 could therefore not be
    // confirmed here.
    int a = p.power.confirm;
    View menu{View_Spacer{0}};
    // These are fixed estimates used for power_rect, not sizes measured from the layout; a change
    // to the tiles or the card's padding needs new numbers here.
    float w = 580, bottom = 310;
    if (a == 0) {
        std::vector<View> tiles;
        for (int action : power_tiles(p)) tiles.push_back(power_tile(ctx, action));
        menu = power_card(ctx, p,
                          {text("Power", t.fg, t.text_lg), stack(Stack_Direction::Row, std::move(tiles), t.space_sm)},
                          t.space_md);
    } else {
        w = 360;
        // The blockers count only if they were collected for the action now asked about. A list
        // left from another action would otherwise be shown under the wrong question.
        bool listed = !p.power.blockers.empty() && p.power.checked == a;
        std::string label(power_label(a));
        std::vector<View> kids;
        View title =
            stack(Stack_Direction::Row,
                  {glyph_view(power_glyph(a), t.fg, t.text_lg), text(label + "?", t.fg, t.text_lg)}, t.space_sm);
        std::get<View_Stack>(title.v).cross_align = Cross_Align::Center;
        kids.push_back(std::move(title));
        if (listed) {
            std::vector<View> col{text("Still working:", t.fg_muted, t.text_xs)};
            for (const std::string& b : p.power.blockers)
                col.push_back(View{View_Text{.str = b,
                                             .color = t.fg,
                                             .size = t.text_xs,
                                             .max_width = 360 - 2 * t.space_lg,
                                             .overflow = Text_Overflow::Ellipsis,
                                             .align = Cross_Align::Center}});
            View c = stack(Stack_Direction::Column, std::move(col), t.space_xs);
            std::get<View_Stack>(c.v).cross_align = Cross_Align::Center;
            kids.push_back(std::move(c));
            // One row is counted per blocker plus one for the heading, so two blockers give 3 *
            // (space_xs + 20). The closing 190 + 120 equals the 310 used without a list, 120 being
            // the scrim's padding above the card.
            bottom = float(p.power.blockers.size() + 1) * (t.space_xs + 20) + t.space_lg + 190 + 120;
        }
        // Listed blockers make any action dangerous, even one such as logging out that has the
        // accent colour otherwise.
        bool danger = listed || a == Power_Reboot || a == Power_Shut_Down;
        // Return presses the button the ring is on (Tab puts it there), else answers the
        // question; a question just asked starts with the ring on nothing.
        if (ctx.widgets && p.power.drawn != a) ctx.widgets->focused_id = 0;
        // Read after the reset above, so a focus left from the tiles or from another question
        // already counts as 0. Without widgets it is 0 too, and Return then answers the question.
        const Widget_ID ring = ctx.widgets ? ctx.widgets->focused_id : 0;
        // Without the test for 0, Return with the ring on Cancel would send a confirmation as
        // well.
        if (ctx.input && ctx.input->keys_pressed[std::size_t(Key::Enter)] && ring == 0)
            send(ctx, Msg{.kind = Kind::Power_Confirm});
        // The confirm button's message carries no action: power_update runs whatever
        // p.power.confirm holds when the message is handled.
        View buttons =
            stack(Stack_Direction::Row,
                  {pill_button(ctx, "Cancel", {.kind = Kind::Power_Cancel}, key_id("pw:cancel"), t.surface, t.fg),
                   pill_button(ctx, listed ? label + " anyway" : label, {.kind = Kind::Power_Confirm},
                               key_id("pw:confirm"), danger ? t.danger : t.accent, t.on_accent)},
                  t.space_md);
        std::get<View_Stack>(buttons.v).main_align = Main_Align::Center;
        kids.push_back(std::move(buttons));
        menu = power_card(ctx, p, std::move(kids), t.space_lg);
    }
    // Stored only after the focus check above has compared it; set earlier, the two would be equal
    // and the ring would never be cleared. The tiles store 0, so asking the same question again
    // after a cancel counts as new.
    p.power.drawn = a;
    float left = (float(width) - w) / 2;
    // Centred across the output: with a width of 1920 the tiles' 580 run from 670 to 1250. The top
    // of 120 has to match the scrim's padding below.
    p.power_rect = {left, 120, left + w, bottom};
    View_Stack scrim;
    scrim.padding = 120;
    scrim.cross_align = Cross_Align::Center;
    scrim.bg = tanvotheme::glass(Color{0, 0, 0, 1}, 0.45f);
    scrim.children = {std::move(menu)};
    return View{std::move(scrim)};
}

// Without a battery folder the applet takes no place in the bar, and scrolling for brightness goes
// with it.
std::vector<View> applet_battery(Ctx& ctx, Panel& p) {
    auto folder = bat_dir(p);
    if (!folder) return {};
    const Theme& t = *ctx.theme;
    Battery_Label l = battery_label(*folder, bat_read(*folder));
    bool open = p.power.battery_open;
    // An open pop-up wins over a low battery's danger colour, so the button looks active while its
    // card is shown.
    Color c = open ? t.accent : l.danger ? t.danger : t.fg_muted;
    std::vector<View> content;
    if (l.bolt) content.push_back(glyph_view("\uf0e7", c, t.text_sm));
    content.push_back(glyph_view(l.glyph, c, t.text_sm));
    content.push_back(View{View_Spacer{t.space_xs}});
    content.push_back(text(l.text, c, t.text_sm));
    // Only the sign of the scroll counts, so each build with a scroll moves one step of 5%.
    // Scrolling down from 0.08 gives 0.03, which is raised to 0.05; scrolling up from 0.98 stops
    // at 1.
    if (hovered(ctx, id_battery) && ctx.input->scroll[1] != 0) {
        float level = p.power.brightness + (ctx.input->scroll[1] > 0 ? 0.05f : -0.05f);
        send(ctx, Msg{.kind = Kind::Brightness_Set, .brightness = std::clamp(level, 0.05f, 1.f)});
    }
    Msg m{.kind = open ? Kind::Battery_Close : Kind::Battery_Open};
    return {bar_button(ctx, p, id_battery, std::move(content), open, m, "Battery & brightness — scroll to dim")};
}

// The battery is read again at each build, while the profile and brightness come from p.power,
// which power_update asks to have refreshed when the pop-up opens.
View battery_overlay(Ctx& ctx, Panel& p, std::int32_t width) {
    const Theme& t = *ctx.theme;
    auto folder = bat_dir(p);
    Battery_Reading r = folder ? bat_read(*folder) : Battery_Reading{};
    std::vector<View> kids{text("Battery", t.fg, t.text_lg),
                           text(battery_status_line(folder.value_or(""), r), t.fg_muted, t.text_sm)};
    // A running estimate of the card's height for anchor_card: 90 alone, 150 with the power modes,
    // 200 with the brightness row too. A new row must add its share.
    float h = 90;
    if (!p.power.profile.empty()) {
        kids.push_back(text("Power mode", t.fg_muted, t.text_xs));
        std::vector<View> row;
        struct Mode {
            std::string_view label, id;
        };
        // The ids are both compared with the current profile and sent back in Profile_Set, so they
        // must stay as they are when the labels change. A profile outside these three highlights
        // no button.
        for (Mode mode :
             {Mode{"Saver", "power-saver"}, Mode{"Balanced", "balanced"}, Mode{"Performance", "performance"}}) {
            bool on = p.power.profile == mode.id;
            row.push_back(button(ctx, std::string(mode.label),
                                 Msg{.kind = Kind::Profile_Set, .name = std::string(mode.id)},
                                 key_id("pp-" + std::string(mode.id)),
                                 Button_Style{.bg = on ? t.accent : t.surface,
                                              .fg = on ? t.on_accent : t.fg,
                                              .radius = t.radius_sm,
                                              .padding = {t.space_sm, t.space_xs},
                                              .font_size = t.text_xs}));
        }
        kids.push_back(stack(Stack_Direction::Row, std::move(row), t.space_sm));
        h += 60;
    }
    if (p.power.has_backlight) {
        kids.push_back(text("Brightness", t.fg_muted, t.text_xs));
        // The slider goes down to 0.02, lower than the 0.05 at which scrolling on the applet
        // stops.
        View slider = slider_simple(ctx, p.power.brightness, std::function<Msg(float)>([](float v) {
                                        return Msg{.kind = Kind::Brightness_Set, .brightness = v};
                                    }),
                                    id_slider, Slider_Range{.min_value = 0.02f, .max_value = 1, .width = 220});
        // The conversion to int cuts off the fraction, so 0.556 is shown as 55%.
        View row = stack(Stack_Direction::Row,
                         {View{View_Flex{.weight = 1, .child = view_ref(std::move(slider))}},
                          text(std::to_string(int(p.power.brightness * 100)) + "%", t.fg_muted, t.text_xs)},
                         t.space_sm);
        std::get<View_Stack>(row.v).cross_align = Cross_Align::Center;
        kids.push_back(std::move(row));
        h += 50;
    }
    return anchor_card(ctx, p, id_battery, p.power.battery_x, p.battery_rect, 300, h,
                       card(ctx, p, std::move(kids), {.width = 300}), width);
}

}  // namespace morrin_panel
