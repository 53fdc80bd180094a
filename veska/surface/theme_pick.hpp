// The theme each surface draws with: the application's own, the environment's choice or
// the desktop's, finished with the density and motion switches; the accessibility and
// title-bar preferences of the desktop; the window icon.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.hpp"
#include "veska/tree/a11y.hpp"
#include "veska/theme/theme.hpp"

namespace veska {

struct Tree;
struct Image;

using Theme_Adjust = void (*)(Theme& t);

struct Picked_Theme {
    Theme raw, finished;
};

// An environment variable's value (the VESKA_ switches); empty when it is not set.
std::string_view env_value(const char* name);

// The default seed colour of the named themes (linear).
inline constexpr Color default_seed{0.04f, 0.22f, 0.90f, 1.0f};

// sRGB to linear light; alpha becomes 1.
Color linear_of(const platform::Rgba& srgb);
// The named default themes, or a theme seeded from the accent (all zero: none).
Theme desktop_theme(bool dark, bool high_contrast, Color accent);
// The application's accent when given, else the desktop's; all zero when neither.
Color theme_accent(const platform::Ev_Theme& desk, Color app_accent);
// The application's adjustment, VESKA_DENSITY, the accent-text fallback, VESKA_MOTION_SCALE.
void theme_finish(Theme& t, Theme_Adjust adjust);
// The first source that applies: the application's theme (when its name is not empty),
// VESKA_THEME "dark" or "light", the desktop's palette, the desktop's settings.
Picked_Theme pick_theme(const Theme* app_theme, const platform::Ev_Theme& desk, Theme_Adjust adjust,
                        Color app_accent);
A11y_Prefs a11y_prefs_of(const platform::Ev_Theme& desk);

enum class Titlebar_Action : std::uint8_t { Maximize, Minimize, Roll_Up, Menu, None };
enum class Titlebar_Wheel : std::uint8_t { None, Roll_Up };
// An application's own title-bar preferences: the button layout in the desktop's syntax
// ("minimize,maximize:close"), the double-click action and whether the wheel rolls up.
struct Titlebar_Override {
    std::string layout;
    Titlebar_Action double_click = Titlebar_Action::Maximize;
    Titlebar_Wheel wheel = Titlebar_Wheel::None;
};
// The desktop's double-click word as an action; unknown words maximise.
Titlebar_Action titlebar_action_of(std::string_view word);

// Installs a theme in a tree with the accessibility preferences applied: reduced
// transparency makes glass solid, reduced motion jumps animations, and text scales by
// the preferences and the program. Marks what must paint or lay out again.
// The preferences and the program's text scale are kept in the tree. Glass surfaces get
// the theme adapted to their backdrop, and glass inside the window its own copy.
void tree_theme(Tree& t, const Theme& theme, const A11y_Prefs& prefs, float app_text_scale = 1);
// The same with the preferences the tree keeps.
void tree_theme(Tree& t, const Theme& theme);

// The theme choice of one open surface.
struct Surface_Theme {
    Theme desktop, desktop_raw, app_raw;
    bool app = false;  // the surface keeps the application's theme
    Theme_Adjust adjust = nullptr;
    A11y_Prefs a11y_desktop, a11y_prefs;
    bool a11y_app = false;  // the application chose the preferences of this surface
    float app_text_scale = 1;
};

struct Window_Icon {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // empty: no icon
};
Window_Icon window_icon_of(const Image* img);

}  // namespace veska
