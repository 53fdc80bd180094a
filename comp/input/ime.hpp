// The input-method relay: text fields of applications (text-input v3) and one input
// method program (input-method v2). The relay tells the input method what the focused
// field holds, gives the field the composed text, lends the input method the keyboard
// while it grabs it, and places its candidate popups under the text cursor. Without an
// input method it keeps fields entered for dictation.
#pragma once

#include "comp/server/wlr.hpp"

namespace comp {

struct tanvo_server;

void ime_init(tanvo_server* s);
void ime_finish();

// The input method's keyboard grab when it should take the keys of `kb` (never the
// keys of the input method's own virtual keyboard); null otherwise.
wlr_input_method_keyboard_grab_v2* ime_keyboard_grab(wlr_keyboard* kb);
bool ime_input_method_bound();
// The first text input entered on a surface, null when none.
wlr_text_input_v3* ime_focused_text_input();
// Whether the focused text field is enabled as a password's or a PIN's.
bool ime_focus_is_password();
// While a screen reader watches the keys: a key that may move the focus within the focused
// client (Tab, Return) or a press reached it. Until the client answers a ping sent now and then
// tells through its text input which field has the keys (or draws), what has the keys is
// unknown, however long that takes; a client that can't be pinged is waited for half a second.
void ime_focus_may_move();
// The same for a press or release of a button on `pressed` (none: on nothing), when it is the
// keyboard-focused client's and that client has a text input.
void ime_press_reached(wlr_surface* pressed);
// The pointer frame that ends a button's events went out: the doubt a press started asks again
// after it, as a client may act on the press only at its frame.
void ime_pointer_frame();
// Whether what has the keys is unknown since the keyboard focus or a key moved it.
bool ime_focus_unknown();
// While a screen reader watches the keys, fields are entered without an input method too, so
// that a password field says it has the keys.
void ime_set_reader_watching(bool watching);

// Dictation: listening and active flags set by the dictation program over IPC.
bool dictation_listening();
// listening: true starts listening (and marks dictation active, entering the fields of
// the keyboard-focused client when no input method runs); false stops listening.
void dictation_set_listening(bool listening);
// Dictation is idle again: the fields entered for it are left.
void dictation_stop();

}  // namespace comp
