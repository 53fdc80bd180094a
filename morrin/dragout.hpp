// Handing a drag's data to other programs: the bytes each receiver asks for, written from
// the loop without ever blocking it, and the drag icon's size and grab point.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct wl_display;
struct wl_surface;

namespace morrin {

struct Active_Drag;

// One receiver's descriptor and how much of the data it has taken.
struct Dragout_Send {
    int fd = -1;
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::size_t sent = 0;
};
struct Dragout_Sends {
    std::vector<Dragout_Send> open;
};

// Takes over `fd`, a receiver's end: made non-blocking, written by `dragout_sends_pump`
// and closed when all is written or the receiver is gone.
void dragout_send_begin(Dragout_Sends& s, int fd, std::shared_ptr<const std::vector<std::uint8_t>> data);
// Writes what each receiver takes now. A receiver that closed early ends its transfer
// alone (no signal is raised). True while transfers remain.
bool dragout_sends_pump(Dragout_Sends& s);
void dragout_sends_close(Dragout_Sends& s);

// The icon's pixel size for a visual measured in logical units: rounded, 1 to 320 a side.
std::array<int, 2> dragout_icon_size(std::array<float, 2> measured);
// The point of the icon kept under the pointer: the grab offset truncated into the icon.
std::array<int, 2> dragout_hotspot(std::array<float, 2> grab_offset, std::array<int, 2> icon);

// ---- the compositor side (one link per process, on the loop's thread) ----

// Makes the link to the compositor ready on `display` (SDL's connection), on a queue of
// its own; false when libwayland-client, the seat's pointer or the data-device manager is
// missing (a seat without a pointer switches drag-out off for the run).
bool dragout_ensure(wl_display* display);
// Once a turn: the link's events handled, its requests sent and the receivers written to.
// True while a drag is out or bytes are still being written (the loop does not sleep).
bool dragout_turn();
// Hands the drag to the compositor from the window's surface, offering `export_mime` with
// the drag's bytes and its rendered icon (if any); true when it went out (`promoted`).
bool dragout_promote(wl_display* display, wl_surface* origin, Active_Drag& d);
// Whether the pointer has left a window of that logical size.
bool dragout_pointer_outside(std::array<float, 2> p, std::array<std::uint32_t, 2> size);

}  // namespace morrin
