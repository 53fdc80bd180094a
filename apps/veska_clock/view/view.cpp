// The clock's window: the tab switcher and the Alarms, Timers, Stopwatch and World tabs,
// then the alarm dialog and the alarm's menu.
#include <algorithm>
#include <bit>
#include <chrono>
#include <ctime>
#include <format>

#include "apps/veska_clock/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "apps/worldclock/places.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/chips.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/dates.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clock {

namespace {

using veska::Align;
using veska::Node;
using veska::Space_Token;
using veska::Ui;
using BV = veska::Button_Variant;

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

// Clamped before the cast, so the switch in view has a case for every value: 7 becomes 3, the
// World tab.
Msg tab_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Set_Tab{Tab(std::clamp<std::int64_t>(ev.value, 0, 3))};
}
// The tag is the alarm's row index, set where alarms_view draws the toggle.
Msg toggle_msg(const veska::Ev<bool>& ev) {
    return msg::Alarm_Toggle{std::int64_t(ev.tag), ev.value};
}
Msg timer_sound_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Timer_Sound{ev.value};
}
Msg edit_sound_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Edit_Sound{ev.value};
}
Msg edit_time_msg(const veska::Ev<veska::Time>& ev) {
    return msg::Edit_Time{ev.value};
}

std::string shown_name(const Alarm& a) {
    return a.name.empty() ? std::string("Alarm") : a.name;
}

// Gives the time in the process's own time zone. Milliseconds are cut to whole seconds, so 1,999
// counts as second 1.
std::tm local_of(std::int64_t ms) {
    std::time_t t = std::time_t(ms / 1000);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

// Shared by the Timers tab and the alarm dialog. The select reports an option's index; sound_at
// builds the options from the same current value, so the index means the same sound there.
void sound_row(State& s, Ui& ui, std::string_view value, const veska::Handler<std::int64_t>& on_pick,
               std::string_view caption, std::uint64_t key) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Center}, key);
    veska::text(ui, caption, {.role = veska::Text_Role::Label, .key = 1});
    Sound_Options o = sound_options(value);
    // These views point into o.labels, so o has to live until the select has been drawn.
    std::vector<std::string_view> labels(o.labels.begin(), o.labels.end());
    veska::select(ui, std::int64_t(o.index), labels, on_pick,
                  {.width = 220, .label = caption.empty() ? std::string_view("Select\u2026") : caption, .key = 2});
    // Both rows share the one preview, so the value is compared too: a row shows Stop if the sound
    // that plays is its own. The message is the same in both cases, and preview in update decides
    // between start and stop.
    const bool playing = s.preview.pid != 0 && s.preview_sound == value;
    std::string_view tip = playing ? "Stop" : "Try the sound";
    Node b = veska::button(ui, tip, box(msg::Preview{std::string(value)}),
                           {.variant = BV::Ghost,
                            .icon = playing ? veska::Icon::Square : veska::Icon::Play,
                            .icon_only = true,
                            .key = 3});
    veska::tooltip(ui, b, tip);
    veska::end(ui);
}

void alarms_view(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Center}, 2);
    // The same search decides the muted colour here and the words in next_line, so a grey line
    // goes with "No alarm is set".
    const bool none = next_alarm(s.alarms, s.rang, s.now) < 0;
    veska::text(ui, next_line(s), {.role = veska::Text_Role::Label, .muted = none, .flex = 1, .key = 1});
    veska::button(ui, "Add alarm", box(msg::Alarm_New{}), {.variant = BV::Primary, .icon = veska::Icon::Plus, .key = 2});
    veska::end(ui);
    // With no alarms a hint fills the tab and the function returns early; both containers opened
    // so far have had their end by then.
    if (s.alarms.empty()) {
        veska::container(ui,
                         {.gap = Space_Token::sm,
                          .align = Align::Center,
                          .justify = veska::Justify::Center,
                          .flex = 1},
                         3);
        veska::icon(ui, veska::Icon::Clock, {.size = 48, .color = th.color.on_surface_muted, .key = 1});
        veska::text(ui, "Alarms ring here \u2014 with Clock closed too.",
                    {.role = veska::Text_Role::Body, .muted = true, .align = veska::Text_Align::Center, .key = 2});
        veska::end(ui);
        return;
    }
    veska::scroll(ui, {.gap = Space_Token::sm, .align = Align::Stretch, .flex = 1}, 4);
    // Read afresh, since s.now stands still between messages.
    const std::int64_t wall = wall_ms();
    for (std::size_t i = 0; i < s.alarms.size(); ++i) {
        const Alarm& a = s.alarms[i];
        const std::string name = shown_name(a);
        const std::string days = days_text(a.days);
        const bool rings = alarm_next(a, s.rang, wall) >= 0;
        // A repeating alarm counts as active while it is on. One that rings once needs a ring
        // still ahead as well: after ringing, on can still be true, yet the row should look
        // switched off.
        const bool active = a.on && ((a.days & 0x7F) != 0 || rings);
        Node row = veska::container(ui,
                                    {.axis = veska::Axis::Row,
                                     .gap = Space_Token::md,
                                     .padding = Space_Token::md,
                                     .align = Align::Center,
                                     .bg = th.color.surface_variant,
                                     .radius = th.radius.lg},
                                    i + 1);
        veska::container(ui, {.gap = veska::Space{2.0f}, .align = Align::Stretch, .flex = 1}, 1);
        veska::text(ui, std::format("{:02}:{:02}", a.hour, a.minute),
                    {.role = veska::Text_Role::Display, .muted = !active, .tabular = true, .key = 1});
        // The other half of that case: on, no repeat days and no ring ahead shows "rang" in place
        // of the days. With on true, days 0 and its ring past, rings and active are false and rang
        // is true.
        const bool rang = a.on && (a.days & 0x7F) == 0 && !rings;
        veska::text(ui, rang ? name + " \u00b7 rang" : name + " \u00b7 " + days,
                    {.role = veska::Text_Role::Caption,
                     .muted = true,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .key = 2});
        veska::end(ui);
        // Shows active rather than a.on, so an alarm that has rung can be switched on again from
        // here; update then sets armed to the new instant. The tag carries the row to toggle_msg.
        veska::toggle(ui, active, std::format("{} at {:02}:{:02}", name, a.hour, a.minute),
                      veska::handler_fn(toggle_msg), {.hide_label = true, .tag = i, .key = 2});
        veska::end(ui);
        std::string label = std::format("{}, {:02}:{:02}, {}", name, a.hour, a.minute, days);
        // The whole row opens the editor, and its context click opens the menu. Both send the
        // index in s.alarms, which update checks again.
        veska::clickable(ui, row,
                         {.on_click = box(msg::Alarm_Open{std::int64_t(i)}),
                          .label = label,
                          .on_context = box(msg::Alarm_Context{std::int64_t(i)})});
    }
    veska::end(ui);
}

// Draws one timer from its state and s.now. Nothing is counted down in the timer itself: the
// figure moves because each message brings s.now forward.
void timer_card(State& s, Ui& ui, std::size_t i) {
    const veska::Theme& th = ui.tree.theme;
    const Timer& t = s.timers[i];
    const std::int64_t left = time_left(t, s.now);
    const bool done = finished(t, s.now);
    const auto at = std::int64_t(i);
    veska::container(ui,
                     {.gap = Space_Token::xs,
                      .padding = Space_Token::md,
                      .align = Align::Stretch,
                      .bg = th.color.surface_variant,
                      .radius = th.radius.lg},
                     i + 1);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Center}, 1);
    // An unnamed timer goes by its length, and the Remove button's accessible name uses the same
    // title.
    const std::string title = t.name.empty() ? clockfile::length_text(t.length) : t.name;
    veska::text(ui, title,
                {.role = veska::Text_Role::Label,
                 .muted = true,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .flex = 1,
                 .key = 1});
    veska::button(ui, "Remove", box(msg::Timer_Remove{at}),
                  {.variant = BV::Ghost,
                   .icon = veska::Icon::X,
                   .icon_only = true,
                   .size = veska::Button_Size::Small,
                   .key = 2,
                   .access_name = "Remove the timer " + title});
    veska::end(ui);
    veska::text(ui, done ? std::string("Done") : clock_text(left, false),
                {.role = veska::Text_Role::Display,
                 .color = done ? th.color.primary : veska::Color{},
                 .muted = t.state == Timer_State::Pause,
                 .tabular = true,
                 .key = 2});
    // The share already gone: with 30,000 of 90,000 ms left it is about 0.67. The max keeps a zero
    // length from dividing by zero, and the clamp on the next line holds the bar within 0 to 1,
    // for instance when the system clock was set back and more than the length is left.
    const float gone = 1.0f - float(left) / float(std::max<std::int64_t>(t.length, 1));
    veska::progress(ui, std::clamp(gone, 0.0f, 1.0f), "How far it's gone", 0, 0, false, 3);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Start}, 4);
    // Tested before the state, because a timer whose end has passed can still be in Run, where
    // Pause would do nothing for it.
    if (done) {
        veska::button(ui, "Start again", box(msg::Timer_Go{at}),
                      {.variant = BV::Primary, .icon = veska::Icon::Rotate_Ccw, .key = 1});
    } else if (t.state == Timer_State::Run) {
        veska::button(ui, "Pause", box(msg::Timer_Pause{at}), {.variant = BV::Secondary, .key = 1});
        veska::button(ui, "Reset", box(msg::Timer_Reset{at}), {.variant = BV::Ghost, .key = 2});
    } else if (t.state == Timer_State::Reset) {
        veska::button(ui, "Start", box(msg::Timer_Go{at}), {.variant = BV::Primary, .key = 1});
    } else {
        // What remains is Pause. Resume and the other start buttons all send Timer_Go; timer_go
        // picks the time left or the full length from the state.
        veska::button(ui, "Resume", box(msg::Timer_Go{at}), {.variant = BV::Primary, .key = 1});
        veska::button(ui, "Reset", box(msg::Timer_Reset{at}), {.variant = BV::Ghost, .key = 2});
    }
    veska::end(ui);
    veska::end(ui);
}

// From top to bottom: presets, the fields for a new timer, the sound, then the cards or a hint.
// The presets start a timer at once and bypass the text fields.
void timers_view(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .align = Align::Start}, 2);
    for (std::size_t j = 0; j < PRESETS.size(); ++j)
        veska::button(ui, PRESETS[j].label, box(msg::Timer_Preset{PRESETS[j].ms}),
                      {.variant = BV::Secondary, .size = veska::Button_Size::Small, .key = j + 1});
    veska::end(ui);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Center}, 3);
    // The field edits s.timer_length directly, so the messages carry no text and update reads it
    // from the state. Typing clears the error line; Enter does the same as the Start button.
    veska::text_input(ui, {.value = &s.timer_length,
                           .placeholder = "How long \u2014 25, 1:30, 2h",
                           .on_change = veska::handler_msg<std::string_view>(Msg{msg::Timer_Typed{}}),
                           .on_submit = veska::handler_msg<std::string_view>(Msg{msg::Timer_Start_New{}}),
                           .label = "How long",
                           .width = 200,
                           .key = 1});
    // Enter in the name field starts the timer as well, so a name can be typed last.
    veska::text_input(ui, {.value = &s.timer_name,
                           .placeholder = "Name (optional)",
                           .on_submit = veska::handler_msg<std::string_view>(Msg{msg::Timer_Start_New{}}),
                           .label = "Timer name",
                           .flex = 1,
                           .key = 2});
    veska::button(ui, "Start", box(msg::Timer_Start_New{}), {.variant = BV::Primary, .icon = veska::Icon::Plus, .key = 3});
    veska::end(ui);
    // One sound serves all timers, so the row stands above the list and not on the cards.
    sound_row(s, ui, s.timer_sound, veska::handler_fn(timer_sound_msg), "Timers ring with", 7);
    // This line comes and goes with its own key, 4, so the elements around it keep theirs.
    if (s.length_error)
        veska::text(ui, "That isn't a length: try 25 (minutes), 1:30 (a minute and a half) or 2h.",
                    {.role = veska::Text_Role::Caption, .color = th.color.danger, .key = 4});
    if (s.timers.empty()) {
        veska::container(ui, {.align = Align::Center, .justify = veska::Justify::Center, .flex = 1}, 5);
        veska::text(ui, "Start one above. It rings with Clock closed too.",
                    {.role = veska::Text_Role::Body, .muted = true, .align = veska::Text_Align::Center, .key = 1});
        veska::end(ui);
        return;
    }
    veska::scroll(ui, {.gap = Space_Token::sm, .align = Align::Stretch, .flex = 1}, 6);
    for (std::size_t i = 0; i < s.timers.size(); ++i) timer_card(s, ui, i);
    veska::end(ui);
}

void stopwatch_view(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    // The finished runs plus the current one, if any. Zero means nothing to resume or reset, which
    // sets the button's word and disables Reset below.
    const std::int64_t elapsed = watch_elapsed(s.watch, s.now);
    veska::container(ui, {.gap = Space_Token::md, .padding = Space_Token::lg, .align = Align::Center}, 2);
    veska::text(ui, clock_text(elapsed, true), {.role = veska::Text_Role::Display, .size = 56, .tabular = true, .key = 1});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Start}, 2);
    // Lap is offered while running and Reset while stopped, matching the states in which update
    // accepts them.
    if (s.watch.running) {
        veska::button(ui, "Stop", box(msg::Watch_Stop{}), {.variant = BV::Primary, .key = 1});
        veska::button(ui, "Lap", box(msg::Watch_Lap{}), {.variant = BV::Secondary, .key = 2});
    } else {
        veska::button(ui, elapsed == 0 ? "Start" : "Resume", box(msg::Watch_Start{}), {.variant = BV::Primary, .key = 1});
        veska::button(ui, "Reset", box(msg::Watch_Reset{}),
                      {.variant = BV::Secondary, .disabled = elapsed == 0, .key = 2});
    }
    veska::end(ui);
    veska::end(ui);
    const std::vector<std::int64_t>& laps = s.watch.laps;
    if (laps.empty()) return;
    veska::scroll(ui, {.gap = veska::Space{2.0f}, .align = Align::Stretch, .flex = 1}, 3);
    // Newest lap first. The index is unsigned, so it is tested before it is decremented: three
    // laps give 2, 1, 0 and the loop ends without wrapping round.
    for (std::size_t j = laps.size(); j-- > 0;) {
        // Key and stripe follow the lap's number, not its place on screen, so earlier rows keep
        // both when a new lap appears above them.
        veska::container(ui,
                         {.axis = veska::Axis::Row,
                          .gap = Space_Token::md,
                          .padding = Space_Token::sm,
                          .align = Align::Start,
                          .bg = j % 2 == 0 ? th.color.surface_variant : veska::Color{},
                          .radius = th.radius.md},
                         j + 1);
        veska::text(ui, std::format("Lap {}", j + 1), {.role = veska::Text_Role::Label, .flex = 1, .key = 1});
        // Laps are stored as running totals, so a lap's own time is the difference from the one
        // before. Totals of 5,000 and 12,000 show 7,000 for lap 2; the first lap has nothing to
        // take off.
        veska::text(ui, clock_text(laps[j] - (j > 0 ? laps[j - 1] : 0), true),
                    {.role = veska::Text_Role::Label, .tabular = true, .key = 2});
        // The muted figure is the running total as stored.
        veska::text(ui, clock_text(laps[j], true),
                    {.role = veska::Text_Role::Label,
                     .muted = true,
                     .align = veska::Text_Align::End,
                     .tabular = true,
                     .width = 96,
                     .key = 3});
        veska::end(ui);
    }
    veska::end(ui);
}

// The text isn't passed on: it is already in s.place_query, and place_dialog searches with it when
// it is drawn. The branch for this message in update has nothing to do.
Msg place_typed(const veska::Ev<std::string_view>&) {
    return Msg{msg::Place_Typed{}};
}

void world_view(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    const std::tm here = local_of(s.now);
    veska::container(ui, {.gap = veska::Space{2.0f}, .padding = Space_Token::md, .align = Align::Center}, 2);
    veska::text(ui, std::format("{:02}:{:02}", here.tm_hour, here.tm_min),
                {.role = veska::Text_Role::Display, .size = 56, .tabular = true, .key = 1});
    // tm_wday counts from Sunday as 0, while WEEKDAY_NAMES starts at Monday. Adding 6 modulo 7
    // takes Sunday from 0 to 6 and Monday from 1 to 0.
    veska::text(ui,
                std::format("{} {} {} \u00b7 here", WEEKDAY_NAMES[std::size_t((here.tm_wday + 6) % 7)], here.tm_mday,
                            MONTH_NAMES[std::size_t(here.tm_mon % 12)]),
                {.role = veska::Text_Role::Label, .muted = true, .key = 2});
    veska::end(ui);
    veska::container(ui, {.axis = veska::Axis::Row, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Add a place", box(msg::Place_Open{}), {.variant = BV::Primary, .icon = veska::Icon::Plus, .key = 1});
    veska::end(ui);
    // Nothing is open at this point, so the function can return straight after the hint.
    if (s.places.empty()) {
        veska::text(ui, "Add the places you keep time with: a city or a country.",
                    {.role = veska::Text_Role::Body, .muted = true, .align = veska::Text_Align::Center, .key = 4});
        return;
    }
    veska::scroll(ui, {.gap = Space_Token::sm, .align = Align::Stretch, .flex = 1}, 5);
    for (std::size_t i = 0; i < s.places.size(); ++i) {
        const worldclock::Zone& z = s.places[i];
        std::optional<Place_Time> t = place_time(z, s.now);
        // A place whose time can't be worked out gets no row. The index still counts it, so the
        // Remove buttons of later rows point at the right places.
        if (!t) continue;
        veska::container(ui,
                         {.axis = veska::Axis::Row,
                          .gap = Space_Token::md,
                          .padding = Space_Token::md,
                          .align = Align::Center,
                          .bg = th.color.surface_variant,
                          .radius = th.radius.lg},
                         i + 1);
        veska::container(ui, {.gap = veska::Space{2.0f}, .align = Align::Stretch, .flex = 1}, 1);
        veska::text(ui, z.name,
                    {.role = veska::Text_Role::Title, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
        veska::text(ui, t->line, {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
        veska::end(ui);
        veska::text(ui, std::format("{:02}:{:02}", t->hour, t->minute),
                    {.role = veska::Text_Role::Display, .tabular = true, .key = 2});
        veska::button(ui, "Remove " + z.name, box(msg::Place_Remove{std::int64_t(i)}),
                      {.variant = BV::Ghost,
                       .icon = veska::Icon::X,
                       .icon_only = true,
                       .size = veska::Button_Size::Small,
                       .key = 3});
        veska::end(ui);
    }
    veska::end(ui);
}

// A closed dialog returns before anything is opened; the last end below belongs to an open one.
void place_dialog(State& s, Ui& ui) {
    if (!veska::dialog(ui, s.place_open, box(msg::Place_Close{}), "Add a place", {.key = 3})) return;
    veska::text_input(ui, {.value = &s.place_query,
                           .placeholder = "A city, state, country or time zone",
                           .on_change = veska::handler_fn(place_typed),
                           .label = "Place",
                           .on_cancel = box(msg::Place_Close{}),
                           .focus = true,
                           .key = 1});
    const std::string_view query = veska::text_view(s.place_query);
    // The search takes nanoseconds: 1,700,000,000,000 ms becomes 1.7e18, which a signed 64-bit
    // value holds, its limit being about 9.2e18.
    const std::int64_t now_ns = wall_ms() * 1'000'000;
    // Searched again on every draw while the dialog is open, so the results follow the text with
    // no list to keep in the state. An empty query skips the search and shows the hint below.
    std::vector<worldclock::Place> found = query.empty() ? std::vector<worldclock::Place>{} : worldclock::search(query, now_ns);
    veska::scroll(ui, {.gap = veska::Space{2.0f}, .align = Align::Stretch, .max_height = 360}, 2);
    if (query.empty()) {
        veska::text(ui,
                    "Type part of a name \u2014 London, Mumbai, California, Japan \u2014 or a time zone like "
                    "Pacific, CET or UTC+2.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
    } else if (found.empty()) {
        veska::text(ui,
                    "Nothing by that name. Try the nearest big city, the country, or the time zone (Eastern, IST, "
                    "UTC\u22125).",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
    }
    const veska::Theme& th = ui.tree.theme;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const worldclock::Place& p = found[i];
        // The second line tells places of the same name apart; a place without a detail shows its
        // zone there.
        const std::string& second = p.detail.empty() ? p.zone : p.detail;
        // Result rows are keyed from 10 on, clear of key 1, which the two hints use in the same
        // scroll area.
        Node row = veska::container(ui,
                                    {.axis = veska::Axis::Row,
                                     .gap = Space_Token::sm,
                                     .padding = Space_Token::sm,
                                     .align = Align::Center,
                                     .radius = th.radius.md},
                                    10 + i);
        veska::container(ui, {.gap = veska::Space{1.0f}, .align = Align::Stretch, .flex = 1}, 1);
        veska::text(ui, p.name,
                    {.role = veska::Text_Role::Label, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
        veska::text(ui, second,
                    {.role = veska::Text_Role::Caption,
                     .muted = true,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .key = 2});
        veska::end(ui);
        // The offset is the one in force at this instant, so it changes with summer time. If it
        // can't be found, the column stays blank.
        worldclock::Offset o = worldclock::offset_now(p.zone, now_ns);
        veska::text(ui, o.ok ? offset_label(o.minutes) : std::string(),
                    {.role = veska::Text_Role::Caption, .muted = true, .tabular = true, .key = 2});
        veska::end(ui);
        const std::string label = p.name + ", " + second;
        // Sends zone and name instead of an index: the results live just for this draw, and update
        // loads the zone from these two.
        veska::clickable(ui, row, {.on_click = box(msg::Place_Add{p.zone, p.name}), .label = label});
    }
    veska::end(ui);
    veska::end(ui);
}

// The tag is the weekday's bit number, set on the chip in alarm_dialog.
Msg day_msg(const veska::Ev<bool>& ev) {
    return msg::Edit_Day{std::int64_t(ev.tag), ev.value};
}

// Edits the edit_ fields of the state, not the alarm, so Cancel has nothing to undo in the list.
// edit_open fills them and edit_save writes them back.
void alarm_dialog(State& s, Ui& ui) {
    // An alarm counts as known if its id is still in the list. That picks the title and whether
    // Delete is offered; a new alarm has an empty id and gets neither.
    const bool known =
        !s.edit_id.empty() && std::ranges::any_of(s.alarms, [&](const Alarm& a) { return a.id == s.edit_id; });
    // Dismissing the dialog sends the same message as its Cancel button, so the preview stops and
    // the file is reread either way.
    if (!veska::dialog(ui, s.editing, box(msg::Edit_Cancel{}), known ? "Alarm" : "New alarm", {.key = 1})) return;
    veska::container(ui, {.axis = veska::Axis::Row, .justify = veska::Justify::Center}, 1);
    veska::time_picker(ui, s.edit_time, veska::handler_fn(edit_time_msg), 1);
    veska::end(ui);
    veska::text(ui, "Repeat", {.role = veska::Text_Role::Label, .key = 2});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs}, 3);
    // Chip d stands for bit d of edit_days, Monday first. With 0x05 the chips for Monday and
    // Wednesday are lit.
    for (std::size_t d = 0; d < WEEKDAY_SHORT.size(); ++d)
        veska::chip(ui, WEEKDAY_SHORT[d], (s.edit_days >> d) & 1u, veska::handler_fn(day_msg), {.tag = d, .key = d + 1});
    veska::end(ui);
    veska::text(ui, repeat_sentence(s.edit_days), {.role = veska::Text_Role::Caption, .muted = true, .key = 4});
    // The name is edited in place in s.edit_name, so there is no message for a change; edit_save
    // reads and trims it. Enter saves like the Save button.
    veska::text_input(ui, {.value = &s.edit_name,
                           .placeholder = "Alarm",
                           .on_submit = veska::handler_msg<std::string_view>(Msg{msg::Edit_Save{}}),
                           .label = "Name",
                           .key = 5});
    // Keys 7 and 6 are out of drawing order here; they identify the elements and don't place them.
    sound_row(s, ui, s.edit_sound, veska::handler_fn(edit_sound_msg), "Sound", 7);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Center}, 6);
    if (known)
        veska::button(ui, "Delete", box(msg::Edit_Delete{}), {.variant = BV::Ghost, .icon = veska::Icon::Trash, .key = 1});
    veska::spacer(ui, 0, 2);
    veska::button(ui, "Cancel", box(msg::Edit_Cancel{}), {.variant = BV::Ghost, .key = 3});
    veska::button(ui, "Save", box(msg::Edit_Save{}), {.variant = BV::Primary, .is_default = true, .key = 4});
    veska::end(ui);
    veska::end(ui);
}

void alarm_menu(State& s, Ui& ui) {
    if (!veska::context_menu(ui, s.ctx_open, box(msg::Ctx_Close{}), 180, 110)) return;
    // The alarm is looked up by id on each draw, because a reload can move or remove it while the
    // menu is open. If it is gone, at stays -1, which Alarm_Open treats as no alarm.
    std::int64_t at = -1;
    for (std::size_t i = 0; i < s.alarms.size(); ++i)
        if (s.alarms[i].id == s.ctx_id) at = std::int64_t(i);
    veska::menu_item(ui, "Edit\u2026", box(msg::Alarm_Open{at}), {.icon = veska::Icon::Pencil, .key = 1});
    // Needs no index, as update deletes by the ctx_id kept when the menu was opened.
    veska::menu_item(ui, "Delete", box(msg::Alarm_Delete{}), {.icon = veska::Icon::Trash, .key = 2});
    veska::end(ui);
}

}  // namespace

std::string wait_text(std::int64_t d) {
    // Also catches a wait of zero or less, so the rounding below starts from at least one minute.
    if (d < 60'000) return "in less than a minute";
    // Rounds up to whole minutes before splitting: 60,000 ms stays 1 min and 60,001 becomes 2 min.
    // H and M come from the rounded D, so 3,599,999 ms reads "in 1 h" and not "in 60 min".
    const std::int64_t D = d + 59'999, H = D / 3'600'000, M = (D / 60'000) % 60;
    // The tests use the rounded D as well, so the wording changes together with the numbers. From
    // a day on the minutes are dropped: 25 hours gives "in 1 day 1 h", and two days take the
    // plural.
    if (D >= 86'400'000) return std::format("in {} day{} {} h", H / 24, H / 24 == 1 ? "" : "s", H % 24);
    if (D >= 3'600'000 && M > 0) return std::format("in {} h {} min", H, M);
    if (D >= 3'600'000) return std::format("in {} h", H);
    return std::format("in {} min", M);
}

std::string day_word(std::int64_t ring, std::int64_t now) {
    // Tomorrow is the local date 24 hours from now. Year and day of the year are compared
    // together, so on 31 December a ring on 1 January still reads "Tomorrow".
    const std::tm r = local_of(ring), n = local_of(now), t = local_of(now + 86'400'000);
    if (r.tm_year == n.tm_year && r.tm_yday == n.tm_yday) return "Today";
    if (r.tm_year == t.tm_year && r.tm_yday == t.tm_yday) return "Tomorrow";
    return std::string(WEEKDAY_NAMES[std::size_t((r.tm_wday + 6) % 7)]);
}

std::string repeat_sentence(std::uint8_t days) {
    // Masked first, so a stray eighth bit can't keep the cases below from matching.
    days &= 0x7F;
    switch (days) {
        case 0:
            return "Rings once.";
        // Bits 0 to 4 are Monday to Friday; 0x60 below is bits 5 and 6, Saturday and Sunday.
        case 0x1F:
            return "Rings on weekdays.";
        case 0x60:
            return "Rings at weekends.";
        case 0x7F:
            return "Rings every day.";
        default:
            break;
    }
    // days & (days - 1) clears the lowest set bit, so zero means exactly one day, the empty set
    // having returned above. 0x04 & 0x03 is 0 and its lowest bit is number 2, giving "Rings on
    // Wednesdays."; 0x05 leaves 0x04 and goes on to the list of days.
    if ((days & (days - 1)) == 0) return std::format("Rings on {}s.", WEEKDAY_NAMES[std::size_t(std::countr_zero(days))]);
    return std::format("Rings on {}.", days_text(days));
}

std::string difference_text(std::int64_t minutes) {
    if (minutes == 0) return "Same time";
    const char* word = minutes > 0 ? "ahead" : "behind";
    // The sign is taken off first and goes into the word, so the division and remainder work on a
    // positive number. 330 gives "5 h 30 min ahead", -45 "45 min behind" and -300 "5 h behind".
    const std::int64_t m = minutes < 0 ? -minutes : minutes, h = m / 60, r = m % 60;
    if (m < 60) return std::format("{} min {}", m, word);
    if (r == 0) return std::format("{} h {}", h, word);
    return std::format("{} h {} min {}", h, r, word);
}

std::string offset_label(std::int64_t minutes) {
    if (minutes == 0) return "UTC";
    const std::int64_t m = minutes < 0 ? -minutes : minutes, h = m / 60, r = m % 60;
    // U+2212 is the true minus sign, the same one the place dialog's hint shows. 330 gives
    // UTC+5:30 and -300 gives UTC−5, the minutes being left out when they are zero.
    const char* sign = minutes > 0 ? "+" : "\u2212";
    return r == 0 ? std::format("UTC{}{}", sign, h) : std::format("UTC{}{}:{:02}", sign, h, r);
}

// Compares two wall clocks, there and here, instead of two offsets. Returns nothing if the zone
// has no rules loaded or either clock can't be worked out, and world_view then skips the row.
std::optional<Place_Time> place_time(const worldclock::Zone& z, std::int64_t now) {
    if (!z.region) return std::nullopt;
    // Cut to whole seconds as local_of does, so both clocks are read at the same second.
    std::optional<worldclock::Local> there = worldclock::local_at(*z.region, std::chrono::sys_seconds(std::chrono::seconds(now / 1000)));
    if (!there) return std::nullopt;
    const std::tm here = local_of(now);
    using namespace std::chrono;
    const year_month_day here_day{year(here.tm_year + 1900), month(unsigned(here.tm_mon + 1)), day(unsigned(here.tm_mday))};
    const year_month_day there_day{year(int(there->year)), month(unsigned(there->month)), day(unsigned(there->day))};
    // Both dates must be valid before they are converted to day counts. A second of 60, which a tm
    // can hold, is refused here too.
    if (!here_day.ok() || !there_day.ok() || here.tm_hour > 23 || here.tm_min > 59 || here.tm_sec > 59) return std::nullopt;
    // Counted in whole days through sys_days, so the end of a month or year needs no special case:
    // 1 March less 28 February 2025 is 1.
    const std::int64_t days_apart = (sys_days(there_day) - sys_days(here_day)).count();
    // Here 20:00 and there 5:30 on the next day: 86,400 - 54,000 + 1,800 = 34,200 s, or 570
    // minutes, shown as "9 h 30 min ahead". Without the day's part it would come out as 14 h 30
    // min behind.
    const std::int64_t seconds_apart = days_apart * 86'400 + (there->hour - here.tm_hour) * 3'600 +
                                       (there->minute - here.tm_min) * 60 + (there->second - here.tm_sec);
    // The word follows the calendar date, not the size of the difference, so a place one hour
    // ahead can already read "Tomorrow".
    const char* word = days_apart < 0 ? "Yesterday" : days_apart > 0 ? "Tomorrow" : "Today";
    return Place_Time{there->hour, there->minute, std::format("{} \u00b7 {}", word, difference_text(seconds_apart / 60))};
}

std::string next_line(const State& s) {
    // The search and the ring time below use the same s.now, so the alarm found is measured from
    // the instant it was chosen at.
    const std::ptrdiff_t i = next_alarm(s.alarms, s.rang, s.now);
    if (i < 0) return "No alarm is set";
    const Alarm& a = s.alarms[std::size_t(i)];
    const std::int64_t ring = alarm_next(a, s.rang, s.now);
    return std::format("Next: {} at {:02}:{:02} \u2014 {}", day_word(ring, s.now), a.hour, a.minute,
                       wait_text(ring - s.now));
}

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // The theme is applied again when its name differs from the one the tree was last asked for,
    // not on every draw. theme_finish works on a copy, so s.theme stays as update stored it.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    // Both shortcuts send Close, which update answers with quit.
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+1", Msg{msg::Set_Tab{Tab::Alarms}});
    veska::shortcut(typed, "Ctrl+2", Msg{msg::Set_Tab{Tab::Timers}});
    veska::shortcut(typed, "Ctrl+3", Msg{msg::Set_Tab{Tab::Stopwatch}});
    veska::shortcut(typed, "Ctrl+4", Msg{msg::Set_Tab{Tab::World}});
    // Registered on the Alarms tab alone, so Ctrl+N does nothing on the other tabs.
    if (s.tab == Tab::Alarms) veska::shortcut(typed, "Ctrl+N", Msg{msg::Alarm_New{}});
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui,
                     {.gap = Space_Token::md,
                      .padding = Space_Token::md,
                      .align = Align::Stretch,
                      .flex = 1,
                      .bg = th.color.bg},
                     1);
    veska::container(ui, {.axis = veska::Axis::Row, .align = Align::Start, .justify = veska::Justify::Center}, 1);
    // The option's index is the Tab value itself, so TAB_NAMES has to keep the order of the enum;
    // tab_msg turns the index back into a Tab.
    veska::Node tabs =
        veska::segmented(ui, std::int64_t(s.tab), TAB_NAMES, veska::handler_fn(tab_msg), {.label = "Clock", .key = 1});
    veska::focus_when_none(ui, tabs);
    veska::end(ui);
    switch (s.tab) {
        case Tab::Alarms:
            alarms_view(s, ui);
            break;
        case Tab::Timers:
            timers_view(s, ui);
            break;
        case Tab::Stopwatch:
            stopwatch_view(s, ui);
            break;
        case Tab::World:
            world_view(s, ui);
            break;
    }
    // Drawn after the tab and whichever tab is shown, since their open flags don't depend on
    // s.tab. Each returns at once while its flag is off.
    place_dialog(s, ui);
    alarm_dialog(s, ui);
    alarm_menu(s, ui);
    veska::end(ui);
}

}  // namespace veska_clock
