// Windows that draw their own frame: the desktop's title-bar preferences, rolling a
// window up to its title bar, and the invisible resize border.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string_view>

#include "platform/event.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"

namespace veska {

enum class Chrome_Button : std::uint8_t { Minimize, Maximize, Close };
enum class Titlebar_Wheel : std::uint8_t { None, Roll_Up };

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

// Resize edges, as the xdg-shell toplevel numbers them.
namespace resize_edge {
inline constexpr std::uint8_t top = 1, bottom = 2, left = 4, right = 8;
}

// What the window's chrome knows of its window, set by the surface that draws a frame.
struct Chrome_State {
    Chrome_Prefs prefs;
    bool has_window = false;  // the surface is a toplevel that draws its own frame
    bool rolled = false, maximized = false, fullscreen = false;
    Vec2 size;          // the window in surface units
    Node bar{};         // the title bar
    Node focus_back{};  // the focus to give back on rolling down
    // Asks the platform for an interactive resize from these edges; true when it began.
    bool (*begin_resize)(Ui& ui, std::uint8_t edges) = nullptr;
    explicit Chrome_State(Tree&) {}
};
Chrome_State& chrome_of(Ui& ui);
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

}  // namespace veska
