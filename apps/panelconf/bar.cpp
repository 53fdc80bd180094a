/*
 * Reads bar files into Bar values and edits those values. Loading takes the bar names from
 * panels.conf in order, then parses the file of each name and leaves out names that have none. A
 * bar's text first becomes key and value pairs with one value for a key; the bar then starts from
 * its style's defaults and the pairs are laid over them, so the style has to be known first. A
 * word or number that can't be read leaves its field as it was, and a key with no field becomes an
 * option.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/panelconf/panelconf.hpp"

namespace panelconf {

namespace {

constexpr conf::Dialect dialect = conf::settings_files;
constexpr std::size_t file_max = 1 << 20;

std::string_view trim(std::string_view s) {
    return conf::trim(s, dialect);
}

// A word's position in the table is the enum's value, so each table must list its words in the
// enum's order. An unknown word leaves the field alone.
template <class E, std::size_t N>
void word_to(E& field, std::string_view value, const std::string_view (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == value) field = E(i);
}

std::optional<long long> integer(std::string_view v) {
    return conf::whole_number(v);
}

// False for every failure of stat, such as a dangling link or a folder that can't be searched, not
// just for a missing file.
bool file_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// The name becomes part of a path in read_bar, so slashes and dots are refused: "../x" is no bar
// name.
bool bar_name_ok(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::ranges::all_of(
        name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

// Commas and spaces are left out, so an id goes through a comma-separated list unchanged.
bool applet_id_ok(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

// Only Dock departs from the defaults of Bar's own members. These are starting values, which the
// pairs of a file may still override.
Bar bar_make(std::string_view name, Style style) {
    Bar b;
    b.name = std::string(name);
    b.style = style;
    if (style == Style::Dock) {
        b.size = 48;
        b.length = Length::Fit;
        b.floating = true;
        b.exclusive = false;
        b.autohide = Autohide::Overlap;
    }
    return b;
}

// A repeated key keeps its first place but takes its last value: a = 1, b = 2, a = 3 gives a = 3,
// then b = 2.
std::vector<Pair> parse_pairs(std::string_view text) {
    std::vector<Pair> out;
    conf::each_setting(text, dialect, [&](std::string_view key, std::string_view value) {
        if (key.empty()) return;
        auto it = std::ranges::find(out, key, &Pair::first);
        if (it != out.end())
            it->second = value;
        else
            out.emplace_back(key, value);
    });
    return out;
}

bool parse_bool(std::string_view w, bool fallback) {
    return conf::boolean(w).value_or(fallback);
}

// Empty items are dropped, so "a, ,b," gives a and b. The items are views into text, which has to
// outlive them.
std::vector<std::string_view> split_list(std::string_view text) {
    std::vector<std::string_view> out;
    while (true) {
        std::size_t comma = text.find(',');
        // Without a comma this takes the whole rest, so the last item is stored before the loop
        // ends.
        std::string_view item = trim(text.substr(0, comma));
        if (!item.empty()) out.push_back(item);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// Replaces the whole zone: an empty list empties it, and ids that fail the check are left out.
void zone_set(Bar& bar, Zone zone, const std::vector<std::string_view>& ids) {
    auto& z = bar.zones[std::size_t(zone)];
    z.clear();
    for (std::string_view id : ids)
        if (applet_id_ok(id)) z.emplace_back(id);
}

void set_option(Bar& bar, std::string_view key, std::string_view value) {
    auto it = std::ranges::find(bar.options, key, &Option::key);
    if (it != bar.options.end())
        it->value = std::string(value);
    else
        bar.options.push_back({std::string(key), std::string(value)});
}

void remove_option(Bar& bar, std::string_view key) {
    auto it = std::ranges::find(bar.options, key, &Option::key);
    if (it != bar.options.end()) bar.options.erase(it);
}

// Changing the style here does not bring in that style's defaults; parse_bar sees to that
// beforehand.
void apply_pairs(Bar& bar, const std::vector<Pair>& pairs) {
    for (auto [key, value] : pairs) {
        if (key == "style") {
            word_to(bar.style, value, style_names);
        } else if (key == "edge") {
            word_to(bar.edge, value, edge_names);
        } else if (key == "outputs") {
            // An empty value would name no output at all, so the earlier one stays.
            if (!value.empty()) bar.outputs = std::string(value);
        } else if (key == "size") {
            if (auto n = integer(value)) {
                Size_Range r = size_range[std::size_t(bar.style)];
                // Clamped while still a long long, so a huge number ends at the range's upper
                // limit and does not wrap in an int. The range is that of the style the bar has at
                // this point.
                bar.size = int(std::clamp<long long>(*n, r.least, r.most));
            }
        } else if (key == "length") {
            word_to(bar.length, value, length_names);
        } else if (key == "align") {
            word_to(bar.align, value, align_names);
        } else if (key == "floating") {
            bar.floating = parse_bool(value, bar.floating);
        } else if (key == "rounded") {
            bar.rounded = parse_bool(value, bar.rounded);
        } else if (key == "exclusive") {
            bar.exclusive = parse_bool(value, bar.exclusive);
        } else if (key == "autohide") {
            word_to(bar.autohide, value, autohide_names);
        } else if (key == "lanes") {
            if (auto n = integer(value)) bar.lanes = int(std::clamp<long long>(*n, 1, 3));
        } else if (key == "start" || key == "center" || key == "end") {
            Zone z = key == "start" ? Zone::Start : key == "center" ? Zone::Center : Zone::End;
            zone_set(bar, z, split_list(value));
        } else {
            set_option(bar, key, value);
        }
    }
}

Bar parse_bar(std::string_view name, std::string_view text) {
    auto pairs = parse_pairs(text);
    Style style = Style::Bar;
    // Looks for the style ahead of the other keys, wherever it stands in the file. With size = 40
    // above a dock's style line, the bar starts at 48 and then takes 40, clamped to the dock's
    // range.
    for (auto [key, value] : pairs)
        if (key == "style") word_to(style, value, style_names);
    Bar bar = bar_make(name, style);
    apply_pairs(bar, pairs);
    return bar;
}

// nullopt means there is no panels.conf; a file without an order line gives an empty list, and
// load still reports it as found.
std::optional<std::vector<std::string>> read_order(const std::string& config_dir) {
    std::string path = config_dir + "/panels.conf";
    if (!file_exists(path)) return std::nullopt;
    std::string text = files::read_small_file(path, file_max);
    std::vector<std::string> names;
    for (auto [key, value] : parse_pairs(text)) {
        if (key != "order") continue;
        // Bad names are skipped, and a repeated name keeps its first place, so no bar is loaded
        // twice.
        for (std::string_view n : split_list(value))
            if (bar_name_ok(n) && std::ranges::find(names, n) == names.end()) names.emplace_back(n);
    }
    return names;
}

std::optional<Bar> read_bar(const std::string& config_dir, std::string_view name) {
    if (!bar_name_ok(name)) return std::nullopt;
    std::string path = config_dir + "/panels/" + std::string(name) + ".conf";
    if (!file_exists(path)) return std::nullopt;
    return parse_bar(name, files::read_small_file(path, file_max));
}

Layout load(const std::string& config_dir) {
    Layout layout;
    auto order = read_order(config_dir);
    if (!order) return layout;
    layout.found = true;
    for (const std::string& name : *order)
        if (auto bar = read_bar(config_dir, name)) layout.bars.push_back(std::move(*bar));
    return layout;
}

// Builds the settings lines for a switch of style: the current floating, length and exclusive are
// stored under the old style's prefix, and the new style takes back what was stored under its own,
// else its defaults. Switching back later finds the stored values again. The result is empty when
// the style stays the same.
std::string style_change_text(const Bar& bar, Style to) {
    if (to == bar.style) return {};
    const std::string left(style_names[std::size_t(bar.style)]), taken(style_names[std::size_t(to)]);
    const Bar defaults = bar_make(bar.name, to);
    auto kept = [&](std::string_view key) { return first_option(bar, taken + "_" + std::string(key)); };
    auto truth = [](bool b) { return b ? "true" : "false"; };
    bool floating = defaults.floating, exclusive = defaults.exclusive;
    Length length = defaults.length;
    // A stored word that can't be read leaves the new style's default in force.
    if (auto v = kept("floating")) floating = parse_bool(trim(*v), floating);
    if (auto v = kept("exclusive")) exclusive = parse_bool(trim(*v), exclusive);
    if (auto v = kept("length")) word_to(length, trim(*v), length_names);
    std::string out = "style = " + taken + "\n";
    out += left + "_floating = " + truth(bar.floating) + "\n";
    out += left + "_length = " + std::string(length_names[std::size_t(bar.length)]) + "\n";
    out += left + "_exclusive = " + truth(bar.exclusive) + "\n";
    out += std::string("floating = ") + truth(floating) + "\n";
    out += "length = " + std::string(length_names[std::size_t(length)]) + "\n";
    // The last line ends without a newline, unlike those before it.
    out += std::string("exclusive = ") + truth(exclusive);
    return out;
}

}  // namespace panelconf
