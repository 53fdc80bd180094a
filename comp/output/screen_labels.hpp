// Texts the compositor shows over everything: the screen labels that identify outputs and
// the transient text pill.
#pragma once

namespace comp {

struct tanvo_server;

// Labels every enabled, unmirrored output with its name and mode for `seconds` (clamped
// to 1..30), replacing earlier labels.
void screen_labels_show(tanvo_server* s, int seconds);
void screen_labels_remove();
// Shows `text` in a pill near the top of the output for 2.6 s; an empty text does nothing.
void osd_show(tanvo_server* s, const char* text);

}  // namespace comp
