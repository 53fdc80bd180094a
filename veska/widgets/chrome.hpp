// Windows that draw their own frame: the desktop's title-bar preferences, the title bar
// with its buttons, presses, double clicks and the wheel on it, rolling a window up to its
// title bar, and the invisible resize border.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "platform/backend.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"

namespace veska {

enum class Chrome_Button : std::uint8_t { Minimize, Maximize, Close };

struct Chrome_Prefs {
    bool set = false;
    std::array<Chrome_Button, 3> left{}, right{};
    std::uint8_t n_left = 0, n_right = 0;
    Titlebar_Action double_click = Titlebar_Action::Maximize;
    Titlebar_Wheel wheel = Titlebar_Wheel::None;
    friend bool operator==(const Chrome_Prefs&, const Chrome_Prefs&) = default;
};
// The desktop's button layout ("minimize,maximize:close" and the like: the buttons
// before the colon go on the left) with its double-click and wheel actions.
Chrome_Prefs chrome_prefs(std::string_view layout, Titlebar_Action double_click, Titlebar_Wheel wheel);

inline Chrome_Prefs chrome_prefs(const Titlebar_Override& o) {
    return chrome_prefs(o.layout, o.double_click, o.wheel);
}

// Resize edges, as the xdg-shell toplevel numbers them.
namespace resize_edge {
inline constexpr std::uint8_t top = 1, bottom = 2, left = 4, right = 8;
}

// How the chrome reaches the desktop, installed by the surface that opened the window:
// `act` asks for a window action (a resize with its edges, the window menu at a point of
// the bar), `close` posts the close request, `roll` rolls the window up to a height or
// back down. Empty procedures are what the backend cannot do.
struct Window_Hook {
    void* user = nullptr;
    platform::Surface surface{};
    bool (*act)(void* user, platform::Surface s, platform::Window_Act a, std::uint8_t edges, Vec2 pos) = nullptr;
    void (*close)(void* user, platform::Surface s) = nullptr;
    bool (*roll)(void* user, platform::Surface s, bool up, float height) = nullptr;
};

// One title bar: when it was last pressed (ms) and the wheel travel gathered over it.
struct Chrome_State {
    double last_press = -1e9;
    float wheel = 0;
    Color ink{};  // of the title and the buttons; alpha 0: the theme's
};

// What the chrome knows of its window, kept by the surface and the run loop.
struct Window_Chrome {
    Chrome_Prefs prefs;
    bool has_window = false;  // a window that draws its own frame
    bool is_window = true;    // the surface is a toplevel window (not a panel or applet)
    bool rolled = false, maximized = false, fullscreen = false, tiled = false;
    Vec2 size;          // the window in surface units
    Node bar{};         // the title bar last rolled up to
    Node focus_back{};  // the focus to give back on rolling down
    Window_Hook hook;
    Node_Map<Chrome_State> bars;
    Node_Map<Chrome_Button> buttons;
    explicit Window_Chrome(Tree& t) : bars(t), buttons(t) {}
};
Window_Chrome& chrome_of(Ui& ui);
// The tree's preferences when set, else minimise, maximise and close on the right.
Chrome_Prefs chrome_prefs_of(Ui& ui);
// Makes everything below the title bar inert while the window is rolled up (the focus
// moving into the title bar), and gives it back on rolling down.
void roll_inert(Ui& ui, bool rolled);
// The resize edges under a point of a window of size `size`.
std::uint8_t chrome_edges(Vec2 size, Vec2 pos);
struct Chrome_Cursor {
    platform::Cursor cursor = platform::Cursor::Default;
    bool ok = false;
};
Chrome_Cursor chrome_cursor(Ui& ui, Vec2 pos);
bool chrome_resize_press(Ui& ui, Vec2 pos);

// The title bar under a point, unless one of its buttons or a control placed in it is
// there; none otherwise.
Node chrome_bar_at(Ui& ui, Vec2 pos);
// A press on a title bar: a left press moves the window, a double one does what the
// preferences say, any other button asks for the window menu. True when the desktop
// took the request.
bool chrome_press(Ui& ui, Vec2 pos, Mouse_Button button);
// Alt+Space: asks the desktop for the window menu, below the window's own title bar (at the
// window's corner when the desktop draws its title bar). False for a surface that is no
// window.
bool chrome_menu_key(Ui& ui);
// Rolls the window up to `bar` or down again; false when refused or nothing changes.
bool chrome_roll(Ui& ui, Node bar, bool up);
// The wheel over a title bar when the preferences roll windows up by it: true when a bar
// took the travel (the surface then needs a frame).
bool chrome_wheel(Ui& ui, Vec2 pos, float dy);
// A click on one of the chrome's buttons.
bool chrome_button_click(Ui& ui, Chrome_Button b);

struct Title_Bar_Options {
    float height = 0;  // 0 or less: 36
    std::uint64_t key = 0;
    // A window on paper of its own: the bar's background (none: the theme's surface
    // variant; alpha 0 lets the window show through) and the ink of its title and buttons
    // (alpha 0: the theme's).
    std::optional<Color> bg;
    Color ink{};
};
// A self-decorated window's title bar, opened as the build scope after its left buttons
// and title: the view may place controls in it, then closes it with `title_bar_end`,
// which adds the right buttons.
Node title_bar_begin(Ui& ui, std::string_view title, const Title_Bar_Options& o = {},
                     std::source_location loc = std::source_location::current());
void title_bar_end(Ui& ui, std::source_location loc = std::source_location::current());

}  // namespace veska
