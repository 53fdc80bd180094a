/*
 * Turns the text of the compositor's settings files into one Config_State. A load clears the
 * settings, writes templates for files that do not exist yet (not in login mode), then runs one
 * reader per file, and each reader folds its lines into the same state. The order of the readers
 * matters: rules look up workspace names, and key bindings need the final window-management
 * modifier. Values under `kept` outlive a reload, while those under `s` start afresh each time.
 * Some readers count what they could not use in `errors`, others pass over it.
 */
#include "comp/server/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/conf/conf.hpp"
#include "apps/inputconf/inputconf.hpp"
#include "apps/keybinds/keybinds.hpp"
#include "sys/xdg/folders/folders.hpp"
extern "C" {
#include <wlr/util/log.h>
}

namespace comp {

// The functions below never touch this directly: they fill whichever Config_State the caller
// passes, so a text can be parsed into a separate one.
Config_State g_config;

namespace {

// Compares without regard to case. The size test comes first because std::equal with three
// iterators takes `b` to be at least as long as `a`.
bool ieq(std::string_view a, std::string_view b) {
    // std::tolower is undefined for negative values, so a plain char holding a byte above 127 has
    // to pass through unsigned char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The limit counts bytes, not characters; a text shorter than `n` comes back whole.
std::string cut(std::string_view v, std::size_t n) { return std::string(v.substr(0, n)); }

// A whole number of a settings line (conf::whole_number); `otherwise` when it holds none.
long to_long(std::string_view v, long otherwise) {
    // The number is parsed as long long and clamped, so that on a platform with a 32-bit long a
    // huge value stops at the limit instead of wrapping.
    auto n = conf::whole_number(v);
    return n ? long(std::clamp<long long>(*n, LONG_MIN, LONG_MAX)) : otherwise;
}
// Text that does not begin with a number gives 0, which the callers then clamp or reject:
// `master_ratio = abc` ends up as 0.1.
double to_double(std::string_view v) {
    // strtod needs a terminating null, which a view into the middle of a file does not have.
    std::string s(v);
    return std::strtod(s.c_str(), nullptr);
}
// Clamps while the value is still a long, so the narrowing to int cannot change it.
int clampi(long v, int lo, int hi) { return static_cast<int>(std::clamp<long>(v, lo, hi)); }
double clampd(double v, double lo, double hi) {
    // strtod accepts "nan", and std::clamp would hand a NaN straight back because every comparison
    // with it is false; it becomes the lower bound instead.
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo, hi);
}

// Splits at `sep`, trimming each part.
std::vector<std::string_view> split(std::string_view s, char sep) {
    // The parts are views into the text of `s`, which has to outlive them. There is always at
    // least one part: an empty text gives one empty part, and "a,,b" gives three.
    std::vector<std::string_view> out;
    while (true) {
        std::size_t p = s.find(sep);
        out.push_back(conf::trim(s.substr(0, p)));
        if (p == std::string_view::npos) break;
        // `p` is a valid index here, so `p + 1` is at most the size, which substr allows; a
        // separator at the very end thus yields a last empty part.
        s = s.substr(p + 1);
    }
    return out;
}

// Finds a word's number by exact, case-sensitive match. Callers often leave the default word out
// of the table, so that it and any unknown word both end at `otherwise`.
int lookup(std::string_view v, std::initializer_list<std::pair<const char*, int>> table, int otherwise) {
    for (auto& [name, val] : table)
        if (v == name) return val;
    return otherwise;
}

}  // namespace

// A value that is no boolean counts as false rather than keeping the earlier setting, so a
// mistyped word switches the option off.
bool cfg_bool(std::string_view v) {
    return conf::boolean(v).value_or(false);
}

std::uint32_t cfg_modifier(std::string_view v) {
    if (ieq(v, "alt")) return mod_alt;
    if (ieq(v, "ctrl") || ieq(v, "control")) return mod_ctrl;
    // "super" arrives here too, as does any unknown word, so there is always a usable modifier.
    return mod_logo;
}

// Numbers the directions 0 left, 1 right, 2 up, 3 down; an unknown word reads as left.
int cfg_dir(std::string_view v) {
    if (ieq(v, "right")) return 1;
    if (ieq(v, "up")) return 2;
    if (ieq(v, "down")) return 3;
    return 0;
}

// Copies into a fixed array, cutting what does not fit. With a size of 4, "abcde" becomes "abc"
// and its terminator. The bytes after the terminator are left as they were.
void copy_cut(char* out, std::size_t size, std::string_view text) {
    if (size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    if (n) std::memcpy(out, text.data(), n);  // an empty view may have no data at all
    out[n] = 0;
}

// Fills the two sides with button codes: 2 close, 3 minimize, 4 maximize, 0 an empty place. Names
// before the first colon go left, those after it right, so ":minimize,maximize,close" gives an
// empty left side and 3, 4, 2 on the right.
void parse_button_layout(std::string_view text, int left[3], int right[3]) {
    for (int i = 0; i < 3; ++i) left[i] = right[i] = 0;
    int nl = 0, nr = 0;
    bool on_right = false;
    // Looks on both sides, so a button named twice keeps its first place and is never shown twice.
    auto placed = [&](int b) {
        for (int i = 0; i < 3; ++i)
            if (left[i] == b || right[i] == b) return true;
        return false;
    };
    std::size_t i = 0;
    // Running up to and including the size lets an empty last part be looked at; after it, `i` is
    // one past the size and the loop ends.
    while (i <= text.size()) {
        std::size_t j = i;
        while (j < text.size() && text[j] != ',' && text[j] != ':') ++j;
        std::string_view name = text.substr(i, std::min<std::size_t>(j - i, 31));
        // An unknown or empty name gives 0 and is skipped without being counted as an error.
        int b = name == "close" ? 2 : name == "minimize" ? 3 : name == "maximize" ? 4 : 0;
        if (b && !placed(b)) {
            if (on_right && nr < 3) right[nr++] = b;
            else if (!on_right && nl < 3) left[nl++] = b;
        }
        // The switch to the right happens after the name before the colon is placed, so that name
        // still goes left. Further colons only separate names.
        if (j < text.size() && text[j] == ':') on_right = true;
        i = j + 1;
    }
    // A layout that leaves out close gets it at the right end. There is room for it: without
    // close, the right side can hold at most minimize and maximize.
    if (!placed(2) && nr < 3) right[nr++] = 2;
}

// Reads compositor.conf. A key that is absent leaves its field alone; a whole number that does not
// parse keeps the present value, and one out of range is clamped, so `gaps = 500` gives 200. An
// unknown word for a choice falls to that choice's default.
void config_read_compositor(Config_State& c, std::string_view text) {
    Settings& s = c.s;
    // `blur` is matched with an empty body so that it does not reach the last branch, which counts
    // unknown keys as errors. `max_render_time` becomes -1 for "auto", 0 for a false word, and
    // otherwise a number from 0 to 100.
    conf::each_setting(text, config_dialect, [&](std::string_view k, std::string_view v) {
        if (k == "modifier") c.kept.wm_modifier = cfg_modifier(v);
        else if (k == "gaps" || k == "gap")
            s.gaps = clampi(to_long(v, s.gaps), 0, 200);
        else if (k == "master_ratio") s.master_ratio = clampd(to_double(v), 0.1, 0.9);
        else if (k == "default_layout") s.default_layout = (ieq(v, "tiling") || ieq(v, "tile")) ? 1 : 0;
        else if (k == "overview") s.overview = cfg_bool(v);
        else if (k == "allow_tearing") s.allow_tearing = cfg_bool(v);
        else if (k == "game_tearing") s.game_tearing = cfg_bool(v);
        else if (k == "presentation_time") s.presentation_time = cfg_bool(v);
        else if (k == "desktop_icons") s.desktop_icons = cfg_bool(v);
        else if (k == "menu_data") s.menu_data = cut(v, 255);
        else if (k == "super_tap") s.super_tap = v == "menu" ? 1 : v == "overview" ? 2 : 0;
        else if (k == "dictation") s.dictation = cfg_bool(v);
        else if (k == "vrr") s.vrr = cfg_bool(v);
        else if (k == "x_primary") s.x_primary = cut(v, 63);
        else if (k == "primary") s.primary = cut(v, 63);
        else if (k == "debug_input") s.debug_input = cfg_bool(v);
        else if (k == "max_render_time")
            s.max_render_time = v == "auto"                 ? -1
                                : conf::boolean(v) == false ? 0
                                                            : clampi(to_long(v, s.max_render_time), 0, 100);
        else if (k == "gestures") s.gestures = cfg_bool(v);
        else if (k == "focus_follows_mouse") s.focus_follows_mouse = cfg_bool(v);
        else if (k == "game_output") s.game_output = cut(v, 63);
        else if (k == "shadows") s.shadows = cfg_bool(v);
        else if (k == "corner_radius")
            s.corner_radius = clampi(to_long(v, s.corner_radius), 0, 40);
        else if (k == "button_layout") parse_button_layout(v, s.buttons_left, s.buttons_right);
        else if (k == "titlebar_double_click")
            s.titlebar_double_click = lookup(v, {{"minimize", 1}, {"roll_up", 2}, {"nothing", 3}}, 0);
        else if (k == "titlebar_scroll") s.titlebar_scroll = v == "roll_up";
        else if (k == "blur") {
        } else if (k == "glow") s.glow = cfg_bool(v);
        else if (k == "tiler") s.tiler = cfg_bool(v);
        else if (k == "tiler_pos") s.tiler_bottom = v == "bottom";
        else if (k == "dim_inactive") s.dim_inactive = clampd(to_double(v), 0, 0.6);
        else if (k == "animations") s.animations = cfg_bool(v);
        else if (k == "anim_open")
            s.anim_open = lookup(v, {{"none", 0}, {"zoom", 3}, {"pop", 6}, {"slide", 7}, {"unfold", 8}, {"ignite", 16},
                                     {"materialise", 17}, {"lightning", 22}, {"portal", 21}, {"switch", 20},
                                     {"glitch", 19}}, 1);
        else if (k == "anim_close")
            s.anim_close = lookup(v, {{"none", 0}, {"fade", 1}, {"burn", 5}, {"fall", 9}, {"popout", 10},
                                      {"dissolve", 17}, {"dust", 23}, {"melt", 24}, {"switch", 20},
                                      {"blackhole", 25}, {"glitch", 19}, {"pixelate", 18}, {"shatter", 28},
                                      {"explode", 29}}, 2);
        else if (k == "anim_minimize")
            s.anim_minimize = lookup(v, {{"none", 0}, {"fade", 1}, {"fall", 9}, {"squeeze", 11}, {"suck", 26},
                                         {"genie", 27}}, 2);
        else if (k == "anim_restore")
            s.anim_restore = lookup(v, {{"none", 0}, {"fade", 1}, {"shrink", 2}, {"spring", 13}, {"fall", 9},
                                        {"squeeze", 11}, {"suck", 26}, {"genie", 27}}, 12);
        else if (k == "anim_maximize") s.anim_maximize = lookup(v, {{"none", 0}, {"bounce", 14}, {"jelly", 15}}, 4);
        else if (k == "anim_workspace") s.anim_workspace = lookup(v, {{"none", 0}, {"fade", 1}, {"zoom", 3}}, 7);
        else if (k == "anim_feel") s.anim_feel = lookup(v, {{"snappy", 1}, {"bouncy", 2}}, 0);
        else if (k == "anim_speed") s.anim_speed = clampd(to_double(v), 0.5, 2);
        else if (k == "effect_colour") s.effect_colour = cut(v, 15);
        else if (k == "focus_border")
            s.focus_border = lookup(v, {{"accent", 1}, {"effect", 2}, {"rainbow", 3}}, 0);
        else if (k == "focus_border_turn")
            s.focus_border_turn = conf::boolean(v).value_or(true);
        else if (k == "wobbly_windows") s.wobbly_windows = cfg_bool(v);
        else if (k == "wobbly_amount") s.wobbly_amount = lookup(v, {{"gentle", 0}, {"jelly", 2}}, 1);
        else if (k == "focus_pulse") s.focus_pulse = cfg_bool(v);
        else if (k == "anim_slow") {
            long n = to_long(v, s.anim_slow);
            // The bounds are tested on the long before the cast: 0 becomes 1, 80 becomes 50.
            s.anim_slow = n <= 0 ? 1 : n > 50 ? 50 : static_cast<int>(n);
        } else if (k == "force_effects") s.force_effects = cfg_bool(v);
        else if (k == "cursor_theme") c.kept.cursor_theme = cut(v, 127);
        else if (k == "cursor_size")
            c.kept.cursor_size = clampi(to_long(v, c.kept.cursor_size), -1, 4096);
        else ++c.errors;
    });
}

void config_read_input(Config_State& c, std::string_view text) {
    Settings& s = c.s;
    // Seeded with the present values, so whatever inputconf::read leaves untouched is copied back
    // unchanged below. The list is positional: its order has to follow the fields of
    // inputconf::Input, and a new field needs a place here and a line in the copy back.
    inputconf::Input in{s.keyboard_layout,
                        s.keyboard_variant,
                        s.keyboard_options,
                        c.kept.keyboard_repeat_rate,
                        c.kept.keyboard_repeat_delay,
                        s.pointer_accel,
                        s.touchpad_accel,
                        s.accel_flat,
                        s.natural_scroll,
                        s.touchpad_natural_scroll,
                        s.tap_to_click,
                        s.left_handed,
                        s.gestures,
                        s.cursor_shake_magnify,
                        s.tablet_output,
                        s.tablet_left_handed,
                        s.tablet_keep_aspect,
                        s.touch_output};
    c.errors += inputconf::read(text, in);
    s.keyboard_layout = std::move(in.keyboard_layout);
    s.keyboard_variant = std::move(in.keyboard_variant);
    s.keyboard_options = std::move(in.keyboard_options);
    // The repeat values live in `kept`, so a reload of a file that no longer names them goes on
    // with the last ones.
    c.kept.keyboard_repeat_rate = in.keyboard_repeat_rate;
    c.kept.keyboard_repeat_delay = in.keyboard_repeat_delay;
    s.pointer_accel = in.pointer_accel;
    s.touchpad_accel = in.touchpad_accel;
    s.accel_flat = in.accel_flat;
    s.natural_scroll = in.natural_scroll;
    s.touchpad_natural_scroll = in.touchpad_natural_scroll;
    s.tap_to_click = in.tap_to_click;
    s.left_handed = in.left_handed;
    // compositor.conf can set this too. Its value went in as the seed, and input.conf is read
    // after it, so a line in input.conf wins.
    s.gestures = in.gestures;
    s.cursor_shake_magnify = in.cursor_shake_magnify;
    s.tablet_output = std::move(in.tablet_output);
    s.tablet_left_handed = in.tablet_left_handed;
    s.tablet_keep_aspect = in.tablet_keep_aspect;
    s.touch_output = std::move(in.touch_output);
}

// Reads lines such as "2 = Code, layout=tiling", which names workspace 2 "Code" and sets its
// layout to 1. Lines and fields it does not know are passed over and not counted in `errors`.
void config_read_workspaces(Config_State& c, std::string_view text) {
    conf::each_setting(text, config_dialect, [&](std::string_view k, std::string_view v) {
        long n = to_long(k, 0);
        // The range check guards the array index below; the digits check refuses keys with a sign
        // or other characters even if they parse as a number.
        if (n < 1 || n > 9 || k.find_first_not_of("0123456789") != std::string_view::npos) return;
        ws_cfg& w = c.s.workspaces[n];
        // Cleared first, so a second line for the same number replaces the first as a whole
        // instead of mixing with it.
        w = {};
        w.set = true;
        auto fields = split(v, ',');
        // `fields[0]` always exists, as split returns at least one part, even for an empty value.
        copy_cut(w.name, sizeof w.name, fields[0]);
        for (std::size_t i = 1; i < fields.size(); ++i) {
            std::size_t eq = fields[i].find('=');
            if (eq == std::string_view::npos) continue;
            std::string_view fk = conf::trim(fields[i].substr(0, eq)), fv = conf::trim(fields[i].substr(eq + 1));
            if (fk == "output")
                copy_cut(w.output, sizeof w.output, fv);
            else if (fk == "layout") {
                w.layout = (ieq(fv, "tiling") || ieq(fv, "tile")) ? 1 : 0;
                // Kept apart from `layout` because 0 is also what an explicit "floating" stores;
                // this tells a chosen layout from an absent one.
                w.layout_set = true;
            } else if (fk == "tile_mode")
                w.tile_mode = lookup(fv, {{"grid", 1}, {"columns", 2}, {"monocle", 3}}, 0);
        }
    });
}

namespace {

// One rule line: "pattern -> options". False when the line is not a rule.
bool parse_rule(const Config_State& c, std::string_view line, app_rule& r) {
    std::size_t arrow = line.find("->");
    if (arrow == std::string_view::npos) return false;
    std::string_view pat = conf::trim(line.substr(0, arrow));
    if (pat.empty()) return false;
    // Starts from the defaults, so options the line does not name keep them, whatever the caller's
    // object held before.
    r = {};
    copy_cut(r.app_id, sizeof r.app_id, pat);
    for (std::string_view opt : split(line.substr(arrow + 2), ',')) {
        std::size_t eq = opt.find('=');
        // With no equals sign `eq` is npos and substr takes the whole option, so a bare word ends
        // up in `k`.
        std::string_view k = conf::trim(opt.substr(0, eq));
        std::string_view v = eq == std::string_view::npos ? std::string_view{} : conf::trim(opt.substr(eq + 1));
        if (eq == std::string_view::npos) {
            if (k == "float") r.floating = 1;
            else if (k == "tile") r.floating = 0;
            else if (k == "fullscreen") r.fs = true;
            else if (k == "noshadow") r.noshadow = true;
            else if (k == "noround") r.noround = true;
            else if (k == "skiptaskbar") r.skiptaskbar = true;
            else if (k == "follow") r.follow = true;
            else if (k == "remember") r.remember = true;
        } else if (k == "workspace" || k == "ws") {
            // A value made only of digits is a workspace number, clamped to 0 to 9, so
            // `workspace=12` means 9. A workspace whose name is all digits therefore cannot be
            // reached by that name.
            if (!v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos) {
                r.ws_num = clampi(to_long(v, 0), 0, 9);
            } else {
                // Anything else is a workspace name, matched exactly against the workspaces
                // already read; the first match wins, and 0 stays when there is none.
                r.ws_num = 0;
                for (int i = 1; i <= 9; ++i)
                    if (c.s.workspaces[i].set && v == c.s.workspaces[i].name) {
                        r.ws_num = i;
                        break;
                    }
            }
        } else if (k == "place") {
            r.place = lookup(v, {{"top-right", 1}, {"top-left", 2}, {"bottom-right", 3}, {"bottom-left", 4},
                                 {"center", 5}}, 0);
        }
    }
    // Unknown options are ignored and the line still counts as a rule. Even one with no options
    // matches its app, and so hides later rules for it.
    return true;
}

// Written in the syntax of rules.conf so that the same parse_rule reads them: "tanvo-exit ->
// float, place=center" gives floating 1 and place 5.
constexpr const char* builtin_rules[] = {
    "mpv -> float",
    "vlc -> float",
    "pavucontrol -> float",
    "tanvo-notes -> float, remember",
    "tanvo-welcome -> float, place=center",
    "tanvo-install -> float, place=center",
    "tanvo-exit -> float, place=center",
};

}  // namespace

// Appends to the rules already there, so the caller clears them first, as config_load_files does
// by resetting the settings. Lines that are not rules, and those past max_rules, are dropped
// without an error being counted.
void config_read_rules(Config_State& c, std::string_view text) {
    conf::each_line(text, config_dialect, [&](std::string_view line) {
        app_rule r;
        if (c.s.rules.size() < max_rules && parse_rule(c, line, r)) c.s.rules.push_back(r);
    });
}

// A star counts only at the end, where it makes the rest a prefix: "steam_app_*" matches
// "steam_app_1", and a lone "*" matches every id. Elsewhere it is an ordinary character. Case
// matters.
bool rule_matches(std::string_view pattern, std::string_view id) {
    if (!pattern.empty() && pattern.back() == '*') return id.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == id;
}

// Returns the first match, so the order of the rules is their priority, or null when none matches.
// The pointer leads into `c.s.rules` and does not survive a reload or an added rule.
const app_rule* rule_for(const Config_State& c, std::string_view app_id) {
    for (const app_rule& r : c.s.rules)
        if (rule_matches(r.app_id, app_id)) return &r;
    return nullptr;
}

// Reads appearance.conf, both the general wallpaper keys and those for one output, such as
// "wallpaper.DP-1". Unknown keys are ignored without counting an error.
void config_read_appearance(Config_State& c, std::string_view text) {
    Settings& s = c.s;
    // Lets `theme` win over the older-style `dark` in either order: a later `dark` is skipped, and
    // an earlier one is overwritten.
    bool theme_seen = false;
    // Finds the entry for an output or makes one, so path, mode and interval lines for the same
    // output meet in one entry. The pointer is good only until the next entry is added, as the
    // vector may move; each use below finishes with it at once.
    auto override_for = [&](std::string_view name) -> wp_override* {
        for (auto& o : s.wallpaper_overrides)
            if (name == o.name) return &o;
        // At most 16 outputs get an entry. Lines for further ones are dropped, while existing
        // entries can still be changed.
        if (s.wallpaper_overrides.size() >= 16) return nullptr;
        wp_override o;
        copy_cut(o.name, sizeof o.name, name);
        s.wallpaper_overrides.push_back(o);
        return &s.wallpaper_overrides.back();
    };
    auto wp_mode = [](std::string_view v) { return lookup(v, {{"fit", 1}, {"stretch", 2}, {"center", 3}}, 0); };
    // Uses its own line limit instead of config_dialect: 1099 leaves room for a wallpaper path of
    // 1023 bytes and its key.
    conf::each_setting(text, {.max_line = 1099}, [&](std::string_view k, std::string_view v) {
        if (k == "wallpaper") s.wallpaper = cut(v, 1023);
        else if (k == "wallpaper_mode") s.wallpaper_mode = wp_mode(v);
        else if (k == "wallpaper_interval") {
            long n = to_long(v, 0);
            // Zero, a negative number or a word leaves the interval as it was; the upper bound
            // keeps the value within an int.
            if (n > 0) s.wallpaper_interval = clampi(n, 1, 1 << 30);
        } else if (k.starts_with("wallpaper.")) {
            // The number is the length of the prefix just matched, here "wallpaper." with 10
            // characters, so "wallpaper.DP-1" leaves "DP-1". The two branches below do the same
            // with 15 and 19.
            if (auto* o = override_for(k.substr(10))) copy_cut(o->path, sizeof o->path, v);
        } else if (k.starts_with("wallpaper_mode.")) {
            if (auto* o = override_for(k.substr(15))) o->mode = wp_mode(v);
        } else if (k.starts_with("wallpaper_interval.")) {
            long n = to_long(v, 0);
            if (auto* o = override_for(k.substr(19)); o && n > 0) o->interval = clampi(n, 1, 1 << 30);
        } else if (k == "dark") {
            if (!theme_seen) s.theme_kind = cfg_bool(v) ? 1 : 0;
        } else if (k == "theme") {
            theme_seen = true;
            // The kinds are 0 light, 1 the default, 2 dark or high contrast. `dark = true` gives
            // 1, so it is not the same as `theme = dark`.
            s.theme_kind = v == "light" ? 0 : (v == "dark" || v == "high_contrast") ? 2 : 1;
        } else if (k == "glass") s.glass = v == "clear" ? 0 : v == "solid" ? 2 : 1;
        else if (k == "palette") s.palette = v == "pellet" ? 1 : 0;
        else if (k == "font_scale" || k == "ui_scale") {
            double f = to_double(v);
            // Text that is no number reads as 0 and is ignored here, whereas a small but real
            // value such as 0.3 is raised to 0.7.
            if (f > 0.1) s.font_scale = clampd(f, 0.7, 2);
        } else if (k == "reduce_transparency") s.reduce_transparency = cfg_bool(v);
        else if (k == "accent") {
            std::string_view h = v.starts_with('#') ? v.substr(1) : v;
            // Exactly six hex digits, with or without the leading #, so the strtoul below cannot
            // fail. Any other value leaves the accent as it was.
            if (h.size() == 6 && h.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
                unsigned long rgb = std::strtoul(std::string(h).c_str(), nullptr, 16);
                // Each byte is scaled to 0 to 1: in "#4cbf73" red is 0x4c, that is 76, or about
                // 0.30; green is about 0.75 and blue about 0.45.
                s.accent[0] = ((rgb >> 16) & 255) / 255.f;
                s.accent[1] = ((rgb >> 8) & 255) / 255.f;
                s.accent[2] = (rgb & 255) / 255.f;
                s.accent[3] = 1;
                s.accent_set = true;
            }
        }
    });
}

void config_read_dock(Config_State& c, std::string_view text) {
    conf::each_setting(text, config_dialect, [&](std::string_view k, std::string_view v) {
        if (k == "enabled") c.s.dock_enabled = cfg_bool(v);
    });
}

void config_read_panel(Config_State& c, std::string_view text) {
    conf::each_setting(text, config_dialect, [&](std::string_view k, std::string_view v) {
        if (k != "screens") return;
        if (v == "all") c.s.panel_screens = Panel_Screens::All;
        else if (v == "primary") c.s.panel_screens = Panel_Screens::Primary;
        else {
            // Any word other than exactly "all" or "primary" is taken as a screen's name, so
            // "Primary" with a capital would look for a screen called that.
            c.s.panel_screens = Panel_Screens::Named;
            c.s.panel_screen_name = cut(v, 63);
        }
    });
}

void add_bind(Config_State& c, std::uint32_t mods, std::uint32_t keysym, zvo_action act, int arg, const char* spawn) {
    // A full table drops the binding silently; bind_from still reports success, so `errors` does
    // not show it.
    if (c.s.binds.size() >= max_binds) return;
    zvo_bind b;
    b.mods = mods;
    b.keysym = keysym;
    b.act = act;
    b.arg = arg;
    if (spawn) copy_cut(b.spawn, sizeof b.spawn, spawn);
    c.s.binds.push_back(b);
}

namespace {

// Translates the compositor's modifier bit to the type of the keybinds library, which needs it to
// resolve $mod in chords. Anything but alt and ctrl is super.
keybinds::Mod main_mod_of(std::uint32_t wm_modifier) {
    if (wm_modifier == mod_alt) return keybinds::Mod::Alt;
    if (wm_modifier == mod_ctrl) return keybinds::Mod::Ctrl;
    return keybinds::Mod::Super;
}

std::uint32_t mods_of(keybinds::Mods m) {
    using keybinds::bit, keybinds::Mod;
    // Right Alt has a bit of its own, so a chord with altgr is not the same as one with alt. Super
    // and shift together give mod_logo | mod_shift.
    return (m & bit(Mod::Super) ? mod_logo : 0) | (m & bit(Mod::Ctrl) ? mod_ctrl : 0) |
           (m & bit(Mod::Right_Alt) ? mod_ralt : 0) | (m & bit(Mod::Alt) ? mod_alt : 0) |
           (m & bit(Mod::Shift) ? mod_shift : 0);
}

// The action words of keybinds.conf. A new action needs its word here, and if it takes an
// argument, a case in bind_from as well.
constexpr std::pair<std::string_view, zvo_action> actions[] = {
    {"workspace", ACT_WORKSPACE},
    {"move-to-workspace", ACT_MOVE_TO_WS},
    {"focus", ACT_FOCUS},
    {"move", ACT_MOVE},
    {"resize", ACT_RESIZE},
    {"move-workspace-output", ACT_MOVE_WS_OUTPUT},
    {"move-to-output", ACT_MOVE_WINDOW_OUTPUT},
    {"spawn", ACT_SPAWN},
    {"close", ACT_CLOSE},
    {"toggle-float", ACT_FLOAT},
    {"toggle-layout", ACT_LAYOUT},
    {"cycle-tile-mode", ACT_TILE_MODE},
    {"fullscreen", ACT_FULLSCREEN},
    {"maximize", ACT_MAXIMIZE},
    {"cycle", ACT_CYCLE},
    {"quit", ACT_QUIT},
    {"reload", ACT_RELOAD},
    {"overview", ACT_OVERVIEW},
    {"clipboard", ACT_CLIPBOARD},
    {"menu", ACT_MENU},
    {"dictate-hold", ACT_DICTATE_HOLD},
    {"dictate-toggle", ACT_DICTATE_TOGGLE},
    {"stack-group", ACT_STACK_GROUP},
    {"stack-ungroup", ACT_STACK_UNGROUP},
    {"stack-cycle", ACT_STACK_CYCLE},
};

// One binding into the table; false for a key name that no keysym has.
bool bind_from(Config_State& c, const keybinds::Bind& b) {
    std::uint32_t sym = keysym_of(b.key);
    if (sym == XKB_KEY_NoSymbol) return false;
    zvo_action act = ACT_NONE;
    // A word not in the table leaves ACT_NONE, and the binding is still added with it.
    for (auto [word, a] : actions)
        if (word == b.action) act = a;
    int n = 0;
    // What the number means depends on the action: a workspace number (0 if the argument is none,
    // with no range check here), a direction from cfg_dir, or -1 for the output to the left and 1
    // for the other way.
    if (act == ACT_WORKSPACE || act == ACT_MOVE_TO_WS)
        n = static_cast<int>(to_long(b.arg, 0));
    else if (act == ACT_FOCUS || act == ACT_MOVE || act == ACT_RESIZE) n = cfg_dir(b.arg);
    else if (act == ACT_MOVE_WS_OUTPUT || act == ACT_MOVE_WINDOW_OUTPUT) n = b.arg == "left" ? -1 : 1;
    // A named string, because add_bind takes a terminated C string and copies it before this one
    // goes away.
    std::string cmd = act == ACT_SPAWN ? cut(b.arg, 255) : std::string();
    add_bind(c, mods_of(b.mods), sym, act, n, act == ACT_SPAWN ? cmd.c_str() : nullptr);
    return true;
}

void binds_from(Config_State& c, const keybinds::Table& t) {
    // The table is rebuilt as a whole, so a binding removed from the file is gone after a reload.
    c.s.binds.clear();
    // Both the lines the keybinds library skipped and the bindings whose key has no keysym count
    // as errors.
    c.errors += t.skipped;
    for (const keybinds::Bind& b : t.binds)
        if (!bind_from(c, b)) ++c.errors;
}

}  // namespace

std::uint32_t keysym_of(std::string_view key) {
    // A single letter always gives the lower-case keysym: "T" and "t" both become XKB_KEY_a + 19,
    // which is XKB_KEY_t. Shift is carried by the modifiers, not by the key.
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])))
        return XKB_KEY_a + (std::tolower(static_cast<unsigned char>(key[0])) - 'a');
    std::string name(key);
    std::uint32_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    // The exact name is tried first because some keysym names differ only in case; the second try
    // lets "return" find Return.
    if (sym == XKB_KEY_NoSymbol) sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    return sym;
}

// An empty text leaves just the bindings keybinds::table supplies by itself. Like
// config_read_keybinds, it uses the modifier as it stands now, so a later change of the modifier
// needs another call.
void config_builtin_binds(Config_State& c) {
    binds_from(c, keybinds::table({}, main_mod_of(c.kept.wm_modifier)));
}

void config_read_keybinds(Config_State& c, std::string_view text) {
    binds_from(c, keybinds::table(text, main_mod_of(c.kept.wm_modifier)));
}

// A failure is logged here with its path and cause, so the caller only has to decide what to do
// about the false.
bool save_file(const std::string& path, std::string_view text, files::Write_Options options) {
    auto r = files::write_atomic(path, text, options);
    if (!r) wlr_log(WLR_ERROR, "tanvo-comp: could not save %s (%s)", path.c_str(), files::error_text(r.error()).c_str());
    return r.has_value();
}

std::string config_dir(bool login_mode) {
    if (login_mode) return "/etc/tanvo/login";
    std::string base = xdg::config_home();
    // Without a configuration home the folder is relative to the working directory:
    // "./.config/tanvo".
    return (base.empty() ? std::string("./.config") : base) + "/tanvo";
}

namespace {

// Lines without a leading # are live settings, read back in the same load that writes the file. As
// an existing file is never rewritten, a change here reaches only those who do not have the file
// yet.
constexpr const char* tpl_compositor =
    "# tanvo compositor settings (reload with Super+Shift+R or SIGHUP)\n"
    "modifier = super            # window-management key: super, alt or ctrl\n"
    "gaps = 8                    # pixels between tiled windows (0-200)\n"
    "master_ratio = 0.55         # share of the master window in tiling (0.1-0.9)\n"
    "default_layout = floating   # floating or tiling for new workspaces\n"
    "overview = true             # workspace overview\n"
    "allow_tearing = true        # full-screen windows may tear\n"
    "# x_primary = DP-1          # output X programs see as primary\n"
    "# primary = DP-1            # primary output (connector or make~model~serial)\n"
    "# debug_input = 1           # log pointer routing\n"
    "game_tearing = false        # games may tear\n"
    "presentation_time = true    # offer presentation timing (needs a restart)\n"
    "desktop_icons = true        # icons on the desktop\n"
    "vrr = false                 # adaptive sync\n"
    "max_render_time = auto      # frame pacing: auto, off or milliseconds\n"
    "gestures = true             # touchpad gestures\n"
    "focus_follows_mouse = false # focus the window under the pointer\n"
    "# game_output =             # output for full-screen X games\n"
    "shadows = true              # shadows under floating windows\n"
    "corner_radius = 10          # window corner radius (0-40)\n"
    "button_layout = :minimize,maximize,close  # title-bar buttons, left:right\n"
    "titlebar_double_click = maximize  # maximize, minimize, roll_up or nothing\n"
    "titlebar_scroll = nothing   # roll_up or nothing\n"
    "blur = false                # kept for older files; no effect\n"
    "glow = false                # accent glow on the focused window\n"
    "tiler = true                # tiling helper while dragging\n"
    "tiler_pos = top             # top or bottom\n"
    "animations = true           # window animations\n"
    "dim_inactive = 0            # dimming of unfocused windows (0-0.6)\n";

// Every line is commented out, so a fresh input.conf shows the keys without changing a setting.
constexpr const char* tpl_input =
    "# tanvo input settings; they apply live on reload\n"
    "# keyboard_layout = gb          # XKB layout (empty: system default)\n"
    "# keyboard_variant =            # XKB variant\n"
    "# keyboard_options =            # XKB options, e.g. caps:escape\n"
    "# keyboard_repeat_rate = 25     # repeats per second (0-100)\n"
    "# keyboard_repeat_delay = 600   # milliseconds before repeating (0-2000)\n"
    "# natural_scroll = false        # mouse wheel direction\n"
    "# touchpad_natural_scroll = true\n"
    "# tap_to_click = true           # touchpad tapping\n"
    "# left_handed = false           # swap buttons\n"
    "# accel_profile = adaptive      # adaptive or flat\n"
    "# pointer_accel = 0             # mouse speed (-1 to 1)\n"
    "# touchpad_accel = 0            # touchpad speed (-1 to 1)\n"
    "# gestures = true               # touchpad gestures\n"
    "# cursor_shake_magnify = false  # shake the mouse to find the pointer\n"
    "# tablet_output =               # output of a drawing tablet\n"
    "# tablet_left_handed = false\n"
    "# tablet_keep_aspect = false    # keep circles round\n"
    "# touch_output =                # output of a touch screen\n";

constexpr const char* tpl_workspaces =
    "# <num> = <name>[, output=<NAME>][, layout=tiling|floating]\n"
    "# e.g.:\n"
    "# 1 = WWW, layout=tiling\n"
    "# 2 = Code, layout=tiling\n"
    "# 3 = Chat\n";

constexpr const char* tpl_rules =
    "# window rules: <app id or prefix*> -> option, option, ...\n"
    "# options: float, tile, fullscreen, noshadow, noround, skiptaskbar, follow, remember,\n"
    "#          workspace=<number or name>, place=top-left|top-right|bottom-left|bottom-right|center\n"
    "# The shipped rules (mpv, vlc, pavucontrol, tanvo-notes, tanvo-welcome, tanvo-install,\n"
    "# tanvo-exit) apply after the lines here: the first matching line wins, so a line here\n"
    "# for one of those apps replaces its shipped rule.\n"
    "# firefox -> workspace=1\n"
    "# steam_app_* -> fullscreen\n"
    "# mpv -> tile\n";

// Written along with the others, but config_load_files does not read it back.
constexpr const char* tpl_autostart =
    "# one command per line, run at session start through /bin/sh\n"
    "# missing programs are skipped\n"
    "\n"
    "nm-applet --indicator   # network menu\n"
    "blueman-applet          # Bluetooth menu\n"
    "tanvo-idle              # screen blanking and locking when idle\n"
    "tanvo-nightlight        # warmer colours at night\n"
    "tanvo-clipd             # clipboard history\n"
    "/usr/libexec/polkit-mate-authentication-agent-1   # asks for passwords for admin tasks\n";

constexpr const char* tpl_keybinds =
    "# key bindings: <chord> = <action> [argument]\n"
    "# chord: modifiers and one key joined by +, e.g. $mod+shift+1\n"
    "# modifiers: super (logo, mod4), shift, ctrl (control), alt (mod1), altgr (ralt, rightalt), $mod\n"
    "# keys: a letter or digit, left, right, up, down, return, space, tab, escape, or an XKB name (comma, F1)\n"
    "# actions: workspace N, move-to-workspace N, focus|move|resize left|right|up|down, spawn CMD,\n"
    "#   close, toggle-float, toggle-layout, cycle-tile-mode, fullscreen, maximize, cycle, quit, reload,\n"
    "#   overview, clipboard, menu, stack-group, stack-ungroup, stack-cycle, move-workspace-output left|right,\n"
    "#   move-to-output left|right, dictate-hold, dictate-toggle, none (removes a binding)\n"
    "# spawn placeholders: $terminal, $browser, $files, $editor, $email\n"
    "# $mod+shift+b = spawn brave\n"
    "# $mod+n = spawn tanvo-notes\n"
    "# $mod+f = none\n";

// Only `dark` is live here. The wallpaper stays unset, which lets config_load_files fill in the
// default one.
constexpr const char* tpl_appearance =
    "# tanvo appearance\n"
    "dark = true\n"
    "# accent = #4cbf73\n"
    "# wallpaper = /usr/share/tanvo/wallpapers/Tanvo.png\n"
    "# wallpaper_mode = fill\n"
    "# wallpaper.DP-1 = /path/to/picture.png\n"
    "# wallpaper_interval = 600\n";

// Never overwrites: an existing file is left alone, and O_EXCL makes the open fail if one appears
// after the check. Where the file cannot be made, the load goes on without it.
void write_template(const std::string& path, const char* text) {
    if (::access(path.c_str(), F_OK) == 0) return;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t n = std::strlen(text);
    ssize_t w = ::write(fd, text, n);
    (void)w;
    ::close(fd);
}

}  // namespace

// Loads everything from `dir`, at start or on reload. `env_mod` may be null or empty; otherwise it
// overrides the modifier from compositor.conf. In login mode nothing is created on disk.
void config_load_files(Config_State& c, const std::string& dir, bool login_mode, const char* env_mod) {
    // Resets only `s`, so a setting deleted from a file returns to its default, while the
    // modifier, the key repeat and the cursor in `kept` stay until a line changes them.
    c.s = Settings{};
    // Puts the default buttons in place, 3, 4, 2 on the right, for a file without a
    // `button_layout` line.
    parse_button_layout(":minimize,maximize,close", c.s.buttons_left, c.s.buttons_right);
    c.errors = 0;
    if (!login_mode) {
        std::size_t slash = dir.rfind('/');
        // Makes one level of parent: for "/home/u/.config/tanvo" first "/home/u/.config", then the
        // folder itself. The results are not looked at, since failing because the folder exists is
        // the usual case. A parent of "/" is skipped.
        if (slash != std::string::npos && slash > 0) ::mkdir(dir.substr(0, slash).c_str(), 0755);
        ::mkdir(dir.c_str(), 0755);
        const std::pair<const char*, const char*> tpls[] = {
            {"compositor.conf", tpl_compositor}, {"input.conf", tpl_input}, {"workspaces.conf", tpl_workspaces},
            {"rules.conf", tpl_rules}, {"keybinds.conf", tpl_keybinds}, {"autostart.conf", tpl_autostart},
            {"appearance.conf", tpl_appearance}};
        for (auto& [name, text] : tpls) write_template(dir + "/" + name, text);
    }
    config_read_compositor(c, files::read_small_file(dir + "/compositor.conf", config_file_max));
    config_read_input(c, files::read_small_file(dir + "/input.conf", config_file_max));
    // Has to come before the rules: parse_rule turns `workspace=<name>` into a number at once, so
    // a name read later would not be found.
    config_read_workspaces(c, files::read_small_file(dir + "/workspaces.conf", config_file_max));
    // The user's lines come first: the first matching rule applies, so theirs win.
    config_read_rules(c, files::read_small_file(dir + "/rules.conf", config_file_max));
    // The shipped rules share the max_rules limit with the user's, so a full rules.conf leaves no
    // room for them.
    for (const char* r : builtin_rules) {
        app_rule rule;
        if (c.s.rules.size() < max_rules && parse_rule(c, r, rule)) c.s.rules.push_back(rule);
    }
    config_read_appearance(c, files::read_small_file(dir + "/appearance.conf", config_file_max));
    // Applied after the file is read, so an empty `wallpaper` line gets the default just as a
    // missing one does.
    if (c.s.wallpaper.empty()) c.s.wallpaper = conf::default_wallpaper();
    // No template is written for dock.conf or for panel.conf.
    config_read_dock(c, files::read_small_file(dir + "/dock.conf", config_file_max));
    config_read_panel(c, files::read_small_file(dir + "/panel.conf", config_file_max));
    // Comes after compositor.conf, to win over its `modifier`, and before the key bindings, which
    // resolve $mod with the result.
    if (env_mod && *env_mod) c.kept.wm_modifier = cfg_modifier(env_mod);
    config_read_keybinds(c, files::read_small_file(dir + "/keybinds.conf", config_file_max));
}

}  // namespace comp
