// The weather chip, its popover and the forecast block.
#include <string>

#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/applets/weather.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/dates.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

namespace {

// Boxes the event as the message a control sends; the chip, the popover's closing and both buttons
// get theirs here.
veska::Msg_Box weather_msg(Weather_Kind k) {
    return veska::box_msg(Msg{Weather_Event{k}});
}

}  // namespace

// Builds one column whose keys all derive from `key`: 0x10 to 0x19 for the fixed parts, 0x20 to
// 0x24 with the day's number shifted above them for the further days. A caller therefore has to
// pass a key whose low bits don't collide with its own widgets.
void weather_details(State& s, veska::Ui& ui, std::uint64_t key, bool show_days) {
    const Weather_State& w = s.weather;
    veska::container(ui, {.gap = 8.0f}, key ^ 0x10);
    veska::text(ui, w.place.empty() ? std::string_view("Weather") : std::string_view(w.place),
                {.role = veska::Text_Role::Label,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .weight = veska::Font_Weight::Semibold,
                 .key = key ^ 0x11});
    // Without a forecast the block is the heading and one line. `failed` is read only here, so a
    // refresh that fails while a forecast is held leaves that forecast on show.
    if (!w.have_forecast) {
        veska::text(ui,
                    w.failed ? "The forecast couldn't be fetched just now; it's tried again in a few minutes."
                             : "Fetching the forecast…",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 0x12});
        // The early return has to close the outer column itself, or whatever the caller adds next
        // would land inside it.
        veska::end(ui);
        return;
    }
    const Weather_Now& n = w.now;
    Weather_Icon icon = weather_icon(n.code, n.day);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = 12.0f, .align = veska::Align::Center}, key ^ 0x13);
    veska::theme_icon(ui, icon.theme, 36, {}, icon.icon, key ^ 0x14);
    veska::container(ui, {.gap = 2.0f, .flex = 1}, key ^ 0x15);
    veska::text(ui, weather_deg(n.temp) + "  " + std::string(weather_label(n.code)),
                {.role = veska::Text_Role::Title, .key = key ^ 0x16});
    std::string wind = weather_wind(w);
    // The first entry is today, and it is read only when there is at least one; with none the line
    // holds just the wind.
    if (n.n_days > 0)
        wind = "High " + weather_deg(n.days[0].high) + ", low " + weather_deg(n.days[0].low) + " · " + wind;
    veska::text(ui, wind, {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 0x17});
    veska::end(ui);
    veska::end(ui);
    // Today is already in the line above, so the row starts at entry 1 and needs two entries to
    // appear.
    if (show_days && n.n_days > 1) {
        const veska::Locale& loc = veska::ui_locale(ui);
        veska::container(ui, {.axis = veska::Axis::Row, .gap = 8.0f, .justify = veska::Justify::Space_Between},
                         key ^ 0x18);
        for (int i = 1; i < n.n_days; ++i) {
            const Weather_Day& d = n.days[std::size_t(i)];
            // Shifting the day's number past the low byte keeps the columns apart: day 2 takes key
            // ^ 0x200, and its parts 0x220 to 0x224.
            std::uint64_t k = key ^ (std::uint64_t(i) << 8);
            veska::container(ui, {.gap = 2.0f, .align = veska::Align::Center, .flex = 1}, k ^ 0x20);
            // A weekday outside 0 to 6 gives an empty label instead of indexing past the locale's
            // names.
            veska::text(
                ui, d.weekday >= 0 && d.weekday < 7 ? std::string_view(loc.weekdays_short[std::size_t(d.weekday)]) : "",
                {.role = veska::Text_Role::Caption, .key = k ^ 0x21});
            // A whole day has no day or night of its own, so the daytime icon is asked for.
            Weather_Icon di = weather_icon(d.code, true);
            veska::theme_icon(ui, di.theme, 18, {}, di.icon, k ^ 0x22);
            veska::text(
                ui, weather_label(d.code),
                {.role = veska::Text_Role::Caption, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = k ^ 0x23});
            veska::text(ui, weather_deg(d.high) + " / " + weather_deg(d.low),
                        {.role = veska::Text_Role::Caption, .muted = true, .key = k ^ 0x24});
            veska::end(ui);
        }
        veska::end(ui);
    }
    veska::text(ui, "Updated " + veska::time_text(ui, w.updated, false) + " · Open-Meteo",
                {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 0x19});
    veska::end(ui);
}

// Draws the chip on every call, then the popover hung on it, so the chip's node must exist first.
// The popover's content follows the same test as the chip: the forecast with a place set,
// otherwise the invitation to choose one.
void weather_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, const Lane_Layout& lane) {
    const Weather_State& w = s.weather;
    // The chip can stand on several bars, but the popover belongs to the one surface whose tag is
    // held; 0 stands for none and is kept from matching.
    const bool open = s.weather_surface != 0 && s.weather_surface == ui.surface_tag;
    veska::Node chip;
    if (w.on && w.have_place) {
        // "temperature" drops the icon and "icon" drops the text; another value, or none, shows
        // both.
        std::string_view show = panelconf::option_value(bar, "weather.show");
        std::string text = w.have_forecast ? weather_deg(w.now.temp) : "–°";
        Weather_Icon icon =
            w.have_forecast ? weather_icon(w.now.code, w.now.day) : Weather_Icon{veska::Icon::Thermometer, {}};
        bool text_only = show == "temperature";
        chip = side_chip(ui, lane,
                         {.label = text,
                          .on_click = weather_msg(Weather_Kind::Toggle),
                          .icon = text_only ? veska::Icon::None : icon.icon,
                          .theme_icon = text_only ? std::string_view{} : icon.theme,
                          .pressed = open,
                          .icon_only = show == "icon",
                          .key = key});
        // The description carries the temperature and the weather in words, which an icon-only
        // chip doesn't show.
        veska::set_describe(ui.tree, chip,
                            w.have_forecast ? text + ", " + std::string(weather_label(w.now.code))
                                            : std::string("the forecast is on its way"));
    } else {
        chip = side_chip(ui, lane,
                         {.label = "Weather",
                          .on_click = weather_msg(Weather_Kind::Toggle),
                          .icon = veska::Icon::Cloud_Sun,
                          .pressed = open,
                          .icon_only = true,
                          .key = key});
        veska::set_describe(ui.tree, chip, "the weather: choose your place");
    }
    // The opening's generation sits in the high bits, so a new generation gives the popover and
    // its content new keys, while the chip keeps its own.
    const std::uint64_t pk = key ^ (s.weather_open_gen << 40);
    // When the popover isn't built there is nothing to close, hence the return before the two ends
    // below.
    if (!open || !veska::popover(ui, chip, true, weather_msg(Weather_Kind::Close),
                                 {.placement = popup_side(bar.edge), .key = pk}))
        return;
    veska::container(ui, {.gap = 12.0f, .padding = 14.0f, .width = 320}, pk ^ 1);
    if (w.on && w.have_place) {
        weather_details(s, ui, pk ^ 2, true);
        veska::button(ui, "Weather settings", weather_msg(Weather_Kind::Settings),
                      {.variant = veska::Button_Variant::Ghost, .key = pk ^ 3});
    } else {
        veska::text(ui, "Weather",
                    {.role = veska::Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = pk ^ 4});
        veska::text(ui, "Choose your town, and the forecast shows here. Only its position is sent, to Open-Meteo.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = pk ^ 5});
        veska::button(ui, "Choose Your Place…", weather_msg(Weather_Kind::Settings),
                      {.variant = veska::Button_Variant::Primary, .key = pk ^ 6});
    }
    // Closes the padded column, then the popover.
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
