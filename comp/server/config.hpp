// The compositor's settings: the configuration files it reads, their defaults and
// clamps, the window rules, the workspace settings and the key binding table.
#pragma once

#include "sys/files/atomic.hpp"
#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

// Modifier bits as the keyboard reports them.
inline constexpr std::uint32_t mod_shift = 1, mod_ctrl = 4, mod_alt = 8, mod_logo = 64, mod_ralt = 0x10000;

enum zvo_action : std::uint8_t {
    ACT_NONE, ACT_WORKSPACE, ACT_MOVE_TO_WS, ACT_FOCUS, ACT_MOVE, ACT_RESIZE, ACT_SPAWN, ACT_CLOSE,
    ACT_FLOAT, ACT_LAYOUT, ACT_TILE_MODE, ACT_FULLSCREEN, ACT_MAXIMIZE, ACT_CYCLE, ACT_QUIT, ACT_RELOAD,
    ACT_OVERVIEW, ACT_CLIPBOARD, ACT_STACK_GROUP, ACT_STACK_UNGROUP, ACT_STACK_CYCLE, ACT_MOVE_WS_OUTPUT,
    ACT_MOVE_WINDOW_OUTPUT, ACT_MENU, ACT_DICTATE_HOLD, ACT_DICTATE_TOGGLE,
};

struct zvo_bind {
    std::uint32_t mods = 0;
    std::uint32_t keysym = 0;
    zvo_action act = ACT_NONE;
    std::int32_t arg = 0;
    char spawn[256] = {};
};
inline constexpr int max_binds = 160;

struct app_rule {
    char app_id[128] = {};
    int ws_num = 0;
    int floating = -1;
    bool fs = false, noshadow = false, noround = false, skiptaskbar = false, follow = false, remember = false;
    int place = 0;  // 0 none, 1 top-right, 2 top-left, 3 bottom-right, 4 bottom-left, 5 centre
};
inline constexpr int max_rules = 64;

struct ws_cfg {
    bool set = false;
    char name[64] = {};
    char output[64] = {};
    int layout = 0;  // 0 floating, 1 tiling
    bool layout_set = false;
    int tile_mode = 0;
};

struct wp_override {
    char name[64] = {};
    char path[1024] = {};
    int mode = -1;
    int interval = 0;
};

enum class Panel_Screens : std::uint8_t { All, Primary, Named };

// Every setting with its default. `config_load` resets it to these values, except the
// fields kept across reloads (see `Kept_Settings`).
struct Settings {
    // compositor.conf
    int gaps = 8;
    double master_ratio = 0.55;
    int default_layout = 0;
    bool overview = true, allow_tearing = true, game_tearing = false, presentation_time = true;
    bool desktop_icons = true;
    std::string menu_data = "tanvo-menu-data";
    int super_tap = 0;
    bool dictation = false, vrr = false;
    std::string x_primary, primary;
    bool debug_input = false;
    int max_render_time = -1;
    bool gestures = true, focus_follows_mouse = false;
    std::string game_output;
    bool shadows = true;
    int corner_radius = 10;
    int buttons_left[3] = {}, buttons_right[3] = {};  // 2 close, 3 minimize, 4 maximize; 0 empty
    int titlebar_double_click = 0;
    bool titlebar_scroll = false, glow = false, tiler = true, tiler_bottom = false;
    double dim_inactive = 0;
    bool animations = true;
    int anim_open = 1, anim_close = 2, anim_minimize = 2, anim_restore = 12, anim_maximize = 4, anim_workspace = 7;
    int anim_feel = 0;
    double anim_speed = 1;
    std::string effect_colour = "fire";
    int focus_border = 0;
    bool focus_border_turn = true, wobbly_windows = false;
    int wobbly_amount = 1;
    bool focus_pulse = false;
    int anim_slow = 1;
    bool force_effects = false;
    // input.conf
    std::string keyboard_layout, keyboard_variant, keyboard_options;
    bool natural_scroll = false, touchpad_natural_scroll = true, tap_to_click = true, left_handed = false;
    bool accel_flat = false;
    double pointer_accel = 0, touchpad_accel = 0;
    bool cursor_shake_magnify = false;
    std::string tablet_output;
    bool tablet_left_handed = false, tablet_keep_aspect = false;
    std::string touch_output;
    // appearance.conf
    std::string wallpaper;
    int wallpaper_mode = 0;
    int wallpaper_interval = 600;
    std::vector<wp_override> wallpaper_overrides;  // at most 16
    int theme_kind = 1;
    int glass = 1;
    int palette = 0;
    double font_scale = 1;
    bool reduce_transparency = false;
    bool accent_set = false;
    float accent[4] = {76 / 255.f, 191 / 255.f, 115 / 255.f, 1};
    // dock.conf, panel.conf
    bool dock_enabled = true;
    Panel_Screens panel_screens = Panel_Screens::All;
    std::string panel_screen_name;
    // tables
    std::vector<zvo_bind> binds;
    std::vector<app_rule> rules;
    ws_cfg workspaces[10];  // index 1..9
};

// Settings `config_load` does not reset: removing their key keeps the last value.
struct Kept_Settings {
    std::uint32_t wm_modifier = mod_logo;
    std::string cursor_theme;
    int cursor_size = 0;
    int keyboard_repeat_rate = 25;
    int keyboard_repeat_delay = 600;
};

struct Config_State {
    Settings s;
    Kept_Settings kept;
    int errors = 0;
};

// The process-wide configuration.
extern Config_State g_config;

// A yes-or-no setting (conf::boolean); false for a word that is neither.
bool cfg_bool(std::string_view v);
std::uint32_t cfg_modifier(std::string_view v);
int cfg_dir(std::string_view v);
void parse_button_layout(std::string_view text, int left[3], int right[3]);

// Each reads one file's text into the state; the count of bad lines goes to `errors`.
void config_read_compositor(Config_State& c, std::string_view text);
void config_read_input(Config_State& c, std::string_view text);
void config_read_workspaces(Config_State& c, std::string_view text);
void config_read_rules(Config_State& c, std::string_view text);
void config_read_appearance(Config_State& c, std::string_view text);
void config_read_dock(Config_State& c, std::string_view text);
void config_read_panel(Config_State& c, std::string_view text);
// The binding table of keybinds.conf's text, read by apps/keybinds as the shell reads it:
// the built-ins for the current modifier, then the file's lines. A line without a key, with
// an unknown action word or with a key name no keysym has counts as an error.
// `config_builtin_binds` is the table of an empty file.
void config_builtin_binds(Config_State& c);
void config_read_keybinds(Config_State& c, std::string_view text);
// A key name's keysym: a letter's lower-case one, else the name as xkb spells it, or in any case.
std::uint32_t keysym_of(std::string_view key);
void add_bind(Config_State& c, std::uint32_t mods, std::uint32_t keysym, zvo_action act, int arg,
              const char* spawn = nullptr);
bool rule_matches(std::string_view pattern, std::string_view id);
const app_rule* rule_for(const Config_State& c, std::string_view app_id);

// The configuration folder: "/etc/tanvo/login" in login mode, else under
// XDG_CONFIG_HOME or HOME.
std::string config_dir(bool login_mode);
// Resets and reads every file of the folder; writes the templates of missing files
// (outside login mode). `env_mod` is TANVO_MOD's value or null.
void config_load_files(Config_State& c, const std::string& dir, bool login_mode, const char* env_mod);
// How the compositor reads its settings files: lines cut at 511 bytes, "#" comments.
inline constexpr conf::Dialect config_dialect = conf::compositor_files;
// The most of a settings file it reads.
inline constexpr std::size_t config_file_max = 4u << 20;
// Copies text into a fixed field of `size` bytes, cut to fit, always ended by a zero.
void copy_cut(char* out, std::size_t size, std::string_view text);
// Replaces a file whole (see sys/files/atomic.hpp); a failure is logged.
bool save_file(const std::string& path, std::string_view text, files::Write_Options options = {});

}  // namespace comp
