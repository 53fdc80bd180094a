#include "apps/deskstyle/deskstyle.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"

namespace deskstyle {

namespace {

namespace fs = std::filesystem;

// The keys a style owns, by file.
constexpr std::string_view appearance_keys[] = {
    "theme",
    "dark",
    "accent",
    "glass",
    "palette",
    "font_scale",
    "corners",
    "desktop_info",
    "desktop_info_size",
    "desktop_info_screens",
    "wallpaper",
    "wallpaper_mode",
    "wallpaper_interval",
};
constexpr std::string_view compositor_keys[] = {
    "corner_radius", "glow",          "shadows",       "dim_inactive",      "animations",   "anim_open",
    "anim_close",    "anim_minimize", "anim_maximize", "anim_workspace",    "anim_restore", "anim_feel",
    "anim_speed",    "effect_colour", "focus_border",  "focus_border_turn", "focus_pulse",  "wobbly_windows",
    "wobbly_amount", "desktop_icons", "super_tap",
};
// What Pellet is the first time: dark grey, square and quick, the menu on a tap of Super,
// a bare desktop with the Pellet corner on it.
constexpr std::pair<std::string_view, std::string_view> pellet_appearance[] = {
    {"theme", "dark"},     {"dark", "true"},      {"accent", "8a8a8a"},     {"glass", "solid"},
    {"palette", "pellet"}, {"corners", "square"}, {"desktop_info", "true"},
};
constexpr std::pair<std::string_view, std::string_view> pellet_compositor[] = {
    {"corner_radius", "0"},  {"glow", "false"},          {"anim_speed", "1.50"},
    {"anim_feel", "snappy"}, {"desktop_icons", "false"}, {"super_tap", "menu"},
};
constexpr std::string_view appearance_prefix = "appearance:", compositor_prefix = "compositor:";

bool wall_key(std::string_view key) {
    return key.starts_with("wallpaper.") || key.starts_with("wallpaper_mode.") ||
           key.starts_with("wallpaper_interval.");
}

template <std::size_t N>
bool owned(const std::string_view (&keys)[N], std::string_view key, bool walls) {
    return std::ranges::find(keys, key) != std::end(keys) || (walls && wall_key(key));
}

// A file's owned keys and values, and every owned key it names.
struct Set {
    std::vector<std::pair<std::string, std::string>> appearance, compositor;
};

Set take(const Paths& p) {
    Set s;
    for (auto& [k, v] : conf::read_all(p.appearance))
        if (owned(appearance_keys, k, true)) s.appearance.emplace_back(k, v);
    for (auto& [k, v] : conf::read_all(p.compositor))
        if (owned(compositor_keys, k, false)) s.compositor.emplace_back(k, v);
    return s;
}

std::string set_text(const Set& s, std::string_view name) {
    std::string t = "# The " + std::string(name) +
                    " style's settings, as they were when it was left: Settings puts them back when it's chosen "
                    "again.\n";
    for (auto& [k, v] : s.appearance) t += std::string(appearance_prefix) + k + " = " + v + "\n";
    for (auto& [k, v] : s.compositor) t += std::string(compositor_prefix) + k + " = " + v + "\n";
    return t;
}

Set parse_set(const std::string& path) {
    Set s;
    conf::each_setting(files::read_small_file(path, conf::settings_file_max), conf::settings_files,
                       [&](std::string_view key, std::string_view value) {
                           if (key.starts_with(appearance_prefix))
                               s.appearance.emplace_back(key.substr(appearance_prefix.size()), value);
                           else if (key.starts_with(compositor_prefix))
                               s.compositor.emplace_back(key.substr(compositor_prefix.size()), value);
                       });
    return s;
}

// Replaces every owned key of `path` (those `now` names too) with `lines`.
bool bring_in(const std::string& path, std::span<const std::string_view> fixed,
              const std::vector<std::pair<std::string, std::string>>& now,
              const std::vector<std::pair<std::string, std::string>>& lines, std::string extra = {},
              std::vector<std::string> extra_keys = {}) {
    std::vector<std::string> names(fixed.begin(), fixed.end());
    for (auto& [k, v] : now) names.push_back(k);
    for (auto& [k, v] : lines) names.push_back(k);
    for (auto& k : extra_keys) names.push_back(k);
    std::vector<std::string_view> keys(names.begin(), names.end());
    std::string text;
    for (auto& [k, v] : lines)
        if (std::ranges::find(extra_keys, k) == extra_keys.end()) text += k + " = " + v + "\n";
    text += extra;
    return bool(conf::replace_keys(path, keys, text));
}

bool copy_panels(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::create_directories(to, ec);
    if (ec) return false;
    if (fs::exists(from + "/panels.conf", ec)) fs::copy_file(from + "/panels.conf", to + "/panels.conf", ec);
    if (ec) return false;
    if (fs::is_directory(from + "/panels", ec))
        fs::copy(from + "/panels", to + "/panels", fs::copy_options::recursive, ec);
    return !ec;
}

bool put_panels(const std::string& saved, const std::string& config) {
    std::error_code ec;
    fs::remove(config + "/panels.conf", ec);
    fs::remove_all(config + "/panels", ec);
    if (fs::exists(saved + "/panels.conf", ec)) fs::copy_file(saved + "/panels.conf", config + "/panels.conf", ec);
    if (ec) return false;
    if (fs::is_directory(saved + "/panels", ec))
        fs::copy(saved + "/panels", config + "/panels", fs::copy_options::recursive, ec);
    return !ec;
}

bool pellet_panel(const std::string& config) {
    std::error_code ec;
    fs::remove_all(config + "/panels", ec);
    fs::create_directories(config + "/panels", ec);
    return files::write_atomic(config + "/panels/pellet.conf",
                              "style = bar\nedge = top\nsize = 28\nrounded = false\nfloating = false\n"
                              "start = launcher, workspaces\ncenter = taskbar\nend = tray, clock\n") &&
           files::write_atomic(config + "/panels.conf", "order = pellet\n");
}

}  // namespace

Style current(const std::string& appearance) {
    auto v = conf::get(appearance, "desktop_style");
    return v && *v == "pellet" ? Style::Pellet : Style::Tanvo;
}

bool switch_to(const Paths& p, Style style) {
    Style leaving = current(p.appearance);
    if (leaving == style) return true;
    const std::string leave_key(KEYS[int(leaving)]), want_key(KEYS[int(style)]);
    std::error_code ec;
    fs::create_directories(p.styles, ec);
    Set now = take(p);
    if (!files::write_atomic(p.styles + "/" + leave_key + ".conf", set_text(now, NAMES[int(leaving)]))) return false;

    const std::string saved_path = p.styles + "/" + want_key + ".conf";
    bool saved = fs::exists(saved_path, ec);
    Set want = saved ? parse_set(saved_path) : Set{};
    if (!saved && style == Style::Pellet) {
        for (auto [k, v] : pellet_appearance) want.appearance.emplace_back(k, v);
        for (auto [k, v] : pellet_compositor) want.compositor.emplace_back(k, v);
    }
    std::string tail = "desktop_style = " + want_key + "\ndesktop_style_version = 1\n";
    if (!bring_in(p.appearance, appearance_keys, now.appearance, want.appearance, tail,
                  {"desktop_style", "desktop_style_version"}))
        return false;
    if (!bring_in(p.compositor, compositor_keys, now.compositor, want.compositor)) return false;

    const std::string leave_panels = p.styles + "/" + leave_key + "-panels";
    const std::string want_panels = p.styles + "/" + want_key + "-panels";
    if (!copy_panels(p.config, leave_panels)) {
        std::fprintf(stderr, "deskstyle: %s's panels couldn't be kept\n", leave_key.c_str());
    } else if (fs::is_directory(want_panels, ec)) {
        if (!put_panels(want_panels, p.config))
            std::fprintf(stderr, "deskstyle: %s's panels couldn't be put back\n", want_key.c_str());
    } else if (style == Style::Pellet && !pellet_panel(p.config)) {
        std::fputs("deskstyle: Pellet's panel couldn't be set up\n", stderr);
    }
    return true;
}

}  // namespace deskstyle
