// The Appearance pane. How the desktop looks: style, accent, glass, wallpapers, window
// effects and animations, and the fonts, icons and pointer; the effects demo window and the
// GTK settings export. The Accessibility pane shows and sends the same settings.
//
// Every change is written to appearance.conf or compositor.conf at once; running programs
// are told once the changes have been quiet for `settle_ms` (the settle).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/deskstyle/deskstyle.hpp"
#include "apps/veska_settings/base.hpp"
#include "platform/backend.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/app.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/geometry.hpp"

namespace veska_settings {

// ---- the look ----

enum class Look_Style : std::uint8_t { Light, Dim, Dark, High_Contrast };
inline constexpr std::string_view LOOK_STYLE_KEYS[] = {"light", "dim", "dark", "high_contrast"};
inline constexpr std::string_view LOOK_STYLE_NAMES[] = {"Light", "Dim", "Dark", "High contrast"};
inline constexpr std::string_view GLASS_KEYS[] = {"clear", "frosted", "solid"};
inline constexpr float TEXT_SCALES[] = {0.9f, 1.0f, 1.15f, 1.3f};
inline constexpr int CORNER_RADII[] = {0, 6, 10, 16};
inline constexpr int DIM_LEVELS[] = {0, 15, 30};
inline constexpr float DESK_INFO_SIZES[] = {0.85f, 1.0f, 1.25f, 1.5f};
inline constexpr std::string_view DOUBLE_CLICK_KEYS[] = {"maximize", "minimize", "roll_up", "nothing"};
// The desktop-interface value of each DOUBLE_CLICK_KEYS entry.
inline constexpr std::string_view DOUBLE_CLICK_ACTIONS[] = {"toggle-maximize", "minimize", "toggle-shade", "none"};
inline constexpr std::string_view ANIM_OPEN_KEYS[] = {"fade",   "zoom",   "pop",         "slide",
                                                      "unfold", "ignite", "materialise", "lightning",
                                                      "portal", "switch", "glitch",      "none"};
inline constexpr std::string_view ANIM_CLOSE_KEYS[] = {"shrink",   "fade",     "burn",    "fall",    "popout",
                                                       "dissolve", "dust",     "melt",    "switch",  "blackhole",
                                                       "glitch",   "pixelate", "shatter", "explode", "none"};
inline constexpr std::string_view ANIM_MINIMIZE_KEYS[] = {"shrink", "genie", "fade", "fall", "squeeze", "suck", "none"};
inline constexpr std::string_view ANIM_RESTORE_KEYS[] = {"same",    "shrink", "genie", "spring", "fall",
                                                         "squeeze", "suck",   "fade",  "none"};
inline constexpr std::string_view ANIM_MAXIMIZE_KEYS[] = {"morph", "bounce", "jelly", "none"};
inline constexpr std::string_view ANIM_WORKSPACE_KEYS[] = {"slide", "fade", "zoom", "none"};
inline constexpr std::string_view ANIM_FEEL_KEYS[] = {"smooth", "snappy", "bouncy"};
inline constexpr float ANIM_SPEEDS[] = {0.5f, 0.75f, 1.0f, 1.5f, 2.0f};
inline constexpr std::string_view WOBBLE_KEYS[] = {"gentle", "medium", "jelly"};
inline constexpr std::string_view FOCUS_BORDER_KEYS[] = {"none", "accent", "effect", "rainbow"};
struct Fx_Colour {
    std::string_view key, label, hex;
};
inline constexpr Fx_Colour FX_COLOURS[] = {{"fire", "Fire", "f2470a"},
                                           {"purple", "Purple", "9429fa"},
                                           {"ice", "Ice blue", "1f80ff"},
                                           {"toxic", "Toxic green", "38db1f"},
                                           {"rose", "Rose gold", "e06b7a"}};
// The wallpaper fits and the intervals of a folder's pictures.
inline constexpr std::string_view WALL_MODE_KEYS[] = {"fill", "fit", "stretch", "center"};
inline constexpr int WALL_INTERVALS[] = {300, 600, 1800, 3600};
// How long a burst of changes must be quiet before running programs are told.
inline constexpr std::int64_t settle_ms = 600;
// How long the effects demo waits for its window.
inline constexpr std::int64_t demo_wait_ms = 15000;

enum class Look_Field : std::uint8_t {
    Style,
    Text,
    Glass,
    Shadows,
    Corners,
    Glow,
    Dim,
    Contrast,
    Reduce_Trans,
    Motion,
    Desk_Icons,
    Buttons_Side,
    Btn_Min,
    Btn_Max,
    Double,
    Wheel,
    Anim_Open,
    Anim_Close,
    Anim_Min,
    Anim_Max,
    Anim_Ws,
    Anim_Restore,
    Anim_Feel,
    Anim_Speed,
    Border,
    Border_Turn,
    Pulse,
    Wobbly,
    Wobble,
    Desk_Info,
    Desk_Info_Size,
    Desk_Info_Screens,
};
enum class Look_Custom_Kind : std::uint8_t { Open, Close, Change, Use };
enum class Look_Wall_Kind : std::uint8_t { Pick_Picture, Pick_Folder, Same, Fit, Every };
enum class Look_Try_Kind : std::uint8_t { Start, Windows, Step };

using Rgba = veska::Color;  // linear light, with alpha

// One wallpaper setting: a picture, or a folder whose pictures take turns.
struct Wall {
    std::string path;  // empty: none
    int mode = 0;      // into WALL_MODE_KEYS
    int interval = 600;
};

struct Look {
    Look_Style style = Look_Style::Dim;
    std::string accent = "4cbf73";
    float font_scale = 1.0f;
    bool pellet_palette = false;
    int glass = 1;
    bool reduce_transparency = false;
    Look_Style style_before_contrast = Look_Style::Dim;
    bool animations = true;
    bool shadows = true;
    int corner_radius = 10;
    bool glow = false;
    int dim_inactive = 0;  // percent
    bool desktop_icons = true;
    bool desktop_icons_missing = false;  // the program that draws them is not installed
    bool desktop_info = false;
    float desktop_info_size = 1.0f;
    std::string desktop_info_screens = "primary";
    bool buttons_left = false, button_minimize = true, button_maximize = true;
    int double_click = 0;
    bool scroll_roll_up = false;
    int anim_open = 0, anim_close = 0, anim_minimize = 0, anim_maximize = 0, anim_workspace = 0, anim_restore = 0;
    int focus_border = 0;
    bool focus_border_turn = true, focus_pulse = false, wobbly = false;
    int wobbly_amount = 1, anim_feel = 0, anim_speed = 2;
    std::string effect_colour = "fire";
    bool fx_custom_open = false;
    Rgba fx_custom_colour{};
    int demo_phase = 0;  // 0 idle, 1 waiting for the demo window, 2 to 6 its steps
    std::uint64_t demo_window = 0;
    int demo_gen = 0;
    bool wm_pending = false;  // title-bar buttons or double click changed since last told
    Wall wall;
    std::map<std::string, Wall, std::less<>> walls;  // by screen name
    int picking_screen = 0;
    bool accent_custom_open = false;
    Rgba accent_custom_colour{};
    std::vector<std::string> ours;  // the built-in wallpapers, once read
    std::map<std::string, std::shared_ptr<veska::Image>, std::less<>> thumbs;
    std::set<std::string, std::less<>> thumbs_asked;
    int gen = 0;
    bool untold = false, restyled = false;
    // What the view reads from the files, refreshed by the loads (and so by the watches)
    // rather than on every pass.
    bool pellet_desktop = false;                 // appearance.conf's desktop_style is "pellet"
    std::string tanvo_accent = "4cbf73";         // while Pellet is on, the accent the Tanvo style keeps
    std::set<std::string, std::less<>> folders;  // the wallpaper paths that name folders
};

// ---- fonts, icon and pointer themes ----

enum class Font_Slot : std::uint8_t { UI, Mono, Doc };
inline constexpr std::string_view FONT_SLOT_TITLES[] = {"Text in other apps", "Fixed-width text", "Document text"};
inline constexpr int FONT_SLOT_MAX[] = {16, 18, 18};
inline constexpr int CURSOR_SIZES[] = {24, 32, 48};
inline constexpr std::string_view own_font_label = "Inter (Tanvo's)";
enum class Fonts_Field : std::uint8_t { Icons, Pointer, Pointer_Size, Smoothing, Hinting };
enum class Fonts_Choose_Kind : std::uint8_t { Open, Close, Search, Pick, Size, Use, Open_Ours };

struct Font {
    std::string family;
    int size = 0;
    bool operator==(const Font&) const = default;
};
struct Theme_Entry {
    std::string dir, name;  // the folder's name (what files hold) and the name shown
    bool operator==(const Theme_Entry&) const = default;
};

struct Fonts {
    std::string icon_theme = "Papirus";
    std::string cursor_theme = "Breeze_Light";
    int cursor_size = 24;
    std::array<Font, 3> slots{};  // by Font_Slot
    std::array<bool, 3> chosen{};  // slots the user set in this window: the listing's read doesn't replace them
    int smoothing = 1, hinting = 1;
    bool listed = false;
    std::vector<Theme_Entry> icon_themes, cursor_themes;
    std::vector<std::string> families, fixed;
    std::string ui_family;  // the system's own programs' font; empty: the built-in one
    bool chooser_open = false;
    Font_Slot chooser_slot = Font_Slot::UI;
    bool chooser_ours = false;
    veska::Text chooser_search;
    std::string chooser_family;
    int chooser_size = 0;
    std::string mono_untold, doc_untold;
};

struct Appearance_Pane {
    Look look;
    Fonts fonts;
};

// ---- messages ----

struct Look_Set {
    Look_Field field = Look_Field::Style;
    int value = 0;
};
struct Look_Accent {
    std::uint32_t rgb = 0;  // 0xRRGGBB
};
struct Look_Custom {
    Look_Custom_Kind kind = Look_Custom_Kind::Open;
    Rgba color{};
};
struct Look_Fx_Colour {
    int colour = 0;  // into FX_COLOURS; -1: the accent
};
struct Look_Fx_Custom {
    Look_Custom_Kind kind = Look_Custom_Kind::Open;
    Rgba color{};
};
struct Look_Settle {
    int gen = 0;
};
struct Look_Desktop_Style {
    deskstyle::Style style = deskstyle::Style::Tanvo;
};
struct Look_Wall {
    Look_Wall_Kind kind = Look_Wall_Kind::Pick_Picture;
    int screen = 0;  // a screen code: 0 every screen
    int value = 0;
};
struct Look_Picked {
    Carried path = 0;  // a std::string; 0 or empty: the chooser was cancelled
};
struct Look_Ours {
    int index = 0;  // into Look::ours
};
// A preview made for a wallpaper path; it travels as the message's carried payload.
struct Thumb {
    std::string path;
    std::shared_ptr<veska::Image> img;
    bool ok = false;
};
struct Look_Thumb {
    Carried thumb = 0;  // a Thumb
};
struct Look_Try {
    Look_Try_Kind kind = Look_Try_Kind::Start;
    int gen = 0;
};
struct Fonts_Set {
    Fonts_Field field = Fonts_Field::Icons;
    int value = 0;
};
struct Fonts_Choose {
    Fonts_Choose_Kind kind = Fonts_Choose_Kind::Open;
    Font_Slot slot = Font_Slot::UI;
    int index = 0;
    float size = 0;
};
// What the listing job found; it travels as the message's carried payload.
struct Font_Lists {
    std::vector<Theme_Entry> icon_themes, cursor_themes;
    std::vector<std::string> families, fixed;
    Font mono, doc;
};
struct Fonts_Listed {
    Carried lists = 0;  // a Font_Lists
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_APPEARANCE_MSGS(X) \
    X(Look_Set, appearance_update) \
    X(Look_Accent, appearance_update) \
    X(Look_Custom, appearance_update) \
    X(Look_Fx_Colour, appearance_update) \
    X(Look_Fx_Custom, appearance_update) \
    X(Look_Settle, appearance_update) \
    X(Look_Desktop_Style, appearance_update) \
    X(Look_Wall, appearance_update) \
    X(Look_Picked, appearance_update) \
    X(Look_Ours, appearance_update) \
    X(Look_Thumb, appearance_update) \
    X(Look_Try, appearance_update) \
    X(Fonts_Set, fonts_update) \
    X(Fonts_Choose, fonts_update) \
    X(Fonts_Listed, fonts_update)
// clang-format on

// What the look's updates read of the desktop: its screens and its windows, in the
// toolkit's order (the run loop's lists; tests pass their own).
struct Desktop_View {
    std::span<const veska::Screen> screens;
    std::span<const veska::Toplevel_Info> toplevels;
};
Desktop_View desktop_now();

// ---- the store (look.cpp) ----

void look_load(State& s);
void look_save_style(const State& s);
void look_save_effects(const State& s);
bool is_yes(std::string_view text);
bool is_no(std::string_view text);
std::string fx_colour_hex(const Look& l);
std::string button_layout(const Look& l);
struct Screen_Choice {
    std::string value, label;
};
struct Screen_Choices {
    std::vector<Screen_Choice> choices;
    int index = 0;
};
Screen_Choices corner_screen_choices(std::string_view current, std::span<const veska::Screen> screens);
// The index of the table entry nearest to v, the lower one on a tie.
int nearest(std::span<const float> table, float v);
int nearest(std::span<const int> table, int v);
Cmd appearance_update(State& s, Msg& m);
Cmd look_update(State& s, Msg& m, const Desktop_View& desk);
// A saved change: a new generation and the settle after the quiet time.
Cmd look_settle_later(State& s, bool restyled);

// ---- telling running programs (tell.cpp) ----

std::string wm_untold(State& s);
std::string fonts_take_untold(State& s);
// Signals the compositor and starts the outside commands; any thread.
void look_tell_work(bool restyled, const std::string& cmds);
// What the settle job tells: its input.
struct Tell {
    bool restyled = false;
    std::string cmds;
};
// The settle job's work: its input is a carried Tell.
void look_tell_job(veska::Job& job);
void look_tell_now(State& s);
// Each effects-demo step's wait.
std::int64_t demo_step_ms(const Look& l);
Cmd look_try(State& s, const Look_Try& m, std::span<const veska::Toplevel_Info> toplevels);
void appearance_flush(State& s);

// ---- wallpapers (walls.cpp) ----

void look_load_wall_key(Look& l, std::string_view key, std::string_view value);
void look_save_wall(const State& s, std::string_view screen);
// Which wallpaper paths name folders, asked of the file system once per change.
void look_note_folders(Look& l);
Wall look_wall(const Look& l, std::string_view screen);
Wall& look_wall_mut(Look& l, std::string_view screen);
const std::vector<std::string>& look_ours(Look& l);
// The pictures of a folder (by their extension), full paths in byte order.
std::vector<std::string> pictures_in(const std::string& folder);
std::uint32_t fnv1a(std::string_view s);
int screen_code(std::span<const veska::Screen> screens, std::size_t i);
// The screen a code names: its name, or nothing for a stale code; "" for 0.
std::optional<std::string> screen_of_code(int code, std::span<const veska::Screen> screens);
Cmd look_thumbs(State& s);
void look_thumb_work(veska::Job& job);
Cmd wall_update(State& s, Msg& m, const Desktop_View& desk);

// ---- fonts and themes (fonts.cpp) ----

void fonts_load(State& s);
void fonts_save_cursor(const State& s);
void fonts_save_rendering(const State& s);
void fonts_save_gtk(const State& s);
std::string fonts_gtk_ini(int version);
struct Font_Name {
    std::string family;
    int size = 0;
    bool ok = false;
};
Font_Name parse_font_name(std::string_view text);
std::vector<std::string> parse_font_families(std::string_view text);
std::vector<Theme_Entry> list_themes(std::span<const std::string> roots, bool cursors);
std::vector<std::string> theme_roots();
struct Theme_Choices {
    std::vector<std::string> labels;
    int index = 0;
    bool current_first = false;  // the current theme is not listed and leads the labels
};
Theme_Choices theme_choices(const std::vector<Theme_Entry>& list, std::string_view current);
std::vector<std::string> fonts_choices(const State& s);
Cmd fonts_list(State& s);
void fonts_list_work(veska::Job& job);
Cmd fonts_update(State& s, Msg& m);

// ---- the GTK settings files (gtk.cpp) ----

// Replaces these keys of the [Settings] section of a GTK settings.ini (made when missing),
// keeping every other line; written atomically.
bool gtk_ini_set(const std::string& path, std::span<const std::pair<std::string, std::string>> keys);
// `--apply-gtk`: the appearance settings written for GTK programs and terminals.
void apply_gtk();
// The Papirus folder colour nearest to an accent.
std::string papirus_colour(std::string_view accent);

// ---- desktop styles (desk_style.cpp) ----

Cmd desktop_style_set(State& s, deskstyle::Style style);

// ---- views ----

void appearance_view(State& s, veska::Ui& ui);
// With the screens given rather than the toolkit's.
void appearance_view(State& s, veska::Ui& ui, std::span<const veska::Screen> screens);

// The effects demo's window (`--effects-demo`).
struct Demo_State {};
struct Demo_Msg {};
veska::Cmd<Demo_Msg> demo_update(Demo_State& s, Demo_Msg m);
void demo_view(Demo_State& s, veska::Ui_Of<Demo_Msg> ui);

}  // namespace veska_settings
