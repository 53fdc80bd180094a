/*
 * Turns the client's keyboard and pointer messages into lists of desktop events, and sends none
 * itself. key_input and pointer_input record in Input_State what is down, and release_held uses
 * that record to let everything go when the client leaves. The same state must therefore be passed
 * to all three for the whole session.
 */
#include "apps/tanvo-remote/input/input.hpp"

#include <algorithm>

namespace remote {

namespace {
constexpr std::uint16_t kbd_extended = 0x0100, kbd_release = 0x8000;
constexpr std::uint16_t ptr_wheel = 0x0200, ptr_wheel_negative = 0x0100, ptr_move = 0x0800, ptr_button1 = 0x1000,
                        ptr_button2 = 0x2000, ptr_button3 = 0x4000, ptr_down = 0x8000;
constexpr std::uint32_t button_codes[3] = {272, 273, 274};

std::uint32_t depressed(const Input_State& s) {
    return (s.shift ? 1u : 0u) | (s.control ? 4u : 0u) | (s.alt ? 8u : 0u);
}
}  // namespace

// An extended key shares its scancode with an ordinary one, hence the table: plain 0x1C is Enter,
// 28 in evdev too, while extended 0x1C is the keypad's Enter, 96.
std::uint32_t ext_evdev(std::uint8_t sc) {
    switch (sc) {
        case 0x1C: return 96;
        case 0x1D: return 97;
        case 0x35: return 98;
        case 0x38: return 100;
        case 0x47: return 102;
        case 0x48: return 103;
        case 0x49: return 104;
        case 0x4B: return 105;
        case 0x4D: return 106;
        case 0x4F: return 107;
        case 0x50: return 108;
        case 0x51: return 109;
        case 0x52: return 110;
        case 0x53: return 111;
        case 0x5B: return 125;
        case 0x5C: return 126;
        case 0x5D: return 127;
        default: return 0;
    }
}

std::vector<Input_Event> key_input(Input_State& s, std::uint16_t flags, std::uint8_t sc, bool keyboard) {
    const bool extended = flags & kbd_extended;
    const bool pressed = !(flags & kbd_release);
    // Modifiers are recorded before the keyboard test, so the monitor switch works without a
    // virtual keyboard.
    if (sc == 0x1D) s.control = pressed;
    if (sc == 0x38) s.alt = pressed;
    if (sc == 0x2A || sc == 0x36) s.shift = pressed;
    // The switch is returned alone: this arrow press is neither passed to the desktop nor recorded
    // as held.
    if (pressed && extended && s.control && s.alt && s.shift && (sc == 0x4B || sc == 0x4D))
        return {Switch_Output{sc == 0x4B ? -1 : 1}};
    if (!keyboard) return {};
    std::uint32_t code = extended ? ext_evdev(sc) : sc;
    const Key_Read read{sc, extended, pressed, code};
    if (code == 0) return {read};
    // Codes stay below 256, from the byte-sized scancode or the table, so the index is within the
    // 768 keys.
    s.keys[code] = pressed;
    // The modifiers go first so that the key is read under the new state.
    return {read, Modifiers_Event{depressed(s)}, Key_Event{code, pressed}};
}

std::vector<Input_Event> pointer_input(Input_State& s, const Pointer_Geometry& g, std::uint16_t flags,
                                       std::uint16_t x, std::uint16_t y) {
    std::vector<Input_Event> out;
    if (flags & ptr_move) {
        // Sizes that are not known (zero) fall back to the screen's; if that is unknown too, no
        // motion is sent.
        long long cw = g.logical_w > 0 ? g.logical_w : g.screen_w, ch = g.logical_h > 0 ? g.logical_h : g.screen_h;
        long long ew = g.encoded_w > 0 ? g.encoded_w : g.screen_w, eh = g.encoded_h > 0 ? g.encoded_h : g.screen_h;
        if (cw > 0 && ch > 0 && ew > 0 && eh > 0) {
            // With an offset of 1920, a logical width of 1920 and an encoded width of 1280, x =
            // 640 becomes 1920 + 960 = 2880.
            long long px = g.offset_x + x * cw / ew, py = g.offset_y + y * ch / eh;
            // A position past the picture's edge stays on the captured output instead of reaching
            // its neighbour.
            px = std::clamp<long long>(px, g.offset_x, g.offset_x + cw - 1);
            py = std::clamp<long long>(py, g.offset_y, g.offset_y + ch - 1);
            long long lw = g.layout_w > 0 ? g.layout_w : cw, lh = g.layout_h > 0 ? g.layout_h : ch;
            out.push_back(Motion_Event{static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py),
                                       static_cast<std::uint32_t>(lw), static_cast<std::uint32_t>(lh)});
        }
    }
    // One button is taken from each message, the first whose flag is set.
    int button = flags & ptr_button1 ? 0 : flags & ptr_button2 ? 1 : flags & ptr_button3 ? 2 : -1;
    if (button >= 0) {
        bool down = flags & ptr_down;
        s.buttons[button] = down;
        out.push_back(Button_Event{button_codes[button], down});
    }
    // The step is a fixed 15 whatever rotation the message carries; the negative flag gives the
    // positive value.
    if (flags & ptr_wheel) out.push_back(Axis_Event{flags & ptr_wheel_negative ? 15.0 : -15.0});
    // The frame event closes the group, so it comes last and only when there is something to
    // close.
    if (!out.empty()) out.push_back(Frame_Event{});
    return out;
}

std::vector<Input_Event> release_held(Input_State& s) {
    std::vector<Input_Event> out;
    bool any_key = false;
    for (std::uint32_t code = 0; code < s.keys.size(); ++code)
        if (s.keys[code]) {
            out.push_back(Key_Event{code, false});
            any_key = true;
        }
    // Held modifiers are cleared even if no key event was recorded, as when there was no keyboard.
    if (any_key || s.control || s.alt || s.shift) out.push_back(Modifiers_Event{0});
    bool any_button = false;
    for (int b = 0; b < 3; ++b)
        if (s.buttons[b]) {
            out.push_back(Button_Event{button_codes[b], false});
            any_button = true;
        }
    if (any_button) out.push_back(Frame_Event{});
    // The fresh state makes a second call return nothing.
    s = Input_State{};
    return out;
}

}  // namespace remote
