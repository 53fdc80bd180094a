/*
 * Turns the applet settings a bar carries as text pairs into values ready for use. A static table
 * holds the accepted words and defaults; option_value checks the bar's first pair against it and
 * otherwise gives the default for that kind of bar. option_on builds on that result, while per_row
 * and ends_square read the raw pair through first_option and apply their own rules. Nothing here
 * changes a bar.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "apps/conf/conf.hpp"
#include "apps/panelconf/panelconf.hpp"

namespace panelconf {

namespace {

std::string_view trim(std::string_view s) {
    return conf::trim(s, conf::settings_files);
}

// The words option_value accepts for a toggle, whose table rows leave `values` empty. Matching is
// exact, so "clock.seconds = yes" gives the fallback "false".
const std::vector<std::string_view> toggle_words = {"true", "false"};

}  // namespace

const std::vector<Applet_Option>& applet_options() {
    using K = Option_Kind;
    // Rows are filled by position, so an empty dock_fallback has to be written out before a
    // side_fallback, as in workspaces.layout. `values` and `labels` pair up by index and need
    // equal lengths. A fallback must itself be an accepted word, because option_value returns it
    // unchecked.
    static const std::vector<Applet_Option> table = {
        {"clock",
         "clock.weather",
         "Weather in the calendar",
         "The day's forecast above the month. Off if a Weather applet already shows it.",
         K::Toggle,
         {},
         {},
         "true"},
        {"clock",
         "clock.date",
         "Show the date",
         "Beside the time along the top or bottom, under it down a side.",
         K::Toggle,
         {},
         {},
         "true"},
        {"clock", "clock.seconds", "Show seconds", "", K::Toggle, {}, {}, "false"},
        {"clock",
         "clock.hours",
         "Hours",
         "",
         K::Choice,
         {"auto", "24", "12"},
         {"As your region has it", "24-hour", "12-hour"},
         "auto"},
        {"workspaces",
         "workspaces.layout",
         "Arrangement",
         "Side by side, one above another, or two lines of them.",
         K::Choice,
         {"row", "stacked", "grid"},
         {"In a row", "Stacked", "Grid"},
         "row",
         "",
         "grid"},
        {"workspaces",
         "workspaces.label",
         "Labels",
         "Each one's name, else its number; always its number; or a dot for each.",
         K::Choice,
         {"names", "numbers", "dots"},
         {"Names", "Numbers", "Dots"},
         "names"},
        {"clock",
         "clock.layout",
         "Layout",
         "The date and the time on one line, or the time over the date. Automatic fits them to the bar.",
         K::Choice,
         {"auto", "line", "stacked"},
         {"Automatic", "On one line", "Stacked"},
         "auto"},
        {"sysmon",
         "sysmon.show",
         "Shows",
         "",
         K::Choice,
         {"both", "icon", "numbers"},
         {"Icon and numbers", "The icon", "The numbers"},
         "both",
         "",
         "numbers"},
        {"sysmon",
         "sysmon.what",
         "Measures",
         "",
         K::Choice,
         {"both", "cpu", "memory"},
         {"Processor and memory", "The processor", "The memory"},
         "both"},
        {"weather",
         "weather.show",
         "Shows",
         "",
         K::Choice,
         {"both", "icon", "temperature"},
         {"The sky and the temperature", "The sky", "The temperature"},
         "both"},
        {"tray",
         "tray.per_row",
         "Icons per row",
         "How many icons sit side by side down the bar.",
         K::Choice,
         {"auto", "1", "2", "3", "4"},
         {"As the bar's rows", "1", "2", "3", "4"},
         "auto",
         "",
         "",
         true},
        {"taskbar",
         "taskbar.group",
         "Entries",
         "An app's windows together, or each window on its own.",
         K::Choice,
         {"app", "window"},
         {"One per app", "One per window"},
         "app"},
        {"taskbar",
         "taskbar.mode",
         "Each app shows",
         "",
         K::Choice,
         {"icon", "icon_title", "title"},
         {"Its icon", "Its icon and name", "Its name"},
         "icon_title",
         "icon"},
        {"taskbar",
         "taskbar.all_workspaces",
         "Windows from every workspace",
         "Not only the ones on the workspace you're looking at.",
         K::Toggle,
         {},
         {},
         "false"},
    };
    return table;
}

bool side_bar(const Bar& bar) {
    return bar.style == Style::Bar && (bar.edge == Edge::Left || bar.edge == Edge::Right);
}

std::optional<std::string_view> first_option(const Bar& bar, std::string_view key) {
    auto it = std::ranges::find(bar.options, key, &Option::key);
    if (it == bar.options.end()) return std::nullopt;
    // A view into the bar's own string, so changing or removing the option invalidates it. A pair
    // with an empty value still counts as given, unlike nullopt.
    return std::string_view(it->value);
}

std::string_view option_value(const Bar& bar, std::string_view key) {
    const auto& table = applet_options();
    auto row = std::ranges::find(table, key, &Applet_Option::key);
    if (row == table.end()) return {};
    std::string_view fallback = row->fallback;
    // At most one of the two overrides applies, since side_bar is false for a dock. With no pair
    // set, taskbar.mode is "icon" on a dock and "icon_title" elsewhere, and sysmon.show is
    // "numbers" on a side bar.
    if (bar.style == Style::Dock && !row->dock_fallback.empty()) fallback = row->dock_fallback;
    if (side_bar(bar) && !row->side_fallback.empty()) fallback = row->side_fallback;
    auto given = first_option(bar, key);
    if (!given) return fallback;
    std::string_view v = trim(*given);
    const auto& words = row->kind == Option_Kind::Toggle ? toggle_words : row->values;
    return std::ranges::find(words, v) != words.end() ? v : fallback;
}

bool option_on(const Bar& bar, std::string_view key) {
    return conf::boolean(option_value(bar, key)).value_or(false);
}

int per_row(const Bar& bar, std::string_view applet) {
    auto given = first_option(bar, std::string(applet) + ".per_row");
    if (!given) return 1;
    auto read = conf::whole_number(*given);
    if (!read) return 1;
    long long n = *read;
    // A lane count that is set wins over the default for the bar's edge. A value of 4 gives 3 with
    // three lanes; with lanes at 0 it gives 2 on a left bar and 1 on a top bar.
    int limit = bar.lanes != 0 ? bar.lanes : side_bar(bar) ? 2 : 1;
    // Clamped as long long before narrowing, so a huge number ends at the limit instead of
    // wrapping.
    return int(std::clamp<long long>(std::max<long long>(n, 1), 1, limit));
}

bool ends_square(const Bar& bar) {
    if (!side_bar(bar)) return false;
    auto ends = first_option(bar, "ends");
    // Square is the default: no pair, or any word but "plain", keeps it.
    return !ends || trim(*ends) != "plain";
}

}  // namespace panelconf
