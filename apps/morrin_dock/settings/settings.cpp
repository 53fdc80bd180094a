/*
 * Loads the dock's settings from the text files in its configuration directory and writes the list
 * of pins back to dock.conf. read_dock_conf starts from the defaults, lays dock.conf over them,
 * and then adds what other files decide: the room a bottom panel takes and the visual effects. The
 * parsing and rewriting functions work on plain text, apart from the functions that open files.
 * Every path is built from d.config_dir, which has to be set first.
 */
#include "apps/morrin_dock/settings/settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "apps/appdb/appdb.hpp"
#include "apps/conf/conf.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace morrin_dock {

namespace {

constexpr conf::Dialect dock_files{.comments = true};

// Settings of the dock are true only as "1", "yes" or "true".
bool yes(std::string_view v) {
    // The match is exact, so "True" and "on" count as false.
    return v == "1" || v == "yes" || v == "true";
}

// The whole text must be one finite number: "1.5" passes, while "1.5x", "1,5", "inf" and an empty
// value give nothing. from_chars ignores the locale.
std::optional<float> decimal(std::string_view v) {
    float f = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
    if (ec != std::errc{} || end != v.data() + v.size() || !std::isfinite(f)) return std::nullopt;
    return f;
}

// Success is reported apart from the text, so an empty file is not taken for an unreadable one.
bool read_text(const std::string& path, std::string& out) {
    bool ok = false;
    out = files::read_small_file(path, conf::settings_file_max, &ok);
    return ok;
}

}  // namespace

std::string config_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An XDG_CONFIG_HOME that is set but empty counts as unset.
    if (xdg && *xdg) return std::string(xdg) + "/tanvo";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/tanvo";
}

// Changes only the fields whose keys occur, so s must already hold the defaults. Unknown keys are
// ignored; an unknown edge means bottom, and an unknown visibility means intellihide.
void parse_dock_conf(std::string_view text, Dock_Settings& s) {
    conf::each_setting(text, dock_files, [&](std::string_view key, std::string_view value) {
        if (key == "edge") {
            s.edge = value == "left" ? Dock_Edge::Left : value == "right" ? Dock_Edge::Right : Dock_Edge::Bottom;
        } else if (key == "size") {
            // Out-of-range sizes are pulled in, so 100 becomes 80; a value that is not a whole
            // number leaves the size alone.
            if (auto n = conf::whole_number(value)) s.icon_px = int(std::clamp<long long>(*n, 32, 80));
        } else if (key == "pins") {
            // Set even when the value is empty: "pins =" means a dock without pins, not a missing
            // list to be filled from the desktop.
            s.pins_key_seen = true;
            s.pins.clear();
            // Takes one id up to each comma and drops blank ones, so "p, ,q," gives p and q.
            while (!value.empty()) {
                std::size_t comma = value.find(',');
                std::string_view id = conf::trim(value.substr(0, comma));
                if (!id.empty()) s.pins.emplace_back(id);
                value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
            }
        } else if (key == "magnify") {
            s.magnify = yes(value);
        } else if (key == "magnify_max") {
            if (auto f = decimal(value)) s.mag_max = std::clamp(*f, 1.2f, 2.0f);
        } else if (key == "badges") {
            s.badges = yes(value);
        } else if (key == "visibility") {
            s.vis = value == "autohide" ? Visibility::Autohide
                    : value == "always" ? Visibility::Always
                                        : Visibility::Intellihide;
        } else if (key == "all_workspaces") {
            s.all_workspaces = yes(value);
        } else if (key == "overview_button") {
            s.overview_btn = yes(value);
        }
    });
}

void read_dock_conf(Dock& d) {
    // Starting afresh returns a key that was removed from the file to its default.
    d.cfg = Dock_Settings{};
    std::string text;
    if (read_text(d.config_dir + "/dock.conf", text)) parse_dock_conf(text, d.cfg);
    if (!d.cfg.pins_key_seen) {
        appdb::scan_apps(drawn_icon_px(d));
        d.cfg.pins = panelconf::desktop_pins(*appdb::apps());
        // Puts a pins key into dock.conf, so the next start takes the pins from there rather than
        // from the desktop.
        write_pins(d);
    }
    if (d.cfg.edge == Dock_Edge::Bottom) read_panel_strut(d);
    read_comp_effects(d);
}

// The height counts only for a panel at the bottom: "position = bottom" alone gives 44, a height
// of 100 with it gives 72, and a panel at the top gives 0.
float panel_strut(std::string_view panel_conf) {
    std::string_view position = "top";
    long long height = 44;
    conf::each_setting(panel_conf, dock_files, [&](std::string_view key, std::string_view value) {
        if (key == "position") position = value;
        if (key == "height")
            if (auto n = conf::whole_number(value)) height = std::clamp<long long>(*n, 28, 72);
    });
    return position == "bottom" ? float(height) : 0.0f;
}

void read_panel_strut(Dock& d) {
    // Reset first, so a missing panel.conf means no inset rather than the previous one.
    d.cfg.edge_inset = 0;
    std::string text;
    if (read_text(d.config_dir + "/panel.conf", text)) d.cfg.edge_inset = panel_strut(text);
}

// Called again while the dock runs, so both effects go back to on before their files are read;
// otherwise a deleted key would keep its old value.
void read_comp_effects(Dock& d) {
    d.cfg.frost = true;
    std::string text;
    if (read_text(d.config_dir + "/appearance.conf", text)) {
        // No comment is cut here: a trailing comment makes the value untrue.
        conf::each_setting(text, conf::Dialect{}, [&](std::string_view key, std::string_view value) {
            if (key == "reduce_transparency") d.cfg.frost = !yes(value);
        });
    }
    d.cfg.anims = true;
    if (read_text(d.config_dir + "/compositor.conf", text)) {
        conf::each_setting(text, dock_files, [&](std::string_view key, std::string_view value) {
            if (key == "animations") d.cfg.anims = yes(value);
        });
    }
}

// Two pins p and q give "pins = p, q". No pins give a line with an empty value, which still counts
// as a pins key when read.
std::string pins_line(const std::vector<std::string>& pins) {
    std::string line = "pins = ";
    for (std::size_t i = 0; i < pins.size(); ++i) {
        if (i) line += ", ";
        line += pins[i];
    }
    return line;
}

// Keeps the other lines and their order. A null old_text starts a new file from the header.
std::string pins_rewritten(const std::string* old_text, std::string_view line) {
    if (!old_text) return std::string(dock_conf_header) + std::string(line) + "\n";
    std::string out;
    bool replaced = false;
    std::string_view text = *old_text;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Carriage returns are dropped and each line is ended with a plain newline, including a
        // last line that had none.
        if (l.ends_with('\r')) l.remove_suffix(1);
        // Looking only before the # keeps a line such as "# pins = x" as it is. A comment behind a
        // real pins setting is lost with the old line.
        std::string_view before_comment = l.substr(0, l.find('#'));
        std::size_t eq = before_comment.find('=');
        if (eq != std::string_view::npos && conf::trim(before_comment.substr(0, eq)) == "pins") {
            out += line;
            replaced = true;
        } else {
            out += l;
        }
        out += '\n';
    }
    if (!replaced) {
        out += line;
        out += '\n';
    }
    return out;
}

void write_pins(Dock& d) {
    const std::string path = d.config_dir + "/dock.conf";
    std::string line = pins_line(d.cfg.pins);
    // Ids with a line break would add lines of their own; they cannot come from dock.conf
    // and are not written.
    if (line.find_first_of("\r\n") != std::string::npos) return;
    // Taken before the file is read and held until the function returns, so another writer using
    // the same lock cannot change the file between the read and the write.
    conf::Rewrite_Lock held = conf::lock_for_rewrite(path);
    std::string old;
    bool readable = read_text(path, old);
    std::string text = pins_rewritten(readable ? &old : nullptr, line);
    (void)files::write_atomic(path, text);
}

}  // namespace morrin_dock
