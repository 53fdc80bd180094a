// The client's keyboard and pointer turned into the desktop's events: scancodes into evdev
// codes, pointer positions on the encoded picture into the desktop layout, the wheel, and
// what is still held when the client goes. The events are sent by the Wayland side
// (wayland/desktop.hpp) through the virtual keyboard and pointer.
#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace remote {

struct Key_Event {
    std::uint32_t code;
    bool pressed;
};
struct Modifiers_Event {
    std::uint32_t depressed;  // Shift 1, Control 4, Alt 8
};
struct Motion_Event {
    std::uint32_t x, y, extent_w, extent_h;
};
struct Button_Event {
    std::uint32_t code;
    bool pressed;
};
struct Axis_Event {
    double value;
};
struct Frame_Event {};
// A key as read from the client, before it is passed on or dropped (code 0): for the key log.
struct Key_Read {
    std::uint8_t scancode;
    bool extended, pressed;
    std::uint32_t code;
};
struct Switch_Output {
    int direction;
};
using Input_Event =
    std::variant<Key_Event, Modifiers_Event, Motion_Event, Button_Event, Axis_Event, Frame_Event, Switch_Output, Key_Read>;

struct Input_State {
    std::array<bool, 768> keys{};
    std::array<bool, 3> buttons{};  // left, right, middle
    bool control = false, alt = false, shift = false;
};

// evdev code of an extended scancode; 0 for those not passed on.
std::uint32_t ext_evdev(std::uint8_t scancode);

// A keyboard event of the client (RDP flags and scancode). `keyboard` false: the modifiers
// and the monitor switch are still tracked, nothing is sent. With a keyboard the events begin
// with the key as read (Key_Read), then, unless its code is 0, the modifiers and the key.
std::vector<Input_Event> key_input(Input_State& s, std::uint16_t flags, std::uint8_t scancode, bool keyboard);

// Where the picture sits: the captured output's logical rectangle inside the layout, and
// the encoded size pointer positions are given in.
struct Pointer_Geometry {
    int offset_x = 0, offset_y = 0;  // the captured output's place relative to the layout's corner
    int logical_w = 0, logical_h = 0;
    int encoded_w = 0, encoded_h = 0;
    int screen_w = 0, screen_h = 0;
    int layout_w = 0, layout_h = 0;
};
std::vector<Input_Event> pointer_input(Input_State& s, const Pointer_Geometry& g, std::uint16_t flags,
                                       std::uint16_t x, std::uint16_t y);

// Releases for every key and button still held, and zero modifiers; empty when nothing was.
std::vector<Input_Event> release_held(Input_State& s);

}  // namespace remote
