// The System pane's view: language, date and time, the weather place with its dialog, the
// facts about the machine, and the time-zone and language choosers.
#include <format>

#include "apps/veska_settings/settings.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Align;
using veska::Button_Size;
using veska::Button_Variant;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// The position is the meaning: on_units takes index 1 as Fahrenheit, and weather_section selects
// index 1 when wx_fahrenheit is set. Reordering the labels compiles but swaps the units.
constexpr std::string_view TEMPERATURE_LABELS[] = {"°C", "°F"};
// Paired with on_wind in the same way: index 1 is mph.
constexpr std::string_view WIND_LABELS[] = {"km/h", "mph"};

// The view doesn't write sys.ntp itself. The wanted value travels in the message, and the toggle
// goes on showing whatever the state holds.
Msg on_ntp(const veska::Ev<bool>& ev) {
    return Msg{Sys_Ntp{ev.value}};
}
Msg on_weather(const veska::Ev<bool>& ev) {
    return Msg{Wx_On{ev.value}};
}
Msg on_units(const veska::Ev<std::int64_t>& ev) {
    return Msg{Wx_Units{ev.value == 1}};
}
Msg on_wind(const veska::Ev<std::int64_t>& ev) {
    return Msg{Wx_Wind{ev.value == 1}};
}
// The input edits sys_search_text through its pointer and chooser filters from that text on each
// build, so typing has no change to report.
Msg on_filter(const veska::Ev<std::string_view>&) {
    return no_change;
}
// The submitted text in the event is left alone, because the search reads wx_search_text from the
// state. Enter and the Search button therefore send the same message.
Msg on_place_submit(const veska::Ev<std::string_view>&) {
    return Msg{Wx_Search{}};
}
// Typing sends no request; a search waits for Enter or the button.
Msg on_place_typed(const veska::Ev<std::string_view>&) {
    return no_change;
}

// Closes the two containers section_open leaves open. A section has to end its last row first, or
// these calls would close the wrong levels.
void end2(Ui& ui) {
    veska::end(ui);
    veska::end(ui);
}

void region_section(State& s, Ui& ui) {
    const System& sys = s.system.system;
    std::string language;
    // sys.read is tested before the language, since an empty language means "not known yet" until
    // a whole read has arrived and "none set" only after it.
    if (!sys.read)
        language = "Asking the machine what it speaks…";
    else if (!sys.language.empty())
        language = std::format("{}. Apps started after a change speak the new one; the rest follow at your next login.",
                               language_label(sys.language));
    else
        language = "This machine hasn't been told a language. Apps will speak English.";
    section_open(ui, "Region and language", 1);
    row_open(s, ui, 2101, "Language", language);
    // Disabled while there are no locales to list, which covers both the time before the first
    // whole read and a listing that gave nothing.
    veska::button(ui, "Change…", boxed(Msg{Sys_Lang{true}}),
                  {.variant = Button_Variant::Secondary, .disabled = sys.languages.empty(), .key = 1});
    veska::end(ui);
    row_open(s, ui, 0, "Keyboard layout", "In Devices, with the keyboard itself.");
    veska::button(ui, "Open Devices", boxed(Msg{Show{Pane::Devices, 1621}}),
                  {.variant = Button_Variant::Ghost, .size = Button_Size::Small, .key = 1});
    veska::end(ui);
    end2(ui);
}

void time_section(State& s, Ui& ui) {
    const System& sys = s.system.system;
    section_open(ui, "Date and time", 2);
    // Both arms are made string_view; a bare literal beside sys.now would turn the result into a
    // temporary string.
    row_open(s, ui, 2111, "Set the time automatically",
             sys.now.empty() ? std::string_view("Asking the machine what time it is…") : std::string_view(sys.now));
    veska::toggle(ui, sys.ntp, "Set the time automatically", veska::handler_fn(on_ntp), {.hide_label = true, .key = 1});
    veska::end(ui);
    // The label and the source of the time form one line: "America/Argentina/Buenos_Aires" with
    // network time on reads "Buenos Aires. The time itself comes from the network."
    std::string zone = sys.zone.empty() ? std::string("This machine has no time zone set.")
                                        : std::format("{}. {}", zone_label(sys.zone),
                                                      sys.ntp ? "The time itself comes from the network."
                                                              : "The time is whatever this machine was last told.");
    row_open(s, ui, 2112, "Time zone", zone);
    veska::button(ui, "Change…", boxed(Msg{Sys_Zone{true}}),
                  {.variant = Button_Variant::Secondary, .disabled = sys.zones.empty(), .key = 1});
    veska::end(ui);
    row_open(s, ui, 0, "How the clock is written",
             "The clock on your bar follows the language above unless you tell it otherwise, which is in Panels & "
             "Dock.");
    veska::button(ui, "Open Panels & Dock", boxed(Msg{Show{Pane::Panels, 0}}),
                  {.variant = Button_Variant::Ghost, .size = Button_Size::Small, .key = 1});
    veska::end(ui);
    end2(ui);
}

// Shown while wx_picking is set. It takes the state as mutable because the text input writes
// straight into wx_search_text. The two rows, the note and the list of hits have keys 1 to 4,
// which stay the same whether or not the note and the hits are there.
void weather_dialog(State& s, Ui& ui) {
    System_Pane& w = s.system;
    // A false return means nothing was opened, so leaving here must also skip the closing end at
    // the bottom.
    if (!veska::dialog(ui, w.wx_picking, boxed(Msg{Wx_Pick{false}}), "Where's the weather for?",
                       {.width = 480, .key = 42}))
        return;
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 1);
    // Enter can still send Wx_Search while a search runs, although the button is disabled then;
    // weather_update answers that second search with no command.
    veska::text_input(ui, {.value = &w.wx_search_text,
                           .placeholder = "Town or city, and its country",
                           .on_change = veska::handler_fn(on_place_typed),
                           .on_submit = veska::handler_fn(on_place_submit),
                           .label = "Town or city",
                           .flex = 1,
                           .focus = true,
                           .key = 1});
    veska::button(ui, "Search", boxed(Msg{Wx_Search{}}),
                  {.variant = Button_Variant::Secondary, .disabled = w.wx_busy, .key = 2});
    veska::end(ui);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 2);
    // The button's node is kept so that the tooltip can be tied to it.
    veska::Node locate =
        veska::button(ui, "Where am I? (roughly)", boxed(Msg{Wx_Locate{}}),
                      {.variant = Button_Variant::Ghost, .disabled = w.wx_busy, .size = Button_Size::Small, .key = 1});
    veska::tooltip(ui, locate,
                   "Asks ipapi.co where your internet connection comes out: usually your provider's town, near "
                   "yours.");
    if (w.wx_busy) veska::spinner(ui, 16, "Looking", 2);
    veska::end(ui);
    if (!w.wx_note.empty()) veska::text(ui, w.wx_note, {.role = Text_Role::Caption, .muted = true, .key = 3});
    if (!w.wx_hits.empty()) {
        veska::scroll(ui, {.align = Align::Stretch, .max_height = 240}, 4);
        // Wx_Choose carries the position in wx_hits, so the rows have to be in the order of that
        // vector.
        for (std::size_t i = 0; i < w.wx_hits.size(); ++i)
            veska::list_row(ui, w.wx_hits[i].label, {.on_click = boxed(Msg{Wx_Choose{int(i)}}), .key = i + 1});
        veska::end(ui);
    }
    veska::end(ui);
}

void weather_section(State& s, Ui& ui) {
    const System_Pane& w = s.system;
    // The place counts as chosen by its coordinates, not by its name: a latitude of "91.0" leaves
    // it unplaced even if wx_place has text.
    bool placed = weather_place_valid(w.wx_lat, w.wx_long);
    section_open(ui, "Weather", 3);
    row_open(s, ui, 2121, "Show the weather",
             "On your bar (add Weather in Panels & Dock) and in the clock's calendar. Only your place's position is "
             "sent, to Open-Meteo, for its forecast.");
    // wx_on alone isn't enough to show the switch as on. This matches what is saved, where
    // weather.conf says "weather = false" without a valid place.
    veska::toggle(ui, w.wx_on && placed, "Show the weather", veska::handler_fn(on_weather),
                  {.hide_label = true, .key = 1});
    veska::end(ui);
    row_open(s, ui, 2122, "Place", placed && !w.wx_place.empty() ? std::string_view(w.wx_place) : "Not chosen yet");
    veska::button(ui, placed ? "Change…" : "Choose…", boxed(Msg{Wx_Pick{true}}),
                  {.variant = Button_Variant::Secondary, .key = 1});
    veska::end(ui);
    row_open(s, ui, 2123, "Temperature");
    veska::segmented(ui, w.wx_fahrenheit ? 1 : 0, TEMPERATURE_LABELS, veska::handler_fn(on_units),
                     {.label = "Temperature", .key = 1});
    veska::end(ui);
    row_open(s, ui, 0, "Wind");
    veska::segmented(ui, w.wx_mph ? 1 : 0, WIND_LABELS, veska::handler_fn(on_wind), {.label = "Wind", .key = 1});
    veska::end(ui);
    end2(ui);
}

void about_section(State& s, Ui& ui) {
    const System& sys = s.system.system;
    section_open(ui, "About", 4);
    row_open(s, ui, 2131, "About this machine", "What somebody needs to know when you tell them something is wrong.");
    veska::button(
        ui, "Copy", boxed(Msg{Sys_Copy{}}),
        {.variant = Button_Variant::Secondary, .disabled = sys.about.empty(), .size = Button_Size::Small, .key = 1});
    veska::end(ui);
    // The rows are keyed by position from 700 up, so facts with equal titles still get different
    // keys.
    for (std::size_t i = 0; i < sys.about.size(); ++i) {
        veska::row(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center}, 700 + i);
        veska::text(ui, sys.about[i].title, {.role = Text_Role::Label, .key = 1});
        veska::spacer(ui, 0, 2);
        veska::text(ui, sys.about[i].value, {.role = Text_Role::Body, .muted = true, .key = 3});
        veska::end(ui);
    }
    end2(ui);
}

// One dialog serves both lists, and the time zone wins if both flags are set. The two share
// sys_search_text, which is why opening a chooser has to empty it: text typed for a zone would
// otherwise filter the languages.
void chooser(State& s, Ui& ui) {
    System_Pane& p = s.system;
    const System& sys = p.system;
    bool zone = sys.picking_zone;
    if (!zone && !sys.picking_lang) return;
    std::string_view title = zone ? "Time zone" : "Language";
    // Closing must clear the flag of the list that is showing, so the message is chosen by the
    // same test as the title.
    Msg dismiss = zone ? Msg{Sys_Zone{false}} : Msg{Sys_Lang{false}};
    if (!veska::dialog(ui, true, boxed(dismiss), title, {.width = 460, .key = 43})) return;
    std::string label = std::format("Search {}", title);
    veska::text_input(ui, {.value = &p.sys_search_text,
                           .placeholder = "Search",
                           .on_change = veska::handler_fn(on_filter),
                           .label = label,
                           .focus = true,
                           .key = 1});
    const std::vector<std::string>& items = zone ? sys.zones : sys.languages;
    const std::string& current = zone ? sys.zone : sys.language;
    // These are views into the state's own strings, so the list must not change while the dialog
    // is being built.
    std::vector<std::string_view> all(items.begin(), items.end());
    std::vector<std::string_view> kept = matching(all, veska::text_view(p.sys_search_text));
    if (kept.empty()) {
        veska::text(ui, "Nothing matches that.", {.role = Text_Role::Caption, .muted = true, .key = 3});
    } else {
        veska::scroll(ui, {.align = Align::Stretch, .max_height = 320}, 2);
        // The index sent is the position among the filtered rows, not in the whole list, so
        // system_update has to filter by the same text to find the item. With New_York, London,
        // Paris and Zurich and the filter "europe/", index 2 is Zurich, while the whole list has
        // Paris there.
        for (std::size_t i = 0; i < kept.size() && i < chooser_rows_max; ++i) {
            std::string shown = zone ? zone_label(kept[i]) : language_label(kept[i]);
            Msg pick = zone ? Msg{Sys_Zone_Set{int(i)}} : Msg{Sys_Lang_Set{int(i)}};
            // The selected row is found by the raw identifier, which is also shown as the detail.
            // Labels can coincide: "America/Buenos_Aires" and "America/Argentina/Buenos_Aires"
            // both read "Buenos Aires".
            veska::list_row(ui, shown,
                            {.on_click = boxed(pick), .detail = kept[i], .selected = kept[i] == current, .key = i + 1});
        }
        // With 450 matches, 200 rows are built and the line says 250 more. Its key lies far above
        // the row keys, which end at 200.
        if (kept.size() > chooser_rows_max)
            veska::text(ui, std::format("…and {} more. Type to find yours.", kept.size() - chooser_rows_max),
                        {.role = Text_Role::Caption, .muted = true, .key = 100000});
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace

// The two dialogs come after the sections, outside their containers. Both are called on each build
// and return at once when their flags are off.
void system_view(State& s, veska::Ui& ui) {
    region_section(s, ui);
    time_section(s, ui);
    weather_section(s, ui);
    about_section(s, ui);
    weather_dialog(s, ui);
    chooser(s, ui);
}

}  // namespace veska_settings
