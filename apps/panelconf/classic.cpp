// The classic panel's panel.conf: one reading for the classic panel and for the move to
// bar files, the classic panel's migration of newer applets, and the text it writes back.
#include <algorithm>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/panelconf/panelconf.hpp"

namespace panelconf {

namespace {

using Ids = std::vector<std::string>;

// Ids the classic panel doesn't know are dropped; order and repeats stay as written. An empty
// value gives an empty zone.
Ids classic_zone(std::string_view value) {
    Ids out;
    for (std::string_view item : split_list(value))
        if (std::ranges::find(classic_applets, item) != std::end(classic_applets)) out.emplace_back(item);
    return out;
}

bool holds(const Ids& zone, std::string_view id) {
    return std::ranges::find(zone, id) != zone.end();
}

std::string joined(const Ids& ids) {
    std::string out;
    for (const std::string& id : ids) out += (out.empty() ? "" : ", ") + id;
    return out;
}

// classic_panel_text drops the old lines of these keys and writes its own, so a key listed here
// but not written there would vanish from the file.
bool owned(std::string_view key) {
    return std::ranges::find(classic_owned_keys, key) != std::end(classic_owned_keys);
}

}  // namespace

// Left, center, right: the same order as the zones that classic_panel_read fills.
std::array<std::vector<std::string>, 3> classic_default_zones() {
    return {Ids{"tanvo", "workspaces", "taskbar"}, Ids{"clock"},
            Ids{"remote", "tiling", "recorder", "replay", "sysmon", "tray", "clipboard", "notes", "battery", "volume",
                "bell", "display", "settings", "power"}};
}

// Most fields stay unset when the file doesn't name them, which lets panel_options carry over only
// what was chosen and classic_panel_text fill in defaults.
Classic_Panel classic_panel_read(std::string_view text) {
    Classic_Panel p;
    for (auto [key, value] : parse_pairs(text)) {
        if (key == "left") {
            p.zones[0] = classic_zone(value);
        } else if (key == "center") {
            p.zones[1] = classic_zone(value);
        } else if (key == "right") {
            p.zones[2] = classic_zone(value);
        } else if (key == "migrated") {
            // These ids are not checked against the known applets, so a marker this code doesn't
            // know survives a rewrite.
            p.migrated.clear();
            for (std::string_view id : split_list(value)) p.migrated.emplace_back(id);
        } else if (key == "height") {
            // 100 becomes 72 and 10 becomes 28. A value that is no number leaves the height unset,
            // which is written back as 44.
            if (auto n = conf::whole_number(value)) p.height = int(std::clamp<long long>(*n, 28, 72));
        } else if (key == "position") {
            p.bottom = value == "bottom";
        } else if (key == "taskbar_mode") {
            // An unknown word counts as a choice of "icon"; the field does not stay unset.
            p.taskbar_mode = value == "icon_title" || value == "title" ? std::string(value) : "icon";
        } else if (key == "now_playing") {
            p.now_playing = conf::boolean(value).value_or(false);
        } else if (key == "weather") {
            p.weather = conf::boolean(value).value_or(false);
        } else if (key == "tray_output") {
            p.tray_output = std::string(value);
        } else if (key == "weather_lat") {
            p.weather_lat = std::string(value);
        } else if (key == "weather_long") {
            p.weather_long = std::string(value);
        } else if (key == "weather_place") {
            p.weather_place = std::string(value);
        } else if (key == "weather_unit") {
            p.weather_unit = std::string(value);
        } else if (key == "weather_wind") {
            p.weather_wind = std::string(value);
        } else if (key == "screens") {
            if (!value.empty()) p.screens = std::string(value);
        }
    }
    return p;
}

// Gives an older panel each newer applet once. The id is recorded in migrated even if the applet
// was already placed, so one that is taken off later does not come back. True means p changed.
bool classic_panel_migrate(Classic_Panel& p) {
    bool changed = false;
    for (std::string_view id : {"tiling", "remote", "weather", "replay"}) {
        if (holds(p.migrated, id)) continue;
        p.migrated.emplace_back(id);
        changed = true;
        // Each applet goes to the front of the right zone, so they end up in reverse: with none
        // placed before, the zone starts replay, weather, remote, tiling.
        if (std::ranges::none_of(p.zones, [&](const Ids& z) { return holds(z, id); }))
            p.zones[2].insert(p.zones[2].begin(), std::string(id));
    }
    return changed;
}

// Keeps the comments and foreign keys of the old text, drops its blank lines and the owned keys,
// then writes the owned settings at the end. Writing again therefore doesn't pile up second
// copies.
std::string classic_panel_text(const Classic_Panel& p, std::optional<std::string_view> old_text, bool wind_kmh) {
    std::string out;
    if (!old_text) {
        out = "# Tanvo panel (managed by Tanvo Settings)\n";
    } else {
        std::string_view rest = *old_text;
        while (!rest.empty()) {
            std::size_t nl = rest.find('\n');
            std::string_view line = conf::trim(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
            if (line.empty()) continue;
            std::size_t eq = line.find('=');
            // A line that starts with the equals sign has no key, so it is kept like any foreign
            // line.
            if (eq != std::string_view::npos && eq > 0 && owned(conf::trim(line.substr(0, eq)))) continue;
            out.append(line).push_back('\n');
        }
    }
    // Two different cases: no tray_output line means "all", while a line with an empty value means
    // "auto".
    std::string tray = p.tray_output.value_or("all");
    if (tray.empty()) tray = "auto";
    std::string unit = p.weather_unit.value_or("");
    // wind_kmh counts only when the file has no weather_wind. Once it has one, any word other than
    // these two gives mph.
    bool kmh = p.weather_wind ? (*p.weather_wind == "kmh" || *p.weather_wind == "km/h") : wind_kmh;
    out +=
        std::format("position = {}\nheight = {}\ntaskbar_mode = {}\nnow_playing = {}\ntray_output = {}\nweather = {}\n",
                    p.bottom ? "bottom" : "top", p.height.value_or(44), p.taskbar_mode.value_or("icon"),
                    p.now_playing.value_or(false), tray, p.weather.value_or(false));
    // The three location lines depend on the latitude; without it none of them is written.
    if (!p.weather_lat.value_or("").empty())
        out += std::format("weather_lat = {}\nweather_long = {}\nweather_place = {}\n", *p.weather_lat,
                           p.weather_long.value_or(""), p.weather_place.value_or(""));
    out += std::format("weather_unit = {}\nweather_wind = {}\n", unit == "f" || unit == "fahrenheit" ? "f" : "c",
                       kmh ? "kmh" : "mph");
    out += std::format("left = {}\ncenter = {}\nright = {}\nmigrated = {}\n", joined(p.zones[0]), joined(p.zones[1]),
                       joined(p.zones[2]), joined(p.migrated));
    return out;
}

}  // namespace panelconf
