// The weather applet and its pop-up card.
#include <cstdio>

#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/weather/weather.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

// The bar button and the pop-up card are both given this id, which ties the card to the applet it
// is anchored to; the two must stay the same.
constexpr Widget_ID id_weather = 0x52C00011;

}  // namespace

std::vector<View> applet_weather(Ctx& ctx, Panel& p) {
    const Weather_State& w = p.weather;
    // With the weather switched off the applet adds no views to the bar at all.
    if (!w.conf.on) return {};
    const Theme& t = *ctx.theme;
    Color c = w.open ? t.accent : t.fg_muted;
    std::vector<View> content;
    if (w.have) {
        content = {glyph_view(wx_glyph(w.now.code, w.now.day), c, t.text_sm), View{View_Spacer{t.space_xs}},
                   text(panelconf::weather_deg(w.now.temp), c, t.text_sm)};
    } else {
        // Until the first forecast is applied, a plain cloud and dashes stand where the mark and
        // temperature will be.
        content = {glyph_view("\uf0c2", c, t.text_sm), View{View_Spacer{t.space_xs}}, text("--°", c, t.text_sm)};
    }
    std::string tip =
        w.have ? w.conf.place + " — " + panelconf::weather_deg(w.now.temp) + ", " + std::string(wx_label(w.now.code))
               : "Weather — " + w.conf.place + " (updating…)";
    return {bar_button(ctx, p, id_weather, std::move(content), w.open, Msg{.kind = Kind::Weather_Open}, tip)};
}

// The card's height is added up by hand beside its rows: 110 to start with, 50 for the current
// weather and 24 for each further day, so five days give 110 + 50 + 4 * 24 = 256. A row added here
// needs its share added to `h`.
View weather_overlay(Ctx& ctx, Panel& p, std::int32_t width) {
    Weather_State& w = p.weather;
    const Theme& t = *ctx.theme;
    std::vector<View> kids{text(w.conf.place.empty() ? "Weather" : w.conf.place, t.fg, t.text_lg)};
    float h = 110;
    if (w.have) {
        const panelconf::Weather_Now& n = w.now;
        // The first day is today and supplies the high and low. Without any days the text is empty
        // and the line starts with the wind.
        std::string hl = n.n_days > 0 ? "H " + panelconf::weather_deg(n.days[0].high) + " · L " +
                                            panelconf::weather_deg(n.days[0].low) + "  ·  "
                                      : "";
        char wind[64];
        // The speed is rounded to a whole number: 14.2 from 200 degrees reads "wind 14 mph SSW".
        // The unit comes from wx_wind_kmh, which wx_url also uses for the request, so the number
        // and its unit agree under the same settings.
        std::snprintf(wind, sizeof wind, "wind %.0f %s %s", double(n.wind), wx_wind_kmh(w) ? "km/h" : "mph",
                      std::string(panelconf::wind_point(n.wind_dir)).c_str());
        View now_col =
            stack(Stack_Direction::Column,
                  {text(panelconf::weather_deg(n.temp) + "  " + std::string(wx_label(n.code)), t.fg, t.text_lg),
                   text(hl + wind, t.fg_muted, t.text_xs)},
                  t.space_xs);
        View now_row =
            stack(Stack_Direction::Row,
                  {glyph_view(wx_glyph(n.code, n.day), t.accent, t.text_lg * 1.6f), std::move(now_col)}, t.space_md);
        // The alignment is set on the finished stack; std::get relies on stack() having made a
        // View_Stack and would throw for another kind of view.
        std::get<View_Stack>(now_row.v).cross_align = Cross_Align::Center;
        kids.push_back(std::move(now_row));
        h += 50;
        if (n.n_days > 1) {
            kids.push_back(View{View_Spacer{t.space_xs}});
            // Starts at 1 because day 0 is already shown as the high and low above.
            for (int i = 1; i < n.n_days; ++i) {
                const panelconf::Weather_Day& d = n.days[std::size_t(i)];
                View gap{View_Spacer{0}};
                // The flexible gap takes the spare width and pushes the temperatures to the right
                // edge. A whole day has no night, so its mark is the daytime one.
                View row =
                    stack(Stack_Direction::Row,
                          {View{View_Text{.str = wx_day_name(d), .color = t.fg, .size = t.text_sm, .max_width = 44}},
                           glyph_view(wx_glyph(d.code, true), t.fg_muted, t.text_sm),
                           View{View_Flex{.weight = 1, .child = view_ref(std::move(gap))}},
                           text(panelconf::weather_deg(d.high) + " / " + panelconf::weather_deg(d.low), t.fg_muted,
                                t.text_sm)},
                          t.space_sm);
                std::get<View_Stack>(row.v).cross_align = Cross_Align::Center;
                kids.push_back(std::move(row));
                h += 24;
            }
        }
        // This is the time of the last good forecast; a failed fetch leaves it as it was, so the
        // age of the figures stays visible.
        kids.push_back(text("Updated " + w.updated + " · Open-Meteo", t.fg_muted, t.text_xs));
    } else {
        // weather_turn sends no request without a latitude, so "Fetching…" would stand here for
        // good; the text asks for a location instead.
        kids.push_back(
            text(w.conf.lat.empty() ? "No location set — pick one in Settings." : "Fetching…", t.fg_muted, t.text_sm));
    }
    kids.push_back(button(ctx, "Weather settings…", Msg{.kind = Kind::Weather_Settings}, key_id("wx:settings"),
                          Button_Style{.bg = t.surface_hi,
                                       .fg = t.fg_muted,
                                       .radius = t.radius_sm,
                                       .padding = {t.space_md, t.space_sm},
                                       .font_size = t.text_xs,
                                       .width = 276,
                                       .text_align = Cross_Align::Start}));
    return anchor_card(ctx, p, id_weather, w.x, p.weather_rect, 300, h, card(ctx, p, std::move(kids), {.width = 300}),
                       width);
}

}  // namespace morrin_panel
