// Bringing a configuration folder to the layout of panels.conf and bar files: the upgrade
// of an older panels.conf, the move of the classic panel's settings, the Traditional
// layout of a fresh setup, and the shell's autostart lines.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <format>

#include "apps/appdb/appdb.hpp"
#include "apps/conf/conf.hpp"
#include "apps/json/json.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "sys/files/small_file.hpp"

namespace panelconf {

namespace {

using Ids = std::vector<std::string>;
constexpr std::size_t file_max = 1 << 20;

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// A missing file reads like an empty one, so the parsers below simply yield their defaults for it.
std::string read_text(const std::string& path) {
    return exists(path) ? files::read_small_file(path, file_max) : std::string();
}

std::optional<long long> whole(std::string_view v) {
    return conf::whole_number(v);
}

std::string joined(const Ids& ids) {
    std::string out;
    for (const std::string& id : ids) out += (out.empty() ? "" : ", ") + id;
    return out;
}

bool holds(const Ids& zone, std::string_view id) {
    return std::ranges::find(zone, id) != zone.end();
}

bool on_bar(const Bar& b, std::string_view id) {
    return std::ranges::any_of(b.zones, [&](const Ids& z) { return holds(z, id); });
}

// Turns classic ids into those the bars use. It has to run after classic_panel_migrate, which
// looks for the classic names and may itself add replay.
void new_applet_ids(Ids& zone) {
    std::erase_if(zone, [](const std::string& id) { return id.empty() || id == "replay"; });
    for (std::string& id : zone) {
        if (id == "bell") id = "notifications";
        if (id == "tanvo") id = "launcher";
    }
}

bool true_ish(std::string_view v) {
    return conf::boolean(v).value_or(false);
}

// One applet added to the first bar of style Bar, unless a bar has it: the upgrade's step.
void upgrade_place(const std::string& dir, const Ids& order, std::string_view id, void (*place)(Ids&),
                   std::string_view name, Migration& m) {
    std::vector<Bar> bars;
    for (const std::string& n : order)
        if (auto b = read_bar(dir, n)) bars.push_back(std::move(*b));
    // An applet in any zone of any bar is enough to leave things alone, so running the step twice
    // adds nothing.
    if (std::ranges::any_of(bars, [&](const Bar& b) { return on_bar(b, id); })) return;
    auto target = std::ranges::find(bars, Style::Bar, &Bar::style);
    if (target == bars.end()) return;
    // The list above served only the search; the bar is read afresh, and that copy is changed and
    // written.
    auto again = read_bar(dir, target->name);
    if (!again) return;
    place(again->zones[2]);
    if (write_bar(dir, *again))
        m.lines.push_back(std::format("added {} to {}", name, again->name));
    else
        m.lines.push_back(std::format("couldn't add {} to {}", name, again->name));
}

void upgrade(const std::string& dir, Migration& m) {
    auto v = conf::get(dir + "/panels.conf", "version");
    // A missing or unreadable version counts as 1, the oldest.
    long long version = v ? whole(*v).value_or(1) : 1;
    if (version >= panels_version) return;
    auto order = read_order(dir);
    if (!order) return;
    // The Control Centre goes first because place_backups puts Backups right before it when it
    // finds it. A folder at version 2 gets only the Backups step.
    if (version <= 1) upgrade_place(dir, *order, "control_centre", place_control_centre, "the Control Centre", m);
    upgrade_place(dir, *order, "backups", place_backups, "Backups", m);
    if (write_order(dir, *order))
        m.lines.push_back(std::format("panels.conf upgraded from version {} to {}", version, panels_version));
    else
        m.lines.push_back("couldn't write panels.conf's version");
}

struct Old_Config {
    Ids pinned;
    int workspace_count = 0;
    bool dnd = false;
};
// nullopt for empty text, text that doesn't parse, or a root that is no object; move_classic then
// leaves the do-not-disturb state unknown.
std::optional<Old_Config> old_config(std::string_view text) {
    if (text.empty()) return std::nullopt;
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!yyjson_is_obj(root)) return std::nullopt;
    Old_Config c;
    yyjson_val* pinned = yyjson_obj_get(root, "pinned");
    std::size_t i, n;
    yyjson_val* item;
    // yyjson treats a missing or mistyped array as empty, so the loop simply doesn't run. The
    // strings are copied because they belong to doc, which ends with this function.
    yyjson_arr_foreach(pinned, i, n, item) if (yyjson_is_str(item)) c.pinned.emplace_back(yyjson_get_str(item));
    yyjson_val* count = yyjson_obj_get(root, "workspace_count");
    // Clamped before the narrowing to int, so a huge count can't wrap into a plausible one;
    // move_classic then accepts 1 to 20.
    if (yyjson_is_int(count)) c.workspace_count = int(std::clamp<std::int64_t>(yyjson_get_sint(count), -1, 1000));
    yyjson_val* dnd = yyjson_obj_get(root, "dnd");
    c.dnd = yyjson_is_bool(dnd) && yyjson_get_bool(dnd);
    return c;
}

// The classic panel's settings as the bar's options: only what its file names.
void panel_options(Bar& b, const Classic_Panel& c) {
    // classic_panel_read has already held the height to 28 to 72.
    if (c.height) b.size = *c.height;
    if (c.screens) b.outputs = *c.screens;
    // Set in every case, since bottom has no unset state: a file without a position gives the top
    // edge.
    b.edge = c.bottom ? Edge::Bottom : Edge::Top;
    if (c.weather) set_option(b, "weather.enabled", *c.weather ? "true" : "false");
    if (c.now_playing) set_option(b, "now_playing", *c.now_playing ? "true" : "false");
    if (c.taskbar_mode) set_option(b, "taskbar.mode", *c.taskbar_mode);
    // The pairs hold pointers to the optionals: *field asks whether one is set, and **field is its
    // string.
    for (auto [field, name] :
         {std::pair{&c.weather_lat, "lat"}, std::pair{&c.weather_long, "long"}, std::pair{&c.weather_place, "place"},
          std::pair{&c.weather_unit, "unit"}, std::pair{&c.weather_wind, "wind"}})
        if (*field) set_option(b, std::string("weather.") + name, **field);
    if (c.tray_output) set_option(b, "tray.output", *c.tray_output);
}

// The desktop's own pins among the programs installed now: a first setup's list.
Ids installed_desktop_pins() {
    return desktop_pins(appdb::scan(appdb::app_dirs(), 0));
}

// The initial values stand for a folder without dock.conf, which therefore still gets a dock.
// dock_key changes only what a line names.
struct Dock_Read {
    Bar bar = bar_make("dock", Style::Dock);
    Ids pins;  // the dock's own list, else (no pins line) the desktop's
    bool enabled = true, overview = false;
};

void dock_key(Dock_Read& d, std::string_view key, std::string_view value) {
    Bar& b = d.bar;
    if (key == "edge") {
        b.edge = value == "right" ? Edge::Right : value == "left" ? Edge::Left : Edge::Bottom;
    } else if (key == "size") {
        if (auto n = whole(value)) b.size = int(std::clamp<long long>(*n, 32, 80));
    } else if (key == "pins") {
        // Cleared first, so an empty pins line means a dock with no pins. That differs from having
        // no such line, which move_classic checks for itself.
        d.pins.clear();
        for (std::string_view id : split_list(value)) d.pins.emplace_back(id);
    } else if (key == "enabled") {
        d.enabled = true_ish(value);
    } else if (key == "badges" || key == "magnify") {
        set_option(b, key, true_ish(value) ? "true" : "false");
    } else if (key == "magnify_max") {
        std::string s(value);
        char* end = nullptr;
        double f = s.empty() ? 0 : std::strtod(s.c_str(), &end);
        // The number must fill the whole value, so "1.5x" is ignored, and f == f turns away NaN,
        // which a clamp can't order. 2.7 is stored as "2.00".
        if (!s.empty() && end == s.c_str() + s.size() && f == f)
            set_option(b, "magnify_max", std::format("{:.2f}", std::clamp(f, 1.2, 2.0)));
    } else if (key == "visibility") {
        // Only "always" reserves space for the dock. A word that is neither of the two gets
        // Overlap, the dock style's own default.
        if (value == "autohide") {
            b.autohide = Autohide::Always;
        } else if (value == "always") {
            b.exclusive = true;
            b.autohide = Autohide::Never;
        } else {
            b.autohide = Autohide::Overlap;
        }
    } else if (key == "all_workspaces") {
        // Only a true value is written; a false one leaves the option absent.
        if (true_ish(value)) set_option(b, "taskbar.all_workspaces", "true");
    } else if (key == "overview_button") {
        d.overview = true_ish(value);
    }
}

// Collects the bars and pins in memory from the classic files, then writes the bar files,
// pins.conf and panels.conf in that order, stopping at the first failure. Missing source files
// count as empty.
void move_classic(const std::string& dir, Migration& m) {
    std::optional<Old_Config> old = old_config(read_text(dir + "/config.json"));
    if (old) {
        m.dnd = old->dnd;
        m.dnd_known = true;
    }
    int workspaces = old ? old->workspace_count : 0;

    Bar panel = bar_make("panel", Style::Bar);
    panel.edge = Edge::Top;
    // Both options are set before panel_options runs, so a taskbar_mode in panel.conf replaces
    // "icon".
    set_option(panel, "taskbar.mode", "icon");
    // A count outside 1 to 20 becomes 4, so 0 and 25 both give 4.
    set_option(panel, "workspaces.count", workspaces >= 1 && workspaces <= 20 ? std::to_string(workspaces) : "4");
    Classic_Panel classic = classic_panel_read(read_text(dir + "/panel.conf"));
    panel_options(panel, classic);
    // The result is ignored because panel.conf is not written back; only the changed zones matter
    // here.
    classic_panel_migrate(classic);
    std::array<Ids, 3> zones = classic.zones;
    for (Ids& z : zones) new_applet_ids(z);
    if (!holds(zones[0], "control_centre") && !holds(zones[1], "control_centre") && !holds(zones[2], "control_centre"))
        place_control_centre(zones[2]);
    // Comes after the Control Centre because it looks for it. From tray, volume the zone becomes
    // tray, control_centre, volume, and then tray, backups, control_centre, volume.
    place_backups(zones[2]);
    panel.zones = zones;

    Dock_Read dock;
    const std::string dock_text = read_text(dir + "/dock.conf");
    auto dock_pairs = parse_pairs(dock_text);
    for (auto [key, value] : dock_pairs) dock_key(dock, key, value);
    // Asks for the line itself, not for an empty list, so a dock emptied on purpose stays empty.
    if (!std::ranges::any_of(dock_pairs, [](const auto& kv) { return kv.first == "pins"; }))
        dock.pins = installed_desktop_pins();
    if (dock_pairs.empty() || !dock.overview)
        dock.bar.zones[1] = {"launcher", "taskbar"};
    else
        dock.bar.zones[1] = {"launcher", "overview", "taskbar"};

    std::vector<Bar> bars{panel};
    // A dock that was turned off gets no bar, but its pins still go into the shared list below.
    if (dock.enabled)
        bars.push_back(dock.bar);
    else
        m.lines.push_back("the dock was turned off: no dock bar");

    Ids pins;
    // Pins are added from the dock first, then config.json, then launcher.conf. The views point
    // into ids, which lives through the call.
    auto add = [&](const Ids& ids) { pins_add(pins, std::vector<std::string_view>(ids.begin(), ids.end())); };
    add(dock.pins);
    if (old) add(old->pinned);
    if (auto launcher = conf::get(dir + "/launcher.conf", "pins")) pins_add(pins, split_list(*launcher));

    Ids order;
    for (const Bar& b : bars) {
        if (!write_bar(dir, b)) {
            m.outcome = Migration_Outcome::Failed;
            m.lines.push_back(std::format("couldn't write panels/{}.conf", b.name));
            return;
        }
        order.push_back(b.name);
        m.lines.push_back(std::format("wrote panels/{}.conf from {}.conf", b.name, b.name));
    }
    if (!write_pins(dir, pins)) {
        m.outcome = Migration_Outcome::Failed;
        m.lines.push_back("couldn't write pins.conf");
        return;
    }
    m.lines.push_back("wrote pins.conf: " + joined(pins));
    // Last on purpose: migrate takes an existing panels.conf as the sign of the new layout. If an
    // earlier write fails, the file is still absent and the next run starts the move again.
    if (!write_order(dir, order)) {
        m.outcome = Migration_Outcome::Failed;
        m.lines.push_back("couldn't write panels.conf");
        return;
    }
    m.outcome = Migration_Outcome::Moved;
    m.lines.push_back("wrote panels.conf: order " + joined(order));
    // Reached only after a full move. A failure in there adds a line to the report but leaves the
    // outcome as Moved.
    autostart_for_shell(dir, m);
}

void traditional(const std::string& dir, Migration& m) {
    Bar panel = bar_make("panel", Style::Bar);
    panel.zones = {Ids{"launcher", "taskbar"}, Ids{}, Ids{"tray", "backups", "control_centre", "clock"}};
    set_option(panel, "taskbar.mode", "icon_title");
    // The chain stops at the first failure, so panels.conf is not written unless the pins and the
    // bar were.
    if (!write_pins(dir, installed_desktop_pins()) || !write_bar(dir, panel) || !write_order(dir, {"panel"})) {
        m.outcome = Migration_Outcome::Failed;
        m.lines.push_back(std::format("couldn't write the Traditional preset in {}", dir));
        return;
    }
    m.outcome = Migration_Outcome::Preset;
    m.lines.push_back("no earlier panel settings: wrote the Traditional preset");
    autostart_for_shell(dir, m);
}

}  // namespace

// Goes right after the tray, else before the first battery or volume, else to the end, since
// find_if then returns the end. A zone of just clock becomes clock, control_centre.
void place_control_centre(Ids& zone) {
    if (auto tray = std::ranges::find(zone, "tray"); tray != zone.end()) {
        zone.insert(tray + 1, "control_centre");
        return;
    }
    auto at = std::ranges::find_if(zone, [](const std::string& id) { return id == "battery" || id == "volume"; });
    zone.insert(at, "control_centre");
}

void place_backups(Ids& zone) {
    if (auto cc = std::ranges::find(zone, "control_centre"); cc != zone.end()) {
        zone.insert(cc, "backups");
        return;
    }
    auto tray = std::ranges::find(zone, "tray");
    // With no tray the iterator is already the end, and stepping past it would be invalid.
    zone.insert(tray == zone.end() ? tray : tray + 1, "backups");
}

// panels.conf is tested first because a folder that has been moved may still hold the classic
// files; the other way round, each run would move it again and overwrite later changes.
Migration migrate(const std::string& dir) {
    Migration m;
    if (exists(dir + "/panels.conf"))
        upgrade(dir, m);
    else if (exists(dir + "/panel.conf") || exists(dir + "/dock.conf"))
        move_classic(dir, m);
    else
        traditional(dir, m);
    return m;
}

Autostart_Text autostart_text(std::string_view old) {
    Autostart_Text out;
    // Searched before the loop, which uses old up. A mention inside a comment counts as well, so a
    // daemon line that was commented out is not added again.
    bool has_daemon = old.find("tanvo-shelld") != std::string_view::npos;
    while (!old.empty()) {
        std::size_t nl = old.find('\n');
        std::string_view line = old.substr(0, nl);
        old = nl == std::string_view::npos ? std::string_view{} : old.substr(nl + 1);
        std::string_view t = conf::trim(line);
        // A line already commented out starts with a hash sign and doesn't match, so a second pass
        // leaves it as it is.
        if (t.starts_with("nm-applet") || t.starts_with("blueman-applet")) {
            // Taken from line, not t, so the indentation stays and only trailing blanks go. The
            // line can't be all blanks here, because t matched a name.
            std::string_view kept = line.substr(0, line.find_last_not_of(" \t\r\f\v") + 1);
            out.text += "# tanvo-shell has Wi-Fi and Bluetooth of its own (the Control Centre):\n";
            out.text += "# " + std::string(kept) + "\n";
            ++out.commented;
        } else {
            // A last line without a newline gains one, so that text added below starts on a line
            // of its own.
            out.text += std::string(line) + "\n";
        }
    }
    if (!has_daemon) {
        out.text += "tanvo-shelld               # the shell's services: sound, network, Bluetooth, notifications\n";
        out.added = true;
    }
    return out;
}

void autostart_for_shell(const std::string& dir, Migration& m) {
    std::string path = dir + "/autostart.conf";
    // No autostart file is created where there was none.
    if (!exists(path)) return;
    Autostart_Text t = autostart_text(files::read_small_file(path, file_max));
    // With nothing to comment out or add, the file is not rewritten, not even to give its last
    // line a newline.
    if (t.commented == 0 && !t.added) return;
    if (files::write_atomic(path, t.text))
        m.lines.push_back(std::format("autostart.conf: {} tray applet(s) commented out, tanvo-shelld {}", t.commented,
                                      t.added ? "added" : "already there"));
    else
        m.lines.push_back("couldn't rewrite autostart.conf");
}

}  // namespace panelconf
