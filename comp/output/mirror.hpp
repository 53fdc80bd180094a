// Outputs that show a scaled copy of another output (a projector showing the laptop's
// screen) or of one window (presenting one application) instead of a workspace.
#pragma once

#include <cstdint>

namespace comp {

struct tanvo_server;
struct tanvo_output;
struct tanvo_toplevel;
struct strbuf;

// The output shows the other output from now on (its workspace is shown nowhere, its
// panel and dock stop); an output that mirrored something before stops that first.
void mirror_screen(tanvo_output* o, tanvo_output* source);
// The output shows the window; the copy follows the window's commits and ends when its
// surface goes.
void mirror_window(tanvo_output* o, tanvo_toplevel* t);
// Stops mirroring; with `restore` the output shows a workspace again with its panel and dock.
void mirror_disable(tanvo_output* o, bool restore);
// Draws the copy again from its source.
void mirror_refresh(tanvo_output* o);

// Before an output renders a frame: a screen mirror takes a fresh copy when its source
// drew, and a source with something new to draw has its mirrors repaint too.
void mirror_before_frame(tanvo_output* o);
// An output is going away: its own mirroring stops without restoring, and outputs that
// mirror it get their desktops back.
void mirror_output_gone(tanvo_output* o);
// The pointer moved: it is kept off outputs that mirror a screen, and screen copies are
// drawn again with the pointer where it now is.
void mirror_pointer_moved(tanvo_server* s);
// Some output shows this window through mirroring.
bool mirror_shows_window(tanvo_server* s, std::uint32_t id);
// The "mirror" value of an output in the IPC outputs answer.
void mirror_describe(tanvo_output* o, strbuf* b);

}  // namespace comp
