// The messages of the Control Centre, the quick popovers, the display popover and screen
// recording: what their controls send and what their jobs post back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/launchsearch/search.hpp"

namespace tanvo_shell {

// What every Control Centre control asks for.
enum class Cc_Kind : std::uint8_t {
    Toggle,
    Close,
    Back,
    Output_Menu,
    Close_Output_Menu,
    Open_Power,
    Volume,
    Mute,
    Output,
    Brightness,
    Settle,
    Input_Menu,
    Close_Input_Menu,
    Input_Volume,
    Input_Mute,
    Input,
    Output_Mode,
    Dnd,
    Night_Light,
    Style,
    Power_Mode,
    Previous,
    Play_Pause,
    Next,
    Power,
    Confirm,
    Cancel,
    Settings,
    Open_Wifi,
    Open_Vpn,
    Wifi,
    Vpn,
    Connect,
    Join_Timeout,
    Disconnect,
    Tunnel,
    Submit_Secrets,
    Cancel_Secrets,
    Open_Bluetooth,
    Bluetooth,
    Bt_Device,
    Pair_Accept,
    Pair_Decline,
    Airplane,
    Open_Record,
    Record_Screen,
    Record_Window,
    Record_Area,
    Copy_Address,
    Power_Toggle,
    Power_Close
};
using launchsearch::Power_Action;  // None, Lock, Suspend, Log_Out, Restart, Shut_Down

// `value` a slider's position (0 to 1); `index` a row, or the slider slot of a Settle;
// `gen` a timer's generation, a row's item key, or a window id for Record_Window.
struct Cc {
    Cc_Kind kind{};
    float value = 0;
    bool on = false;
    std::int64_t index = 0;
    std::uint64_t gen = 0;
    Power_Action action = Power_Action::None;
};

// The volume, battery and microphone applets' popover and the wheel over them.
enum class Quick_Kind : std::uint8_t { Toggle, Close, Scroll };
enum class Quick_Which : std::uint8_t { None, Volume, Battery, Microphone };
struct Quick_Event {
    Quick_Kind kind{};
    Quick_Which which = Quick_Which::None;
    std::int64_t steps = 0;  // the wheel's vertical steps; positive lowers the level
};

// One connected screen as the compositor reports it. `mirror` is empty, "screen" or
// "window"; `mirror_output` the screen mirrored, or the one the window is on.
struct Screen {
    std::string name, make, model;
    bool active = false, focused = false;
    std::string mirror, mirror_output;
    friend bool operator==(const Screen&, const Screen&) = default;
};
// A window that can be shown alone on a screen.
struct Mirror_Window {
    std::int64_t id = 0;
    std::string app_id, title;
    bool skip = false;
};
// A saved layout of displays.conf: its name and its compositor commands.
struct Layout {
    std::string name;
    std::vector<std::string> lines;
};
// A display job's result: `ok` when the compositor said which screens there are.
struct Display_Loaded {
    std::uint64_t gen = 0;
    bool ok = false;
    std::vector<Screen> screens;
    std::vector<Mirror_Window> windows;
    std::vector<Layout> layouts;
};
enum class Display_Kind : std::uint8_t {
    Toggle,
    Close,
    Set,
    Pick,
    Pick_Close,
    Show_Window,
    Layout,
    Identify,
    Settings
};
enum class Display_Mode : std::uint8_t { Mirror, Extend, Off };
// `screen` a screen key, `row` 1 to 4 for a row's mode chooser, `index` a window id or a
// layout's index.
struct Display_Event {
    Display_Kind kind{};
    std::uint64_t screen = 0;
    std::int64_t row = 0;
    Display_Mode mode = Display_Mode::Mirror;
    std::int64_t index = 0;
};

// The rectangle to record, in the compositor's layout coordinates, or why there is none.
struct Record_Geom {
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    bool ok = false;
    std::string why;
};
struct Record_Win {
    std::uint64_t id = 0;
    std::string title, app_id;
    bool skip = false, minimized = false;
};
// The windows offered on the Record page.
struct Record_Windows {
    std::vector<Record_Win> list;
};

}  // namespace tanvo_shell
