/*
 * Shows the time on a bar and, when its chip is clicked, a calendar popover with weather and world
 * clocks. read_clock stores the local time and date in State, clock_chip turns them and the bar's
 * options into texts and a form, and clock_view builds that form and hangs the popover on it. The
 * popover belongs to one surface at a time through calendar_surface, which clock_toggle sets.
 * World clocks are loaded from their file into State and worked out anew from the system clock at
 * each drawing.
 */
#include "apps/tanvo_shell/applets/clock_applet.hpp"

#include <time.h>

#include <chrono>

#include "apps/clockfile/clockfile.hpp"
#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/core/view.hpp"
#include "apps/tanvo_shell/applets/weather.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/dates.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

void read_clock(State& s) {
    const auto wall = std::chrono::floor<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    // The shift is added before the conversion, and time and date come from the same instant, so
    // they turn together at midnight.
    veska::Date_Time now = veska::local_at(wall.time_since_epoch().count() + s.clock_shift_ms * 1'000'000);
    s.clock_time = now.time;
    s.clock_date = now.date;
}

std::vector<World_Clock> world_parse(std::string_view text) {
    std::vector<World_Clock> out;
    for (const clockfile::Place& p : clockfile::parse(text).places)
        if (auto z = worldclock::zone_load(p.zone, conf::trim(p.name))) out.push_back(std::move(*z));
    return out;
}

void world_load(State& s) {
    bool ok = false;
    std::string text = files::read_small_file(s.clock_conf, conf::settings_file_max, &ok);
    // A file that cannot be read empties the list instead of keeping the clocks from an earlier
    // load.
    s.world = ok ? world_parse(text) : std::vector<World_Clock>{};
}

// A second click on the same surface closes the calendar, and a click elsewhere moves it there.
// Only an opening asks for fresh weather, and only when weather is on and has a place.
veska::Cmd<Msg> clock_toggle(State& s, std::uint64_t from, std::int64_t now_ns) {
    if (s.calendar_surface == from) {
        s.calendar_surface = 0;
        return {};
    }
    s.calendar_surface = from;
    if (from && s.weather.on && s.weather.have_place) return weather_fresh(s, now_ns);
    return {};
}

Clock_Chip clock_chip(const State& s, const veska::Ui& ui, const panelconf::Bar& bar, const Lane_Layout& lane) {
    Clock_Chip c;
    std::string_view hours = panelconf::option_value(bar, "clock.hours");
    // Any value other than "24" or "12", an unset option included, leaves the choice to the
    // locale.
    veska::Clock form = hours == "24" ? veska::Clock::H24 : hours == "12" ? veska::Clock::H12 : veska::Clock::Locale;
    c.time = veska::time_text(ui, s.clock_time, panelconf::option_on(bar, "clock.seconds"), form);
    c.date = veska::date_text(ui, s.clock_date);
    const veska::Locale& loc = veska::ui_locale(ui);
    // The month is checked before it indexes the name table, so a date not yet read leaves
    // short_date empty. Month 3 takes entry 2, the third name.
    if (s.clock_date.month >= 1 && s.clock_date.month <= 12)
        c.short_date = std::to_string(s.clock_date.day) + " " + loc.months_short[std::size_t(s.clock_date.month - 1)];
    c.show_date = panelconf::option_on(bar, "clock.date");
    std::string_view layout = panelconf::option_value(bar, "clock.layout");
    // The place decides before the option does: a side lane or a bar with several lanes has its
    // own form, and "stacked" counts only for what is left. A dock skips the first two tests and
    // so follows the layout option.
    if (lane.side && !lane.dock) {
        c.form = Clock_Form::Side;
        c.label = c.time + ", " + c.date;
    } else if (lane.across && !lane.dock) {
        c.form = Clock_Form::Lanes;
        c.label = c.time;
    } else if (layout == "stacked") {
        c.form = Clock_Form::Stacked;
        c.label = c.time + ", " + c.date;
    } else {
        c.form = Clock_Form::Line;
        c.label = c.show_date ? c.date + "  " + c.time : c.time;
    }
    return c;
}

// Gives no row when the zone or either date is unusable, so the caller can simply skip that clock.
std::optional<World_Row> world_row(const World_Clock& w, std::chrono::sys_seconds now, const veska::Date& local) {
    if (!w.region || !veska::date_valid(local)) return std::nullopt;
    auto there = worldclock::local_at(*w.region, now);
    if (!there) return std::nullopt;
    World_Row r{w.name, there->hour, there->minute, 0};
    // Days are compared as running numbers, so 31 December against 1 January comes out as the day
    // before, which comparing the day of the month would get backwards.
    std::int64_t a = veska::date_ordinal({there->year, std::int8_t(there->month), std::int8_t(there->day)});
    std::int64_t b = veska::date_ordinal(local);
    if (a == 0 || b == 0) return std::nullopt;
    // Only the order of the two dates is kept, as -1, 0 or 1.
    r.day_offset = a < b ? -1 : a > b ? 1 : 0;
    return r;
}

namespace {

veska::Msg_Box toggle_msg() {
    return veska::box_msg(Msg{Toggle_Calendar{}});
}

// The machine's local date now, by the process's time zone.
std::optional<veska::Date> local_today(std::chrono::sys_seconds now) {
    time_t t = time_t(now.time_since_epoch().count());
    struct tm tm{};
    // localtime_r returns null when the year does not fit its result, and the world clocks are
    // then left out.
    if (!localtime_r(&t, &tm)) return std::nullopt;
    // struct tm counts years from 1900 and months from 0, hence the two additions.
    veska::Date d{tm.tm_year + 1900, std::int8_t(tm.tm_mon + 1), std::int8_t(tm.tm_mday)};
    if (!veska::date_valid(d)) return std::nullopt;
    return d;
}

void world_rows(State& s, veska::Ui& ui, std::uint64_t key) {
    // Taken once, so that every row shows the same instant.
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto today = local_today(now);
    if (!today) return;
    veska::separator(ui, key ^ 1);
    veska::container(ui, {.gap = 6.0f}, key ^ 2);
    std::uint64_t i = 0;
    for (const World_Clock& w : s.world) {
        // Counted before a clock can be skipped, so the keys of later rows do not depend on
        // whether an earlier one was drawn. The shift by 12 bits leaves the low bits free for the
        // nodes within a row.
        ++i;
        auto r = world_row(w, now, *today);
        if (!r) continue;
        std::uint64_t k = key ^ (i << 12);
        veska::container(ui, {.axis = veska::Axis::Row, .gap = 8.0f, .align = veska::Align::Center}, k ^ 3);
        veska::text(ui, r->label,
                    {.role = veska::Text_Role::Label,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .flex = 1,
                     .key = k ^ 4});
        if (r->day_offset != 0)
            veska::text(ui, r->day_offset < 0 ? "Yesterday" : "Tomorrow",
                        {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = k ^ 5});
        char hm[8];
        // World clocks are written in the 24-hour form whatever the bar's clock.hours says;
        // "23:59" and its terminator fit the buffer.
        std::snprintf(hm, sizeof hm, "%02d:%02d", r->hour, r->minute);
        veska::text(ui, hm, {.role = veska::Text_Role::Label, .key = k ^ 6});
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace

// Each form leaves its clickable node in `chip`, because the popover below the switch is anchored
// to it.
void clock_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, const Lane_Layout& lane) {
    const bool open = s.calendar_surface != 0 && s.calendar_surface == ui.surface_tag;
    const veska::Theme& th = ui.tree.theme;
    Clock_Chip c = clock_chip(s, ui, bar, lane);
    veska::Node chip{};
    switch (c.form) {
        case Clock_Form::Side:
            chip = veska::container(ui,
                                    {.align = veska::Align::Center,
                                     .width = lane.thickness,
                                     .bg = open ? th.color.fill : veska::Color{},
                                     .radius = th.radius.md},
                                    key ^ 0x10);
            {
                std::string_view layout = panelconf::option_value(bar, "clock.layout");
                // On a side lane the layout option decides whether a text may be split over lines,
                // and other values leave that to side_lines.
                Split split = layout == "line" ? Split::Never : layout == "stacked" ? Split::Always : Split::Auto;
                side_lines(ui, lane,
                           {.text = c.time,
                            .role = veska::Text_Role::Label,
                            .key = key ^ 0x11,
                            .weight = veska::Font_Weight::Semibold,
                            .split = split});
                if (c.show_date)
                    side_lines(ui, lane,
                               {.text = c.short_date,
                                .role = veska::Text_Role::Caption,
                                .key = key ^ 0x12,
                                .muted = true,
                                .split = split});
            }
            // The container acts as a button here, and its label gives the full date where the
            // chip itself has room only for the short one.
            veska::clickable(ui, chip, {.on_click = toggle_msg(), .label = c.label});
            veska::end(ui);
            break;
        case Clock_Form::Lanes: {
            veska::container(ui, {.gap = 0.0f, .align = veska::Align::Center}, key ^ 0x20);
            chip =
                veska::button(ui, c.time, toggle_msg(), {.variant = veska::Button_Variant::Ghost, .key = key ^ 0x21});
            // Only the time is a button in this form; the date beneath is plain text, so the full
            // date goes into the button's description.
            veska::set_describe(ui.tree, chip, c.date);
            veska::text(ui, c.short_date,
                        {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = key ^ 0x22});
            veska::end(ui);
            break;
        }
        case Clock_Form::Stacked:
            chip = veska::container(ui,
                                    {.gap = 0.0f,
                                     .padding = 4.0f,
                                     .align = veska::Align::Center,
                                     .bg = open ? th.color.fill : veska::Color{},
                                     .radius = th.radius.md},
                                    key ^ 0x30);
            veska::text(ui, c.time,
                        {.role = veska::Text_Role::Label,
                         .nowrap = true,
                         .weight = veska::Font_Weight::Semibold,
                         .key = key ^ 0x31});
            if (c.show_date)
                veska::text(ui, c.date,
                            {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = key ^ 0x32});
            veska::clickable(ui, chip, {.on_click = toggle_msg(), .label = c.label});
            veska::end(ui);
            break;
        case Clock_Form::Line:
            chip = veska::button(ui, c.label, toggle_msg(),
                                 {.variant = veska::Button_Variant::Ghost, .pressed = open, .key = key ^ 0x40});
            // With the date shown it is already part of the label, so a description would say it
            // twice.
            if (!c.show_date) veska::set_describe(ui.tree, chip, c.date);
            break;
    }
    // The constant sets the popover's keys apart from those of the chip, which differ from `key`
    // only in its low bits.
    const std::uint64_t pk = key ^ 0x63616c656e646172u;
    // The content and its closing end() calls apply only when popover() returns true.
    if (!open || !veska::popover(ui, chip, true, veska::box_msg(Msg{Close_Calendar{}}),
                                 {.placement = veska::Placement::Below, .key = pk}))
        return;
    veska::container(ui, {.gap = 10.0f, .padding = 12.0f}, pk ^ 1);
    // Weather needs a known place and this bar's own option, so two bars can open different
    // calendars.
    if (s.weather.on && s.weather.have_place && panelconf::option_on(bar, "clock.weather")) {
        veska::container(ui, {.padding = 4.0f}, pk ^ 2);
        weather_details(s, ui, pk ^ 3, false);
        veska::end(ui);
    }
    // The days take the keys as the calendar opens: a reader hears today's.
    veska::focus_when_none(ui, veska::calendar(ui, s.clock_date, {}, {.key = pk ^ 4}));
    // world_rows begins with a separator, which would stand alone under the calendar if there were
    // no clocks.
    if (!s.world.empty()) world_rows(s, ui, pk ^ 5);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
