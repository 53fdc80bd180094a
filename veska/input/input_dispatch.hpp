// The run loop's share of input: pointer, key, text and input-method events found
// their surface and handed to the Ui's input code.
#pragma once

#include <string_view>

#include "platform/event.hpp"
#include "veska/input/input.hpp"

namespace veska {

struct Runtime;
struct Surface_Ctx;

// ---- keys, on one Ui ----

struct Key_Input {
    platform::Key key = platform::Key::Unknown;
    std::uint32_t native = 0;  // the keysym
    bool pressed = false, repeat = false;
    Mods mods;                     // lock bits already dropped
    std::string_view keysym_name;  // the backend's name of the keysym, asked only for chord capture
};
// Ended: chord capture or a terminal took the key (no keyboard hand-back follows).
enum class Key_Outcome : std::uint8_t { Ignored, Consumed, Ended };
Key_Outcome key_dispatch(Ui& ui, const Key_Input& e);
// Sends a terminal key still waiting for its text, without it.
void term_key_flush(Ui& ui);

// ---- text, on one Ui ----

// Typed text to the first target that takes it; true when the surface must be drawn.
bool text_dispatch(Ui& ui, std::string_view text);
// An input method's edit; true when the surface must be drawn.
bool ime_apply(Ui& ui, const platform::Ev_Ime& e);

// The keyboard's lock keys changed; true when the view must be built again.
bool keyboard_locks(Ui& ui, platform::Lock_Keys locks);
// The keyboard's layout or number of layouts changed; true when the view must be built again.
bool keyboard_layout(Ui& ui, std::string_view layout, int layouts);

// Whether traces must not show what is typed with the focus where it is (terminals,
// password fields and every node with sensitive text).
bool focus_is_secret(Ui& ui);
// Whether the focus holds a secret the user types: a password field, sensitive text, or a
// terminal whose program reads a line with echo off (other terminals aside, which the user
// reads back).
bool focus_is_password(Ui& ui);

// ---- the run loop ----

// Handles pointer, scroll, key, text and input-method events; false for other events.
bool input_event(Runtime& rt, const platform::Event& e);
// Handles the platform's drag events; false for other events.
bool drag_event(Runtime& rt, const platform::Event& e);
// After the event batch: terminal keys that got no text, tracks and samples.
void input_after_events(Runtime& rt);
// The surface gained the keyboard (panels and applets then give a first focus).
void keyboard_gained(Surface_Ctx& sc);
// Before a view pass of one surface: shortcuts and the chord capture start empty.
void input_view_begin(Ui& ui);

}  // namespace veska
