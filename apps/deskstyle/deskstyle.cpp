/*
 * Switches the desktop between two styles by swapping values in the appearance and compositor
 * settings files, and the panels with them. `switch_to` drives it: it records the leaving style
 * under the styles folder, reads the target's record, plans the new text of both files, writes
 * them, and last puts the target's panels in place. The order matters, because the record is taken
 * from the live files that later steps overwrite. A record holds "file.key = value" rows, "!" rows
 * for keys that were not set and "~" rows for key families it covers.
 */
#include "apps/deskstyle/deskstyle.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "apps/conf/conf.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"

namespace deskstyle {

namespace {

namespace fs = std::filesystem;

std::string_view trimmed(std::string_view s) {
    return conf::trim(s);
}

// A decimal integer (an optional sign and digits), else nullopt.
std::optional<std::int64_t> decimal(std::string_view t) {
    t = trimmed(t);
    // from_chars takes a minus sign but no plus. The whole text must be used up, so "12ab" gives
    // nullopt, as does a number past 64 bits.
    if (t.starts_with('+')) t.remove_prefix(1);
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc{} || ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<std::string> value_of(const std::string& path, std::string_view key) {
    auto v = conf::get(path, key);
    if (!v) return std::nullopt;
    return std::string(trimmed(*v));
}

const std::string& file_path(const Paths& p, File f) {
    return f == File::Appearance ? p.appearance : p.compositor;
}

std::string row_name(const Kept_Key& k) {
    return std::string(FILE_NAMES[std::size_t(k.file)]) + "." + std::string(k.key);
}

// The theme high contrast returns to.
std::string theme_before_contrast(const Paths& p) {
    auto v = value_of(p.appearance, "theme_before_contrast");
    // `appearance_rewrite` stores only dark or light under this key and drops it otherwise, so a
    // missing key means dim.
    return v && (*v == "dark" || *v == "light") ? *v : std::string("dim");
}

// Under high contrast the live `theme` and `dark` belong to the contrast theme, so the style's own
// values are worked out instead: an earlier theme of "light" is saved with dark = false, "dim" or
// "dark" with dark = true.
std::string saved_text(const Paths& p, Style leaving, bool contrast) {
    std::string t = "# The " + std::string(NAMES[std::size_t(leaving)]) +
                    " style's settings, as they were when it was left: Settings puts them back when it's chosen "
                    "again.\n";
    std::int64_t ver = version;
    // Pellet's record carries the version its live settings were set up with, not the current one:
    // left at 1, it gets Pellet's values for rows added after 1 when it returns. A missing or
    // malformed number counts as 0.
    if (leaving == Style::Pellet) {
        auto v = value_of(p.appearance, "desktop_style_version");
        ver = v ? decimal(*v).value_or(0) : 0;
    }
    t += "version = " + std::to_string(ver) + "\n";
    const std::string before = contrast ? theme_before_contrast(p) : std::string();
    for (const Kept_Key& k : KEPT_KEYS) {
        std::optional<std::string> v;
        if (contrast && k.file == File::Appearance && k.key == "theme")
            v = before;
        else if (contrast && k.file == File::Appearance && k.key == "dark")
            v = before == "light" ? "false" : "true";
        else
            v = value_of(file_path(p, k.file), k.key);
        // A key that is not set gets a "!" row, so that the return removes it instead of taking it
        // for a key the record does not know.
        t += v ? row_name(k) + " = " + *v + "\n" : "!" + row_name(k) + "\n";
    }
    for (std::string_view fam : FAMILIES) {
        // Written even when the family has no keys, which tells an empty family from an unrecorded
        // one.
        t += "~appearance." + std::string(fam) + "\n";
        for (auto& [k, v] : family_keys(p.appearance, fam)) t += "appearance." + k + " = " + v + "\n";
    }
    return t;
}

struct Saved {
    bool exists = false;
    std::int64_t ver = 0;
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> absent, families;
};

// Records have their own reader because "!" and "~" rows carry no "=", so conf's would drop them.
// Only a "#" at the start of a line is a comment here; one inside a value stays. Without a
// readable file `exists` stays false and the version 0.
Saved read_saved(const std::string& path) {
    Saved s;
    bool ok = false;
    std::string text = files::read_small_file(path, conf::settings_file_max, &ok);
    if (!ok) return s;
    s.exists = true;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = trimmed(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.empty() || line.starts_with('#')) continue;
        if (line.starts_with('!')) {
            s.absent.insert(std::string(trimmed(line.substr(1))));
            continue;
        }
        if (line.starts_with('~')) {
            s.families.insert(std::string(trimmed(line.substr(1))));
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        if (name == "version")
            s.ver = decimal(value).value_or(0);
        else
            s.values[std::string(name)] = std::string(value);
    }
    return s;
}

// What one file gets: the keys whose lines go and the lines written in their place.
struct Rewrite {
    std::vector<std::string> keys;
    std::string text;
    // Listing the key drops its old lines; without a value nothing is appended, so the key ends up
    // unset.
    void set(std::string_view key, std::optional<std::string_view> value) {
        keys.emplace_back(key);
        if (value) text += std::string(key) + " = " + std::string(*value) + "\n";
    }
};

// A row's decision: nullopt leaves the key untouched, an empty optional inside removes it.
using Decision = std::optional<std::optional<std::string>>;
// Rows newer than Pellet's record come first: with a record of version 1, a row with `since` 2
// gets Pellet's value even if the record names it. Next come the recorded value and the recorded
// absence. Failing both, Pellet takes its own value, while Tanvo drops the key when it has no
// record and leaves it alone when it has one.
Decision decide(const Kept_Key& k, Style to, const Saved& saved) {
    const std::string name = row_name(k);
    if (to == Style::Pellet && k.since > saved.ver) return std::optional<std::string>(pellet_value(k));
    if (auto it = saved.values.find(name); it != saved.values.end()) return std::optional<std::string>(it->second);
    // The spelled-out type matters: an empty optional<string> makes a filled Decision with nothing
    // inside, which removes the key, while std::nullopt would leave the key untouched.
    if (saved.absent.contains(name)) return std::optional<std::string>();
    if (to == Style::Pellet) return std::optional<std::string>(pellet_value(k));
    if (!saved.exists) return std::optional<std::string>();
    return std::nullopt;
}

Rewrite appearance_rewrite(const Paths& p, Style to, const Saved& saved, bool contrast) {
    Rewrite r;
    for (const Kept_Key& k : KEPT_KEYS) {
        if (k.file != File::Appearance) continue;
        Decision d = decide(k, to, saved);
        if (!d) continue;
        // High contrast outlasts the switch, so the live `dark` and `theme` stay as they are. The
        // style's theme goes to theme_before_contrast instead, where "dim" is stored by dropping
        // the key.
        if (contrast && k.key == "dark") continue;
        if (contrast && k.key == "theme") {
            const auto& v = *d;
            r.set("theme_before_contrast",
                  v && (*v == "dark" || *v == "light") ? std::optional<std::string_view>(*v) : std::nullopt);
            continue;
        }
        r.set(k.key, *d ? std::optional<std::string_view>(**d) : std::nullopt);
    }
    // Both keys are dropped whichever way the switch goes; Tanvo is known by their absence, as
    // `current` reads it.
    r.keys.emplace_back("desktop_style");
    r.keys.emplace_back("desktop_style_version");
    if (to == Style::Pellet)
        r.text += "desktop_style = pellet\ndesktop_style_version = " + std::to_string(version) + "\n";
    for (std::string_view fam : FAMILIES) {
        const std::string mark = "appearance." + std::string(fam);
        // A Pellet record older than version 2 does not count for families: the live keys are
        // removed and none are put back.
        bool recorded = saved.families.contains(mark) && !(to == Style::Pellet && saved.ver < 2);
        // Tanvo's record does not cover this family, so its live keys are left alone instead of
        // being lost.
        if (!recorded && saved.exists && to == Style::Tanvo) continue;
        for (auto& [k, v] : family_keys(p.appearance, fam)) r.keys.push_back(k);
        if (!recorded) continue;
        // The saved map is sorted by name in byte order already.
        for (auto& [name, v] : saved.values)
            if (name.size() > mark.size() && name.starts_with(mark)) {
                std::string key = name.substr(std::string_view("appearance.").size());
                // replaced_text refuses a block that sets an unlisted key, so a key put back is
                // listed even when no live line has it.
                r.keys.push_back(key);
                r.text += key + " = " + v + "\n";
            }
    }
    return r;
}

Rewrite compositor_rewrite(Style to, const Saved& saved) {
    Rewrite r;
    for (const Kept_Key& k : KEPT_KEYS) {
        if (k.file != File::Compositor) continue;
        if (Decision d = decide(k, to, saved))
            r.set(k.key, *d ? std::optional<std::string_view>(**d) : std::nullopt);
    }
    return r;
}

// A file's text before and after, or nullopt when the new lines are refused.
struct Planned {
    std::string path, before, after;
    bool existed = false, changes = false;
};
std::optional<Planned> plan(const std::string& path, const Rewrite& r) {
    Planned p{.path = path};
    if (r.keys.empty()) return p;
    p.before = files::read_small_file(path, conf::settings_file_max, &p.existed);
    std::vector<std::string_view> keys(r.keys.begin(), r.keys.end());
    auto after = conf::replaced_text(p.before, keys, r.text);
    if (!after) return std::nullopt;
    p.after = std::move(*after);
    p.changes = true;
    return p;
}

// Both files rewritten, or neither: when the second write fails the first gets its
// earlier text back (or goes again when it was not there), so the desktop is never left
// half in one style, whose values the next switch would save as the other's.
bool write_both(const Planned& a, const Planned& b) {
    if (a.changes && !files::write_atomic(a.path, a.after)) return false;
    if (b.changes && !files::write_atomic(b.path, b.after)) {
        if (a.changes) {
            if (a.existed) {
                (void)files::write_atomic(a.path, a.before);
            } else {
                std::error_code ec;
                fs::remove(a.path, ec);
            }
        }
        return false;
    }
    return true;
}

void remove_all(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Saves the live panels as the leaving style's; false when they should have been saved
// and were not.
bool save_panels(const Paths& p, Style leaving) {
    const std::string dir = panels_dir(p, leaving);
    if (leaving == Style::Pellet) {
        auto v = value_of(p.appearance, "desktop_style_version");
        auto n = v ? decimal(*v) : std::nullopt;
        // A Pellet at version 2 or earlier, or without a version, keeps no saved panels, so the
        // next switch to it sets the layout up anew in `put_panels`.
        if (!n || *n <= 2) {
            remove_all(dir);
            return true;
        }
    }
    if (!exists(p.config + "/panels.conf")) return true;
    std::size_t slash = dir.rfind('/');
    if (!panelconf::ensure_dir(slash == std::string::npos ? std::string(".") : dir.substr(0, slash))) return false;
    // The copy is built beside the real folder and renamed into place, so a failed copy leaves the
    // earlier one as it was. That earlier folder is first moved aside, since rename cannot replace
    // a folder that has files in it, and is moved back if the second rename fails.
    const std::string tmp = dir + ".tmp", old = dir + ".old";
    remove_all(tmp);
    remove_all(old);
    if (!panelconf::panels_copy(p.config, tmp)) {
        remove_all(tmp);
        return false;
    }
    std::error_code ec;
    const bool had = fs::exists(dir, ec);
    if (had) {
        fs::rename(dir, old, ec);
        if (ec) {
            remove_all(tmp);
            return false;
        }
    }
    fs::rename(tmp, dir, ec);
    if (!ec) {
        remove_all(old);
        return true;
    }
    if (had) fs::rename(old, dir, ec);
    remove_all(tmp);
    return false;
}

// A failure here is reported on stderr and no more, as the settings files are already switched.
// Tanvo without saved panels keeps the live ones.
void put_panels(const Paths& p, Style to) {
    const std::string dir = panels_dir(p, to);
    if (exists(dir + "/panels.conf")) {
        if (!panelconf::panels_put(p.config, dir))
            std::fprintf(stderr, "deskstyle: %s's panels couldn't be put back\n", NAMES[std::size_t(to)].data());
        return;
    }
    if (to != Style::Pellet) return;
    if (exists(p.config + "/panels.conf")) {
        panelconf::Tried t = panelconf::apply_layout(p.config, panelconf::Preset::Pellet);
        if (!t.applied) {
            std::string quoted = "\"";
            // Escapes quotes and backslashes so the snapshot's end stays clear; the closing quote
            // comes from the format string.
            for (char c : t.snapshot) {
                if (c == '"' || c == '\\') quoted += '\\';
                quoted += c;
            }
            std::fprintf(stderr, "deskstyle: Pellet's panel couldn't be set up (%s\")\n", quoted.c_str());
        }
    } else if (!panelconf::apply_preset(p.config, panelconf::Preset::Pellet)) {
        std::fputs("deskstyle: Pellet's panel couldn't be set up\n", stderr);
    }
}

}  // namespace

std::string pellet_value(const Kept_Key& k) {
    // The wallpaper's path depends on the install prefix, so it is built at run time and not taken
    // from the table.
    return k.key == "wallpaper" ? prefix::data("wallpapers/Pellet.png") : std::string(k.pellet);
}

Paths paths(std::string appearance, std::string compositor, std::string config) {
    std::string styles = config + "/styles";
    return {std::move(appearance), std::move(compositor), std::move(styles), std::move(config)};
}

Style current(const std::string& appearance) {
    auto v = value_of(appearance, "desktop_style");
    return v && *v == "pellet" ? Style::Pellet : Style::Tanvo;
}

std::optional<std::string> saved_value(const Paths& paths, Style style, File file, std::string_view key) {
    const Saved saved = read_saved(paths.styles + "/" + std::string(KEYS[std::size_t(style)]) + ".conf");
    const std::string name = std::string(FILE_NAMES[std::size_t(file)]) + "." + std::string(key);
    if (auto it = saved.values.find(name); it != saved.values.end()) return it->second;
    return std::nullopt;
}

std::string panels_dir(const Paths& paths, Style style) {
    return paths.styles + "/" + std::string(KEYS[std::size_t(style)]) + "-panels";
}

// Keys come in the order of their first line with the value of their last: for the prefix "x_",
// the lines "x_a = 1", "x_b = 2", "x_a = 3" give x_a = 3, then x_b = 2. A key equal to the bare
// prefix is left out.
std::vector<std::pair<std::string, std::string>> family_keys(const std::string& path, std::string_view prefix) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string text = files::read_small_file(path, conf::settings_file_max);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        line = line.substr(0, line.find('#'));
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        if (key.size() <= prefix.size() || !key.starts_with(prefix)) continue;
        auto it = std::ranges::find_if(out, [&](const auto& kv) { return kv.first == key; });
        if (it != out.end())
            it->second = std::string(value);
        else
            out.emplace_back(std::string(key), std::string(value));
    }
    return out;
}

bool switch_to(const Paths& p, Style to) {
    const Style leaving = current(p.appearance);
    if (leaving == to) return true;
    auto theme = value_of(p.appearance, "theme");
    const bool contrast = theme && *theme == "high_contrast";

    std::error_code ec;
    fs::create_directories(p.styles, ec);
    const std::string leave_file = p.styles + "/" + std::string(KEYS[std::size_t(leaving)]) + ".conf";
    if (!files::write_atomic(leave_file, saved_text(p, leaving, contrast))) return false;

    // Must run before `write_both`, since it reads desktop_style_version from the live file and
    // the switch rewrites that key.
    const bool panels_kept = save_panels(p, leaving);

    const Saved saved = read_saved(p.styles + "/" + std::string(KEYS[std::size_t(to)]) + ".conf");
    auto look = plan(p.appearance, appearance_rewrite(p, to, saved, contrast));
    auto fx = plan(p.compositor, compositor_rewrite(to, saved));
    if (!look || !fx || !write_both(*look, *fx)) return false;
    // Putting panels in place now would lose the live ones that were not saved, so they stay, and
    // the switch still counts as done.
    if (!panels_kept) return true;
    put_panels(p, to);
    return true;
}

}  // namespace deskstyle
