// The look behind the Appearance and Accessibility panes: read from appearance.conf and
// compositor.conf, changed by the pane's messages, and written back key by key.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "apps/deskstyle/deskstyle.hpp"
#include "sys/files/small_file.hpp"
#include "apps/veska_settings/settings.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska_settings {

namespace {

// Returns the position of the first entry equal to `v`, or `otherwise` when none is. Callers
// reading a file pass the default there, so an unknown word leaves the setting as it was.
template <class T, std::size_t N>
int index_of(const T (&table)[N], std::string_view v, int otherwise) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == v) return int(i);
    return otherwise;
}

// An index outside the table gives the nearest end: with three entries, -1 reads entry 0 and 7
// reads entry 2. The reference points into the table itself, so it lives as long as the table
// does.
template <class T, std::size_t N>
const T& at_clamped(const T (&table)[N], int i) {
    return table[std::clamp(i, 0, int(N) - 1)];
}

// Reads a number from the start of the text and ignores what follows it, so "1.5x" gives 1.5.
// Leading blanks or a "+" make it fail, and the locale plays no part.
std::optional<float> parse_float(std::string_view v) {
    float f = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
    // from_chars also accepts "inf" and "nan". They are refused here because a NaN would pass
    // through the std::clamp calls of the readers unchanged.
    if (ec != std::errc{} || end == v.data() || !std::isfinite(f)) return std::nullopt;
    return f;
}

std::optional<long long> parse_int(std::string_view v) {
    return conf::whole_number(v);
}

const char* yes(bool b) {
    return b ? "true" : "false";
}

// Only A to Z change; other bytes, UTF-8 ones included, are kept, whatever the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Text is cut at 255 characters. snprintf returns the length it wanted, or a negative number on
// failure, so the clamp keeps the string inside the buffer: a wanted 300 becomes 255, and a
// failure gives an empty string.
std::string format(const char* f, auto... args) {
    char buf[256];
    int n = std::snprintf(buf, sizeof buf, f, args...);
    return std::string(buf, std::size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
}

// Three spellings mean high contrast; a word that is not known falls back to Dim, the same style
// used when the file can't be read.
Look_Style style_word(std::string_view v) {
    if (v == "light") return Look_Style::Light;
    if (v == "dark") return Look_Style::Dark;
    if (v == "hc" || v == "high_contrast" || v == "high-contrast") return Look_Style::High_Contrast;
    return Look_Style::Dim;
}

// An accent as the files write it ("3399ff", "#39f"), in lower case; nullopt when it is none.
std::optional<std::string> accent_word(std::string_view value) {
    // One leading "#" is dropped and the length checked before parsing, so only three or six
    // digits get through. "#4CBF73" becomes "4cbf73", while "#39F" stays short as "39f".
    std::string_view hex = value.starts_with('#') ? value.substr(1) : value;
    if ((hex.size() == 6 || hex.size() == 3) && veska::color_parse_hex(hex)) return lower(hex);
    return std::nullopt;
}

// While Pellet is on, the accent the Tanvo style keeps for its return.
std::string tanvo_accent(const State& s) {
    const Look& l = s.appearance.look;
    // With Pellet off no saved copy is looked up and the result is the built-in default of a fresh
    // Look, not the accent in use. `pellet_desktop` must therefore be settled before this is
    // called.
    if (!l.pellet_desktop) return Look{}.tanvo_accent;
    const deskstyle::Paths p = deskstyle::paths(s.appearance_conf, s.compositor_conf, s.conf_dir);
    auto kept = deskstyle::saved_value(p, deskstyle::Style::Tanvo, deskstyle::File::Appearance, "accent");
    // Falls back to the default twice over: when nothing was saved for the Tanvo style, and when
    // what was saved is no valid accent.
    return kept ? accent_word(*kept).value_or(Look{}.tanvo_accent) : Look{}.tanvo_accent;
}

// Puts the defaults in first and then lets the file's lines override them, so a second load does
// not keep the value of a key that has since been removed.
void read_appearance(State& s) {
    Look& l = s.appearance.look;
    l.accent = "4cbf73";
    l.font_scale = 1.0f;
    l.glass = 1;
    l.reduce_transparency = false;
    l.pellet_palette = false;
    l.desktop_info = false;
    l.desktop_info_size = 1.0f;
    l.desktop_info_screens = "primary";
    l.style_before_contrast = Look_Style::Dim;
    // The key for this one is in compositor.conf, and read_compositor sets it only when the key is
    // there. The default is given here, so this function has to run first; in the other order it
    // would undo the value just read.
    l.animations = true;
    l.wall = Wall{};
    l.walls.clear();
    l.pellet_desktop = false;
    bool ok = false;
    std::string text = files::read_small_file(s.appearance_conf, conf::settings_file_max, &ok);
    // Without a readable file the defaults above stand, and only the style, the wallpaper and the
    // Tanvo accent are still to be filled in.
    if (!ok) {
        l.style = Look_Style::Dim;
        l.wall.path = conf::default_wallpaper();
        l.tanvo_accent = Look{}.tanvo_accent;
        return;
    }
    // Gathered during the loop and weighed after it, so that the order of the "theme" and "dark"
    // lines in the file makes no difference.
    bool seen_theme = false, dark = true;
    Look_Style style = Look_Style::Dim;
    // The dialect its writers use: "#" starts a comment.
    conf::each_setting(text, conf::settings_files, [&](std::string_view key, std::string_view value) {
        if (key == "theme") {
            style = style_word(value);
            seen_theme = true;
        } else if (key == "dark") {
            dark = is_yes(value);
        } else if (key == "accent") {
            // A value that is no accent is skipped, leaving the default or the one from an earlier
            // line.
            if (auto hex = accent_word(value)) l.accent = *hex;
        } else if (key == "glass") {
            l.glass = index_of(GLASS_KEYS, value, l.glass);
        } else if (key == "desktop_info") {
            l.desktop_info = is_yes(value);
        } else if (key == "desktop_info_size") {
            if (auto f = parse_float(value)) l.desktop_info_size = std::clamp(*f, 0.7f, 2.0f);
        } else if (key == "palette") {
            l.pellet_palette = value == "pellet";
        } else if (key == "desktop_info_screens") {
            if (!value.empty()) l.desktop_info_screens = std::string(value);
        } else if (key == "reduce_transparency") {
            l.reduce_transparency = is_yes(value);
        } else if (key == "theme_before_contrast") {
            // Only "light" and "dark" are told apart; anything else, a high contrast word
            // included, becomes Dim. Leaving high contrast therefore can't lead straight back into
            // it after a load.
            l.style_before_contrast = value == "light"  ? Look_Style::Light
                                      : value == "dark" ? Look_Style::Dark
                                                        : Look_Style::Dim;
        } else if (key == "font_scale" || key == "ui_scale") {
            // Both keys feed the same field, and the later one handled counts. Values up to 0.1
            // are ignored rather than raised to the minimum: 0.05 changes nothing, while 0.3
            // becomes 0.7.
            if (auto f = parse_float(value); f && *f > 0.1f) l.font_scale = std::clamp(*f, 0.7f, 2.0f);
        } else if (key == "desktop_style") {
            l.pellet_desktop = value == "pellet";
        } else if (key.starts_with("wallpaper")) {
            // Takes in all keys with this prefix and leaves telling them apart to
            // look_load_wall_key.
            look_load_wall_key(l, key, value);
        }
    });
    // "theme" wins whenever it is present. "dark" decides only without it, giving Dim or Light,
    // and with neither key the result is Dim.
    l.style = seen_theme ? style : dark ? Look_Style::Dim : Look_Style::Light;
    // No wallpaper named: the one the compositor shows then.
    if (l.wall.path.empty()) l.wall.path = conf::default_wallpaper();
    // Has to follow the loop, since tanvo_accent looks at `pellet_desktop`, which the
    // "desktop_style" line sets.
    l.tanvo_accent = tanvo_accent(s);
}

// Resets its fields and then overrides those whose keys are present. `animations` is the
// exception: it is not reset here but keeps what read_appearance gave it unless the file has the
// key.
void read_compositor(State& s) {
    Look& l = s.appearance.look;
    l.shadows = true;
    l.corner_radius = 10;
    l.glow = false;
    l.dim_inactive = 0;
    l.desktop_icons = true;
    // The icons are the file manager's desktop mode, which tanvo-desktop starts.
    l.desktop_icons_missing =
        spawn::find_in_path("tanvo-desktop").empty() || spawn::find_in_path("tanvo-files").empty();
    l.buttons_left = false;
    l.button_minimize = l.button_maximize = true;
    l.double_click = 0;
    l.scroll_roll_up = false;
    l.anim_open = l.anim_close = l.anim_minimize = l.anim_maximize = l.anim_workspace = l.anim_restore = 0;
    l.anim_feel = 0;
    l.anim_speed = 2;
    l.focus_border = 0;
    l.focus_border_turn = true;
    l.focus_pulse = false;
    l.wobbly = false;
    l.wobbly_amount = 1;
    l.effect_colour = "fire";
    // One read of the file, the last line of each key counting, as `conf::get` gives them.
    conf::Settings c = conf::read_all(s.compositor_conf);
    // Gives a pointer into `c`, or nullptr when the key is absent, which leaves the default alone.
    // The pointers are good only while `c` lives and is not changed.
    auto get = [&](std::string_view key) -> const std::string* {
        auto it = c.find(key);
        return it == c.end() ? nullptr : &it->second;
    };
    // The layout has the form "left:right", and the part before the colon decides the side.
    // ":minimize,maximize,close" has an empty left part, so the buttons are on the right. Without
    // a colon, find gives npos and the whole text counts as left. Minimize and maximize are looked
    // for on both sides.
    if (auto* v = get("button_layout")) {
        std::string_view left = std::string_view(*v).substr(0, v->find(':'));
        l.buttons_left = left.find("close") != std::string_view::npos;
        l.button_minimize = v->find("minimize") != std::string::npos;
        l.button_maximize = v->find("maximize") != std::string::npos;
    }
    if (auto* v = get("titlebar_double_click")) l.double_click = index_of(DOUBLE_CLICK_KEYS, *v, 0);
    if (auto* v = get("titlebar_scroll")) l.scroll_roll_up = *v == "roll_up";
    if (auto* v = get("wobbly_windows")) l.wobbly = is_yes(*v);
    if (auto* v = get("wobbly_amount")) l.wobbly_amount = index_of(WOBBLE_KEYS, *v, l.wobbly_amount);
    if (auto* v = get("focus_border")) l.focus_border = index_of(FOCUS_BORDER_KEYS, *v, l.focus_border);
    // Settings that are on by default are read with `!is_no` and those off by default with
    // `is_yes`. A word neither function knows then leaves each at its default. Keep to this
    // pairing when adding a switch.
    if (auto* v = get("focus_border_turn")) l.focus_border_turn = !is_no(*v);
    if (auto* v = get("focus_pulse")) l.focus_pulse = is_yes(*v);
    if (auto* v = get("anim_restore")) l.anim_restore = index_of(ANIM_RESTORE_KEYS, *v, l.anim_restore);
    if (auto* v = get("anim_feel")) l.anim_feel = index_of(ANIM_FEEL_KEYS, *v, l.anim_feel);
    if (auto* v = get("anim_workspace")) l.anim_workspace = index_of(ANIM_WORKSPACE_KEYS, *v, l.anim_workspace);
    if (auto* v = get("anim_maximize")) l.anim_maximize = index_of(ANIM_MAXIMIZE_KEYS, *v, l.anim_maximize);
    if (auto* v = get("anim_open")) l.anim_open = index_of(ANIM_OPEN_KEYS, *v, l.anim_open);
    if (auto* v = get("anim_close")) l.anim_close = index_of(ANIM_CLOSE_KEYS, *v, l.anim_close);
    if (auto* v = get("anim_minimize")) l.anim_minimize = index_of(ANIM_MINIMIZE_KEYS, *v, l.anim_minimize);
    // The file holds the speed as a number, the Look holds a position in ANIM_SPEEDS. A speed
    // written by hand that is not in the table moves to the closest entry.
    if (auto* v = get("anim_speed"))
        if (auto f = parse_float(*v)) l.anim_speed = nearest(ANIM_SPEEDS, *f);
    // Any word is kept, in lower case; whether it names a colour is settled only in fx_colour_hex.
    if (auto* v = get("effect_colour"); v && !v->empty()) l.effect_colour = lower(*v);
    if (auto* v = get("desktop_icons")) l.desktop_icons = !is_no(*v);
    if (auto* v = get("shadows")) l.shadows = !is_no(*v);
    if (auto* v = get("animations")) l.animations = !is_no(*v);
    // Clamped as a long long before it is narrowed to int, so a huge number ends at 40 and a
    // negative one at 0.
    if (auto* v = get("corner_radius"))
        if (auto n = parse_int(*v)) l.corner_radius = int(std::clamp(*n, 0LL, 40LL));
    if (auto* v = get("glow")) l.glow = is_yes(*v);
    // A fraction in the file, a whole percentage in the Look. 0.129 gives 12.9, plus a half 13.4,
    // cut to 13; 0.9 gives 90 and is held at 60.
    if (auto* v = get("dim_inactive"))
        if (auto f = parse_float(*v)) l.dim_inactive = std::clamp(int(std::trunc(*f * 100 + 0.5f)), 0, 60);
}

// Rewrites one key of appearance.conf: `line` in its place, or none when empty.
void set_appearance_key(const State& s, std::string_view key, std::string_view line) {
    (void)conf::replace_keys(s.appearance_conf, {key}, line);
}

// `out` is written in either case: with a default Rgba when the text can't be parsed, so the
// picker does not keep a colour from an earlier opening.
bool picker_colour(std::string_view hex, Rgba& out) {
    auto c = veska::color_parse_hex(hex);
    out = c ? *c : Rgba{};
    return bool(c);
}

// Drops a leading "#" and lowers the letters, to match the form in which accent_word stores
// accents.
std::string hex_of(const Rgba& c) {
    std::string h = veska::color_hex(c);
    return lower(h.starts_with('#') ? std::string_view(h).substr(1) : std::string_view(h));
}

// The look messages of the Look_Set table: what each field changes, and which file.
Cmd look_set(State& s, Look_Field field, int v, const Desktop_View& desk) {
    Look& l = s.appearance.look;
    // Effects is the default, so a case for a compositor.conf field needs only its assignment. A
    // case for an appearance.conf field has to set Save::Style, or its change stays in memory and
    // the wrong file is rewritten. `restyled` is passed on to look_settle_later.
    enum class Save { Style, Effects } save = Save::Effects;
    bool restyled = false;
    // `hi` is the highest index let through: with 3, a message value of -5 becomes 0 and 99
    // becomes 3. A table indexed with the result needs at least `hi` + 1 entries.
    auto clamp = [&](int hi) { return std::clamp(v, 0, hi); };
    switch (field) {
        case Look_Field::Style:
            l.style = Look_Style(clamp(2));
            save = Save::Style, restyled = true;
            break;
        case Look_Field::Text:
            l.font_scale = TEXT_SCALES[clamp(3)];
            save = Save::Style;
            break;
        case Look_Field::Glass:
            l.glass = clamp(2);
            save = Save::Style;
            break;
        case Look_Field::Shadows:
            l.shadows = v != 0;
            break;
        case Look_Field::Corners:
            l.corner_radius = CORNER_RADII[clamp(3)];
            // Corners go to both files: the name to appearance.conf right here, the radius to
            // compositor.conf through look_save_effects after the switch. Both tables are indexed
            // with the same value, so their entries have to correspond.
            set_appearance_key(s, "corners", "corners = " + std::string(veskatheme::corner_names[clamp(3)]) + "\n");
            break;
        case Look_Field::Glow:
            l.glow = v != 0;
            break;
        case Look_Field::Dim:
            l.dim_inactive = DIM_LEVELS[clamp(2)];
            break;
        case Look_Field::Contrast:
            if (v != 0) {
                // Remembers the style to return to, but not when high contrast is already on. A
                // second "on" would otherwise overwrite the remembered style with High_Contrast.
                if (l.style != Look_Style::High_Contrast) l.style_before_contrast = l.style;
                l.style = Look_Style::High_Contrast;
            } else {
                l.style =
                    l.style_before_contrast == Look_Style::High_Contrast ? Look_Style::Dim : l.style_before_contrast;
            }
            save = Save::Style, restyled = true;
            break;
        case Look_Field::Reduce_Trans:
            l.reduce_transparency = v != 0;
            save = Save::Style;
            break;
        case Look_Field::Motion:
            // The value is inverted: nonzero turns the animations off.
            l.animations = v == 0;
            break;
        case Look_Field::Desk_Icons:
            l.desktop_icons = v != 0;
            break;
        case Look_Field::Buttons_Side:
            // Here 0 means left. This case and the minimize, maximize and double-click ones also
            // raise `wm_pending`; the other fields do not.
            l.buttons_left = v == 0, l.wm_pending = true;
            break;
        case Look_Field::Btn_Min:
            l.button_minimize = v != 0, l.wm_pending = true;
            break;
        case Look_Field::Btn_Max:
            l.button_maximize = v != 0, l.wm_pending = true;
            break;
        case Look_Field::Double:
            l.double_click = clamp(3), l.wm_pending = true;
            break;
        case Look_Field::Wheel:
            l.scroll_roll_up = v != 0;
            break;
        case Look_Field::Anim_Open:
            l.anim_open = clamp(11);
            break;
        case Look_Field::Anim_Close:
            l.anim_close = clamp(14);
            break;
        case Look_Field::Anim_Min:
            l.anim_minimize = clamp(6);
            break;
        case Look_Field::Anim_Max:
            l.anim_maximize = clamp(3);
            break;
        case Look_Field::Anim_Ws:
            l.anim_workspace = clamp(3);
            break;
        case Look_Field::Anim_Restore:
            l.anim_restore = clamp(8);
            break;
        case Look_Field::Anim_Feel:
            l.anim_feel = clamp(2);
            break;
        case Look_Field::Anim_Speed:
            l.anim_speed = clamp(4);
            break;
        case Look_Field::Border:
            l.focus_border = clamp(3);
            break;
        case Look_Field::Border_Turn:
            l.focus_border_turn = v != 0;
            break;
        case Look_Field::Pulse:
            l.focus_pulse = v != 0;
            break;
        case Look_Field::Wobbly:
            l.wobbly = v != 0;
            break;
        case Look_Field::Wobble:
            l.wobbly_amount = clamp(2);
            break;
        // The desktop-info corner is drawn by the shell, which follows the file itself:
        // nothing is told.
        case Look_Field::Desk_Info:
            l.desktop_info = v != 0;
            // Off is the default on reading, so it is stored by removing the line instead of
            // writing "false".
            set_appearance_key(s, "desktop_info", l.desktop_info ? "desktop_info = true\n" : "");
            return {};
        case Look_Field::Desk_Info_Size:
            l.desktop_info_size = DESK_INFO_SIZES[clamp(3)];
            // The normal size is likewise stored as no line at all, compared with a small
            // tolerance because it is a float. A size of 1.25 is written as "desktop_info_size =
            // 1.25".
            set_appearance_key(s, "desktop_info_size",
                               std::fabs(l.desktop_info_size - 1.0f) <= 0.001f
                                   ? std::string()
                                   : format("desktop_info_size = %.2f\n", double(l.desktop_info_size)));
            return {};
        case Look_Field::Desk_Info_Screens: {
            // `v` is a position in this list, rebuilt here from the current choice and the screens
            // at hand: 0 is "primary", 1 is "all", and connected screens start at 2. A position
            // past the end changes nothing.
            Screen_Choices c = corner_screen_choices(l.desktop_info_screens, desk.screens);
            if (v < 0 || std::size_t(v) >= c.choices.size()) return {};
            std::string value = c.choices[std::size_t(v)].value;
            // A screen's name is outside text: one that would break its line is not written.
            std::string line = value == "primary" ? std::string() : "desktop_info_screens = " + value + "\n";
            // The new choice is taken into the Look only if the file accepted it, so the pane does
            // not show a screen that was not stored. "primary" is taken in any case; its line is
            // empty, and it is also what a missing key means.
            if (auto r = conf::replace_keys(s.appearance_conf, {"desktop_info_screens"}, line); r || value == "primary")
                l.desktop_info_screens = value;
            return {};
        }
    }
    if (save == Save::Style)
        look_save_style(s);
    else
        look_save_effects(s);
    return look_settle_later(s, restyled);
}

}  // namespace

// Text that conf::boolean can't read counts as not yes.
bool is_yes(std::string_view text) {
    return conf::boolean(text).value_or(false);
}
// Not the opposite of is_yes: only these three words, in lower case, are a no. An unknown word is
// neither yes nor no, which lets callers choose the default by choosing the function.
bool is_no(std::string_view text) {
    text = conf::trim(text);
    return text == "0" || text == "false" || text == "no";
}

// On a tie the earlier entry wins: for 1.5 in {0.5, 1, 2} the distances are 1, 0.5 and 0.5, giving
// index 1. An empty table gives 0, which the caller must not use as an index.
int nearest(std::span<const float> table, float v) {
    int best = 0;
    for (std::size_t i = 1; i < table.size(); ++i)
        if (std::fabs(table[i] - v) < std::fabs(table[std::size_t(best)] - v)) best = int(i);
    return best;
}
// The same search for whole numbers, with the same rule for ties and for an empty table.
int nearest(std::span<const int> table, int v) {
    int best = 0;
    for (std::size_t i = 1; i < table.size(); ++i)
        if (std::abs(table[i] - v) < std::abs(table[std::size_t(best)] - v)) best = int(i);
    return best;
}

Desktop_View desktop_now() {
    return {veska::known_outputs(), veska::known_toplevels()};
}

// The order matters: read_appearance sets the default of `animations` that read_compositor may
// override, and the folders are noted once the Look is filled.
void look_load(State& s) {
    read_appearance(s);
    read_compositor(s);
    look_note_folders(s.appearance.look);
}

// Builds the text for all its keys and swaps it in with one call. Lines at their default are left
// out, yet their keys stay in the list handed to replace_keys, so that an old line goes away.
// "ui_scale" is listed but not written: left behind, it would compete with "font_scale" on the
// next load.
void look_save_style(const State& s) {
    const Look& l = s.appearance.look;
    std::string t = "theme = " + std::string(at_clamped(LOOK_STYLE_KEYS, int(l.style))) + "\n";
    // Follows from the style and is false only for Light, in line with how read_appearance derives
    // a style when "theme" is missing.
    t += std::string("dark = ") + yes(l.style != Look_Style::Light) + "\n";
    t += "accent = " + l.accent + "\n";
    if (std::fabs(l.font_scale - 1.0f) > 0.001f) t += format("font_scale = %.2f\n", double(l.font_scale));
    t += "glass = " + std::string(at_clamped(GLASS_KEYS, l.glass)) + "\n";
    if (l.reduce_transparency) t += "reduce_transparency = true\n";
    // Written only during high contrast, the one time there is a style to return to; the first
    // save after leaving it removes the line.
    if (l.style == Look_Style::High_Contrast)
        t += "theme_before_contrast = " + std::string(at_clamped(LOOK_STYLE_KEYS, int(l.style_before_contrast))) + "\n";
    (void)conf::replace_keys(
        s.appearance_conf,
        {"theme", "dark", "accent", "font_scale", "ui_scale", "glass", "reduce_transparency", "theme_before_contrast"},
        t);
}

// Unlike look_save_style, writes every key each time, defaults included. A key added to the text
// must be added to the list at the end as well, or its old line would stay in the file beside the
// new one.
void look_save_effects(const State& s) {
    const Look& l = s.appearance.look;
    auto word = [](auto& table, int i) { return std::string(at_clamped(table, i)); };
    std::string t;
    t += std::string("shadows = ") + yes(l.shadows) + "\n";
    t += "corner_radius = " + std::to_string(l.corner_radius) + "\n";
    t += std::string("glow = ") + yes(l.glow) + "\n";
    // Turns the percentage back into a fraction: 15 is written as 0.15. The half added in
    // read_compositor makes it 15 again even if the float falls slightly short.
    t += format("dim_inactive = %.2f\n", l.dim_inactive / 100.0);
    t += std::string("animations = ") + yes(l.animations) + "\n";
    t += std::string("desktop_icons = ") + yes(l.desktop_icons) + "\n";
    t += "button_layout = " + button_layout(l) + "\n";
    t += "titlebar_double_click = " + word(DOUBLE_CLICK_KEYS, l.double_click) + "\n";
    t += std::string("titlebar_scroll = ") + (l.scroll_roll_up ? "roll_up" : "nothing") + "\n";
    t += "anim_open = " + word(ANIM_OPEN_KEYS, l.anim_open) + "\n";
    t += "anim_close = " + word(ANIM_CLOSE_KEYS, l.anim_close) + "\n";
    t += "anim_minimize = " + word(ANIM_MINIMIZE_KEYS, l.anim_minimize) + "\n";
    t += "anim_maximize = " + word(ANIM_MAXIMIZE_KEYS, l.anim_maximize) + "\n";
    t += "anim_workspace = " + word(ANIM_WORKSPACE_KEYS, l.anim_workspace) + "\n";
    t += "anim_restore = " + word(ANIM_RESTORE_KEYS, l.anim_restore) + "\n";
    t += "anim_feel = " + word(ANIM_FEEL_KEYS, l.anim_feel) + "\n";
    // Writes the speed itself rather than its position; read_compositor finds the position again
    // with `nearest`.
    t += format("anim_speed = %.2f\n", double(at_clamped(ANIM_SPEEDS, l.anim_speed)));
    t += "effect_colour = " + (l.effect_colour.empty() ? std::string("fire") : l.effect_colour) + "\n";
    t += "focus_border = " + word(FOCUS_BORDER_KEYS, l.focus_border) + "\n";
    t += std::string("focus_border_turn = ") + yes(l.focus_border_turn) + "\n";
    t += std::string("focus_pulse = ") + yes(l.focus_pulse) + "\n";
    t += std::string("wobbly_windows = ") + yes(l.wobbly) + "\n";
    t += "wobbly_amount = " + word(WOBBLE_KEYS, l.wobbly_amount) + "\n";
    (void)conf::replace_keys(s.compositor_conf,
                             {"shadows",         "corner_radius",  "glow",          "dim_inactive",
                              "animations",      "desktop_icons",  "button_layout", "titlebar_double_click",
                              "titlebar_scroll", "anim_open",      "anim_close",    "anim_minimize",
                              "anim_maximize",   "anim_workspace", "anim_restore",  "anim_feel",
                              "anim_speed",      "effect_colour",  "focus_border",  "focus_border_turn",
                              "focus_pulse",     "wobbly_windows", "wobbly_amount"},
                             t);
}

// Resolves the stored word in order: a named colour, then "accent", then six hex digits.
// Everything else gives the fixed fallback, three-digit colours included, so the caller gets a
// colour whatever word the file held.
std::string fx_colour_hex(const Look& l) {
    for (const Fx_Colour& c : FX_COLOURS)
        if (l.effect_colour == c.key) return std::string(c.hex);
    if (l.effect_colour == "accent") return l.accent;
    if (l.effect_colour.size() != 6) return "f2470a";
    if (veska::color_parse_hex(l.effect_colour)) return l.effect_colour;
    return "f2470a";
}

// Close is always present and sits at the outer edge: "close,minimize,maximize:" on the left,
// ":minimize,maximize,close" on the right. The colon is written even with one side empty, because
// read_compositor tells the side by it.
std::string button_layout(const Look& l) {
    std::vector<std::string_view> names;
    if (l.buttons_left) names.push_back("close");
    if (l.button_minimize) names.push_back("minimize");
    if (l.button_maximize) names.push_back("maximize");
    if (!l.buttons_left) names.push_back("close");
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) list += (i ? "," : "") + std::string(names[i]);
    return l.buttons_left ? list + ":" : ":" + list;
}

Screen_Choices corner_screen_choices(std::string_view current, std::span<const veska::Screen> screens) {
    Screen_Choices out;
    out.choices.push_back({"primary", "The main screen"});
    out.choices.push_back({"all", "Every screen"});
    // These numbers are the positions of the two entries just added; -1 means the choice has still
    // to be found among the screens.
    int found = current == "primary" ? 0 : current == "all" ? 1 : -1;
    for (const veska::Screen& sc : screens) {
        out.choices.push_back({sc.name, sc.description.empty() ? sc.name : sc.description});
        // Skips the comparison when "primary" or "all" is chosen, so a screen that happens to bear
        // such a name can't take over the selection. If two screens share the chosen name, the
        // last one is selected.
        if (found > 1 || found < 0)
            if (sc.name == current) found = int(out.choices.size()) - 1;
    }
    // A chosen screen that is unplugged gets an entry of its own, so the choice stays visible and
    // `index` always points at an entry.
    if (found < 0) {
        out.choices.push_back({std::string(current), std::string(current) + " (not connected)"});
        found = int(out.choices.size()) - 1;
    }
    out.index = found;
    return out;
}

// Gathers quick changes into one telling. Each call raises `gen` and starts a timer carrying that
// number, and only the newest is acted on: after changes 5, 6 and 7, timers 5 and 6 are dropped.
// `restyled` is only ever raised here, so a later change that needs no restyle does not cancel an
// earlier one that does.
Cmd look_settle_later(State& s, bool restyled) {
    Look& l = s.appearance.look;
    ++l.gen;
    l.untold = true;
    if (restyled) l.restyled = true;
    return veska::delay<Msg>(settle_ms, Msg{Look_Settle{l.gen}});
}

// Handles the look's own messages and passes unknown kinds to wall_update. Changes are saved at
// once, while telling the running programs waits for the settle timer; an empty Cmd means nothing
// follows.
Cmd look_update(State& s, Msg& m, const Desktop_View& desk) {
    Look& l = s.appearance.look;
    switch (m.kind()) {
        case Msg_Kind::Look_Set: {
            auto& set = std::get<Look_Set>(m);
            return look_set(s, set.field, set.value, desk);
        }
        case Msg_Kind::Look_Accent: {
            std::uint32_t rgb = std::get<Look_Accent>(m).rgb;
            // Larger values would print more than six digits. Within the limit, "%06x" pads with
            // zeros, so 0x0000ff becomes "0000ff", and six digits with the terminator fit the
            // buffer.
            if (rgb > 0xffffff) return {};
            char hex[8];
            std::snprintf(hex, sizeof hex, "%06x", unsigned(rgb));
            l.accent = hex;
            look_save_style(s);
            return look_settle_later(s, true);
        }
        case Msg_Kind::Look_Custom: {
            auto& c = std::get<Look_Custom>(m);
            switch (c.kind) {
                case Look_Custom_Kind::Open:
                    l.accent_custom_open = true;
                    // The picker starts from the accent in use. Until Use arrives, its colour is
                    // kept apart from `accent`, so Close leaves the accent and the file untouched.
                    picker_colour(l.accent, l.accent_custom_colour);
                    return {};
                case Look_Custom_Kind::Close:
                    l.accent_custom_open = false;
                    return {};
                case Look_Custom_Kind::Change:
                    l.accent_custom_colour = c.color;
                    return {};
                case Look_Custom_Kind::Use:
                    l.accent_custom_open = false;
                    l.accent = hex_of(l.accent_custom_colour);
                    look_save_style(s);
                    return look_settle_later(s, true);
            }
            return {};
        }
        case Msg_Kind::Look_Fx_Colour: {
            int colour = std::get<Look_Fx_Colour>(m).colour;
            // -1 is a valid choice and stands for the accent; other values are positions in
            // FX_COLOURS and are checked before indexing.
            if (colour < -1 || colour >= int(std::size(FX_COLOURS))) return {};
            // The word "accent" is stored, not its present colour, so fx_colour_hex follows later
            // changes of the accent.
            l.effect_colour = colour < 0 ? std::string("accent") : std::string(FX_COLOURS[colour].key);
            look_save_effects(s);
            return look_settle_later(s, false);
        }
        case Msg_Kind::Look_Fx_Custom: {
            auto& c = std::get<Look_Fx_Custom>(m);
            switch (c.kind) {
                case Look_Custom_Kind::Open:
                    l.fx_custom_open = true;
                    // Goes through fx_colour_hex because the stored value may be a name or
                    // "accent", which the picker can't parse as a colour.
                    picker_colour(fx_colour_hex(l), l.fx_custom_colour);
                    return {};
                case Look_Custom_Kind::Close:
                    l.fx_custom_open = false;
                    return {};
                case Look_Custom_Kind::Change:
                    l.fx_custom_colour = c.color;
                    return {};
                case Look_Custom_Kind::Use:
                    l.fx_custom_open = false;
                    l.effect_colour = hex_of(l.fx_custom_colour);
                    look_save_effects(s);
                    return look_settle_later(s, false);
            }
            return {};
        }
        case Msg_Kind::Look_Desktop_Style:
            return desktop_style_set(s, std::get<Look_Desktop_Style>(m).style);
        // These two leave the switch and are handled below it. Another kind added here needs its
        // own handling there, since the last line assumes a Look_Try and std::get throws on
        // anything else.
        case Msg_Kind::Look_Settle:
        case Msg_Kind::Look_Try:
            break;
        default:
            return wall_update(s, m, desk);
    }
    if (auto* settle = std::get_if<Look_Settle>(&m)) {
        // A newer change has started its own timer, and that one will do the telling.
        if (settle->gen != l.gen) return {};
        // Copied and cleared before the job starts, so a change made while it runs raises them
        // afresh and is told by its own timer.
        bool untold = l.untold, restyled = l.restyled;
        l.untold = l.restyled = false;
        if (!untold) return {};
        // Collected only after both checks, so an outdated timer does not touch what is still
        // waiting to be told.
        std::string cmds = wm_untold(s) + fonts_take_untold(s);
        return veska::job<Msg>(look_tell_job, Tell{restyled, std::move(cmds)}, {});
    }
    return look_try(s, std::get<Look_Try>(m), desk.toplevels);
}

// Supplies the outputs and windows of this moment; look_update itself works from whatever view it
// is handed.
Cmd appearance_update(State& s, Msg& m) {
    return look_update(s, m, desktop_now());
}

}  // namespace veska_settings
