// Every picture the screenshot tool takes comes from the compositor over its IPC socket:
// one capture as RGBA rows, the desktop frozen into its screens and the windows that can be
// picked, a window looked up by name, and the frozen screens read back as a cut-out or a
// pixel.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/compipc/compipc.hpp"

namespace veska_shot {

// Desktop coordinates.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// One frozen screen: its place on the desktop, its scale and its picture in device pixels.
struct Screen {
    std::string name;
    Rect rect;
    float scale = 1;
    compipc::Picture still;
    int unfocused = 0;
};
// A window that can be picked.
struct Win {
    std::uint32_t id = 0;
    Rect rect;
    bool operator==(const Win&) const = default;
};
struct Frozen {
    std::vector<Screen> screens;
    std::vector<Win> wins;
    std::uint32_t focused_win = 0;  // 0: no window has the keyboard
    int focused_screen = -1;        // index into screens
    bool locked = false;            // a screen's picture was refused because the screen is locked
};

// One entry of the compositor's window list.
struct Window_Entry {
    std::uint32_t id = 0;
    std::string app_id, title;
    bool focused = false, minimized = false, skip = false;
    int ws = 0;
    Rect rect;
};
std::vector<Window_Entry> parse_windows(std::string_view json);
// The numbers of the workspaces shown on some screen.
std::vector<int> visible_workspaces(std::string_view json);

// The windows that can be picked, in the compositor's order (the most recently raised
// first): not minimised, not kept off the taskbar, of some size, on a shown workspace
// (when any is shown), and less than 85 % behind the windows before it.
std::vector<Win> pickable(std::span<const Window_Entry> windows, std::span<const int> visible);

// "focused" (or "--focused"): the window with the keyboard; else the first window whose
// application id or, failing that, title is exactly the query.
std::optional<std::uint32_t> find_window(std::span<const Window_Entry> windows, std::string_view query);
// The same over the compositor's window list.
std::optional<std::uint32_t> find_window(std::string_view query);

// One capture ("out NAME 0", "win ID 0") on a fresh connection to TANVOSOCK. The memory
// file is checked against stride × height before it is mapped and extra descriptors are
// closed (compipc::capture).
std::expected<compipc::Picture, compipc::Failure> capture(std::string_view what);
// Why a capture gave no picture, as a notice's sentence: "The screen is locked." for a
// refusal of the locked screen, else `otherwise`.
std::string capture_refusal(const compipc::Failure& f, std::string otherwise);

// The active screens captured one by one (a screen whose capture fails is left out), the
// pickable windows and the focus.
Frozen freeze();

// The area (origin, size in desktop units) at the largest scale of the screens it
// touches (at least 1); pixels on no screen stay transparent, the others opaque.
compipc::Picture crop(std::span<const Screen> screens, Rect area);
// The frozen pixel under a desktop point.
std::optional<std::array<std::uint8_t, 3>> pixel_at(std::span<const Screen> screens, float x, float y);

}  // namespace veska_shot
